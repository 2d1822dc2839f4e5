// The transparency table: ghost[256 * a + b] is the palette entry nearest to
// the mean of colours a and b. The search looks in the colour's own cube of a
// 8 x 8 x 8 partition of the colour space first and only widens when that cube
// holds too few entries, which keeps a whole table to a few thousand lookups.
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

namespace {

inline int cube_of(int r, int g, int b) { return 64 * (r >> 3) + 8 * (g >> 3) + (b >> 3); }

struct Search {
    int tr, tg, tb;       // target colour, 6-bit levels
    int examined = 0;
    int best = -1;
    int best_d = 0;

    void entry(int k) {
        const std::uint8_t* c = &plat.paleta[3 * k];
        int d = (tr - c[0]) * (tr - c[0]) + (tg - c[1]) * (tg - c[1]) + (tb - c[2]) * (tb - c[2]);
        examined++;
        if (best < 0 || d < best_d) {
            best = k;
            best_d = d;
        }
    }
    void cube(int r, int g, int b) {
        if (r < 0 || r > 7 || g < 0 || g > 7 || b < 0 || b > 7) return;
        for (int k = plat.cubo_head[64 * r + 8 * g + b]; k >= 0; k = plat.cubo_next[k]) entry(k);
    }
};

// The diagonal neighbour in two of the three axes: towards the middle on each.
inline void diagonal(int a, int b, int* da, int* db) {
    *da = a > 0 ? -1 : 1;
    *db = b > 0 ? -1 : 1;
}

}  // namespace

void init_ghost() {
    for (int i = 0; i < 768; i++) plat.dac4[i] = static_cast<std::uint8_t>(plat.paleta[i] * 4);
    for (auto& h : plat.cubo_head) h = -1;
    for (int k = 0; k < 256; k++) {
        const std::uint8_t* c = &plat.paleta[3 * k];
        int f = cube_of(c[0] & 63, c[1] & 63, c[2] & 63);
        plat.cubo_next[k] = plat.cubo_head[f];
        plat.cubo_head[f] = static_cast<std::int16_t>(k);
    }
}

void crear_ghost() {
    std::uint8_t* gh = ghost();
    for (int i = 255; i >= 1; i--) {
        const std::uint8_t* ci = &plat.paleta[3 * i];
        for (int j = 0; j < i; j++) {
            const std::uint8_t* cj = &plat.paleta[3 * j];
            Search s;
            s.tr = ((ci[0] + cj[0]) / 2) & 63;
            s.tg = ((ci[1] + cj[1]) / 2) & 63;
            s.tb = ((ci[2] + cj[2]) / 2) & 63;
            const int R = s.tr >> 3, G = s.tg >> 3, B = s.tb >> 3;
            s.cube(R, G, B);
            if (s.examined <= 1) {
                s.cube(R - 1, G, B);
                s.cube(R + 1, G, B);
                s.cube(R, G - 1, B);
                s.cube(R, G + 1, B);
                s.cube(R, G, B - 1);
                s.cube(R, G, B + 1);
            }
            if (s.examined <= 2) {
                int da, db;
                diagonal(R, G, &da, &db);
                s.cube(R + da, G + db, B);
                diagonal(R, B, &da, &db);
                s.cube(R + da, G, B + db);
                diagonal(G, B, &da, &db);
                s.cube(R, G + da, B + db);
            }
            if (s.examined == 0)
                for (int k = 0; k < 256; k += 2) s.entry(k);
            gh[256 * i + j] = gh[256 * j + i] = static_cast<std::uint8_t>(s.best);
        }
    }
    for (int k = 0; k < 256; k++) gh[257 * k] = static_cast<std::uint8_t>(k);
    // Mixing with colour 0 leaves the other colour; the true mixes with 0 are
    // kept in the row just before the table.
    std::memcpy(gh - 256, gh, 256);
    for (int k = 0; k < 256; k++) gh[k] = static_cast<std::uint8_t>(k);
}

}  // namespace kemdx::platform
