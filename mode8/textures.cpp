// Texture pictures: level textures (walls, floors, ceilings) from the level's
// FPG file, and sprite pictures (objects, the sky) from any FPG file.
//
// A picture is looked up again in its file each time it is about to be drawn,
// so a file unloaded or replaced by the program is never read through a stale
// pointer: a graphic that is gone shows as a 2 x 2 near-black picture.
#include <cstring>

#include "library/library.h"
#include "mode8/engine.h"
#include "platform/platform.h"
#include "vm/vm.h"

namespace kemdx::mode8 {

namespace {

// The graphic `code` of FPG file `file`, or none; raises nothing.
// Sizes outside 1..32767 do not fit the pictures' 16-bit fields and count as none.
library::Graphic graphic(std::int32_t file, std::int32_t code) {
    if (file < 0 || file >= library::max_files || code < 1 || code >= library::file_codes) return {};
    library::Graphic g = library::find_graphic(file, code);
    if (g.width < 1 || g.height < 1 || g.width > INT16_MAX || g.height > INT16_MAX) return {};
    return g;
}

// log2 of w when w is a power of two from 2 to 2048, else -1.
int texture_log2(std::int32_t w) {
    for (int s = 1; s <= 11; s++)
        if (w == (1 << s)) return s;
    return -1;
}

// The graphic's second header word: -1 once its pixels are stored column after column.
constexpr int length_word = 4;
bool transposed(const std::uint8_t* record) {
    std::int32_t v;
    std::memcpy(&v, record + length_word, 4);
    return v == -1;
}
void mark_transposed(std::uint8_t* record) {
    const std::int32_t v = -1;
    std::memcpy(record + length_word, &v, 4);
}

void use_fallback(Pic* pic) {
    std::memset(pic->fallback, platform::find_color(0, 0, 0), sizeof pic->fallback);
    pic->Width = pic->Height = 2;
    pic->WidthLog2 = 1;
    pic->Data = pic->fallback;
    pic->record = nullptr;
}

// The entry of `code` in `file` of the given kind, or none.
Pic* find_pic(std::int32_t code, std::int32_t file, bool sprite) {
    for (std::int32_t i = 0; i < eng.Pics.Number; i++) {
        Pic* p = eng.Pics.Ptr[i];
        if (p->Code == code && p->File == file && p->sprite == sprite) return p;
    }
    return nullptr;
}

void missing(std::int32_t code) {
    if (code >= 1 && code < library::file_codes) vm::vm.error_oka = err::no_texture;
}

}  // namespace

Pic* GetPic(std::int32_t code, std::int32_t file) {
    library::Graphic g = graphic(file, code);
    if (!g.record) {
        missing(code);
        return nullptr;
    }
    // Columns repeat by masking, so a texture must be a square power of two.
    int s = texture_log2(g.width);
    if (s < 0 || g.height != g.width) {
        vm::vm.error_oka = err::bad_texture;
        return nullptr;
    }
    Pic* p = AddEntry(eng.Pics);
    if (!p) return nullptr;
    p->Code = code;
    p->File = file;
    p->Width = static_cast<std::int16_t>(g.width);
    p->Height = static_cast<std::int16_t>(g.height);
    p->WidthLog2 = static_cast<std::int16_t>(s);
    if (g.points > 0) {
        p->AnchorY = static_cast<std::int16_t>(g.point_y(0));
        p->AnchorX = static_cast<std::int16_t>(g.point_x(0));
    } else {
        p->AnchorY = static_cast<std::int16_t>(g.width - 1);
        p->AnchorX = static_cast<std::int16_t>(g.height / 2);
    }
    return p;
}

void TexAlloc(Pic** slot, std::int32_t code, std::int32_t file) {
    if (code == 0) {
        *slot = nullptr;
        return;
    }
    Pic* p = find_pic(code, file, false);
    *slot = p ? p : GetPic(code, file);
}

void LoadPic(Pic* pic) {
    if (!pic) return;
    pic->Uses++;
    library::Graphic g = graphic(pic->File, pic->Code);
    if (!g.record) return use_fallback(pic);
    int s = texture_log2(g.width);
    if (s < 0 || g.height != g.width) {
        // The file was replaced by one with another picture under this code.
        vm::vm.error_oka = err::bad_texture;
        return use_fallback(pic);
    }
    pic->Width = pic->Height = static_cast<std::int16_t>(g.width);
    pic->WidthLog2 = static_cast<std::int16_t>(s);
    // Once per graphic, for every level and texture that shares it: one
    // texture column becomes contiguous.
    if (!transposed(g.record)) {
        std::uint8_t* px = g.pixels;
        const int w = g.width;
        for (int y = 0; y < w; y++)
            for (int x = y + 1; x < w; x++) std::swap(px[y * w + x], px[x * w + y]);
        mark_transposed(g.record);
    }
    pic->Data = g.pixels;
    pic->record = g.record;
}

Pic* GetPic2(std::int32_t code, std::int32_t file) {
    library::Graphic g = graphic(file, code);
    if (!g.record && code != -1) {
        missing(code);
        return nullptr;
    }
    Pic* p = AddEntry(eng.Pics);
    if (!p) return nullptr;
    p->Code = code;
    p->File = file;
    p->sprite = true;
    if (!g.record) {
        use_fallback(p);  // the placeholder of a level without sky
        p->Data = nullptr;
    } else {
        p->Width = static_cast<std::int16_t>(g.height);
        p->Height = static_cast<std::int16_t>(g.width);
    }
    p->AnchorY = static_cast<std::int16_t>(p->Width - 1);
    p->AnchorX = static_cast<std::int16_t>(p->Height / 2);
    return p;
}

void TexAlloc2(Pic** slot, std::int32_t code, std::int32_t file) {
    if (code == 0) {
        *slot = nullptr;
        return;
    }
    Pic* p = find_pic(code, file, true);
    *slot = p ? p : GetPic2(code, file);
}

void LoadPic2(Pic* pic) {
    if (!pic) return;
    pic->Uses++;
    library::Graphic g = graphic(pic->File, pic->Code);
    if (!g.record) return use_fallback(pic);
    // Copied afresh each time: the program may draw into the graphic, and each
    // picture keeps its own copy so the masked columns of one object never show
    // another's pixels.
    const int w = g.width, h = g.height;
    pic->copy.resize(static_cast<std::size_t>(w) * h);
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) pic->copy[static_cast<std::size_t>(x) * h + y] = g.pixels[y * w + x];
    pic->Width = static_cast<std::int16_t>(h);
    pic->Height = static_cast<std::int16_t>(w);
    pic->WidthLog2 = 0;
    for (int s = 1; s <= 15 && (1 << s) <= h; s++) pic->WidthLog2 = static_cast<std::int16_t>(s);
    pic->AnchorY = static_cast<std::int16_t>(h - 1);
    pic->AnchorX = static_cast<std::int16_t>(w / 2);
    pic->Data = pic->copy.data();
    pic->record = g.record;
}

}  // namespace kemdx::mode8
