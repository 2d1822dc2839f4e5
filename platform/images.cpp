// Pictures written to disk: PCX and MAP files, screenshots, recorded frames
// and the dump of the last frame for picture tests.
#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "formats/formats.h"

namespace kemdx::platform {

namespace {

// Returns true only when every byte was written and the close succeeded; the file is closed even
// after a short write, so no handle is left open.
bool write_all(const char* file, const std::uint8_t* data, size_t n) {
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// A path given relative to where the player was started, whatever the game
// has made its working directory since.
std::string from_start_dir(const std::string& path) {
    // Empty and absolute paths, or an unknown start directory, come back unchanged; otherwise a
    // start directory "/g" and "shots" give "/g/shots".
    if (path.empty() || path[0] == '/' || host.start_dir.empty()) return path;
    return host.start_dir + "/" + path;
}

// Said once per recording: a folder that cannot be written fails every frame.
void report_record_failure(const std::string& path, const char* why) {
    // The flag is only set here, so later failures stay silent until something else clears it.
    if (plat.record_failure_told) return;
    plat.record_failure_told = true;
    std::fprintf(stderr, "kemdx: cannot write the recording \"%s\": %s\n", path.c_str(), why);
}

}  // namespace

// Returns 0 on success and 1 on a side outside 1..65535, a null buffer, running out of memory
// while encoding, or a failed write.
int graba_PCX(const std::uint8_t* buffer, int w, int h, const char* file, const std::uint8_t* pal) {
    if (w < 1 || h < 1 || w > 65535 || h > 65535 || !buffer) return 1;
    formats::Bytes out;
    try {
        out = formats::make_pcx(buffer, w, h, pal);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return write_all(file, out.data(), out.size()) ? 0 : 1;
}

// Same as above with the current palette.
int graba_PCX(const std::uint8_t* buffer, int w, int h, const char* file) {
    return graba_PCX(buffer, w, h, file, plat.paleta);
}

int graba_MAP(const std::uint8_t* buffer, int w, int h, const char* file) {
    if (w < 1 || h < 1 || w > 65535 || h > 65535 || !buffer) return 1;
    formats::Bytes out;
    try {
        out = formats::make_map(buffer, w, h, plat.paleta);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return write_all(file, out.data(), out.size()) ? 0 : 1;
}

// Only the exact values "png" or "PNG" choose PNG; unset or any other value keeps PCX.
bool png_screenshots() {
    const char* f = std::getenv("KEMDX_SCREENSHOT_FORMAT");
    return f && (std::strcmp(f, "png") == 0 || std::strcmp(f, "PNG") == 0);
}

void snapshot(const std::uint8_t* buffer) {
    const bool png = png_screenshots();
    char name[32];
    // Takes the first name from SNAP0000 upward that stat cannot find; the return below means one
    // attempt per call, and a failed write does not move on to the next name.
    for (int k = 0; k < 10000; k++) {
        std::snprintf(name, sizeof name, png ? "SNAP%04d.PNG" : "SNAP%04d.PCX", k);
        struct stat st;
        if (stat(name, &st) == 0) continue;
        int failed;
        if (png) {
            size_t n = static_cast<size_t>(plat.vga_an) * static_cast<size_t>(plat.vga_al);
            formats::Bytes out;
            // Without a full screen in plat.copia, out stays empty and the shot counts as failed.
            if (plat.copia.size() >= n) out = formats::make_png(buffer, plat.vga_an, plat.vga_al, plat.paleta);
            failed = out.empty() || !write_all(name, out.data(), out.size());
        } else {
            failed = graba_PCX(buffer, plat.vga_an, plat.vga_al, name);
        }
        if (failed) std::fprintf(stderr, "kemdx: cannot write the screenshot \"%s\": %s\n", name, std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "kemdx: no free screenshot name: SNAP0000 to SNAP9999 all exist\n");
}

std::string record_dir() {
    const char* d = std::getenv("KEMDX_RECORD_DIR");
    // An unset or empty variable falls back to "kemdx_frames", resolved against the start
    // directory.
    return from_start_dir(d && *d ? d : "kemdx_frames");
}

void record_frame(const std::uint8_t* buffer, int number) {
    std::string dir = record_dir();
    // An existing folder (EEXIST) is accepted; any other mkdir error drops this frame.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        report_record_failure(dir, std::strerror(errno));
        return;
    }
    char name[32];
    // Five-digit padding, e.g. 42 gives "/out00042.bmp"; the leading slash joins it to dir.
    std::snprintf(name, sizeof name, "/out%05d.bmp", number);
    // The surface wraps the caller's bytes with a pitch of one byte per pixel; SDL_FreeSurface
    // releases the surface, not the buffer.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(buffer), plat.vga_an,
                                                        plat.vga_al, 8, plat.vga_an, SDL_PIXELFORMAT_INDEX8);
    if (!s) return;
    SDL_Color colours[256];
    // pal32 is read as red in bits 16..23, green in 8..15, blue in 0..7, with alpha opaque.
    for (int k = 0; k < 256; k++)
        colours[k] = {static_cast<Uint8>(plat.pal32[k] >> 16), static_cast<Uint8>(plat.pal32[k] >> 8),
                      static_cast<Uint8>(plat.pal32[k]), 255};
    SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
    if (SDL_SaveBMP(s, (dir + name).c_str()) != 0) report_record_failure(dir + name, SDL_GetError());
    SDL_FreeSurface(s);
}

void end_of_run() {
    const char* d = std::getenv("KEMDX_DUMP");
    if (!d || !*d) return;
    std::string path = from_start_dir(d);
    size_t n = static_cast<size_t>(plat.vga_an) * static_cast<size_t>(plat.vga_al);
    int failed = 1;
    // Cleared so that when neither frame qualifies, the message reads "no frame was shown" rather
    // than a stale error.
    errno = 0;
    // Prefers the last shown frame with its own palette when it is valid and exactly screen-sized,
    // else plat.copia with plat.dac; if neither fits, failed stays 1.
    if (plat.shown_valid && plat.shown.size() == n)
        failed = graba_PCX(plat.shown.data(), plat.vga_an, plat.vga_al, path.c_str(), plat.shown_dac);
    else if (plat.copia.size() >= n && n > 0)
        failed = graba_PCX(plat.copia.data(), plat.vga_an, plat.vga_al, path.c_str(), plat.dac);
    if (failed)
        std::fprintf(stderr, "kemdx: cannot write the dump \"%s\": %s\n", path.c_str(),
                     errno ? std::strerror(errno) : "no frame was shown");
}

}  // namespace kemdx::platform
