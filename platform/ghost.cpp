// The transparency table: ghost[256 * a + b] is the palette entry nearest to
// the mean of colours a and b. The search looks in the colour's own cube of a
// 8 x 8 x 8 partition of the colour space first and only widens when that cube
// holds too few entries, which keeps a whole table to a few lookups per pair.
//
// Which cubes are searched depends only on the cube the mean falls in, never
// on the mean itself, so each cube's candidates are gathered once, in search
// order, and every pair then scans one short contiguous list.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kemdx::platform {

namespace {

// Candidates of every cube, one after the other, as separate columns so the
// distance loop runs over plain arrays.
struct Candidates {
    std::int32_t start[513];
    std::vector<std::int32_t> r, g, b, k;

    void add(int e) {
        const std::uint8_t* c = &plat.paleta[3 * e];
        r.push_back(c[0]);
        g.push_back(c[1]);
        b.push_back(c[2]);
        k.push_back(e);
    }
    void cube(int cr, int cg, int cb, int* examined) {
        if (cr < 0 || cr > 7 || cg < 0 || cg > 7 || cb < 0 || cb > 7) return;
        for (int e = plat.cubo_head[64 * cr + 8 * cg + cb]; e >= 0; e = plat.cubo_next[e]) {
            add(e);
            ++*examined;
        }
    }
};

// The diagonal neighbour in two of the three axes: towards the middle on each.
inline int towards_middle(int v) { return v > 0 ? -1 : 1; }

void gather(Candidates& c) {
    for (auto* v : {&c.r, &c.g, &c.b, &c.k}) {
        v->clear();
        v->reserve(8192);
    }
    for (int f = 0; f < 512; f++) {
        c.start[f] = static_cast<std::int32_t>(c.k.size());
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
            for (int k = 0; k < 256; k += 2) c.add(k);
    }
    c.start[512] = static_cast<std::int32_t>(c.k.size());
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
    // The table depends on the palette alone: the last one made is kept, since
    // start-up and every palette load ask again, mostly for the same colours.
    static std::uint8_t last_palette[768];
    static std::vector<std::uint8_t> last_table;
    if (!last_table.empty() && std::memcmp(last_palette, plat.paleta, 768) == 0) {
        std::memcpy(ghost() - 256, last_table.data(), last_table.size());
        return;
    }
    static Candidates cand;  // scratch reused between palettes; holds nothing between calls
    gather(cand);
    std::uint8_t* gh = ghost();
    for (int i = 255; i >= 1; i--) {
        const std::uint8_t* ci = &plat.paleta[3 * i];
        for (int j = 0; j < i; j++) {
            const std::uint8_t* cj = &plat.paleta[3 * j];
            const int tr = ((ci[0] + cj[0]) / 2) & 63, tg = ((ci[1] + cj[1]) / 2) & 63, tb = ((ci[2] + cj[2]) / 2) & 63;
            const int f = 64 * (tr >> 3) + 8 * (tg >> 3) + (tb >> 3);
            const int from = cand.start[f], n = cand.start[f + 1] - from;
            const std::int32_t* R = cand.r.data() + from;
            const std::int32_t* G = cand.g.data() + from;
            const std::int32_t* B = cand.b.data() + from;
            // distance * 256 + place in the list: the smallest key is the
            // nearest entry, and of equals the first one searched.
            std::int32_t key = INT32_MAX;
            for (int p = 0; p < n; p++) {
                std::int32_t d = (tr - R[p]) * (tr - R[p]) + (tg - G[p]) * (tg - G[p]) + (tb - B[p]) * (tb - B[p]);
                key = std::min(key, d * 256 + p);
            }
            const int best = cand.k[from + (key & 255)];
            gh[256 * i + j] = gh[256 * j + i] = static_cast<std::uint8_t>(best);
        }
    }
    for (int k = 0; k < 256; k++) gh[257 * k] = static_cast<std::uint8_t>(k);
    // Mixing with colour 0 leaves the other colour; the true mixes with 0 are
    // kept in the row just before the table.
    std::memcpy(gh - 256, gh, 256);
    for (int k = 0; k < 256; k++) gh[k] = static_cast<std::uint8_t>(k);
    std::memcpy(last_palette, plat.paleta, 768);
    last_table.assign(gh - 256, plat.ghost_inicial + ghost_bytes);  // what this function writes
}

}  // namespace kemdx::platform
