// The engine's state and its entity lists.
#include "mode8/engine.h"

namespace kemdx::mode8 {

Engine eng;

void ClearZone() {
    eng.Pics.Number = eng.Points.Number = eng.Regions.Number = 0;
    eng.Walls.Number = eng.Objects.Number = eng.Views.Number = 0;
    eng.NumWallPtrs = 0;
    eng.num_flags = 0;
    eng.ActView = nullptr;
}

void InitMemory() {
    ClearZone();
    LoadMath();
}

void ShutMemory() {
    // The sprite copies are the only storage a level allocates.
    for (Pic& p : eng.Pics.store) std::vector<std::uint8_t>().swap(p.copy);
    ClearZone();
}

void reset() {
    ShutMemory();
    eng.Gen = General{};
    set_fog_table(0, 0, 0, 0);
    eng.num_fpg_aux = 0;
    eng.oka_inicializada = 0;
    eng.OKA_Working = 0;
    eng.OKA_fog = 0;
    eng.fr = eng.fg = eng.fb = -1;
    for (auto& w : eng.mode8_list) w = -1;
    LoadMath();
}

}  // namespace kemdx::mode8
