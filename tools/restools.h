// The resource tools' work, as functions the command lines and the tests share:
// indexed PNG in and out, FPG/MAP/FNT/PAL building, pack files, zip data packs
// and stand-alone games (player + program + data pack + "DX" trailer).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace kemdx::tools {

using formats::Bytes;
using formats::Image;

bool read_file(const std::string& path, Bytes* out);
// "PATH: cannot WHAT: the system's reason" from errno, for the tools' lines.
std::string cannot(const char* what, const std::string& path);
bool write_file(const std::string& path, const Bytes& data);

// An indexed (palette) PNG: pixels as palette indexes, palette in 6-bit levels
// (entries the PNG lacks are black). False with *why for any other PNG.
bool read_png(const std::string& path, Image* img, std::uint8_t pal[768], std::string* why);
bool write_png(const std::string& path, const Image& img, const std::uint8_t pal[768], std::string* why);

// One graphic of a collection: code, PNG file and control points.
struct Entry {
    int code = 0;
    std::string png;
    std::vector<formats::Point> points;
};
// A control point "X,Y" within the 16-bit range the files keep: "" or why not.
std::string read_point(const std::string& s, formats::Point* p);
// "CODE=FILE.png[@X,Y...]" on the command line.
bool parse_entry(const std::string& arg, Entry* e, std::string* why);
// A manifest: one "CODE FILE.png [X,Y ...]" per line; '#' starts a comment.
// Relative PNG names are taken from the manifest's folder.
bool read_manifest(const std::string& path, std::vector<Entry>* entries, std::string* why);

// Whole files from PNG images; the palette is the first image's.
bool build_fpg(const std::vector<Entry>& entries, Bytes* out, std::string* why);
bool build_map(const std::string& png, const std::vector<formats::Point>& points, Bytes* out, std::string* why);
bool build_pal(const std::string& png, Bytes* out, std::string* why);
// A font from a sheet of cells (16 per row), character first + i in cell i. Each
// glyph is as wide as its inked columns; an empty cell is a character without glyph.
bool build_fnt(const std::string& png, int cell_w, int cell_h, int first, Bytes* out, std::string* why);

// A pack file for the program in `program` (its bytes), members by base name.
bool build_pack(const Bytes& program, const std::vector<formats::PackMember>& members, Bytes* out,
                std::string* why);
// A zip archive of the members (names keep their folders, '/' separated).
bool build_zip(const std::vector<formats::PackMember>& members, Bytes* out, std::string* why);
// Player + program + optional zip data pack + trailer.
Bytes build_bundle(const Bytes& player, const Bytes& program, const Bytes& zip);

// Files below a folder (recursively) as members named by their path inside it.
bool collect_folder(const std::string& dir, std::vector<formats::PackMember>* members, std::string* why);

}  // namespace kemdx::tools
