// Text objects (write, write_int, move_text, delete_text) and texts rendered
// once into a new map (write_in_map).
#include <cstdio>
#include <cstring>
#include <string>

#include "library/common.h"
#include "library/formats.h"
#include "library/game_files.h"
#include "library/library.h"
#include "vm/strings.h"

namespace kemdx::library {

using vm::args;
using vm::result;

// Kind 1 (write_int) treats value as a memory word address and shows that word in decimal, or an
// empty string when the address is invalid. Every other kind reads value as a string value.
std::string text_string(const Text& t) {
    if (t.kind == 1) {
        if (!vm::valid_addr(t.value)) return "";
        return std::to_string(vm::vm.mem[t.value]);
    }
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(t.value, buf, &len);
    return std::string(s, len);
}

// The alignment is read as column alignment % 3 and row alignment / 3, meaning left/top, centre or
// right/bottom. For example, alignment 4 with w 50, h 10 and anchor (100,100) gives (75,95). Any
// other value leaves the anchor unchanged.
void align_anchor(std::int32_t alignment, std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y) {
    switch (alignment) {
        case 1: *x -= w >> 1; break;
        case 2: *x -= w; break;
        case 3: *y -= h >> 1; break;
        case 4: *x -= w >> 1; *y -= h >> 1; break;
        case 5: *x -= w; *y -= h >> 1; break;
        case 6: *y -= h; break;
        case 7: *x -= w >> 1; *y -= h; break;
        case 8: *x -= w; *y -= h; break;
        default: break;
    }
}

// The width is the sum of each character's advance, and the height is the font's alto. Both are
// clamped to int32 because the sum is kept in int64. Returns false when the text's font cannot be
// resolved.
bool text_layout(int entry, std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) {
    const Text& t = lib.texto[entry];
    int font = font_number(t.font);
    if (font < 0) return false;
    std::int64_t width = 0;
    for (unsigned char c : text_string(t)) width += advance(font, c);
    std::int64_t height = lib.f_i[font].alto, px = t.x, py = t.y;
    align_anchor(t.alignment, width, height, &px, &py);
    auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    *x = clamp32(px);
    *y = clamp32(py);
    *w = clamp32(width);
    *h = clamp32(height);
    return true;
}

namespace {

// The entry a new text takes: 1 when free; else the first from 2 that is free
// or holds a text at the same place and alignment (which it replaces). 0: full.
int choose_entry(std::int32_t x, std::int32_t y, std::int32_t alignment) {
    // A null font marks an entry free. Entry 0 is never handed out, and entry 1 is only taken when
    // free, never replaced by a position match.
    if (!lib.texto[1].font) return 1;
    for (int k = 2; k < max_texts; k++) {
        const Text& t = lib.texto[k];
        if (!t.font || (t.x == x && t.y == y && t.alignment == alignment)) return k;
    }
    return 0;
}

void new_text(std::int32_t kind) {
    std::int32_t* a = args(5);
    std::int32_t font = a[0], x = a[1], y = a[2], alignment = a[3], value = a[4];
    // A bad font or alignment raises an error, but the text is still created with font 0 or
    // alignment 0.
    if (font < 0 || font >= max_fonts || !lib.fonts[font]) {
        vm::e(err::bad_font);
        font = 0;
    }
    if (alignment < 0 || alignment > 8) {
        vm::e(err::bad_alignment);
        alignment = 0;
    }
    int k = choose_entry(x, y, alignment);
    if (k == 0) return fail(5, err::texts_full, 0);
    Text& t = lib.texto[k];
    // The entry is reset first, so nothing from a replaced text survives.
    t = Text{};
    t.kind = kind;
    t.font = lib.fonts[font];
    t.x = x;
    t.y = y;
    t.value = value;
    t.alignment = alignment;
    result(5, k);
}

void fn_write() { new_text(0); }
void fn_write_int() { new_text(1); }

void fn_delete_text() {
    std::int32_t n = args(1)[0];
    if (n == 0) {
        // 0 frees every entry from 1 upward. The result is n even when n is out of range.
        for (int k = 1; k < max_texts; k++) lib.texto[k].font = nullptr;
    } else if (n >= 1 && n < max_texts) {
        lib.texto[n].font = nullptr;
    } else {
        vm::e(err::bad_text);
    }
    result(1, n);
}

void fn_move_text() {
    std::int32_t* a = args(3);
    std::int32_t n = a[0];
    if (n >= 1 && n < max_texts) {
        lib.texto[n].x = a[1];
        lib.texto[n].y = a[2];
    } else {
        vm::e(err::bad_text);
    }
    result(3, n);
}

// Copies one glyph into a graphic at (x, y), leaving the graphic where the glyph is 0.
void texn2(std::uint8_t* dst, std::int32_t dst_w, const std::uint8_t* src, std::int32_t x, std::int32_t y,
           std::int32_t w, std::int32_t h) {
    for (std::int32_t r = 0; r < h; r++) {
        // Nothing is clipped here, so the caller must make sure the glyph fits. Glyph rows are w
        // bytes apart, and the map's rows are dst_w bytes apart.
        std::uint8_t* d = dst + static_cast<std::size_t>(y + r) * dst_w + x;
        for (std::int32_t c = 0; c < w; c++)
            if (std::uint8_t v = src[r * w + c]) d[c] = v;
    }
}

void fn_write_in_map() {
    std::int32_t* a = args(3);
    std::int32_t font = a[0], str = a[1], alignment = a[2];
    if (font < 0 || font >= max_fonts || !lib.fonts[font]) return fail(3, err::bad_font, font);
    if (alignment < 0 || alignment > 8) return fail(3, err::bad_alignment, font);
    checkpal_font(font);
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(str, buf, &len);
    std::string text(s, len);
    std::int64_t w = 0;
    for (unsigned char c : text) w += advance(font, c);
    std::int32_t h = lib.f_i[font].alto;
    if (w > 32768) w = 32768;  // the widest map there can be
    auto W = static_cast<std::int32_t>(w);
    // The control point follows the alignment's column and row: 0, size/2 or size-1. For example,
    // alignment 4 on a 51 by 10 map gives (25,5).
    static const int ax[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2}, ay[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    auto pick = [](int k, std::int32_t size) { return k == 0 ? 0 : k == 1 ? size >> 1 : size - 1; };
    std::uint8_t* rec = new_map_block(W, h, pick(ax[alignment], W), pick(ay[alignment], h));
    if (!rec) return fail(3, err::no_memory, 0);
    Graphic gr = graphic_of(rec);
    std::int32_t x = 0;
    for (unsigned char c : text) {
        Glyph g = glyph(font, c);
        // A zero-width glyph draws nothing and advances the pen by the font's espacio.
        if (g.width == 0) {
            x += lib.f_i[font].espacio;
            continue;
        }
        // Drawing stops at the first glyph that would pass the map's width, for example after the
        // 32768 cap.
        if (x + g.width > W) break;
        // A glyph taller than the map is skipped, but the pen still advances past it.
        if (g.pixels && g.offset_y + g.height <= h) texn2(gr.pixels, W, g.pixels, x, g.offset_y, g.width, g.height);
        x += g.width;
    }
    std::int32_t code = add_map(rec);
    // add_map did not register the block, so it is freed here to avoid leaking it.
    if (code == 0) {
        free_map_block(rec);
        return fail(3, err::no_memory, 0);
    }
    result(3, code);
}

}  // namespace

void bind_text_functions() {
    vm::bind_routine(vm::fn_write, fn_write);
    vm::bind_routine(vm::fn_write_int, fn_write_int);
    vm::bind_routine(vm::fn_delete_text, fn_delete_text);
    vm::bind_routine(vm::fn_move_text, fn_move_text);
    vm::bind_routine(vm::fn_write_in_map, fn_write_in_map);
}

void bind_functions() {
    bind_graphics_functions();
    bind_palette_functions();
    bind_palette_fx_functions();
    bind_font_functions();
    bind_text_functions();
    bind_file_functions();
}

}  // namespace kemdx::library
