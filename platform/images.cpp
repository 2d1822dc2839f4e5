// Pictures written to disk: PCX and MAP files, screenshots, recorded frames
// and the dump of the last frame for picture tests.
#include <SDL.h>
#include <sys/stat.h>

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

bool write_all(const char* file, const std::uint8_t* data, size_t n) {
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// A path given relative to where the player was started, whatever the game
// has made its working directory since.
std::string from_start_dir(const std::string& path) {
    if (path.empty() || path[0] == '/' || host.start_dir.empty()) return path;
    return host.start_dir + "/" + path;
}

}  // namespace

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

void snapshot(const std::uint8_t* buffer) {
    char name[32];
    for (int k = 0; k < 10000; k++) {
        std::snprintf(name, sizeof name, "SNAP%04d.PCX", k);
        FILE* f = std::fopen(name, "rb");
        if (f) {
            std::fclose(f);
            continue;
        }
        graba_PCX(buffer, plat.vga_an, plat.vga_al, name);
        return;
    }
}

std::string record_dir() {
    const char* d = std::getenv("KEMDX_RECORD_DIR");
    return from_start_dir(d && *d ? d : "kemdx_frames");
}

void record_frame(const std::uint8_t* buffer, int number) {
    std::string dir = record_dir();
    mkdir(dir.c_str(), 0777);  // may exist already
    char name[32];
    std::snprintf(name, sizeof name, "/out%05d.bmp", number);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(buffer), plat.vga_an,
                                                        plat.vga_al, 8, plat.vga_an, SDL_PIXELFORMAT_INDEX8);
    if (!s) return;
    SDL_Color colours[256];
    for (int k = 0; k < 256; k++)
        colours[k] = {static_cast<Uint8>(plat.pal32[k] >> 16), static_cast<Uint8>(plat.pal32[k] >> 8),
                      static_cast<Uint8>(plat.pal32[k]), 255};
    SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
    SDL_SaveBMP(s, (dir + name).c_str());
    SDL_FreeSurface(s);
}

void end_of_run() {
    const char* d = std::getenv("KEMDX_DUMP");
    if (!d || !*d) return;
    std::string path = from_start_dir(d);
    size_t n = static_cast<size_t>(plat.vga_an) * static_cast<size_t>(plat.vga_al);
    if (plat.shown_valid && plat.shown.size() == n)
        graba_PCX(plat.shown.data(), plat.vga_an, plat.vga_al, path.c_str(), plat.shown_dac);
    else if (plat.copia.size() >= n && n > 0)
        graba_PCX(plat.copia.data(), plat.vga_an, plat.vga_al, path.c_str(), plat.dac);
}

}  // namespace kemdx::platform
