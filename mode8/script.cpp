// The program's side of mode 8: the window table, the runtime functions over
// regions, walls, points, flags, fog and the environment colour, and the
// frame's world step.
#include <algorithm>

#include "mode8/engine.h"
#include "mode8/mode8.h"
#include "mode8/render.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "vm/functions.h"
#include "vm/memmap.h"

namespace kemdx::mode8 {

namespace {

namespace L = mm::loc;
using vm::args;
using vm::result;

// Screen regions a window can be drawn in.
constexpr int screen_regions = 32;

// Each of these lookups gives null for an index outside the current list.
Region* region_at(std::int32_t i) { return i >= 0 && i < eng.Regions.Number ? eng.Regions.Ptr[i] : nullptr; }
Wall* wall_at(std::int32_t i) { return i >= 0 && i < eng.Walls.Number ? eng.Walls.Ptr[i] : nullptr; }
Point* point_at(std::int32_t i) { return i >= 0 && i < eng.Points.Number ? eng.Points.Ptr[i] : nullptr; }

// Writes v at a word address of the program; an address outside mem is left alone.
void store(std::int32_t address, std::int32_t v) {
    if (vm::valid_addr(address)) vm::vm.mem[address] = v;
}

// No texture reads back as code 0.
std::int32_t code_of(const Pic* p) { return p ? p->Code : 0; }

// A light level 0..15 (15 brightest) as a stored shade (0 brightest).
std::int16_t shade_of(std::int32_t light) { return static_cast<std::int16_t>((15 - static_cast<std::int64_t>(light)) % 16); }

// Word 1 of a window is its camera, word 2 the eye height and word 3 the look angle, as loop_mode8
// uses them.
std::int32_t& m8_word(int n, int word) { return vm::vm.mem[mm::m8 + 4 * n + word]; }

// A camera process that can be read: inside the process area, its block in mem.
bool is_process(std::int32_t p) { return vm::in_process_area(p) && vm::valid_range(p, L::count); }

}  // namespace

void fn_start_mode8() {
    const std::int32_t* a = args(3);
    const std::int32_t camera = a[0], n = a[1], region = a[2];
    // The result is set before any early return, so every call leaves 0.
    result(3, 0);
    if (!eng.oka_inicializada) return;
    // A window or screen region out of range is ignored without an error.
    if (region >= 0 && region < screen_regions && n >= 0 && n < max_windows) {
        eng.mode8_list[n] = region;
        m8_word(n, 1) = camera;
    }
    // While the environment colour was never set (fr is -1 after reset), a fog table toward colour
    // 0, 0, 0 is built.
    if (eng.fr == -1) set_fog_table(1, 0, 0, 0);
}

void fn_stop_mode8() {
    const std::int32_t n = args(1)[0];
    result(1, 0);
    if (eng.oka_inicializada && n >= 0 && n < max_windows) eng.mode8_list[n] = -1;
}

void fn_go_to_flag() {
    const std::int32_t number = args(1)[0];
    result(1, 0);
    // The function acts on the calling process, and only on one with coord_type 3.
    const std::int32_t id = vm::vm.id;
    if (!eng.oka_inicializada || !is_process(id)) return;
    std::int32_t* b = &vm::vm.mem[id];
    if (b[L::coord_type] != 3) return;
    const Flag* f = nullptr;
    // The first flag with that number is used.
    for (std::int32_t i = 0; i < eng.num_flags && !f; i++)
        if (eng.flags[i].Number == number) f = &eng.flags[i];
    if (!f) return vm::e(err::no_flag);
    const std::int32_t r = b[L::resolution];
    // The flag's integer part is scaled by the resolution. With r=4 and X=10.75, x becomes 40. The
    // locals are written even when the process has no object.
    b[L::x] = r > 1 ? (f->X / 65536) * r : f->X >> 16;
    b[L::y] = r > 1 ? (f->Y / 65536) * r : f->Y >> 16;
    const std::int32_t n = b[L::m8_object];
    if (n < 0 || n >= eng.Objects.Number) return;
    Object* o = eng.Objects.Ptr[n];
    o->Pt->X = f->X;
    // The flag's y is in program orientation, so the engine y is flipped from it.
    o->Pt->Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(flip_y) << 16) - f->Y;
    if (Region* reg = FindRegion(o->Pt->X, o->Pt->Y, o->Z, o->Type & 0x40)) return EnterRegion(o, reg);
    object_destroy(n);
    b[L::m8_object] = -1;
    b[L::status] = mm::st_killed;  // removed at the next frame, as by a kill signal
    vm::e(err::outside_level);
}

void fn_set_sector_height() {
    const std::int32_t* a = args(3);
    Region* r = eng.oka_inicializada ? region_at(a[0]) : nullptr;
    // Heights are whole units stored as 16.16; -1 leaves a height as it is.
    if (r && a[1] != -1) r->FloorHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(a[1]) << 16);
    if (r && a[2] != -1) r->CeilHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(a[2]) << 16);
    result(3, 0);
}

void fn_get_sector_height() {
    const std::int32_t* a = args(3);
    if (const Region* r = eng.oka_inicializada ? region_at(a[0]) : nullptr) {
        store(a[1], r->FloorHeight >> 16);
        store(a[2], r->CeilHeight >> 16);
    }
    result(3, 0);
}

void fn_set_point_m8() {
    const std::int32_t* a = args(3);
    if (Point* p = eng.oka_inicializada ? point_at(a[0]) : nullptr) {
        p->X = static_cast<std::int32_t>(static_cast<std::uint32_t>(a[1]) << 16);
        // y is flipped to engine orientation, as in engine_y without a resolution.
        p->Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(flip_y - a[2]) << 16);
    }
    result(3, 0);
}

void fn_get_point_m8() {
    const std::int32_t* a = args(3);
    if (const Point* p = eng.oka_inicializada ? point_at(a[0]) : nullptr) {
        store(a[1], p->X >> 16);
        store(a[2], flip_y - (p->Y >> 16));
    }
    result(3, 0);
}

void fn_set_fog() {
    const std::int32_t* a = args(2);
    const std::int32_t near = a[0], far = a[1];
    result(2, 0);
    if (!eng.oka_inicializada) return;
    if (far <= near) {
        eng.OKA_fog = 0;
        return;
    }
    eng.OKA_fog = 1;
    // The distances only reach the active view; with none, only the on/off state changes.
    if (View* v = eng.ActView) {
        v->FogStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(near) << 16);
        const std::int64_t span = (static_cast<std::int64_t>(far) - near) * 65536, twice = static_cast<std::int64_t>(near) * 131072;
        // The range is the larger of far-near and twice near, in 16.16. For example, near 100 and
        // far 150 give a range of 200.
        v->FogRange = static_cast<std::int32_t>(span > twice ? span : twice);
    }
}

void fn_set_sector_texture() {
    const std::int32_t* a = args(4);
    if (Region* r = eng.oka_inicializada ? region_at(a[0]) : nullptr) {
        if (a[3] != -1) r->Shade = shade_of(a[3]);
        if (a[1] != -1) TexAlloc(&r->FloorTex, a[1], eng.num_fpg_aux);
        // Floor and ceiling textures come from the level's file, num_fpg_aux.
        if (a[2] != -1) TexAlloc(&r->CeilTex, a[2], eng.num_fpg_aux);
    }
    result(4, 0);
}

void fn_get_sector_texture() {
    const std::int32_t* a = args(4);
    if (const Region* r = eng.oka_inicializada ? region_at(a[0]) : nullptr) {
        store(a[1], code_of(r->FloorTex));
        store(a[2], code_of(r->CeilTex));
        store(a[3], r->Shade);
    }
    result(4, 0);
}

void fn_set_wall_texture() {
    const std::int32_t* a = args(3);
    if (Wall* l = eng.oka_inicializada ? wall_at(a[0]) : nullptr) {
        if (a[2] != -1) l->Shade = shade_of(a[2]);
        if (a[1] != -1) {
            // A wall with a region behind shows its upper and lower parts.
            if (l->Back) {
                TexAlloc(&l->Upper, a[1], eng.num_fpg_aux);
                TexAlloc(&l->Lower, a[1], eng.num_fpg_aux);
            } else {
                TexAlloc(&l->Middle, a[1], eng.num_fpg_aux);
            }
        }
    }
    result(3, 0);
}

void fn_get_wall_texture() {
    const std::int32_t* a = args(3);
    if (const Wall* l = eng.oka_inicializada ? wall_at(a[0]) : nullptr) {
        // For a wall with a region behind, the upper part's code is reported.
        store(a[1], code_of(l->Back ? l->Upper : l->Middle));
        store(a[2], l->Shade);
    }
    result(3, 0);
}

void fn_set_env_color() {
    const std::int32_t* a = args(3);
    std::int32_t c[3];
    for (int i = 0; i < 3; i++) {
        // Each part is clamped to 0..100 and scaled to 0..63; 50 gives 31.
        const std::int32_t v = a[i] < 0 ? 0 : a[i] > 100 ? 100 : a[i];
        c[i] = v * 63 / 100;
    }
    result(3, 0);
    // An unchanged colour does not rebuild the shade table.
    if (c[0] == eng.fr && c[1] == eng.fg && c[2] == eng.fb) return;
    eng.fr = c[0];
    eng.fg = c[1];
    eng.fb = c[2];
    // The colour is kept even without a level, but the table is only rebuilt while one is loaded.
    if (eng.oka_inicializada) set_fog_table(1, c[0], c[1], c[2]);
}

void loop_mode8() {
    if (!eng.oka_inicializada) return;
    if (eng.OKA_Working) UpdateZone();
    std::int32_t* mem = vm::vm.mem;
    for (int n = 0; n < max_windows; n++) {
        if (eng.mode8_list[n] == -1) continue;
        const std::int32_t cam = m8_word(n, 1);
        // A window is skipped when its camera is not a readable process or has no engine object.
        if (!is_process(cam) || mem[cam + L::m8_object] == -1) continue;
        // The eye stays at least 8 units above the floor and 8 below the camera's top.
        std::int32_t& height = mem[cam + L::height];
        std::int32_t& eye = m8_word(n, 2);
        if (height <= 15) height = 16;
        if (eye <= 7) eye = 8;
        // These limits are written back into the camera's locals. For example, height 20 and eye
        // 15: 20-15=5, which is at most 7, so the eye becomes 12.
        if (static_cast<std::int64_t>(height) - eye <= 7) eye = height - 8;
        // The window: screen region mode8_list[n], kept inside the screen.
        const render2d::Region& sr = render2d::ren.region[eng.mode8_list[n]];
        const std::int32_t an = platform::plat.vga_an, al = platform::plat.vga_al;
        const std::int32_t x0 = std::clamp(sr.x0, 0, an), x1 = std::clamp(sr.x1, 0, an);
        const std::int32_t y0 = std::clamp(sr.y0, 0, al), y1 = std::clamp(sr.y1, 0, al);
        // The window is skipped when clamping leaves it empty or when the frame copy is smaller
        // than the screen.
        if (x1 <= x0 || y1 <= y0 || platform::plat.copia.size() < static_cast<std::size_t>(an) * al) continue;
        // The buffer starts at the region's top-left pixel, and rows stay one screen width (an)
        // apart.
        std::uint8_t* buffer = platform::plat.copia.data() + static_cast<std::ptrdiff_t>(y0) * an + x0;
        InitGraph(buffer, x1 - x0, y1 - y0);
        SetActiveView(eye, mem[cam + L::m8_object], x1 - x0, y1 - y0, buffer, an);
        std::int32_t& look = m8_word(n, 3);
        // The look angle is clamped in place to -128..128.
        if (look < -128) look = -128;
        if (look > 128) look = 128;
        if (!eng.ActView) continue;
        SetViewDir(eng.ActView, 0, look);
        for (std::int32_t i = 0; i < eng.Objects.Number; i++) {
            Object* o = eng.Objects.Ptr[i];
            // Objects hold one picture per window, chosen by object_data_input; this window's
            // picture is put in place before it is drawn.
            o->Picture = o->ViewPic[n];
            o->Mirror = o->ViewMirror[n];
        }
        OKA_Render();
    }
}

}  // namespace kemdx::mode8
