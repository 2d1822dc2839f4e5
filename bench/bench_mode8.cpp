// Mode 8: frames of a textured level per second at 320 x 200 and 640 x 480.
// `frames`: a hall of 1024 x 1024 units with a grid of 6 x 6 square pillars
// and a side room behind a doorway, all walls, floors and ceilings textured
// 64 x 64; the camera turns a little each frame and walks along the hall, so
// each frame walks the regions and draws about every column once.
// `rooms`: 50 regions (a 10 x 5 grid of rooms of 160 units, every room open
// to its neighbours through portals, floors at four heights) with 20 objects
// standing in them; the camera walks and turns down the middle row.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/wld.h"
#include "formats/formats.h"
#include "library/library.h"
#include "mode8/engine.h"
#include "mode8/render.h"
#include "platform/platform.h"

namespace m8 = kemdx::mode8;
namespace fm = kemdx::formats;
using kemdx::library::lib;

namespace {

fm::Image texture(int code) {
    fm::Image img;
    img.width = img.height = 64;
    img.code = code;
    for (int i = 0; i < 64 * 64; i++) img.pixels.push_back(static_cast<std::uint8_t>((i * 7 + code * 31) % 255 + 1));
    return img;
}

// Points listed around each square clockwise seen from above with y upward
// for the hall (so the hall lies on the right of its walls), the other way
// round for the pillars (the hall is outside them).
fm::Wld hall() {
    fm::Wld w;
    auto pt = [&w](int x, int y) {
        fm::WldPoint p;
        p.x = x;
        p.y = y;
        w.points.push_back(p);
        return static_cast<std::int16_t>(w.points.size() - 1);
    };
    auto wall = [&w](std::int16_t a, std::int16_t b, std::int16_t front, std::int16_t back, int tex) {
        fm::WldWall l;
        l.p1 = a;
        l.p2 = b;
        l.front = front;
        l.back = back;
        l.type = back >= 0 ? fm::wld_two_sided : fm::wld_blocks;
        (back >= 0 ? l.lower : l.middle) = tex;
        l.upper = back >= 0 ? tex : 0;
        w.walls.push_back(l);
    };
    fm::WldRegion r;
    r.floor = 0;
    r.ceil = 160;
    r.floor_tex = 1;
    r.ceil_tex = 2;
    w.regions.push_back(r);
    r.floor = 24;
    r.ceil = 128;
    w.regions.push_back(r);
    // Hall 0..1024; its x = 1024 side has a doorway (y 448..576) to a room to 1536.
    const auto a = pt(0, 0), b = pt(0, 1024), c = pt(1024, 1024), d = pt(1024, 576), e = pt(1024, 448),
               f = pt(1024, 0), g = pt(1536, 576), h = pt(1536, 448);
    wall(a, b, 0, -1, 3);
    wall(b, c, 0, -1, 4);
    wall(c, d, 0, -1, 3);
    wall(d, e, 0, 1, 5);
    wall(e, f, 0, -1, 3);
    wall(f, a, 0, -1, 4);
    wall(d, g, 1, -1, 4);
    wall(g, h, 1, -1, 3);
    wall(h, e, 1, -1, 4);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            const int x = 112 + 150 * i, y = 112 + 150 * j;
            const auto p0 = pt(x, y), p1 = pt(x + 40, y), p2 = pt(x + 40, y + 40), p3 = pt(x, y + 40);
            wall(p0, p1, 0, -1, 3 + (i + j) % 3);
            wall(p1, p2, 0, -1, 3 + (i + j) % 3);
            wall(p2, p3, 0, -1, 3 + (i + j) % 3);
            wall(p3, p0, 0, -1, 3 + (i + j) % 3);
        }
    w.general.sky = 6;
    return w;
}

// 10 x 5 rooms, each its own region; shared edges are portals (two-sided
// walls whose front is the room on their right, seen with y upward).
constexpr int rooms_x = 10, rooms_y = 5, room_side = 160;
fm::Wld rooms() {
    fm::Wld w;
    for (int j = 0; j <= rooms_y; j++)
        for (int i = 0; i <= rooms_x; i++) {
            fm::WldPoint p;
            p.x = i * room_side;
            p.y = j * room_side;
            w.points.push_back(p);
        }
    auto pt = [](int i, int j) { return static_cast<std::int16_t>(j * (rooms_x + 1) + i); };
    auto cell = [](int i, int j) -> std::int16_t {
        return i < 0 || j < 0 || i >= rooms_x || j >= rooms_y ? -1 : static_cast<std::int16_t>(j * rooms_x + i);
    };
    for (int j = 0; j < rooms_y; j++)
        for (int i = 0; i < rooms_x; i++) {
            fm::WldRegion r;
            r.floor = 8 * ((i + 2 * j) % 4);
            r.ceil = 160;
            r.floor_tex = 1;
            r.ceil_tex = 2;
            w.regions.push_back(r);
        }
    for (int j = 0; j < rooms_y; j++)
        for (int i = 0; i < rooms_x; i++) {
            const std::int16_t me = cell(i, j);
            // The four edges clockwise (y upward): west, north, east, south.
            const struct {
                std::int16_t a, b, other;
            } edges[4] = {{pt(i, j), pt(i, j + 1), cell(i - 1, j)},
                          {pt(i, j + 1), pt(i + 1, j + 1), cell(i, j + 1)},
                          {pt(i + 1, j + 1), pt(i + 1, j), cell(i + 1, j)},
                          {pt(i + 1, j), pt(i, j), cell(i, j - 1)}};
            for (const auto& e : edges) {
                if (e.other >= 0 && e.other < me) continue;  // written from the other side
                fm::WldWall l;
                l.p1 = e.a;
                l.p2 = e.b;
                l.front = me;
                l.back = e.other;
                l.type = e.other >= 0 ? fm::wld_two_sided : fm::wld_blocks;
                (e.other >= 0 ? l.lower : l.middle) = 3 + (i + j) % 3;
                l.upper = e.other >= 0 ? 4 : 0;
                w.walls.push_back(l);
            }
        }
    w.general.sky = 6;
    return w;
}

struct World {
    std::vector<std::uint8_t> screen;
    World(int width, int height, bool many_rooms = false) : screen(static_cast<std::size_t>(width) * height) {
        auto& plat = kemdx::platform::plat;
        for (int i = 0; i < 768; i++) plat.paleta[i] = static_cast<std::uint8_t>((i * 5) % 64);
        kemdx::platform::init_ghost();
        kemdx::platform::crear_ghost();
        std::vector<fm::Image> imgs;
        for (int code = 1; code <= 6; code++) imgs.push_back(texture(code));
        fm::Bytes fpg = fm::make_fpg(imgs, plat.paleta);
        auto* block = static_cast<std::uint8_t*>(std::calloc(fpg.size() + 8, 1));
        std::memcpy(block, fpg.data(), fpg.size());
        auto** table = new std::uint8_t*[kemdx::library::file_codes]();
        kemdx::library::parse_fpg(block, fpg.size(), table);
        lib.g[1].fpg = block;
        lib.g[1].fpg_len = fpg.size();
        lib.g[1].grf = table;
        m8::reset();
        m8::eng.num_fpg_aux = 1;
        std::vector<std::uint8_t> wld;
        std::string why;
        fm::write_wld(many_rooms ? rooms() : hall(), &wld, &why);
        m8::OKA_Config(width, height);
        m8::LoadZone(wld.data(), wld.size());
        m8::set_fog_table(1, 0, 0, 0);
        m8::Object* cam = m8::AddEntry(m8::eng.Objects);
        cam->Pt = m8::AddEntry(m8::eng.Points);
        cam->Height = 100 << 16;
        m8::SetActiveView(64, 0, width, height, screen.data(), width);
        m8::SetViewDir(m8::eng.ActView, 0, 0);
        if (many_rooms) add_objects();
    }
    // 20 figures (64 x 64 pictures) standing in rooms along and beside the camera's path.
    void add_objects() {
        for (int k = 0; k < 20; k++) {
            m8::Object* o = m8::AddEntry(m8::eng.Objects);
            o->Type = 50;
            o->Pt = m8::AddEntry(m8::eng.Points);
            o->Pt->Stamp = -1;
            o->Pt->X = (room_side / 2 + (k % 10) * room_side + 30 * (k / 10)) << 16;
            o->Pt->Y = ((k / 10 == 0 ? 2 : 1) * room_side + room_side / 2) << 16;
            o->Height = 64 << 16;
            o->Radius = 16 << 16;
            o->Picture = m8::GetPic2(3 + k % 3, 1);
            m8::EnterRegion(o, m8::FindRegion(o->Pt->X, o->Pt->Y, 0, 0));
        }
    }
    void place(int frame, bool many_rooms = false) {
        m8::Object* cam = m8::eng.Objects.Ptr[0];
        cam->Pt->X = (40 + (frame * 3) % (many_rooms ? rooms_x * room_side - 80 : 940)) << 16;
        cam->Pt->Y = (many_rooms ? rooms_y * room_side / 2 : 90) << 16;
        cam->Angle = static_cast<std::int16_t>((frame * 7) & 2047);
        m8::EnterRegion(cam, m8::FindRegion(cam->Pt->X, cam->Pt->Y, 0, 0));
    }
};

void frames(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    World world(width, height);
    int frame = 0;
    for (auto _ : state) {
        world.place(frame++);
        m8::OKA_Render();
        benchmark::DoNotOptimize(world.screen.data());
    }
    // Share of the last frame's pixels drawn (the screen starts at 0): shows that
    // the frames timed are whole pictures.
    std::size_t drawn = 0;
    for (std::uint8_t p : world.screen) drawn += p != 0;
    state.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(world.screen.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(frames)->Args({320, 200})->Args({640, 480})->Unit(benchmark::kMillisecond);

void rooms50(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    World world(width, height, true);
    int frame = 0;
    for (auto _ : state) {
        world.place(frame++, true);
        m8::OKA_Render();
        benchmark::DoNotOptimize(world.screen.data());
    }
    int objects_seen = 0;  // objects drawn in at least one frame
    for (int k = 1; k < m8::eng.Objects.Number; k++) objects_seen += (m8::eng.Objects.Ptr[k]->Type >> 25) & 1;
    state.counters["regions"] = m8::eng.Regions.Number;
    state.counters["objects"] = m8::eng.Objects.Number - 1;
    state.counters["objects_seen"] = objects_seen;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(rooms50)->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
