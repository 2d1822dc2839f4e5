// The small general-purpose runtime functions: strings on the program's string
// variables, integer maths in thousandths of a degree, the random generator and
// its seeding, sorting and shuffling tables of records, and the expression
// evaluator behind `calculate`.
//
// The only state is the random generator's, in one instance `rng`;
// `reset_random()` clears it and `init_rnd` seeds it.
#pragma once
#include <array>
#include <cstdint>

#include "vm/errors.h"

namespace kemdx::library {

// --- strings ---

// Case tables: 256 bytes each; a space marks a byte that is left as it is.
// `strlower` maps A-Z only; `strupper` maps a-z and the accented letters of
// code page 437 to plain capitals.
extern const std::array<std::uint8_t, 256> strupper;
extern const std::array<std::uint8_t, 256> strlower;

// Characters that the string variable at word address w may hold: its header's
// capacity c allows c + 1 characters, cut so that they and the terminator stay
// inside mem. -1 when w is not a string variable (no header word before it).
std::int64_t var_capacity(std::int32_t w);

// --- maths (angles in thousandths of a degree, ratios scaled by 1000) ---

inline constexpr double degrees_per_radian = 57295.77951;  // thousandths of a degree per radian

std::int32_t int_sqrt(std::int32_t n);                      // sqrt(|n|), truncated
std::int32_t int_pow(std::int32_t base, std::int32_t exp);  // 32-bit wrapping power; 0 for exp < 0
std::int32_t int_sin(std::int32_t angle);
std::int32_t int_cos(std::int32_t angle);
std::int32_t int_tan(std::int32_t angle);
std::int32_t int_atan(std::int32_t ratio);
std::int32_t int_atan2(std::int32_t y, std::int32_t x);
// asin/acos of value / 1000; false (and nothing stored) outside -1000..1000.
bool int_asin(std::int32_t value, std::int32_t* angle);
bool int_acos(std::int32_t value, std::int32_t* angle);
std::int32_t fget_dist(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
std::int32_t fget_angle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// --- random numbers ---

inline constexpr int seed_bytes = 128;  // bytes 0..126 the pool, byte 127 the running index
inline constexpr int seed_index = 127;
inline constexpr int xlat_bytes = 256;  // one random byte per value of a key byte (shuffle)

struct Random {
    std::uint8_t seed[seed_bytes] = {};
    std::uint8_t xlat_rnd[xlat_bytes] = {};
};

extern Random rng;

void reset_random();
// Fills the pool with s (every word) and runs the generator 2048 times.
void init_rnd(std::int32_t s);
// One step of the generator: 1..511.
std::int32_t rnd();
// A number from min(a, b) to max(a, b), four steps of the generator.
std::int32_t kemrandom(std::int32_t a, std::int32_t b);

// --- sorting ---

// Sorts (order 0 ascending, 1 descending) or shuffles (order >= 2) `count`
// records of `size` words at word address `table` by the key at word
// `key_offset` (type 0 integer, 1 string in the record, 2 string address).
// The caller has checked that every record lies inside mem.
void sort_records(std::int32_t table, std::int32_t size, std::int32_t count, std::int32_t key_offset,
                  std::int32_t key_type, std::int32_t order);

// --- expression evaluator ---

// The postfix program holds 64 entries (numbers and operators): more than any
// expression typed into a game needs; a longer one is invalid.
inline constexpr int max_postfix = 64;
// Parentheses, minus signs, not and sqrt nest the parser's recursion; it follows
// 256 levels (far more than a 64-entry expression needs) so the stack stays safe.
inline constexpr int max_nesting = 256;
inline constexpr int max_word = 31;  // letters of a word; the longest known word has 4

// Parses and evaluates the zero-terminated expression; false when it is not
// valid or cannot be evaluated. Needs no player state.
bool calculate_text(const char* text, double* value);
// The integer `calculate` gives for the text: the value truncated toward zero,
// -2147483648 outside the 32-bit range, 0 when not valid.
std::int32_t calculate_int(const char* text);

// --- runtime functions ---

void fn_strcpy();
void fn_strcat();
void fn_strlen();
void fn_strcmp();
void fn_strchr();
void fn_strstr();
void fn_strset();
void fn_strupr();
void fn_strlwr();
void fn_strdel();
void fn_char();
void fn_itoa();
void fn_abs();
void fn_sqrt();
void fn_pow();
void fn_sin();
void fn_cos();
void fn_tan();
void fn_asin();
void fn_acos();
void fn_atan();
void fn_atan2();
void fn_fget_dist();
void fn_fget_angle();
void fn_rand();
void fn_rand_seed();
void fn_sort();
void fn_calculate();

}  // namespace kemdx::library
