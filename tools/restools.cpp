/*
 * Moves data between files and the formats layer: indexed PNGs are read through libpng into an
 * Image and a 6-bit palette, and command-line entries and manifests become Entry lists. The build_
 * functions feed those to the formats makers. The parse and build functions return false and leave
 * a one-line message in *why, using cannot() to add the errno text. Pack and zip builders take
 * PackMember lists, which collect_folder can fill from a folder tree, and build_bundle joins a
 * player, a program and a zip behind a trailer.
 */
#include "tools/restools.h"

#include <minizip/zip.h>
#include <png.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kemdx::tools {

namespace fs = std::filesystem;
using formats::PackMember;
using formats::Point;

bool read_file(const std::string& path, Bytes* out) {
    std::error_code ec;
    // Directories are refused before opening, with errno set to EISDIR so that cannot() names that
    // reason.
    if (fs::is_directory(path, ec)) {
        errno = EISDIR;
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // An empty file gives an empty out and true; only a hard stream error (badbit) counts as
    // failure.
    return !f.bad();
}

std::string cannot(const char* what, const std::string& path) {
    // errno is read after the failed call; when it is 0 the text falls back to EIO's, so the line
    // always ends with some reason.
    return path + ": cannot " + what + ": " + std::strerror(errno ? errno : EIO);
}

bool write_file(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

bool read_png(const std::string& path, Image* img, std::uint8_t pal[768], std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = cannot("open", path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(f);
        *why = "out of memory";
        return false;
    }
    // libpng reports errors by longjmp back here; this branch frees both structures and the FILE
    // for any later libpng failure in this function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        *why = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Only palette PNGs carry indexes; any other colour type skips reading and fails below, after
    // the shared cleanup.
    bool ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (ok) {
        png_set_packing(png);  // 1, 2 and 4-bit indexes to one byte each
        png_read_update_info(png, info);
        img->width = static_cast<int>(png_get_image_width(png, info));
        img->height = static_cast<int>(png_get_image_height(png, info));
        img->pixels.assign(static_cast<std::size_t>(img->width) * img->height, 0);
        std::vector<png_bytep> rows(static_cast<std::size_t>(img->height));
        // Each row pointer aims into img->pixels at y * width, so png_read_image writes the
        // indexes straight into the image, one byte per pixel.
        for (int y = 0; y < img->height; y++) rows[y] = &img->pixels[static_cast<std::size_t>(y) * img->width];
        png_read_image(png, rows.data());
        png_colorp colours = nullptr;
        int n = 0;
        // Clearing first leaves entries past the PNG's own palette black: a 16-colour PNG fills
        // entries 0 to 15 only.
        std::memset(pal, 0, 768);
        if (png_get_PLTE(png, info, &colours, &n))
            for (int i = 0; i < n && i < 256; i++) {
                // Shifting right by two maps 8-bit levels to 0..63, e.g. 255 becomes 63 and 130
                // becomes 32.
                pal[3 * i] = colours[i].red >> 2;
                pal[3 * i + 1] = colours[i].green >> 2;
                pal[3 * i + 2] = colours[i].blue >> 2;
            }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (!ok)
        *why = path + ": not an indexed (palette) PNG; make one with, for example: convert " + path +
               " -colors 256 PNG8:indexed.png";
    return ok;
}

bool write_png(const std::string& path, const Image& img, const std::uint8_t pal[768], std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *why = path + ": cannot create";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp runs only when info exists; a later libpng error jumps back into this same branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        *why = path + ": cannot write PNG";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    // All 256 entries are written; multiplying by four turns 6-bit levels into 8-bit ones, so 63
    // becomes 252, which read_png turns back into 63.
    for (int i = 0; i < 256; i++)
        colours[i] = {static_cast<png_byte>(pal[3 * i] * 4), static_cast<png_byte>(pal[3 * i + 1] * 4),
                      static_cast<png_byte>(pal[3 * i + 2] * 4)};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < img.height; y++)
        png_write_row(png, const_cast<png_bytep>(&img.pixels[static_cast<std::size_t>(y) * img.width]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool parse_code(const std::string& s, int* code) {
    char* end;
    long v = std::strtol(s.c_str(), &end, 10);
    // Accepts only a whole number from 1 to 999: "", "12a" and "0" fail, since *end must reach the
    // terminator.
    if (s.empty() || *end || v < 1 || v > 999) return false;
    *code = static_cast<int>(v);
    return true;
}

}  // namespace

std::string read_point(const std::string& s, Point* p) {
    long long x, y;
    char extra;
    // The trailing %c makes any character after Y a third conversion, so "3,4" gives 2 and passes
    // while "3,4x" gives 3 and fails.
    if (std::sscanf(s.c_str(), "%lld,%lld%c", &x, &y, &extra) != 2) return "control point \"" + s + "\" is not X,Y";
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
        return "control point " + s + " is out of range: X and Y go from -32768 to 32767";
    p->x = static_cast<std::int16_t>(x);
    p->y = static_cast<std::int16_t>(y);
    return "";
}

bool parse_entry(const std::string& arg, Entry* e, std::string* why) {
    std::size_t eq = arg.find('=');
    *e = Entry{};
    if (eq == std::string::npos || !parse_code(arg.substr(0, eq), &e->code)) {
        *why = arg + ": expected CODE=FILE.png[@X,Y...] with a code from 1 to 999";
        return false;
    }
    std::string rest = arg.substr(eq + 1);
    std::size_t at = rest.find('@');
    e->png = rest.substr(0, at);
    while (at != std::string::npos) {
        std::size_t next = rest.find('@', at + 1);
        Point p;
        // Each point runs from just after this '@' to the next one or to the end;
        // "7=ship.png@0,0@10,-5" yields "0,0" then "10,-5".
        const std::size_t len = next == std::string::npos ? std::string::npos : next - at - 1;
        std::string bad = read_point(rest.substr(at + 1, len), &p);
        if (!bad.empty()) {
            *why = arg + ": " + bad;
            return false;
        }
        e->points.push_back(p);
        at = next;
    }
    return true;
}

bool read_manifest(const std::string& path, std::vector<Entry>* entries, std::string* why) {
    std::ifstream f(path);
    if (!f) {
        *why = cannot("open", path);
        return false;
    }
    // Relative PNG names are joined to this folder below, so a manifest at art/list.txt naming
    // ship.png loads art/ship.png.
    fs::path base = fs::path(path).parent_path();
    std::string line;
    int number = 0;
    while (std::getline(f, line)) {
        number++;
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string code, png, point;
        // Blank and comment-only lines yield no word and are skipped, but still count for the line
        // numbers in messages.
        if (!(in >> code)) continue;
        Entry e;
        if (!parse_code(code, &e.code) || !(in >> png)) {
            *why = path + ":" + std::to_string(number) + ": expected CODE FILE.png [X,Y ...]";
            return false;
        }
        e.png = fs::path(png).is_absolute() ? png : (base / png).string();
        while (in >> point) {
            Point p;
            std::string bad = read_point(point, &p);
            if (!bad.empty()) {
                *why = path + ":" + std::to_string(number) + ": " + bad;
                return false;
            }
            e.points.push_back(p);
        }
        entries->push_back(e);
    }
    return true;
}

bool build_fpg(const std::vector<Entry>& entries, Bytes* out, std::string* why) {
    std::vector<Image> images;
    std::uint8_t pal[768] = {}, other[768];
    // Duplicate codes are rejected before any PNG is read, naming both files.
    for (std::size_t i = 0; i < entries.size(); i++)
        for (std::size_t j = 0; j < i; j++)
            if (entries[i].code == entries[j].code) {
                *why = "code " + std::to_string(entries[i].code) + " is given twice (" + entries[j].png + " and " +
                       entries[i].png + ")";
                return false;
            }
    for (const Entry& e : entries) {
        Image img;
        // Only the first image's palette lands in pal, which make_fpg receives; later images read
        // theirs into other, overwritten each time.
        if (!read_png(e.png, &img, images.empty() ? pal : other, why)) return false;
        img.code = e.code;
        img.points = e.points;
        // The description is the file name without folder or extension, e.g. art/ship.png gives
        // "ship".
        img.description = fs::path(e.png).stem().string();
        images.push_back(std::move(img));
    }
    if (images.empty()) {
        *why = "no graphics given";
        return false;
    }
    *out = formats::make_fpg(images, pal);
    return true;
}

bool build_map(const std::string& png, const std::vector<Point>& points, Bytes* out, std::string* why) {
    Image img;
    std::uint8_t pal[768];
    if (!read_png(png, &img, pal, why)) return false;
    if (img.width > 65535 || img.height > 65535) {
        *why = png + ": a MAP is at most 65535 pixels wide and high";
        return false;
    }
    img.points = points;
    *out = formats::make_map(img, pal);
    return true;
}

bool build_pal(const std::string& png, Bytes* out, std::string* why) {
    Image img;
    std::uint8_t pal[768];
    if (!read_png(png, &img, pal, why)) return false;
    *out = formats::make_pal(pal);
    return true;
}

bool build_fnt(const std::string& png, int cell_w, int cell_h, int first, Bytes* out, std::string* why) {
    Image sheet;
    std::uint8_t pal[768];
    if (!read_png(png, &sheet, pal, why)) return false;
    // Cell sizes are checked before they are used as divisors.
    if (cell_w < 1 || cell_w > 255 || cell_h < 1 || first < 0 || first > 255) {
        *why = "cells are 1 to 255 pixels wide, the first character 0 to 255";
        return false;
    }
    std::vector<Image> glyphs(256);
    // Cells cut off at the right or bottom edge are dropped by integer division: a 130x20 sheet
    // with 8x8 cells gives 16 columns and 2 rows.
    int cols = sheet.width / cell_w, rows = sheet.height / cell_h;
    for (int i = 0; first + i < 256 && i < cols * rows; i++) {
        // Cells run left to right, then down: with 16 columns and 8x8 cells, cell 17 starts at x
        // 8, y 8.
        int cx = (i % cols) * cell_w, cy = (i / cols) * cell_h;
        auto at = [&](int x, int y) { return sheet.pixels[static_cast<std::size_t>(cy + y) * sheet.width + cx + x]; };
        int w = 0;
        // Any non-zero index counts as ink; the width is the rightmost inked column plus one, so
        // blank columns at the left stay in the glyph.
        for (int x = 0; x < cell_w; x++)
            for (int y = 0; y < cell_h; y++)
                if (at(x, y)) w = x + 1;
        Image& g = glyphs[static_cast<std::size_t>(first + i)];
        g.width = w;
        // A cell with no ink becomes a 0x0 glyph with no pixels.
        g.height = w ? cell_h : 0;
        for (int y = 0; w && y < cell_h; y++)
            for (int x = 0; x < w; x++) g.pixels.push_back(at(x, y));
    }
    bool any = false;
    for (const Image& g : glyphs) any = any || g.width > 0;
    if (!any) {
        *why = png + ": no glyph has any ink";
        return false;
    }
    *out = formats::make_fnt(glyphs, {}, pal);
    return true;
}

bool build_pack(const Bytes& program, const std::vector<PackMember>& members, Bytes* out, std::string* why) {
    std::int32_t sum;
    // The checksum both rejects input that is not a compiled program and supplies the values
    // passed to make_pack.
    if (!formats::program_checksum_of(program.data(), program.size(), &sum)) {
        *why = "not a compiled program";
        return false;
    }
    // Members are found by their upper-case name: two of the same name would hide one.
    for (std::size_t i = 0; i < members.size(); i++)
        for (std::size_t j = 0; j < i; j++)
            if (upper(members[i].name) == upper(members[j].name)) {
                *why = "two members named " + upper(members[i].name) + " (" + members[j].name + " and " +
                       members[i].name + ")";
                return false;
            }
    const std::int32_t sums[3] = {sum, sum, sum};
    return formats::make_pack(members, sums, out, why);
}

bool build_zip(const std::vector<PackMember>& members, Bytes* out, std::string* why) {
    // mkstemp fills in the XXXXXX and creates the file; the descriptor is closed at once because
    // minizip opens the file by name.
    char name[] = "/tmp/kemdx-zipXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        *why = "cannot create a temporary file";
        return false;
    }
    close(fd);
    // Names are compared exactly here, case included, unlike build_pack; the temp file is removed
    // on this early return.
    for (std::size_t i = 0; i < members.size(); i++)
        for (std::size_t j = 0; j < i; j++)
            if (members[i].name == members[j].name) {
                std::remove(name);
                *why = "two members named " + members[i].name;
                return false;
            }
    tm_zip now{};
    std::time_t t = std::time(nullptr);
    if (std::tm* lt = std::localtime(&t)) {
        now.tm_sec = static_cast<unsigned>(lt->tm_sec);
        now.tm_min = static_cast<unsigned>(lt->tm_min);
        now.tm_hour = static_cast<unsigned>(lt->tm_hour);
        now.tm_mday = static_cast<unsigned>(lt->tm_mday);
        now.tm_mon = static_cast<unsigned>(lt->tm_mon);
        // tm_zip takes the full year, while tm_mon stays 0-based as in struct tm; if localtime
        // fails the date stays zeroed.
        now.tm_year = static_cast<unsigned>(lt->tm_year + 1900);
    }
    zipFile z = zipOpen64(name, APPEND_STATUS_CREATE);
    // ok turns false at the first failing step and no more members are added, but the archive is
    // still closed below.
    bool ok = z != nullptr;
    for (const PackMember& m : members) {
        if (!ok) break;
        zip_fileinfo zi{};
        zi.tmz_date = now;  // a zip without dates shows 1980 in every archive tool
        // Each member is deflated at level 9; the last argument asks for zip64 records when a
        // member has 0xFFFFFFFF bytes or more.
        ok = zipOpenNewFileInZip64(z, m.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                   m.data.size() >= 0xFFFFFFFFu) == ZIP_OK &&
             zipWriteInFileInZip(z, m.data.data(), static_cast<unsigned>(m.data.size())) == ZIP_OK &&
             zipCloseFileInZip(z) == ZIP_OK;
    }
    if (z && zipClose(z, nullptr) != ZIP_OK) ok = false;
    // The finished archive is read back whole into out; the temp file is deleted on every path
    // from here.
    ok = ok && read_file(name, out);
    std::remove(name);
    if (!ok) *why = "cannot write the zip archive";
    return ok;
}

// Lays out player, program, zip and a trailer built from the program and zip sizes; an empty zip
// adds no bytes and records size 0.
Bytes build_bundle(const Bytes& player, const Bytes& program, const Bytes& zip) {
    Bytes out = player;
    out.insert(out.end(), program.begin(), program.end());
    out.insert(out.end(), zip.begin(), zip.end());
    Bytes t = formats::make_trailer(static_cast<std::uint32_t>(program.size()), static_cast<std::uint32_t>(zip.size()));
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

bool collect_folder(const std::string& dir, std::vector<PackMember>* members, std::string* why) {
    std::error_code ec;
    // increment(ec) reports iteration errors in ec instead of throwing, and an error ends the
    // loop.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        PackMember m;
        // Names are relative to dir with '/' separators: dir data and file data/img/a.png give
        // img/a.png.
        m.name = fs::relative(it->path(), dir).generic_string();
        if (!read_file(it->path().string(), &m.data)) {
            *why = cannot("read", it->path().string());
            return false;
        }
        members->push_back(std::move(m));
    }
    // A walk cut short by an error fails, though members read so far stay in *members.
    if (ec) *why = dir + ": " + ec.message();
    return !ec;
}

}  // namespace kemdx::tools
