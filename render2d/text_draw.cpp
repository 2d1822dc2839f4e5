// The text layer: every text object laid out from its anchor and alignment
// and drawn glyph by glyph into the frame, clipped to the screen.
#include <algorithm>
#include <string>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/internal.h"

namespace kemdx::render2d {

using i64 = std::int64_t;

namespace {

// The frame and its size, the size in 64 bits so that row offsets and products cannot overflow.
struct Screen {
    std::uint8_t* buf;
    i64 an, al;
};

Screen screen() {
    const platform::Platform& p = platform::plat;
    Screen s{const_cast<std::uint8_t*>(p.copia.data()), p.vga_an, p.vga_al};
    // A frame vector smaller than width times height zeroes both sizes, so draw_text finds no
    // visible rows.
    if (p.copia.size() < static_cast<std::size_t>(std::max<i64>(0, s.an * s.al))) s.an = s.al = 0;
    return s;
}

// Lays the glyph's pixels at (x, y), colour 0 left out, after cutting left, right, top and bottom
// columns and rows; the rest must lie inside the buffer.
void copy_glyph(const Screen& s, const std::uint8_t* pixels, i64 x, i64 y, i64 w, i64 h, i64 left, i64 right,
                i64 top, i64 bottom) {
    const i64 cols = w - left - right, rows = h - top - bottom;
    if (cols <= 0 || rows <= 0) return;
    for (i64 j = top; j < top + rows; j++) {
        std::uint8_t* __restrict d = s.buf + (y + j) * s.an + x + left;
        const std::uint8_t* __restrict g = pixels + j * w + left;
        for (i64 i = 0; i < cols; i++) d[i] = g[i] ? g[i] : d[i];
    }
}

}  // namespace

// Draws uncut: the caller must know the glyph lies wholly on screen.
void texn(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h) {
    copy_glyph(screen(), pixels, x, y, w, h, 0, 0, 0, 0);
}

// Cuts against the screen edges, e.g. x = -3 and w = 8 cut 3 columns and draw the remaining 5 at
// screen x 0 .. 4.
void texc(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h) {
    const Screen s = screen();
    copy_glyph(s, pixels, x, y, w, h, std::max<i64>(0, -x), std::max<i64>(0, x + w - s.an), std::max<i64>(0, -y),
               std::max<i64>(0, y + h - s.al));
}

namespace {

// Lays out one text and draws it; box_w is reset first so that a text that draws nothing registers
// no box.
void draw_text(int entry) {
    library::Text& t = library::lib.texto[entry];
    t.box_w = 0;
    if (t.kind != 0 && t.kind != 1) return;
    const int font = library::font_number(t.font);
    if (font < 0) return;
    library::checkpal_font(font);
    const std::string text = library::text_string(t);

    i64 w = 0;
    for (unsigned char ch : text) w += library::advance(font, ch);
    const i64 h = library::lib.f_i[font].alto;
    i64 x = t.x, y = t.y;
    // The width is the sum of advances; align_anchor turns the anchor point into the top-left
    // corner for the chosen alignment.
    library::align_anchor(t.alignment, w, h, &x, &y);
    const Screen s = screen();
    // A text whose rows miss the screen returns here, its box width still 0.
    if (!(y < s.al && y + h > 0)) return;
    t.box_x = clamp32(x);
    t.box_y = clamp32(y);
    t.box_w = clamp32(w);
    t.box_h = clamp32(h);

    // When the text's rows all fit vertically, a glyph wholly between the side edges can take
    // texn.
    const bool whole_rows = y >= 0 && y + h <= s.al;
    i64 pen = x;
    std::size_t k = 0;
    // Characters wholly left of the screen only move the pen.
    for (; k < text.size(); k++) {
        const i64 adv = library::advance(font, static_cast<unsigned char>(text[k]));
        if (pen + adv > 0) break;
        pen += adv;
    }
    for (; k < text.size() && pen < s.an; k++) {
        const library::Glyph g = library::glyph(font, static_cast<unsigned char>(text[k]));
        if (g.width == 0 || !g.pixels) {
            // No glyph, or one without rows: the pen moves as the layout counted.
            pen += g.width == 0 ? library::lib.f_i[font].espacio : g.width;
            continue;
        }
        const i64 gy = y + g.offset_y;
        if (!whole_rows || pen < 0) {
            texc(g.pixels, pen, gy, g.width, g.height);
        } else if (pen + g.width <= s.an) {
            texn(g.pixels, pen, gy, g.width, g.height);
        } else {
            texc(g.pixels, pen, gy, g.width, g.height);  // the one that passes the right edge ends the text
            break;
        }
        pen += g.width;
    }
}

}  // namespace

// True as soon as any text slot has a non-zero font.
bool any_text() {
    for (const library::Text& t : library::lib.texto)
        if (t.font) return true;
    return false;
}

void pinta_textos(int n) {
    // Draws slots from n upward, a negative n counting as 0.
    for (int i = std::max(0, n); i < library::max_texts; i++)
        if (library::lib.texto[i].font) draw_text(i);
}

// Hands each drawn text's box to the platform's partial dump.
void register_text_boxes() {
    for (const library::Text& t : library::lib.texto) {
        if (!t.font || t.box_w == 0) continue;
        // Only the part on screen matters to the restore; cut first so the
        // sizes stay small numbers.
        const i64 x0 = std::max<i64>(t.box_x, -1), y0 = std::max<i64>(t.box_y, -1);
        // Bounds are held to -1 .. size + 1, e.g. box_x = -20 with width 50 gives x0 = -1, x1 =
        // 30, a width of 31.
        const i64 x1 = std::min<i64>(static_cast<i64>(t.box_x) + t.box_w, platform::plat.vga_an + 1);
        const i64 y1 = std::min<i64>(static_cast<i64>(t.box_y) + t.box_h, platform::plat.vga_al + 1);
        if (x1 > x0 && y1 > y0)
            platform::volcado_parcial(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                      static_cast<int>(y1 - y0));
    }
}

}  // namespace kemdx::render2d
