// WLD levels: a file the reader accepts must satisfy every index rule, write
// back to a file that reads the same, load into the engine, and be seen and
// walked through from inside each region without a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/wld.h"
#include "fuzz/common.h"
#include "mode8/engine.h"
#include "mode8/render.h"

using namespace kemdx;

namespace {

// A coordinate kept to the level's range (walls may lie at its very edge).
std::int32_t near(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

void look_around(std::size_t seed) {
    namespace m8 = mode8;
    static std::vector<std::uint8_t> screen(40 * 30);
    m8::set_fog_table(0, 0, 0, 0);
    m8::OKA_Config(320, 200);
    m8::Object* o = m8::AddEntry(m8::eng.Objects);
    if (!o || !(o->Pt = m8::AddEntry(m8::eng.Points))) return;
    o->Height = 40 << 16;
    o->Radius = 8 << 16;
    o->Picture = m8::eng.Gen.Sky;
    for (std::int32_t i = 0; i < m8::eng.Walls.Number && i < 8; i++) {
        // Just inside the middle of a wall, facing along it.
        const m8::Wall* l = m8::eng.Walls.Ptr[i];
        o->Pt->X = near(std::int64_t{l->P1->X} / 2 + l->P2->X / 2 + static_cast<std::int64_t>(seed % 7) * 65536);
        o->Pt->Y = near(std::int64_t{l->P1->Y} / 2 + l->P2->Y / 2 + 3 * 65536);
        o->Angle = static_cast<std::int16_t>((seed * 131 + i * 300) & 2047);
        m8::EnterRegion(o, l->Front);
        o->Advance = 20 << 16;
        m8::DoObjectUpdate(o);
        m8::SetActiveView(20, 0, 40, 30, screen.data(), 40);
        m8::SetViewDir(m8::eng.ActView, 0, static_cast<std::int32_t>(seed % 256) - 128);
        m8::OKA_Render();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    formats::Wld w, again;
    std::string why;
    if (!formats::read_wld(data, size, &w, &why)) return 0;
    std::vector<std::uint8_t> out;
    if (!formats::check_wld(w, &why) || !formats::write_wld(w, &out, &why) ||
        !formats::read_wld(out.data(), out.size(), &again, &why))
        std::abort();
    std::vector<std::uint8_t> twice;
    if (!formats::write_wld(again, &twice, &why) || twice != out) std::abort();
    static const bool ready = (mode8::reset(), true);
    (void)ready;
    if (!mode8::LoadZone(data, size)) std::abort();
    look_around(size);
    return 0;
}
