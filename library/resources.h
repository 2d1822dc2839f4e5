// Where resource files come from: the pack file matched to the program, the
// file system under a fixed list of name variants, and the zip data pack that
// follows the program in the player's own file (or "data.kem").
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kemdx::library {

inline constexpr int max_tmpfiles = 792;  // temporary files remembered for closefiles

struct PackEntry {
    char name[16];  // upper case NAME.EXT, zero-terminated; name[0] == 0: deleted
    std::int32_t offset, packed, size;
};

struct Files {
    std::string packfile;               // pack file in use, "" = none
    std::int32_t npackfiles = 0;
    std::vector<PackEntry> packdir;     // its directory (as many entries as the file declares)
    std::vector<std::uint8_t> packptr;  // the member read last
    std::string full;                   // path of the last file kem_open_file tried or opened
    std::vector<std::uint8_t> zipptr;   // the zip member read last
    bool zip_trace = false;             // the zip lookups' trace lines on stderr (--verbose)
    int open_errno = 0;                 // why the last name not found could not be opened
    std::string exebin;                 // file holding the zip data pack, "" when none
    std::int64_t datastartpos = 0;      // offset of the data pack in exebin
    std::string tmpnames[max_tmpfiles]; // temporary files to delete at the normal end
    int tmpcount = 0;
};

extern Files files;

// Forgets the pack file and the buffers (temporary files are kept: see closefiles).
void reset_files();

// --- pack file (packfile.cpp) ---
// Start-up: picks the first file of the working directory that is a pack file
// for this program (checksum of mem words 0..8).
void busca_packfile();
// Size >= 0 with the data in files.packptr; -1 not in the pack; -2 no memory or
// the member cannot be unpacked.
std::int64_t read_packfile(std::string name);
// Deletes the entry of `name` from the pack file on disk.
void packfile_del(std::string name);
// Reads the directory of the pack file at `path` when it serves a program of
// checksum `sum`; false when it is no such pack or its directory is cut short.
bool pack_directory(const char* path, std::int32_t sum, std::vector<PackEntry>* dir);

// --- file lookup, zip data pack, temporary files (files.cpp) ---
// Backslashes become '/', in place.
void slashes(std::string& name);
// dir up to and including the last '/', name up to its first '.', ext from there.
void split_path(const std::string& path, std::string* dir, std::string* name, std::string* ext);
// Opens a file for binary reading under the first name variant that exists:
// as given, under its extension's folder, without directory, in upper and lower
// case, then in the zip data pack. `name` is rewritten with '/' for '\'.
std::FILE* kem_open_file(std::string& name);
// A zip member as a readable stream, or none.
std::FILE* memz_open_file(std::string name);
// Bytes of the zip member `path` read into files.zipptr; 0 when not found.
std::int64_t kemz_open_file(const std::string& path);
// A readable, seekable stream over a copy of the bytes (held in memory).
std::FILE* fmemopen(const std::uint8_t* data, std::size_t length);
// A new unique name in the temporary folder, remembered for closefiles.
std::string tmpfile_name(const char* prefix);
// Remembers a temporary file made elsewhere (sound layer) for closefiles.
void remember_tmpfile(const std::string& path);
// Deletes the remembered temporary files, the last created first.
void closefiles();

// What the loaders use: the pack first, then kem_open_file; the whole file in *out.
// pack_failed: the pack member could not be unpacked (or no memory for it);
// no_memory: no memory to hold the file read from disk or the zip.
enum class Got { ok, not_found, pack_failed, no_memory, empty_in_pack };
Got read_resource(std::string& name, std::vector<std::uint8_t>* out);

}  // namespace kemdx::library
