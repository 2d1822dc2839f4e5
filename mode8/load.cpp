// Loading a level: the `load_wld` runtime function and the building of the
// engine's lists from a checked WLD file.
#include <cstring>
#include <vector>

#include "formats/wld.h"
#include "library/common.h"
#include "library/library.h"
#include "mode8/engine.h"
#include "mode8/fixed.h"
#include "mode8/mode8.h"
#include "mode8/render.h"
#include "platform/platform.h"
#include "vm/functions.h"
#include "vm/memmap.h"

namespace kemdx::mode8 {

namespace {

namespace L = mm::loc;

std::int32_t fix(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16); }

// Every process that held an engine object loses it; a new one comes only when
// its coord_type turns to 3 again.
void release_objects() {
    std::int32_t* mem = vm::vm.mem;
    if (mem && vm::vm.iloc_len > 0)
        for (std::int32_t p = vm::vm.id_start; p <= vm::vm.id_end; p += vm::vm.iloc_len)
            if (vm::valid_range(p, L::m8_object + 1)) mem[p + L::m8_object] = -1;
}

}  // namespace

bool LoadZone(const std::uint8_t* data, std::size_t len) {
    ClearZone();
    formats::Wld w;
    std::string why;
    if (!formats::read_wld(data, len, &w, &why)) {
        vm::vm.error_oka = err::not_wld;
        return false;
    }
    const std::int32_t file = eng.num_fpg_aux;
    // The reader has checked every count against the capacities and every
    // index against its list, so the entries and references below exist.
    std::vector<Point*> points(w.points.size());
    for (std::size_t i = 0; i < w.points.size(); i++) {
        Point* p = points[i] = AddEntry(eng.Points);
        p->Type = w.points[i].type;
        p->X = fix(w.points[i].x);
        p->Y = fix(w.points[i].y);
        p->Stamp = -1;
    }
    for (std::size_t i = 0; i < w.points.size(); i++)
        points[i]->Link = w.points[i].link >= 0 ? points[w.points[i].link] : nullptr;

    std::vector<Region*> regions(w.regions.size());
    for (std::size_t i = 0; i < w.regions.size(); i++) {
        const formats::WldRegion& s = w.regions[i];
        Region* r = regions[i] = AddEntry(eng.Regions);
        r->Type = s.type;
        r->FloorHeight = fix(s.floor);
        r->CeilHeight = fix(s.ceil);
        TexAlloc(&r->FloorTex, s.floor_tex, file);
        TexAlloc(&r->CeilTex, s.ceil_tex, file);
        r->Shade = s.shade;
        r->Index = static_cast<std::int16_t>(i);
        r->Stamp = -1;
    }
    for (std::size_t i = 0; i < w.regions.size(); i++) {
        regions[i]->Below = w.regions[i].below >= 0 ? regions[w.regions[i].below] : nullptr;
        regions[i]->Above = w.regions[i].above >= 0 ? regions[w.regions[i].above] : nullptr;
    }

    for (std::size_t i = 0; i < w.walls.size(); i++) {
        const formats::WldWall& s = w.walls[i];
        Wall* l = AddEntry(eng.Walls);
        l->Type = s.type;
        l->Shade = s.shade;
        l->P1 = points[s.p1];
        l->P2 = points[s.p2];
        l->Param = fix(s.param);
        l->Length = fix(formats::wld_wall_length(w.points[s.p1], w.points[s.p2]));
        l->Front = regions[s.front];
        l->Back = s.back >= 0 ? regions[s.back] : nullptr;
        l->TexX = fix(s.tex_x);
        l->TexY = fix(s.tex_y);
        TexAlloc(&l->Upper, s.upper, file);
        TexAlloc(&l->Middle, s.middle, file);
        TexAlloc(&l->Lower, s.lower, file);
        l->Index = static_cast<std::int16_t>(i);
        l->Stamp = -1;
    }

    eng.num_flags = static_cast<std::int32_t>(w.flags.size());
    for (std::size_t i = 0; i < w.flags.size(); i++)
        eng.flags[i] = Flag{fix(w.flags[i].x), fix(w.flags[i].y), w.flags[i].number};

    View* view = AddEntry(eng.Views);  // every field 0 but FogRange 100.0

    General& g = eng.Gen;
    g = General{};
    std::memcpy(g.name, w.general.name.data(), w.general.name.size());
    TexAlloc2(&g.Sky, w.general.sky, file);
    if (!g.Sky) TexAlloc2(&g.Sky, -1, file);
    LoadPic2(g.Sky);
    g.SkyWidth = sky_width;
    for (int i = 0; i < 3; i++) g.Length[i] = fix(w.general.length[i]);
    g.Angle = fix(w.general.angle * 512 / 90);
    eng.ActView = view;
    LoadPalette();
    g.SkyScale = g.Sky ? FixDiv(fix(g.Sky->Height), fix(sky_width)) : 0;

    // Each region's walls, in wall order: a two-sided wall is listed under both.
    eng.NumWallPtrs = 0;
    for (std::int32_t i = 0; i < eng.Regions.Number; i++) {
        Region* r = eng.Regions.Ptr[i];
        r->WallList = &eng.WallPtrs[eng.NumWallPtrs];
        r->NumWalls = 0;
        for (std::int32_t k = 0; k < eng.Walls.Number; k++) {
            Wall* l = eng.Walls.Ptr[k];
            if (l->Front == r || l->Back == r) {
                eng.WallPtrs[eng.NumWallPtrs++] = l;
                r->NumWalls++;
            }
        }
    }
    return true;
}

void oka_fin() {
    // Every object goes; the processes that held them are told.
    eng.Objects.Number = 0;
    release_objects();
    eng.OKA_Working = 0;
    ShutMemory();
    eng.oka_inicializada = 0;
}

void fn_load_wld() {
    std::int32_t* a = vm::args(2);
    const std::int32_t name = a[0], fpg = a[1];
    vm::result(2, 0);
    if (eng.oka_inicializada) oka_fin();
    if (fpg < 0 || fpg >= library::max_files) return vm::e(err::bad_file);
    eng.num_fpg_aux = fpg;
    std::vector<std::uint8_t> image;
    if (!library::load_file(name, &image, err::wld_not_found)) return;
    InitMemory();
    OKA_Config(platform::plat.vga_an, platform::plat.vga_al);
    if (!LoadZone(image.data(), image.size())) {
        ClearZone();
        return;  // no level: mode 8 stays off, 160 is reported after the frame
    }
    eng.OKA_Working = 1;
    for (auto& w : eng.mode8_list) w = -1;
    eng.oka_inicializada = 1;
    // The level's shade table, toward the environment colour when the program
    // has set one, else toward black.
    if (eng.fr >= 0)
        set_fog_table(1, eng.fr, eng.fg, eng.fb);
    else
        set_fog_table(1, 0, 0, 0);
}

}  // namespace kemdx::mode8
