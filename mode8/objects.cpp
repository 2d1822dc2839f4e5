// Processes bound to engine objects: creation and removal, and the exchange of
// position, angle, size and pictures between a process's locals and its object.
#include <cmath>
#include <cstdlib>

#include "mode8/engine.h"
#include "mode8/fixed.h"
#include "mode8/mode8.h"
#include "vm/memmap.h"
#include "vm/vm.h"

namespace kemdx::mode8 {

namespace L = mm::loc;

// Angles are in thousandths of a degree. C++ `%` keeps the sign of the dividend, so a negative
// rest is shifted up one turn: -90000 gives -90000, then 270000. The result is always in
// 0..359999.
std::int32_t norm_angle(std::int32_t a) {
    a %= 360000;
    return a < 0 ? a + 360000 : a;
}

std::int32_t engine_angle(std::int32_t a) {
    // The product is taken in 64 bits so that 359999 times angle_units cannot overflow. The result
    // lies in 0..angle_units-1.
    std::int32_t e = static_cast<std::int32_t>(static_cast<std::int64_t>(norm_angle(a)) * angle_units / 360000);
    // No object faces exactly along an axis.
    return e % 512 == 0 ? e + 1 : e;
}

// Program coordinates to engine ones; resolution r above 1 divides them.
std::int32_t engine_x(std::int32_t x, std::int32_t r) {
    // Dividing x*256 by r keeps 8 fraction bits of x/r before the final *256 gives 16.16. For
    // example x=300, r=10: 76800/10=7680, *256=1966080, which is 30.0.
    if (r > 1) return static_cast<std::int32_t>(((static_cast<std::int64_t>(x) * 256) / r) * 256);
    // The shift goes through unsigned so that a negative coordinate shifts without undefined
    // behaviour; x=5 gives 327680.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << 16);
}
std::int32_t engine_y(std::int32_t y, std::int32_t r) {
    // The y axis is flipped: engine y is flip_y minus program y. With a resolution, flip_y is
    // first scaled to r units (r*flip_y - y) and then divided as in engine_x.
    if (r > 1)
        return static_cast<std::int32_t>((((static_cast<std::int64_t>(r) * flip_y - y) * 256) / r) * 256);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(flip_y - y) << 16);
}
std::int32_t engine_z(std::int32_t z, std::int32_t r) {
    // z is not flipped; it is only scaled to 16.16 and divided by r, in 64 bits.
    if (r > 1) return static_cast<std::int32_t>((static_cast<std::int64_t>(z) * 65536) / r);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(z) << 16);
}

namespace {

std::int32_t clamp_step(std::int32_t* b) {
    // The clamped value is written back into the process's local, so the program also sees the
    // 0..4095 range; the engine gets it as 16.16.
    std::int32_t& s = b[L::m8_step];
    if (s < 0) s = 0;
    if (s > 4095) s = 4095;
    return s << 16;
}

// Null for -1 or any number past the current object count.
Object* object_of(std::int32_t n) { return n >= 0 && n < eng.Objects.Number ? eng.Objects.Ptr[n] : nullptr; }

// A process whose object is gone for good ends like one sent a kill signal:
// removed at the start of the next frame, so a process that is running now
// (advance, go_to_flag) finishes its statement safely.
void end_process(std::int32_t p) { vm::vm.mem[p + L::status] = mm::st_killed; }

// Picture and mirror bit of one window from an angle table: the view of the
// object that faces the window's camera. Writes graph and flags as it goes.
void view_from_table(std::int32_t* b, Object* o, int n, std::int32_t table) {
    std::int32_t* mem = vm::vm.mem;
    // Four words per window start at mm::m8; word 1 holds the camera process.
    const std::int32_t cam = mem[mm::m8 + 4 * n + 1];
    // graph is cleared first, so every early return leaves this window without a picture.
    b[L::graph] = 0;
    if (!vm::in_process_area(cam) || !vm::valid_range(cam, L::count)) return;
    std::int64_t cx = mem[cam + L::x], cy = mem[cam + L::y];
    if (mem[cam + L::resolution] > 1) {
        cx /= mem[cam + L::resolution];
        cy /= mem[cam + L::resolution];
    }
    std::int64_t ox = b[L::x], oy = b[L::y];
    if (b[L::resolution] > 1) {
        ox /= b[L::resolution];
        oy /= b[L::resolution];
    }
    // When the camera is within 32 units of the object on both axes, no direction can be taken and
    // the window shows nothing.
    if (std::llabs(cx - ox) <= 32 && std::llabs(cy - oy) <= 32) return;
    const std::int32_t a =
        static_cast<std::int32_t>(std::atan2(static_cast<double>(cy - oy), static_cast<double>(ox - cx)) * 57295.77951);
    const std::int32_t v = norm_angle(90000 - a);
    // The object's own facing is added, so the same camera position picks a different view as the
    // object turns.
    const std::int32_t seen = (v * angle_units / 360000 + o->Angle) & (angle_units - 1);
    if (!vm::valid_addr(table)) return;
    const std::int32_t views = mem[table];
    // The table is a count of 1..256 views followed by that many graph codes, and the whole block
    // must lie in mem.
    if (views < 1 || views > 256 || !vm::valid_range(table, static_cast<std::int64_t>(views) + 1)) return;
    b[L::flags] &= 0xFE;
    // Half a sector is added so the nearest view is chosen. With views=4 and seen at 7/8 of a
    // turn: (7/8+1/8)*4 = 4, which wraps to view 0 on the next line.
    std::int32_t k = ((seen + angle_units / (2 * views)) * views) / angle_units;
    if (k >= views) k = 0;
    std::int32_t code = mem[table + 1 + k];
    // A negative code means the picture of that code, mirrored: bit 0 of flags is set.
    if (code < 0) {
        code = -code;
        b[L::flags] |= 1;
    }
    b[L::graph] = code;
}

}  // namespace

std::int32_t create_object(std::int32_t p) {
    std::int32_t* b = &vm::vm.mem[p];
    const std::int32_t r = b[L::resolution];
    // A point entry is only requested once an object entry was obtained.
    Object* o = AddEntry(eng.Objects);
    Point* pt = o ? AddEntry(eng.Points) : nullptr;
    if (!pt) {
        // The object just added is the last entry; removing it keeps the object and point lists
        // paired.
        if (o) DelEntry(eng.Objects, eng.Objects.Number - 1);
        vm::vm.error_oka = err::no_memory;  // the lists are full
        return -1;
    }
    const std::int32_t n = eng.Objects.Number - 1;
    o->Type = 50;
    o->Pt = pt;
    pt->Type = 0;
    pt->Stamp = -1;
    o->Angle = static_cast<std::int16_t>(engine_angle(b[L::angle]));
    o->Z = o->SteppedZ = engine_z(b[L::z], r);
    pt->X = engine_x(b[L::x], r);
    pt->Y = engine_y(b[L::y], r);
    o->Height = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[L::height]) << 16);
    o->Radius = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[L::radius]) << 16);
    o->Step = clamp_step(b);
    TexAlloc2(&o->Picture, b[L::graph], b[L::file]);
    // When the start position lies in no region, the process is set to coord_type 0, with
    // old_coord_type recording 3, and the new object is destroyed.
    if (Region* reg = FindRegion(pt->X, pt->Y, o->Z, o->Type & 0x40)) {
        EnterRegion(o, reg);
        return n;
    }
    vm::vm.error_oka = err::outside_level;
    b[L::coord_type] = 0;
    b[L::old_coord_type] = 3;
    object_destroy(n);
    return -1;
}

void object_destroy(std::int32_t n) {
    Object* o = object_of(n);
    if (!o) return;
    // The object leaves its region before its entries are deleted.
    LeaveRegion(o);
    if (o->Pt) DelEntry(eng.Points, IndexOf(eng.Points, o->Pt));
    DelEntry(eng.Objects, n);
    // The deletion moves the last object into slot n, so the processes that refer to either number
    // must be renumbered.
    const std::int32_t moved = eng.Objects.Number;  // the old number of the object now at n
    std::int32_t* mem = vm::vm.mem;
    if (!mem || vm::vm.iloc_len <= 0) return;
    // The references to n are cleared before the moved object is renamed to n; in the other order
    // the renamed reference would be cleared as well.
    for (std::int32_t p = vm::vm.id_start; p <= vm::vm.id_end; p += vm::vm.iloc_len)
        if (mem[p + L::m8_object] == n) mem[p + L::m8_object] = -1;
    // When the deleted object was the last one, nothing moved.
    if (moved == n) return;
    for (std::int32_t p = vm::vm.id_start; p <= vm::vm.id_end; p += vm::vm.iloc_len)
        if (mem[p + L::m8_object] == moved) {
            mem[p + L::m8_object] = n;
            // Only one process is bound to an object, so the search stops at the first.
            break;
        }
}

void object_data_input(std::int32_t p) {
    std::int32_t* b = &vm::vm.mem[p];
    Object* o = object_of(b[L::m8_object]);
    if (!o) return;
    const std::int32_t r = b[L::resolution];
    // The local is wrapped in place, so the program reads back an angle in 0..359999.
    b[L::angle] = norm_angle(b[L::angle]);
    const std::int32_t angle = engine_angle(b[L::angle]);
    o->Z = engine_z(b[L::z], r);
    Point* pt = o->Pt;
    // Without a resolution, only the integer parts are compared. A point at 10.5 while the local
    // still says 10 is not moved, which keeps the fraction the engine holds.
    const bool moved = r > 1 ? engine_x(b[L::x], r) != pt->X || engine_y(b[L::y], r) != pt->Y
                             : (pt->X >> 16) != b[L::x] || (pt->Y >> 16) != flip_y - b[L::y];
    if (moved) {
        pt->X = engine_x(b[L::x], r);
        pt->Y = engine_y(b[L::y], r);
        Region* reg = FindRegion(pt->X, pt->Y, o->Z, o->Type & 0x40);
        // The new position lies in no region: the object is removed and the process ends.
        if (!reg) {
            object_destroy(b[L::m8_object]);
            b[L::m8_object] = -1;
            end_process(p);
            vm::vm.error_oka = err::outside_level;
            return;
        }
        EnterRegion(o, reg);
    }
    o->Angle = static_cast<std::int16_t>(angle);
    o->Height = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[L::height]) << 16);
    o->Radius = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[L::radius]) << 16);
    o->Step = clamp_step(b);
    // The picture is rebuilt below. With no graph, or a process that is neither alive nor frozen,
    // the object stays without a picture in every window.
    o->Picture = nullptr;

    const bool shown = b[L::status] == mm::st_alive || b[L::status] == mm::st_frozen;
    const std::int32_t mask = b[L::window_mask], table = b[L::angle_table];
    // A window counts when it is active and either the mask is 0 (all windows) or bit n is set.
    auto in_window = [mask](int n) { return eng.mode8_list[n] != -1 && (mask == 0 || (mask >> n) & 1); };
    for (auto& v : o->ViewPic) v = nullptr;
    if (table <= 0) {
        if (b[L::graph] != 0 && shown) {
            TexAlloc2(&o->Picture, b[L::graph], b[L::file]);
            o->Mirror = b[L::flags] & 1;
            for (int n = 0; n < max_windows; n++)
                if (in_window(n)) {
                    o->ViewPic[n] = o->Picture;
                    o->ViewMirror[n] = o->Mirror;
                }
        }
    } else if (shown) {
        // Each window picks its own view. graph and flags are rewritten on every pass, so the
        // program finally reads the choice of the last window tried.
        for (int n = 0; n < max_windows; n++) {
            if (in_window(n))
                view_from_table(b, o, n, table);
            else
                b[L::graph] = 0;
            if (b[L::graph] != 0) {
                TexAlloc2(&o->Picture, b[L::graph], b[L::file]);
                o->ViewPic[n] = o->Picture;
                o->Mirror = o->ViewMirror[n] = b[L::flags] & 1;
            }
        }
    }
    // Bit 4 of flags becomes Type bit 0x100; the other Type bits are kept.
    o->Type = (o->Type & ~0x100) | ((b[L::flags] & 4) ? 0x100 : 0);
}

void object_data_output(std::int32_t p) {
    std::int32_t* b = &vm::vm.mem[p];
    Object* o = object_of(b[L::m8_object]);
    if (!o) return;
    const std::int32_t r = b[L::resolution];
    const Point* pt = o->Pt;
    if (r <= 1) {
        // Shifting floors the 16.16 values, and y is flipped back to the program's axis.
        b[L::z] = o->Z >> 16;
        b[L::x] = pt->X >> 16;
        b[L::y] = flip_y - (pt->Y >> 16);
    } else {
        // Only what the engine changed is converted back, so an object that
        // did not move keeps the program's exact values.
        if (o->Z != engine_z(b[L::z], r)) b[L::z] = static_cast<std::int32_t>(static_cast<std::int64_t>(o->Z) * r / 65536);
        if (pt->X != engine_x(b[L::x], r) || pt->Y != engine_y(b[L::y], r)) {
            // This is the inverse of engine_x and engine_y: 16.16 back to units times r.
            b[L::x] = static_cast<std::int32_t>((static_cast<std::int64_t>(pt->X / 256) * r) / 256);
            b[L::y] = static_cast<std::int32_t>(((static_cast<std::int64_t>(flip_y) * 256 - pt->Y / 256) * r) / 256);
        }
    }
    // The collision results of the last update go into the locals.
    b[L::m8_wall] = o->ColWall;
    b[L::m8_sector] = o->ColRegion;
    b[L::m8_next_sector] = o->ColNext;
}

void object_avance(std::int32_t p, std::int32_t angle, std::int32_t distance) {
    // The locals are read first, which may destroy the object; that is why the object is looked up
    // only afterwards.
    object_data_input(p);
    std::int32_t* b = &vm::vm.mem[p];
    angle = norm_angle(angle);
    Object* o = object_of(b[L::m8_object]);
    if (!o) return;
    const std::int32_t r = b[L::resolution];
    const std::int64_t d = static_cast<std::int64_t>(distance) * 65536;
    // The distance becomes 16.16 and is divided by the resolution like the coordinates.
    o->Advance = static_cast<std::int32_t>(r > 1 ? d / r : d);
    const std::int16_t saved = o->Angle;
    // The move's direction replaces the facing only for this update; the facing is restored
    // afterwards, so moving sideways does not turn the object.
    o->Angle = static_cast<std::int16_t>((static_cast<std::int64_t>(angle) * angle_units / 360000) & (angle_units - 1));
    // These are reset so that the output reports only what this move hit.
    o->ColWall = o->ColNext = -1;
    DoObjectUpdate(o);
    o->Angle = saved;
    object_data_output(p);
}

}  // namespace kemdx::mode8
