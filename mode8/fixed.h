// 16.16 fixed-point arithmetic of the engine.
#pragma once
#include <cstdint>

#include "formats/wld.h"

namespace kemdx::mode8 {

// The 64-bit product shifted right 16, low 32 bits kept.
inline std::int32_t FixMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}
// (a * 65536) / b in 64 bits, truncated toward zero, low 32 bits kept. A zero
// divisor gives the largest value of a's sign instead of a fault.
inline std::int32_t FixDiv(std::int32_t a, std::int32_t b) {
    if (b == 0) return a >= 0 ? INT32_MAX : -INT32_MAX;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * 65536) / b);
}
// Integer square root, rounded up when the rest reaches r - 1.
inline std::int32_t LongSqrt(std::int32_t n) { return formats::long_sqrt(n); }

// Sine and cosine of an angle in angle units (any value; the turn repeats).
std::int32_t FixSin(std::int32_t a);
std::int32_t FixCos(std::int32_t a);
// The angle of the vector (x, y) from +x toward +y, 16.16 angle units in 0..2048.0.
std::int32_t FixITan(std::int32_t x, std::int32_t y);

}  // namespace kemdx::mode8
