// Integer maths for programs: absolute value, roots, powers, trigonometry in
// thousandths of a degree (ratios scaled by 1000), distances and angles between
// points.
#include <climits>
#include <cmath>
#include <cstdlib>

#include "library/common.h"
#include "library/runtime_lib.h"

namespace kemdx::library {

using vm::args;
using vm::result;

namespace {

// Toward zero, held inside the 32-bit range (NaN gives 0).
std::int32_t trunc32(double v) {
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Every trigonometric result goes through single precision once, as the angle in
// radians and as the function's value; only the final scaling is exact. That
// rounding is what makes cos(60000) 499.
double radians(std::int32_t angle) { return static_cast<float>(angle / degrees_per_radian); }
std::int32_t scaled(float r, double scale) { return trunc32(static_cast<double>(r) * scale); }
float single(double v) { return static_cast<float>(v); }

}  // namespace

std::int32_t int_sqrt(std::int32_t n) { return trunc32(std::sqrt(static_cast<double>(std::llabs(n)))); }

std::int32_t int_pow(std::int32_t base, std::int32_t exp) {
    if (exp < 0) return 0;
    // Squaring gives the same wrapped product as exp - 1 multiplications.
    std::uint32_t r = 1, b = static_cast<std::uint32_t>(base);
    for (auto e = static_cast<std::uint32_t>(exp); e; e >>= 1) {
        if (e & 1) r *= b;
        b *= b;
    }
    return static_cast<std::int32_t>(r);
}

std::int32_t int_sin(std::int32_t angle) { return scaled(single(std::sin(radians(angle))), 1000); }
std::int32_t int_cos(std::int32_t angle) { return scaled(single(std::cos(radians(angle))), 1000); }

std::int32_t int_tan(std::int32_t angle) {
    std::int32_t a = angle % 360000;
    if (a >= 180000) a -= 360000;
    if (a <= -180000) a += 360000;
    if (a == 90000) return INT32_MAX;
    if (a == -90000) return INT32_MIN;
    return scaled(single(std::tan(radians(a))), 1000);
}

std::int32_t int_atan(std::int32_t ratio) { return scaled(single(std::atan(ratio / 1000.0)), degrees_per_radian); }

std::int32_t int_atan2(std::int32_t y, std::int32_t x) {
    return scaled(single(std::atan2(static_cast<double>(y), static_cast<double>(x))), degrees_per_radian);
}

bool int_asin(std::int32_t value, std::int32_t* angle) {
    if (value < -1000 || value > 1000) return false;
    *angle = scaled(single(std::asin(value / 1000.0)), degrees_per_radian);
    return true;
}

bool int_acos(std::int32_t value, std::int32_t* angle) {
    if (value < -1000 || value > 1000) return false;
    *angle = scaled(single(std::acos(value / 1000.0)), degrees_per_radian);
    return true;
}

std::int32_t fget_dist(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // 64-bit differences: points more than 2^31 apart must not wrap round.
    std::int64_t dx = std::llabs(static_cast<std::int64_t>(x1) - x0);
    std::int64_t dy = std::llabs(static_cast<std::int64_t>(y1) - y0);
    std::int64_t k = 1;
    // Halving keeps the squares inside 32 bits; long distances come out approximate.
    while (dx + dy >= 46000) {
        k *= 2;
        dx /= 2;
        dy /= 2;
    }
    return trunc32(static_cast<double>(k) * std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

std::int32_t fget_angle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (x0 == x1 && y0 == y1) return 0;
    // y grows downwards on screen, so up is the positive direction here.
    double dy = static_cast<double>(static_cast<std::int64_t>(y0) - y1);
    double dx = static_cast<double>(static_cast<std::int64_t>(x1) - x0);
    return scaled(single(std::atan2(dy, dx)), degrees_per_radian);
}

void fn_abs() {
    auto n = static_cast<std::uint32_t>(args(1)[0]);
    // -2147483648 has no positive counterpart and stays as it is.
    result(1, static_cast<std::int32_t>(static_cast<std::int32_t>(n) < 0 ? 0u - n : n));
}

void fn_sqrt() { result(1, int_sqrt(args(1)[0])); }

void fn_pow() {
    const std::int32_t* a = args(2);
    result(2, int_pow(a[0], a[1]));
}

void fn_sin() { result(1, int_sin(args(1)[0])); }
void fn_cos() { result(1, int_cos(args(1)[0])); }
void fn_tan() { result(1, int_tan(args(1)[0])); }
void fn_atan() { result(1, int_atan(args(1)[0])); }

void fn_asin() {
    std::int32_t r;
    if (!int_asin(args(1)[0], &r)) return fail(1, err::bad_arc_value, 0);
    result(1, r);
}

void fn_acos() {
    std::int32_t r;
    if (!int_acos(args(1)[0], &r)) return fail(1, err::bad_arc_value, 0);
    result(1, r);
}

void fn_atan2() {
    const std::int32_t* a = args(2);
    result(2, int_atan2(a[0], a[1]));
}

void fn_fget_dist() {
    const std::int32_t* a = args(4);
    result(4, fget_dist(a[0], a[1], a[2], a[3]));
}

void fn_fget_angle() {
    const std::int32_t* a = args(4);
    result(4, fget_angle(a[0], a[1], a[2], a[3]));
}

}  // namespace kemdx::library
