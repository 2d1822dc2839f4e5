// Angles and distances: projections of a distance along an angle, the angle
// and distance between processes, moving along an angle, turning toward one.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "render2d/internal.h"
#include "render2d/render2d.h"
#include "vm/functions.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using i64 = std::int64_t;
using vm::args;
using vm::result;

namespace {

constexpr double degrees_per_radian_k = 57295.77951;  // thousandths of a degree per radian

float radians(std::int32_t angle) { return static_cast<float>(angle / degrees_per_radian_k); }

std::int32_t trunc32(long double v) {
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::int32_t get_distx(std::int32_t angle, std::int32_t dist) {
    // The cosine as the single-precision value it was stored in, the product in
    // extended precision: that is what decides the last pixel.
    const float c = static_cast<float>(std::cos(static_cast<double>(radians(angle))));
    return trunc32(static_cast<long double>(c) * dist);
}

std::int32_t get_disty(std::int32_t angle, std::int32_t dist) {
    const float s = static_cast<float>(std::sin(static_cast<double>(radians(angle))));
    const std::int32_t v = trunc32(static_cast<long double>(s) * dist);
    return v == INT32_MIN ? INT32_MAX : -v;
}

std::int32_t near_angle(std::int32_t a, std::int32_t target, std::int32_t step) {
    const i64 s = std::llabs(static_cast<i64>(step)), t = target;
    i64 v = a;
    // Whole turns until it lies within half a turn of the target.
    if (v < t - 180000) v += (t - 180000 - v + 359999) / 360000 * 360000;
    if (v > t + 180000) v -= (v - t - 180000 + 359999) / 360000 * 360000;
    if (v < t)
        v = std::min(v + s, t);
    else
        v = std::max(v - s, t);
    return static_cast<std::int32_t>(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

void fn_get_distx() {
    const std::int32_t* a = args(2);
    result(2, get_distx(a[0], a[1]));
}

void fn_get_disty() {
    const std::int32_t* a = args(2);
    result(2, get_disty(a[0], a[1]));
}

// (dx, dy) from the caller to process p, y upward; false when p is no process.
bool delta_to(std::int32_t p, i64* dx, i64* dy) {
    if (!is_process(p)) return false;
    const std::int32_t* me = &vm::vm.mem[vm::vm.id];
    const std::int32_t* o = &vm::vm.mem[p];
    *dx = static_cast<i64>(o[L::x]) - me[L::x];
    *dy = static_cast<i64>(me[L::y]) - o[L::y];
    return true;
}

void fn_get_angle() {
    i64 dx, dy;
    if (!delta_to(args(1)[0], &dx, &dy) || (dx == 0 && dy == 0)) return result(1, 0);
    const float at = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    result(1, trunc32(static_cast<double>(at) * degrees_per_radian_k));
}

void fn_get_dist() {
    i64 dx, dy;
    if (!delta_to(args(1)[0], &dx, &dy)) return result(1, 0);
    i64 scale = 1;
    // Halving keeps the squares inside 32 bits, as the distances always were.
    while (std::llabs(dx) + std::llabs(dy) > 45999) {
        dx /= 2;
        dy /= 2;
        scale *= 2;
    }
    result(1, trunc32(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * static_cast<double>(scale)));
}

void move(std::int32_t angle, std::int32_t dist) {
    std::int32_t* me = &vm::vm.mem[vm::vm.id];
    // Mode-8 processes move through the 3D world, with collision.
    if (me[L::coord_type] == 3) {
        if (hooks.advance_m8) hooks.advance_m8(vm::vm.id, angle, dist);
        return;
    }
    me[L::x] = wrap_add(me[L::x], get_distx(angle, dist));
    me[L::y] = wrap_add(me[L::y], get_disty(angle, dist));
}

void fn_advance() {
    const std::int32_t d = args(1)[0];
    move(vm::vm.mem[vm::vm.id + L::angle], d);
    result(1, 0);
}

void fn_x_advance() {
    const std::int32_t* a = args(2);
    move(a[0], a[1]);
    result(2, 0);
}

void fn_near_angle() {
    const std::int32_t* a = args(3);
    result(3, near_angle(a[0], a[1], a[2]));
}

}  // namespace kemdx::render2d
