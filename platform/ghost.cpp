// The transparency table: ghost[256 * a + b] is the palette entry nearest to
// the mean of colours a and b. The search looks in the colour's own cube of a
// 8 x 8 x 8 partition of the colour space first and only widens when that cube
// holds too few entries, which keeps a whole table to a few lookups per pair.
//
// Which cubes are searched depends only on the cube the mean falls in, never
// on the mean itself, so each cube's candidates are gathered once, in search
// order, and every pair then scans one short contiguous list.
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kemdx::platform {

namespace {

struct Entry {
    std::int16_t r, g, b, k;
};

struct Candidates {
    std::int32_t start[513];
    std::vector<Entry> list;

    void cube(int r, int g, int b, int* examined) {
        if (r < 0 || r > 7 || g < 0 || g > 7 || b < 0 || b > 7) return;
        for (int k = plat.cubo_head[64 * r + 8 * g + b]; k >= 0; k = plat.cubo_next[k]) {
            const std::uint8_t* c = &plat.paleta[3 * k];
            list.push_back({c[0], c[1], c[2], static_cast<std::int16_t>(k)});
            ++*examined;
        }
    }
};

// The diagonal neighbour in two of the three axes: towards the middle on each.
inline int towards_middle(int v) { return v > 0 ? -1 : 1; }

void gather(Candidates& c) {
    c.list.clear();
    c.list.reserve(4096);
    for (int f = 0; f < 512; f++) {
        c.start[f] = static_cast<std::int32_t>(c.list.size());
        const int R = f >> 6, G = (f >> 3) & 7, B = f & 7;
        int examined = 0;
        c.cube(R, G, B, &examined);
        if (examined <= 1) {
            c.cube(R - 1, G, B, &examined);
            c.cube(R + 1, G, B, &examined);
            c.cube(R, G - 1, B, &examined);
            c.cube(R, G + 1, B, &examined);
            c.cube(R, G, B - 1, &examined);
            c.cube(R, G, B + 1, &examined);
        }
        if (examined <= 2) {
            c.cube(R + towards_middle(R), G + towards_middle(G), B, &examined);
            c.cube(R + towards_middle(R), G, B + towards_middle(B), &examined);
            c.cube(R, G + towards_middle(G), B + towards_middle(B), &examined);
        }
        if (examined == 0)
            for (int k = 0; k < 256; k += 2) {
                const std::uint8_t* p = &plat.paleta[3 * k];
                c.list.push_back({p[0], p[1], p[2], static_cast<std::int16_t>(k)});
            }
    }
    c.start[512] = static_cast<std::int32_t>(c.list.size());
}

}  // namespace

void init_ghost() {
    for (int i = 0; i < 768; i++) plat.dac4[i] = static_cast<std::uint8_t>(plat.paleta[i] * 4);
    for (auto& h : plat.cubo_head) h = -1;
    for (int k = 0; k < 256; k++) {
        const std::uint8_t* c = &plat.paleta[3 * k];
        int f = 64 * ((c[0] & 63) >> 3) + 8 * ((c[1] & 63) >> 3) + ((c[2] & 63) >> 3);
        plat.cubo_next[k] = plat.cubo_head[f];
        plat.cubo_head[f] = static_cast<std::int16_t>(k);
    }
}

void crear_ghost() {
    static Candidates cand;  // scratch reused between palettes; holds nothing between calls
    gather(cand);
    std::uint8_t* gh = ghost();
    for (int i = 255; i >= 1; i--) {
        const std::uint8_t* ci = &plat.paleta[3 * i];
        for (int j = 0; j < i; j++) {
            const std::uint8_t* cj = &plat.paleta[3 * j];
            const int tr = ((ci[0] + cj[0]) / 2) & 63, tg = ((ci[1] + cj[1]) / 2) & 63, tb = ((ci[2] + cj[2]) / 2) & 63;
            const int f = 64 * (tr >> 3) + 8 * (tg >> 3) + (tb >> 3);
            const Entry* e = cand.list.data() + cand.start[f];
            const Entry* end = cand.list.data() + cand.start[f + 1];
            int best = e->k, best_d = (tr - e->r) * (tr - e->r) + (tg - e->g) * (tg - e->g) + (tb - e->b) * (tb - e->b);
            for (++e; e < end; ++e) {
                int d = (tr - e->r) * (tr - e->r) + (tg - e->g) * (tg - e->g) + (tb - e->b) * (tb - e->b);
                if (d < best_d) {
                    best_d = d;
                    best = e->k;
                }
            }
            gh[256 * i + j] = gh[256 * j + i] = static_cast<std::uint8_t>(best);
        }
    }
    for (int k = 0; k < 256; k++) gh[257 * k] = static_cast<std::uint8_t>(k);
    // Mixing with colour 0 leaves the other colour; the true mixes with 0 are
    // kept in the row just before the table.
    std::memcpy(gh - 256, gh, 256);
    for (int k = 0; k < 256; k++) gh[k] = static_cast<std::uint8_t>(k);
}

}  // namespace kemdx::platform
