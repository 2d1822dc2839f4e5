// Mode-7 windows: a map drawn as a floor (or ceiling) in perspective from the
// eye of a camera process, the outside of the map in a colour or a repeated
// graphic, and the processes that stand on the floor, farthest first.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/internal.h"
#include "render2d/scroll.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using i64 = std::int64_t;
using vm::args;
using vm::result;

namespace {

// Words of a window's record in the program's `m7` block.
namespace MW {
// The record of window n starts at word MW::words * n of the block, as record() computes, so
// window 2's horizon is word 2 * 7 + 4 = 18.
inline constexpr int z = 0, camera = 1, height = 2, distance = 3, horizon = 4, focus = 5, outside_color = 6,
                     words = 7;
}

constexpr double degrees_per_radian_k = 57295.77951;  // thousandths of a degree per radian
constexpr std::int32_t one_k = 16777216;              // 1.0 in 8.24

std::int32_t* record(int n) { return &vm::vm.mem[mm::m7 + MW::words * n]; }

// The low 32 bits, as the fixed-point arithmetic of the floor keeps them.
std::int32_t cut32(i64 v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
// Saturates instead of wrapping: clip edges, sprite scale and graph codes go through it, where a
// wrapped value would flip sign.
std::int32_t sat32(i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }
using i128 = __int128;
// Clamps to a quarter of the 64-bit range, leaving headroom for the sprite coordinates and scale
// computed in 128 bits.
i64 sat64(i128 v) { return static_cast<i64>(std::clamp<i128>(v, INT64_MIN / 4, INT64_MAX / 4)); }
// Product of two 16.16 values, back in 16.16: 2.0 (131072) times 1.5 (98304) is 12884901888,
// shifted by 16 gives 196608, that is 3.0. The 64-bit product holds the intermediate value, and
// the result is cut to 32 bits.
std::int32_t fixmul(std::int32_t p, std::int32_t q) { return cut32((static_cast<i64>(p) * q) >> 16); }

bool usable(const library::Graphic& g) { return g.record && g.width > 0 && g.height > 0 && g.pixels; }
// The outside graphic is tiled by masking with width - 1 and height - 1, which repeats only for
// powers of two: 64 & 63 = 0 passes, 48 & 47 = 32 fails.
bool power_of_two(std::int32_t v) { return v >= 1 && v <= 8192 && (v & (v - 1)) == 0; }

// Rounds toward minus infinity, unlike C++ division: floor_div(-7, 2) has q = -3 with a nonzero
// remainder and negative a, so it gives -4.
i64 floor_div(i64 a, i64 b) {  // b > 0
    i64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
// Ceiling as minus the floor of the negation: ceil_div(7, 2) = -floor_div(-7, 2) = 4.
i64 ceil_div(i64 a, i64 b) { return -floor_div(-a, b); }  // b > 0

// The i in [0, n) with 0 <= s + i * d < m, as [lo, hi).
void inside(i64 s, i64 d, i64 m, i64 n, i64* lo, i64* hi) {
    i64 a, b;
    // With d = 0 every i gives the same point, so either all n indices qualify or none do.
    if (d == 0) {
        a = 0;
        b = (s >= 0 && s < m) ? n : 0;
    } else if (d > 0) {
        // s = -5, d = 2, m = 10 gives a = ceil(5/2) = 3 and b = ceil(15/2) = 8, so i in [3, 8)
        // yields the points 1, 3, 5, 7, 9.
        a = ceil_div(-s, d);
        b = ceil_div(m - s, d);
    } else {
        // The point falls as i grows: s = 9, d = -2, m = 10 gives a = floor(-1/2) + 1 = 0 and b =
        // floor(9/2) + 1 = 5, so i in [0, 5) yields 9, 7, 5, 3, 1. hi is clamped to at least lo,
        // so no overlap gives an empty [lo, lo).
        a = floor_div(s - m, -d) + 1;
        b = floor_div(s, -d) + 1;
    }
    *lo = std::clamp<i64>(a, 0, n);
    *hi = std::clamp<i64>(b, *lo, n);
}

struct Floor {
    const std::uint8_t* map = nullptr;
    // Kept as i64 so that man << 16 and mal << 16, the map's extent in 16.16, cannot overflow.
    i64 man = 0, mal = 0;
    const std::uint8_t* ext = nullptr;  // null: the outside colour
    // Whenever ext is set, pinta_modo7 has checked that both sizes are powers of two, so width - 1
    // and height - 1 work as tiling masks.
    std::int32_t ext_an = 0, ext_al = 0;
    std::uint8_t colour = 0;
};

// Pixels i in [a, b) of a row that lie outside the map.
void outside_span(std::uint8_t* d, const Floor& f, i64 u, i64 v, i64 du, i64 dv, i64 a, i64 b) {
    // An empty or reversed span writes nothing, which floor_row relies on when the inside stretch
    // touches either end of the visible columns.
    if (a >= b) return;
    if (!f.ext) {
        std::memset(d + a, f.colour, static_cast<std::size_t>(b - a));
        return;
    }
    // The integer part of each 16.16 coordinate is masked into the tile, so negative coordinates
    // wrap too: u = -65536 (-1.0) in a 64-wide tile reads column -1 & 63 = 63.
    const i64 mu = f.ext_an - 1, mv = f.ext_al - 1;
    // u and v are the row's start, so they are first advanced to pixel a.
    u += a * du;
    v += a * dv;
    for (i64 i = a; i < b; i++, u += du, v += dv) d[i] = f.ext[((v >> 16) & mv) * f.ext_an + ((u >> 16) & mu)];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KEMDX_M7_AVX512 1
bool has_avx512bw() {
    // The CPU check runs once; the static keeps its answer for every later row.
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return yes;
}

// n pixels of a stretch that lies inside the map, sixteen at a time straight
// into the row. Each lane reads the four bytes that end at its pixel: the
// record header lies before the pixels, so no read leaves the record.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vl"))) void inside_avx512(std::uint8_t* d, const std::uint8_t* map,
                                                                         std::int32_t w, i64 u, i64 v, i64 du,
                                                                         i64 dv, i64 n) {
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i du1 = _mm512_set1_epi32(static_cast<int>(du)), dv1 = _mm512_set1_epi32(static_cast<int>(dv));
    // Lane k starts at (u + k * du, v + k * dv).
    __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(u)), _mm512_mullo_epi32(du1, iota));
    __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(v)), _mm512_mullo_epi32(dv1, iota));
    // Shifting left by 4 multiplies by sixteen: one step moves every lane sixteen pixels along.
    const __m512i su = _mm512_slli_epi32(du1, 4), sv = _mm512_slli_epi32(dv1, 4);
    const __m512i width = _mm512_set1_epi32(w);
    // The gather at byte offset off reads bytes off - 3 to off, so the pixel at off is the top
    // byte of each lane, taken below by the shift of 24.
    const void* base = map - 3;
    i64 i = 0;
    for (; i + 16 <= n; i += 16) {
        // Offset = (v >> 16) * width + (u >> 16) in 32-bit lanes; every sample here is inside the
        // map, so the coordinates are non-negative and the logical shifts give the integer parts.
        const __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(vv, 16), width), _mm512_srli_epi32(uu, 16));
        const __m512i g = _mm512_i32gather_epi32(off, base, 1);
        // Narrowing each lane to a byte packs the sixteen pixels into sixteen consecutive row
        // bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm512_cvtepi32_epi8(_mm512_srli_epi32(g, 24)));
        uu = _mm512_add_epi32(uu, su);
        vv = _mm512_add_epi32(vv, sv);
    }
    if (i < n) {
        // With fewer than sixteen pixels left, lanes 0 to n - i - 1 are enabled: 5 left gives mask
        // 0x1F, and masked-off lanes neither gather nor store.
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(vv, 16), width), _mm512_srli_epi32(uu, 16));
        const __m512i g = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, off, base, 1);
        _mm_mask_storeu_epi8(d + i, m, _mm512_cvtepi32_epi8(_mm512_srli_epi32(g, 24)));
    }
}
#pragma GCC diagnostic pop
#endif

// One floor row of n pixels from (u, v) by (du, dv) per pixel, only columns
// [c0, c1) written.
void floor_row(std::uint8_t* d, const Floor& f, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
               std::int32_t n, std::int32_t c0, std::int32_t c1) {
    // The row's end point in 64 bits: if either coordinate leaves the 32-bit range along the row,
    // the 16.16 values wrap, and the points inside the map no longer form one stretch.
    const i64 end_u = u + static_cast<i64>(du) * n, end_v = v + static_cast<i64>(dv) * n;
    if (end_u < INT32_MIN || end_u > INT32_MAX || end_v < INT32_MIN || end_v > INT32_MAX) {
        // The coordinates wrap round within the row: one pixel at a time.
        std::uint32_t uu = static_cast<std::uint32_t>(u), vv = static_cast<std::uint32_t>(v);
        // Every pixel is stepped through, including those outside [c0, c1), so that uu and vv are
        // right for the later columns.
        for (std::int32_t i = 0; i < n; i++, uu += static_cast<std::uint32_t>(du), vv += static_cast<std::uint32_t>(dv)) {
            if (i < c0 || i >= c1) continue;
            const std::int32_t su = static_cast<std::int32_t>(uu) >> 16, sv = static_cast<std::int32_t>(vv) >> 16;
            // The same inside test, done per pixel on the integer parts; pixels off the map come
            // from the tile or the colour, as in outside_span.
            if (su < 0 || sv < 0 || su >= f.man || sv >= f.mal)
                d[i] = f.ext ? f.ext[(sv & (f.ext_al - 1)) * f.ext_an + (su & (f.ext_an - 1))] : f.colour;
            else
                d[i] = f.map[sv * f.man + su];
        }
        return;
    }
    // Without wrapping the points inside the map form one stretch of the row.
    i64 ua, ub, va, vb;
    // The pixel ranges where u, and then v, lie inside the map's 16.16 extent; their intersection
    // is the inside stretch.
    inside(u, du, f.man << 16, n, &ua, &ub);
    inside(v, dv, f.mal << 16, n, &va, &vb);
    i64 a = std::max(ua, va), b = std::min(ub, vb);
    // With no overlap the stretch is set empty at c1, so the first outside_span covers all of [c0,
    // c1) and the last one writes nothing.
    if (a >= b) a = b = c1;
    // The stretch is limited to the visible columns: [10, 200) with c0 = 50 and c1 = 150 becomes
    // [50, 150), and both outside spans are empty.
    a = std::clamp<i64>(a, c0, c1);
    b = std::clamp<i64>(b, a, c1);
    outside_span(d, f, u, v, du, dv, c0, a);
    // Inside: every sample is in the map, so its offset fits 31 bits.
#if defined(KEMDX_M7_AVX512)
    if (a < b && has_avx512bw()) {
        // The start coordinates are advanced by a steps, because the destination starts at column
        // a.
        inside_avx512(d + a, f.map, static_cast<std::int32_t>(f.man), u + a * du, v + a * dv, du, dv, b - a);
        outside_span(d, f, u, v, du, dv, b, c1);
        return;
    }
#endif
    // Elsewhere the span sampler of the sprite drawers, a chunk at a time.
    const walk::Texture tx{f.map, f.man, f.mal, f.man << 16, f.mal << 16};
    // The chunk is aligned to 64 and has 16 bytes beyond span_chunk; only the k sampled bytes are
    // copied to the row.
    alignas(64) std::uint8_t chunk[walk::span_chunk + 16];
    for (i64 i = a; i < b; i += walk::span_chunk) {
        const i64 k = std::min<i64>(walk::span_chunk, b - i);
        walk::sample_span(chunk, tx, u + i * du, v + i * dv, du, dv, k);
        std::memcpy(d + i, chunk, static_cast<std::size_t>(k));
    }
    outside_span(d, f, u, v, du, dv, b, c1);
}

// The direction graphic of a floor process seen from `direction` (0..4095).
bool m7_direction_graphic(std::int32_t* b, std::int32_t direction, std::int32_t* graph, std::int32_t* flags) {
    std::int32_t* mem = vm::vm.mem;
    const std::int32_t table = b[L::angle_table];
    // The table address comes from the program, so it is checked before its count word is read;
    // the count then bounds the entries that follow.
    if (!vm::valid_addr(table)) return false;
    const std::int32_t n = mem[table];
    // A count outside 1..256, or entries running past valid memory, rejects the table, and the
    // sprite is not drawn.
    if (n < 1 || n > 256 || !vm::valid_range(table, static_cast<i64>(n) + 1)) return false;
    *flags = b[L::flags] & 254;
    // Centres each of the n sectors on its direction: with n = 8 a sector is 512 steps and the
    // offset 256, so direction 300 gives 556 * 8 / 4096 = 1, and direction 3840 gives 8, which
    // wraps to 0 below.
    i64 index = ((4096 / (2 * n)) + static_cast<i64>(direction)) * n / 4096;
    if (index >= n || index < 0) index = 0;
    i64 code = mem[table + 1 + index];
    // A negative code selects its magnitude with bit 0 of the flags set; bit 0 was cleared above,
    // so a positive code leaves it clear.
    if (code < 0) {
        code = -code;
        *flags |= 1;
    }
    *graph = sat32(code);
    // Written back to the process block, so the program sees the graph and flags picked for this
    // view.
    b[L::flags] = *flags;
    b[L::graph] = *graph;
    return true;
}

void pinta_sprite_m7(int n, std::int32_t p, i64 sx, i64 sy, i64 scale, std::int32_t direction) {
    std::int32_t* b = &vm::vm.mem[p];
    const std::int32_t file = b[L::file];
    // A file out of range draws nothing and raises no error.
    if (file < 0 || file >= library::max_files) return;
    std::int32_t graph = b[L::graph], flags = b[L::flags];
    if (b[L::angle_table] > 0 && !m7_direction_graphic(b, direction, &graph, &flags)) return;
    const library::Graphic g = library::find_graphic(file, graph);
    if (!usable(g)) return;
    // Figures stand on the floor: without a centre, the middle of the bottom row.
    std::int32_t cx = g.width / 2, cy = g.height - 1;
    // Control point 0 gives the centre unless the graphic has no points or its x is -1.
    if (g.points > 0 && g.point_x(0) != -1) {
        cx = g.point_x(0);
        cy = g.point_y(0);
    }
    const Mode7Window& w = win.m7[n];
    screen_target();
    // Drawn into the frame, clipped to the window's screen rectangle; the edges saturate so that a
    // window near the 32-bit limit cannot wrap.
    set_clip(Region{w.x, sat32(static_cast<i64>(w.x) + w.an), w.y, sat32(static_cast<i64>(w.y) + w.al)});
    sp_escalado(g.pixels, sx, sy, g.width, g.height, cx, cy, sat32(scale), flags);
}

}  // namespace

// Fills the sine and cosine tables in 8.24 for a turn of 4096 steps, entries 0 to 4096; only the
// first quarter is computed, and it is mirrored into the other three.
void init_sin_cos() {
    std::int32_t* s = win.seno;
    std::int32_t* c = win.coseno;
    for (int i = 0; i < 1024; i++) {
        const std::int32_t v = static_cast<std::int32_t>(std::sin(i * 1131.0 / 737280.0) * 256.0 * 65536.0);
        s[i] = v;
        // By the symmetries of the sine, entries 2048 - i, 2048 + i and 4096 - i take v, -v and
        // -v.
        s[2048 - i] = v;
        s[2048 + i] = -v;
        s[4096 - i] = -v;
        // The cosine is the sine shifted by a quarter turn: cos at 1024 - i equals sin at i.
        c[1024 - i] = v;
        c[1024 + i] = -v;
        c[3072 - i] = -v;
        c[3072 + i] = v;
    }
    // The axis entries are then set exactly, overwriting the loop's values at 0, 1024, 2048, 3072
    // and 4096.
    s[0] = 0, s[1024] = one_k, s[2048] = 0, s[3072] = -one_k, s[4096] = 0;
    c[0] = one_k, c[1024] = 0, c[2048] = -one_k, c[3072] = 0, c[4096] = one_k;
}

void reset_windows() {
    for (ScrollWindow& s : win.scroll) s = ScrollWindow{};
    for (Mode7Window& m : win.m7) m = Mode7Window{};
    // Swapping with an empty vector frees the depth buffers' memory, not only their contents.
    std::vector<std::int32_t>().swap(win.depth);
    std::vector<std::int32_t>().swap(win.lateral);
    init_sin_cos();
}

void pinta_modo7(int n, std::int32_t ex, std::int32_t h, std::int32_t ey, std::int32_t a) {
    if (n < 0 || n >= max_windows || !vm::vm.mem) return;
    const Mode7Window& w = win.m7[n];
    // A zero height means no row lies on either side of the floor plane, so nothing is drawn.
    if (!w.on || h == 0 || w.al <= 0 || w.an <= 0) return;
    const std::int32_t* rec = record(n);
    Floor f;
    const library::Graphic g = library::find_graphic(w.file, w.floor_code);
    if (!usable(g)) return;  // the program unloaded the floor
    f.map = g.pixels;
    f.man = g.width;
    f.mal = g.height;
    f.colour = static_cast<std::uint8_t>(rec[MW::outside_color]);
    // An outside graphic that is missing or not power-of-two sized is dropped, leaving the outside
    // colour.
    if (w.ext_code) {
        const library::Graphic e = library::find_graphic(w.file, w.ext_code);
        if (usable(e) && power_of_two(e.width) && power_of_two(e.height)) {
            f.ext = e.pixels;
            f.ext_an = e.width;
            f.ext_al = e.height;
        }
    }
    // Angles outside 0..trig_steps are wrapped into the tables by the mask; values in that range
    // index them as given.
    if (a < 0 || a > trig_steps) a &= trig_steps - 1;
    const i64 W = platform::plat.vga_an, H = platform::plat.vga_al;
    // Nothing is drawn while the frame buffer is smaller than the screen.
    if (platform::plat.copia.size() < static_cast<std::size_t>(W * std::max<i64>(H, 0))) return;
    // Visible columns of the window: x = -20, an = 320 and W = 320 give c0 = 20 and c1 =
    // clamp(340, 0, 320) = 320.
    const std::int32_t c0 = static_cast<std::int32_t>(std::clamp<i64>(-static_cast<i64>(w.x), 0, w.an));
    const std::int32_t c1 = static_cast<std::int32_t>(std::clamp<i64>(W - w.x, 0, w.an));
    if (c0 >= c1) return;
    // Focal length in 16.16, scaled from a 320-pixel reference width: focus 256 in a 160-wide
    // window gives 128.0.
    const std::int32_t F = cut32(cut32(static_cast<i64>(w.an) * rec[MW::focus] / 320) * static_cast<i64>(65536));
    // The window's left column measured from its middle, in 16.16.
    const std::int32_t Lx = cut32(-static_cast<i64>(w.an >> 1) * 65536);
    const i64 horizon = rec[MW::horizon];
    for (std::int32_t r = 0; r < w.al; r++) {
        const i64 sy = static_cast<i64>(w.y) + r;
        if (sy < 0 || sy >= H) continue;
        // d is the row's distance below the horizon; for h > 0 only rows under it are floor, for h
        // < 0 only rows above it.
        const i64 d = horizon - r - 1;
        if (!((h > 0 && d < 0) || (h < 0 && d > 0))) continue;
        // Rows near the horizon lie far away: h = 16384 and d = -4 give z = 4096.
        const i64 z = -static_cast<i64>(h) / d;
        // A and B are the per-pixel steps along the row: the table's sine and cosine (8.24) times
        // the depth, shifted back by 24.
        const std::int32_t A = cut32((static_cast<i64>(win.seno[a]) * z) >> 24);
        const std::int32_t B = cut32((static_cast<i64>(win.coseno[a]) * z) >> 24);
        // The row's start: the eye plus the rotated focal vector, moved by Lx steps to the
        // window's left column.
        const std::int32_t u = cut32(static_cast<i64>(fixmul(F, B)) + fixmul(A, Lx) + ex);
        const std::int32_t v = cut32(static_cast<i64>(fixmul(Lx, B)) - cut32(static_cast<i64>(fixmul(A, F)) + ey));
        // Points at the window's left edge; floor_row writes only columns c0 to c1, which lie on
        // screen.
        std::uint8_t* dst = platform::plat.copia.data() + sy * W + w.x;
        floor_row(dst, f, u, v, A, B, w.an, c0, c1);
    }
}

void pinta_sprites_m7(int n, std::int32_t ex, std::int32_t ey, float view) {
    vm::Vm& vmv = vm::vm;
    std::int32_t* mem = vmv.mem;
    if (!mem || vmv.iloc_len <= 0 || vmv.id_end < vmv.id_start) return;
    const Mode7Window& w = win.m7[n];
    const std::int32_t* rec = record(n);
    // One slot per process block from id_start to id_end, inclusive.
    const std::size_t blocks = static_cast<std::size_t>((vmv.id_end - vmv.id_start) / vmv.iloc_len + 1);
    win.depth.assign(blocks, 0);
    win.lateral.assign(blocks, 0);
    // The eye's 16.16 coordinates over 4096 and the process coordinates times 16 over resolution
    // are both in sixteenths of a pixel.
    const i64 exs = ex / 4096, eys = ey / 4096;
    const i64 F16 = static_cast<i64>(rec[MW::focus]) * w.an * 16 / 320;
    for (std::size_t k = 0; k < blocks; k++) {
        const std::int32_t* b = &mem[vmv.id_start + static_cast<i64>(k) * vmv.iloc_len];
        // Only alive or frozen processes of coordinate type 2, with a window mask of 0 or with bit
        // n set, get a depth; the others keep 0 and are never drawn.
        const std::int32_t mask = b[L::window_mask];
        if (!((b[L::status] == mm::st_alive || b[L::status] == mm::st_frozen) && b[L::coord_type] == 2 &&
              (mask == 0 || ((mask >> n) & 1))))
            continue;
        const i64 r = b[L::resolution];
        const i64 rx = (r > 0 ? static_cast<i64>(b[L::x]) * 16 / r : static_cast<i64>(b[L::x]) * 16) - exs;
        const i64 ry = eys - (r > 0 ? static_cast<i64>(b[L::y]) * 16 / r : static_cast<i64>(b[L::y]) * 16);
        // A process on the eye itself, or farther than m7_far by taxicab distance, keeps depth 0.
        if ((rx == 0 && ry == 0) || std::llabs(rx) + std::llabs(ry) > m7_far) continue;
        const double dist = std::trunc(std::sqrt(static_cast<double>(rx * rx + ry * ry)));
        const float theta = view - static_cast<float>(std::atan2(static_cast<double>(ry), static_cast<double>(rx)));
        // The bearing relative to the view splits the distance into a sideways offset and a depth
        // along the view; a process behind the eye gets a negative depth.
        win.lateral[k] = static_cast<std::int32_t>(std::sin(theta) * dist);
        win.depth[k] = static_cast<std::int32_t>(std::cos(theta) * dist);
    }
    // painted marks the blocks handled this pass, so it is cleared on every block first.
    for (std::size_t k = 0; k < blocks; k++) mem[vmv.id_start + static_cast<i64>(k) * vmv.iloc_len + L::painted] = 0;
    const i64 m7_height = rec[MW::height], horizon = rec[MW::horizon];
    // Each pass picks the unpainted block with the largest depth, the larger z on ties, so farther
    // sprites are drawn first and nearer ones cover them.
    for (;;) {
        i64 best = -1;
        for (std::size_t k = 0; k < blocks; k++) {
            const std::int32_t* b = &mem[vmv.id_start + static_cast<i64>(k) * vmv.iloc_len];
            if (b[L::coord_type] != 2 || win.depth[k] == 0 || b[L::painted] != 0) continue;
            if (best < 0) {
                best = static_cast<i64>(k);
                continue;
            }
            const std::int32_t* c = &mem[vmv.id_start + best * vmv.iloc_len];
            if (win.depth[k] > win.depth[best] || (win.depth[k] == win.depth[best] && b[L::z] > c[L::z]))
                best = static_cast<i64>(k);
        }
        if (best < 0) break;
        const std::int32_t p = static_cast<std::int32_t>(vmv.id_start + best * vmv.iloc_len);
        std::int32_t* b = &mem[p];
        const i64 depth = win.depth[best];
        // Processes nearer than depth 32, or behind the eye, are marked painted but not drawn.
        if (depth >= 32) {
            // 128-bit products: heights, focus and size may all be at their extremes.
            const i128 hgt = m7_height - b[L::height];
            const i128 k = depth - F16;
            // t1 is hgt * F16 / depth up to rounding, the screen offset of the process's feet from
            // the horizon; t2 is the same for a point 1000 units higher, so their difference gives
            // the scale.
            const i128 t1 = hgt - (k * hgt) / depth;
            const i128 t2 = (hgt + 1000) - (k * (hgt + 1000)) / depth;
            const i64 sy = sat64(static_cast<i128>(w.y) + horizon + t1 / 4);
            const i64 scale = sat64(((t2 / 4) - (t1 / 4)) * b[L::size] / 1000);
            // Sideways: the window's middle plus the lateral offset times focal length over depth.
            const i64 sx = sat64(static_cast<i128>(w.x) + w.an / 2 + (static_cast<i128>(win.lateral[best]) * F16) / (depth * 16));
            const float turn = static_cast<float>(b[L::angle] / degrees_per_radian_k) - view;
            const i64 f = static_cast<i64>(turn * 4096.0f / 6.2831853f);
            // The process's turn relative to the view, in 4096 steps plus a quarter turn, kept in
            // 0..4095: f = -1500 gives (-476 % 4096 + 4096) % 4096 = 3620.
            const std::int32_t direction = static_cast<std::int32_t>(((f + 1024) % 4096 + 4096) % 4096);
            pinta_sprite_m7(n, p, sx, sy, scale, direction);
        }
        // Marked even when not drawn, so the selection loop takes each block once and ends.
        b[L::painted] = 1;
    }
}

void pinta_m7(int n) {
    if (n < 0 || n >= max_windows || !vm::vm.mem) return;
    const Mode7Window& w = win.m7[n];
    std::int32_t* rec = record(n);
    const std::int32_t camera = rec[MW::camera];
    // The record's camera word must name a live process, or nothing is drawn.
    if (!w.on || !is_process(camera)) return;
    std::int32_t* c = &vm::vm.mem[camera];
    i64 angle = c[L::angle];
    // Brought into 0..360000 and written back to the camera: 360000 stays, 360001 becomes 1, and
    // -90000 becomes 270000.
    if (angle > 360000) angle = (angle - 1) % 360000 + 1;
    if (angle < 0) angle = angle % 360000 == 0 ? 0 : angle % 360000 + 360000;
    c[L::angle] = static_cast<std::int32_t>(angle);
    const std::int32_t D = sat32(static_cast<i64>(rec[MW::distance]) * 65536);
    i64 x = c[L::x], y = c[L::y];
    if (c[L::resolution] >= 1) {
        // Scaled by 65536 / resolution as * 256, / resolution, * 256, which drops any fraction
        // finer than 1/256.
        x = ((x * 256) / c[L::resolution]) * 256;
        y = ((y * 256) / c[L::resolution]) * 256;
    } else {
        x *= 65536;
        y *= 65536;
    }
    // The eye stands D behind the camera along its angle; ey holds the eye's y negated.
    const std::int32_t ex = cut32(x - get_distx(static_cast<std::int32_t>(angle), D));
    const std::int32_t ey = cut32(get_disty(static_cast<std::int32_t>(angle), D) - y);
    // The height is scaled by 16384, and the angle is converted from thousandths of a degree to
    // table steps.
    pinta_modo7(n, ex, sat32(static_cast<i64>(rec[MW::height]) * 16384), ey,
                static_cast<std::int32_t>(angle * trig_steps / 360000));
    // The sprites get ey negated back, that is the eye's y, and the view angle in radians.
    pinta_sprites_m7(n, ex, cut32(-static_cast<i64>(ey)), static_cast<float>(angle / degrees_per_radian_k));
}

void stop_mode7(int n) {
    if (n < 0 || n >= max_windows) return;
    Mode7Window& w = win.m7[n];
    const bool was_on = w.on;
    w = Mode7Window{};
    layers.im7[n].active = 0;
    // kill_invisible is called only when a window actually went off.
    if (was_on) kill_invisible();
}

void fn_start_mode7() {
    const std::int32_t* a = args(6);
    const std::int32_t n = a[0], file = a[1], graph = a[2], outside = a[3], region = a[4], horizon = a[5];
    // The result is set first, so every error return leaves it 0.
    result(6, 0);
    if (n < 0 || n >= max_windows) return vm::e(err::bad_mode7);
    // The horizon is stored before any check, so it stays even when a later check fails;
    // stop_mode7 then clears the old window.
    record(n)[MW::horizon] = horizon;
    stop_mode7(n);
    Mode7Window& w = win.m7[n];
    if (region < 0 || region >= max_regions) return vm::e(err::bad_region);
    const Region& rg = ren.region[region];
    const i64 an = static_cast<i64>(rg.x1) - rg.x0, al = static_cast<i64>(rg.y1) - rg.y0;
    if (an <= 0 || al <= 0 || an > platform::max_screen_side || al > platform::max_screen_side)
        return vm::e(err::bad_window_size);
    if (file < 0 || file >= library::max_files) return vm::e(err::bad_file);
    const std::int32_t max_grf = file == 0 ? library::file0_codes : library::file_codes;
    // Code 0 passes here and means no graphic.
    if (graph < 0 || graph >= max_grf || outside < 0 || outside >= max_grf) return vm::e(err::bad_code);
    if (!library::lib.g[file].grf) return vm::e(err::no_table);
    const bool has_floor = graph && usable(library::find_graphic(file, graph));
    const bool has_outside = outside && usable(library::find_graphic(file, outside));
    if (!has_floor && !has_outside) return vm::e(err::no_mode7_graphic);
    w.x = rg.x0;
    w.y = rg.y0;
    w.an = static_cast<std::int32_t>(an);
    w.al = static_cast<std::int32_t>(al);
    w.file = file;
    // With only an outside graphic, that graphic becomes the floor and no tile is kept.
    w.floor_code = has_floor ? graph : outside;
    w.ext_code = has_floor && has_outside ? outside : 0;
    w.on = 1;
    // The layer's copy of the window gets the same rectangle as the mode-7 record.
    Window& lw = layers.im7[n];
    lw.active = 1;
    lw.x = w.x;
    lw.y = w.y;
    lw.an = w.an;
    lw.al = w.al;
}

void fn_stop_mode7() {
    const std::int32_t n = args(1)[0];
    // The window number is returned even when it is out of range and the error is raised.
    if (n < 0 || n >= max_windows) vm::e(err::bad_mode7);
    else stop_mode7(n);
    result(1, n);
}

}  // namespace kemdx::render2d
