// FLI/FLC playback onto the screen background, one frame per frame_fli.
#include <algorithm>
#include <new>

#include "library/common.h"
#include "library/resources.h"
#include "media/media.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace kemdx::media {

Fli fli;

namespace {

using platform::plat;
using vm::args;
using vm::result;

bool read_exact(std::FILE* f, std::uint8_t* dst, std::size_t n) { return std::fread(dst, 1, n, f) == n; }

// Reads the next frame header into fli.next; has_next is false at the end of the file.
void read_next_header() {
    fli.has_next = read_exact(fli.file, fli.next, sizeof fli.next);
}

// The changed colours go straight to the colours shown; the program's own
// palette stays, so the next palette upload brings it back.
void show_palette() {
    if (!fli.palette.any) return;
    for (int k = 0; k < 256; k++)
        if (fli.palette.changed[k]) {
            const std::uint8_t* c = &fli.palette.rgb[3 * k];
            plat.pal32[k] = 0xFF000000u | static_cast<std::uint32_t>(c[0]) << 16 |
                            static_cast<std::uint32_t>(c[1]) << 8 | c[2];
        }
    plat.fli_palette_update = 1;
}

// The background under the animation is copied into the next frame whatever
// the restore mode, as a moving sprite's box would be. A rectangle the size of
// the screen registers nothing, so it goes in as two.
void mark_for_restore(std::int64_t an, std::int64_t al) {
    std::int64_t x0 = std::max<std::int64_t>(0, fli.x), y0 = std::max<std::int64_t>(0, fli.y);
    std::int64_t x1 = std::min<std::int64_t>(an, static_cast<std::int64_t>(fli.x) + fli.header.width);
    std::int64_t y1 = std::min<std::int64_t>(al, static_cast<std::int64_t>(fli.y) + fli.header.height);
    if (x0 >= x1 || y0 >= y1) return;
    int x = static_cast<int>(x0), w = static_cast<int>(x1 - x0);
    platform::volcado_parcial(x, static_cast<int>(y0), w, 1);
    if (y1 - y0 > 1) platform::volcado_parcial(x, static_cast<int>(y0 + 1), w, static_cast<int>(y1 - y0 - 1));
}

}  // namespace

int StartFLI(std::FILE* f, std::int32_t x, std::int32_t y) {
    EndFli();
    std::uint8_t head[formats::flic_header_bytes];
    formats::FlicHeader h;
    if (!f || !read_exact(f, head, sizeof head) || !formats::parse_flic_header(head, sizeof head, &h)) return -1;
    fli.file = f;
    fli.header = h;
    fli.x = x;
    fli.y = y;
    fli.counter = 0;
    fli.file_size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (fli.file_size >= formats::flic_header_bytes && std::fseek(f, formats::flic_header_bytes, SEEK_SET) == 0)
        read_next_header();
    return h.frames;
}

int Nextframe() {
    if (!fli.file || fli.counter > fli.header.frames) return 0;
    fli.counter++;
    formats::FlicFrameHeader fh;
    if (fli.counter > fli.header.frames || !fli.has_next ||
        !formats::parse_frame_header(fli.next, sizeof fli.next, &fh))
        return 0;
    fli.has_next = false;
    // A frame that claims more bytes than the file has left ends the animation
    // instead of being read.
    std::int64_t here = std::ftell(fli.file);
    std::size_t rest = fh.size - formats::flic_frame_header_bytes;
    if (here < 0 || static_cast<std::int64_t>(rest) > fli.file_size - here) return 0;
    try {
        fli.buf.resize(rest);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!read_exact(fli.file, fli.buf.data(), rest)) return 0;
    read_next_header();
    if (fh.type == formats::flic_frame) {
        const std::int64_t an = plat.vga_an, al = plat.vga_al;
        formats::FlicCanvas canvas;
        if (an > 0 && al > 0 && plat.copia2.size() >= static_cast<std::size_t>(an * al)) {
            canvas.pixels = plat.copia2.data();
            canvas.stride = canvas.width = plat.vga_an;
            canvas.height = plat.vga_al;
            canvas.x = fli.x;
            canvas.y = fli.y;
        }
        fli.palette = formats::FlicPalette{};
        formats::decode_flic_frame(fli.buf.data(), rest, fh.chunks, fli.header.width, fli.header.height, canvas,
                                   &fli.palette);
        show_palette();
        if (canvas.pixels) mark_for_restore(an, al);
    }
    return fli.counter;
}

void EndFli() {
    if (fli.file) std::fclose(fli.file);
    fli.file = nullptr;
    fli.buf.clear();
    fli.buf.shrink_to_fit();
    fli.has_next = false;
    fli.counter = 0;
}

void fn_start_fli() {
    std::int32_t* a = args(3);
    std::string name = library::arg_name(a[0]);
    std::FILE* f = library::kem_open_file(name);
    library::store_name(a[0], name);
    if (!f) {
        EndFli();
        return library::fail(3, err::fli_not_found, 0);
    }
    int frames = StartFLI(f, a[1], a[2]);
    if (frames < 0) {
        std::fclose(f);
        return library::fail(3, err::not_fli, 0);
    }
    result(3, frames);
}

void fn_frame_fli() { result(0, Nextframe()); }

void fn_end_fli() {
    EndFli();
    result(0, 0);
}

void fn_reset_fli() { result(0, 0); }

}  // namespace kemdx::media
