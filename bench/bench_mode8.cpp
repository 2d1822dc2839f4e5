// Mode 8: frames of a textured level per second at 320 x 200 and 640 x 480.
// The level is a hall of 1024 x 1024 units with a grid of 6 x 6 square pillars
// and a side room behind a doorway, all walls, floors and ceilings textured
// 64 x 64; the camera turns a little each frame and walks along the hall, so
// each frame walks the regions and draws about every column once.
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

struct World {
    std::vector<std::uint8_t> screen;
    World(int width, int height) : screen(static_cast<std::size_t>(width) * height) {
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
        fm::write_wld(hall(), &wld, &why);
        m8::OKA_Config(width, height);
        m8::LoadZone(wld.data(), wld.size());
        m8::set_fog_table(1, 0, 0, 0);
        m8::Object* cam = m8::AddEntry(m8::eng.Objects);
        cam->Pt = m8::AddEntry(m8::eng.Points);
        cam->Height = 100 << 16;
        m8::SetActiveView(64, 0, width, height, screen.data(), width);
        m8::SetViewDir(m8::eng.ActView, 0, 0);
    }
    void place(int frame) {
        m8::Object* cam = m8::eng.Objects.Ptr[0];
        cam->Pt->X = (40 + (frame * 3) % 940) << 16;
        cam->Pt->Y = 90 << 16;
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

}  // namespace

BENCHMARK_MAIN();
