// Integer maths, the random generator and `rand`, `sort` and its shuffle, and the
// expression evaluator behind `calculate`.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "library/runtime_lib.h"
#include "tests/harness.h"
#include "tests/lib_call.h"
#include "vm/stop.h"

namespace lib = kemdx::library;
using kemdx::test::Called;
using kemdx::vm::Routine;

namespace {

// Shorthands for the 32-bit limits. Most edge cases below sit on them, where negation, squaring
// and products overflow.
constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;

// A named fixture for the library-routine tests. It adds nothing to LibCall, and Sort below builds
// on it.
class Maths : public kemdx::test::LibCall {};

// One table row: the routine, its arguments in push order, and the word it must leave as its
// result.
struct Case {
    Routine r;
    std::vector<std::int32_t> args;
    std::int32_t want;
};

TEST_F(Maths, EdgeValues) {
    // Angles are thousandths of a degree and trigonometric results are thousandths, so sin 30000
    // is 500. Results truncate toward zero, as cos 60000 giving 499 shows. Overflow wraps: abs of
    // kMin stays kMin and 2 to the 31st is kMin. tan saturates at kMax or kMin by the side
    // approached. sqrt takes the magnitude of a negative argument (sqrt -16 is 4). fget_dist from
    // (0,0) to (3,4) is 5 and is held at kMax beyond 32 bits. fget_angle counts y downward, so (0,
    // -10) lies at 90000.
    const Case cases[] = {
        {lib::fn_abs, {-5}, 5},
        {lib::fn_abs, {kMin}, kMin},
        {lib::fn_abs, {kMax}, kMax},
        {lib::fn_sqrt, {-16}, 4},
        {lib::fn_sqrt, {kMax}, 46340},
        {lib::fn_sqrt, {kMin}, 46340},
        {lib::fn_sqrt, {99}, 9},
        {lib::fn_pow, {2, 31}, kMin},
        {lib::fn_pow, {5, -1}, 0},
        {lib::fn_pow, {0, 0}, 1},
        {lib::fn_pow, {7, 1}, 7},
        {lib::fn_pow, {-3, 3}, -27},
        {lib::fn_pow, {2, 32}, 0},
        {lib::fn_pow, {2, kMax}, 0},  // at once: no two billion multiplications
        {lib::fn_pow, {-1, kMax}, -1},
        {lib::fn_sin, {30000}, 500},
        {lib::fn_cos, {60000}, 499},
        {lib::fn_sin, {90000}, 1000},
        {lib::fn_sin, {-90000}, -1000},
        {lib::fn_cos, {0}, 1000},
        {lib::fn_cos, {180000}, -1000},
        {lib::fn_tan, {0}, 0},
        {lib::fn_tan, {90000}, kMax},
        {lib::fn_tan, {-90000}, kMin},
        {lib::fn_tan, {270000}, kMin},
        {lib::fn_tan, {-270000}, kMax},
        {lib::fn_tan, {450000}, kMax},
        {lib::fn_tan, {45000}, 1000},
        {lib::fn_tan, {89999}, 57208062},  // the angle in single precision falls short of 89999
        {lib::fn_asin, {1000}, 90000},
        {lib::fn_asin, {-500}, -30000},
        {lib::fn_acos, {-1000}, 180000},
        {lib::fn_acos, {1000}, 0},
        {lib::fn_atan, {1000}, 45000},
        {lib::fn_atan, {kMax}, 89999},
        {lib::fn_atan2, {0, -1}, 180000},
        {lib::fn_atan2, {-1, -1}, -135000},
        {lib::fn_atan2, {0, 0}, 0},
        {lib::fn_atan2, {kMax, kMin}, 135000},
        {lib::fn_fget_dist, {0, 0, 3, 4}, 5},
        {lib::fn_fget_dist, {10, 10, 10, 10}, 0},
        {lib::fn_fget_dist, {0, 0, 100000, 0}, 100000},
        {lib::fn_fget_dist, {0, 0, 100003, 0}, 100000},  // halved twice: approximate
        {lib::fn_fget_dist, {kMin, 0, kMax, 0}, kMax},   // far beyond 32 bits: held at the top
        {lib::fn_fget_dist, {kMin, kMin, kMax, kMax}, kMax},
        {lib::fn_fget_angle, {0, 0, 0, -10}, 90000},
        {lib::fn_fget_angle, {0, 0, 0, 10}, -90000},
        {lib::fn_fget_angle, {0, 0, 10, 0}, 0},
        {lib::fn_fget_angle, {0, 0, -10, 0}, 180000},
        {lib::fn_fget_angle, {5, 5, 5, 5}, 0},
        {lib::fn_fget_angle, {kMax, kMin, kMin, kMax}, -135000},
    };
    for (const Case& k : cases) {
        Called c = call(k.r, k.args);
        // A routine that stops the program fails the row, and err carries its message.
        EXPECT_FALSE(c.stopped()) << c.err;
        // The arguments are joined with spaces only for the failure message.
        std::string a;
        for (std::int32_t v : k.args) a += std::to_string(v) + " ";
        EXPECT_EQ(c.value, k.want) << "args " << a;
    }
}

// asin and acos accept only -1000..1000. Any input beyond that, including the extremes, raises
// error 171.
TEST_F(Maths, ArcOutsideItsRangeIsError171) {
    for (Routine r : {lib::fn_asin, lib::fn_acos})
        for (std::int32_t v : {1001, -1001, kMin, kMax}) {
            EXPECT_EQ(call(r, {v}).error(), 171) << v;
        }
    // With errors ignored, the same call does not stop but returns 0.
    kemdx::vm::vm.ignore_errors = 1;
    EXPECT_EQ(value(lib::fn_asin, {1001}), 0);
}

// The generator exactly as defined: a pool of 127 bytes and a running index.
struct Reference {
    // Bytes 0..126 are the pool and byte 127 holds the running index.
    std::uint8_t seed[128];
    explicit Reference(std::uint32_t s) {
        // Each byte takes one byte of the seed, lowest first and repeating every four. So byte 127
        // gets the seed's top byte: seed 0x7FFFFFFF starts the index at 127.
        for (int i = 0; i < 128; i++) seed[i] = static_cast<std::uint8_t>(s >> (8 * (i % 4)));
        // The first 2048 draws are discarded. The library sequence after init_rnd must match what
        // follows them.
        for (int i = 0; i < 2048; i++) rnd();
    }
    int rnd() {
        int p = seed[127];
        // The next index is the old one plus the byte it points to, masked to 0..127. 127 folds to
        // 0, so the index byte is never read as pool.
        int q = (p + seed[p]) & 0x7F;
        if (q == 127) q = 0;
        seed[127] = static_cast<std::uint8_t>(q);
        // The draw is at least 1 and may exceed 255; only its low byte goes back into the pool.
        // For example, p 5 with seed[q] 255 draws 261 and stores 5.
        int v = p + seed[q] + 1;
        seed[q] = static_cast<std::uint8_t>(v & 0xFF);
        return v;
    }
};

// Five seeds, from 0 to the largest positive, must give the reference sequence draw for draw over
// 5000 steps.
TEST_F(Maths, GeneratorFollowsItsDefinition) {
    for (std::int32_t s : {0, 1, 77, 12345, 0x7FFFFFFF}) {
        Reference ref(static_cast<std::uint32_t>(s));
        lib::init_rnd(s);
        for (int i = 0; i < 5000; i++) ASSERT_EQ(lib::rnd(), ref.rnd()) << "seed " << s << " step " << i;
    }
    // The first draws after rand_seed(1), as games and replays see them.
    EXPECT_EQ(value(lib::fn_rand_seed, {1}), 1);
    // rand(0, 999) after rand_seed(1) is pinned to exact values, so any change to the generator or
    // to the range mapping shows here.
    std::vector<std::int32_t> got;
    for (int i = 0; i < 8; i++) got.push_back(value(lib::fn_rand, {0, 999}));
    EXPECT_EQ(got, (std::vector<std::int32_t>{952, 895, 20, 450, 374, 958, 410, 3}));
    // Negative seeds put the index byte above the pool; it stays inside it.
    lib::init_rnd(-1);
    // With seed -1 the index byte starts at 255. Each of 1000 draws must still lie in 1..511.
    for (int i = 0; i < 1000; i++) {
        int v = lib::rnd();
        ASSERT_TRUE(v >= 1 && v <= 511) << v;
    }
}

// rand(10, 1) takes its bounds in either order and includes both. 2000 draws must hit every value
// from 1 to 10.
TEST_F(Maths, RandRanges) {
    lib::init_rnd(5);
    bool seen[11] = {};
    for (int i = 0; i < 2000; i++) {
        std::int32_t v = value(lib::fn_rand, {10, 1});
        ASSERT_TRUE(v >= 1 && v <= 10) << v;
        seen[v] = true;
    }
    for (int v = 1; v <= 10; v++) EXPECT_TRUE(seen[v]) << v;
    // Ranges at and near the 32-bit limits, reversed, of a single value, and negative. For several
    // of them the span does not fit in 32 bits, e.g. kMin..kMax holds 2^32 values.
    struct Range {
        std::int32_t a, b;
    } ranges[] = {{kMin, kMax}, {kMax, kMin}, {-2147483640, kMax}, {kMin, 2147483640},
                  {-2000000000, 2000000000}, {kMax, kMax}, {kMin, kMin}, {-3, -3}, {0, kMax}};
    for (const Range& r : ranges)
        for (int i = 0; i < 200; i++) {
            std::int32_t v = value(lib::fn_rand, {r.a, r.b});
            ASSERT_TRUE(v >= std::min(r.a, r.b) && v <= std::max(r.a, r.b)) << r.a << " " << r.b << ": " << v;
            // Nearly every integer: the raw 31-bit draw.
            if (std::min(r.a, r.b) < -2147483640 && std::max(r.a, r.b) > 2147483640) {
                ASSERT_GE(v, 0);
            }
        }
}

// Equal seeds give equal sequences in whole runs of a program.
TEST(RandProgram, SeedRepeatsTheSequence) {
    // The program seeds with the literal that replaces SEED, then fills global array r with 20
    // draws of rand(-1000, 1000), indexed by global i. It then exits with 0.
    const std::string src = R"(
.global i
.global r[20]
main:
    TYPE 1
    PARAMS 0
    PUSH SEED
    CALLFDROP rand_seed
l:  PUSH r
    PUSHGLOBAL i
    ADD
    PUSH2 -1000, 1000
    CALLF rand
    ASSIGNDROP
    PUSH i
    PREINC
    PUSH 20
    LT
    JUMPF done
    JUMP l
done:
    PUSH 0
    CALLF exit
)";
    auto with_seed = [&](const char* s) {
        std::string p = src;
        // SEED occurs once in the source, so a single replace of its four characters sets the
        // seed.
        p.replace(p.find("SEED"), 4, s);
        auto o = kemdx::test::run(p);
        EXPECT_EQ(o.status, 0) << o.err;
        std::vector<std::int32_t> v;
        for (int k = 0; k < 20; k++) v.push_back(o.word("r", k));
        return v;
    };
    // Two runs with seed 1 must match word for word, and seed 2 must give a different sequence.
    auto a = with_seed("1"), b = with_seed("1"), c = with_seed("2");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (std::int32_t v : a) EXPECT_TRUE(v >= -1000 && v <= 1000) << v;
}

// --- sort ---

class Sort : public Maths {
  protected:
    // The word address where every test table starts.
    static constexpr std::int32_t table = 1000;
    // Records of `size` words; word `off` is the key, the other words tag the record.
    void fill(std::int32_t size, std::int32_t off, const std::vector<std::int32_t>& keys) {
        // Record i gets keys[i] at word off and 1000 * i + w at each other word w. For example,
        // record 2 of size 3 with off 0 becomes {key, 2001, 2002}.
        for (std::size_t i = 0; i < keys.size(); i++)
            for (std::int32_t w = 0; w < size; w++)
                storage[table + i * size + w] = w == off ? keys[i] : static_cast<std::int32_t>(1000 * i + w);
    }
    // The keys in table order, checking each record moved whole.
    std::vector<std::int32_t> keys(std::int32_t size, std::int32_t off, std::size_t n) {
        std::vector<std::int32_t> k;
        for (std::size_t i = 0; i < n; i++) {
            const std::int32_t* r = &storage[table + i * size];
            // The tag is the record's original 1000 * i. It is read as word 1 minus one when the
            // key is word 0, and as word 0 otherwise. Size 1 with the key at 0 has no tag and gets
            // -1, which skips the check.
            std::int32_t tag = off == 0 ? (size > 1 ? r[1] - 1 : -1) : r[0];
            for (std::int32_t w = 0; w < size && tag >= 0; w++)
                if (w != off) {
                    // A word not equal to tag + w means the record was assembled from several
                    // originals.
                    EXPECT_EQ(r[w], tag + w) << "record " << i << " torn";
                }
            k.push_back(r[off]);
        }
        return k;
    }
    // Arguments are table, record size in words, record count, key word offset, key type and
    // order. The tests use order 0 ascending, 1 descending and 2 shuffled.
    Called sort(std::int32_t t, std::int32_t size, std::int32_t count, std::int32_t off, std::int32_t type, std::int32_t order) {
        return call(lib::fn_sort, {t, size, count, off, type, order});
    }
};

TEST_F(Sort, IntegerKeysBothOrdersSeveralSizes) {
    // Duplicates sit beside kMin, kMin + 1 and kMax. Ordering these correctly needs a comparison,
    // since a subtracted difference between kMin and a positive key overflows.
    const std::vector<std::int32_t> in = {5, kMin, 3, kMax, -7, 3, 0, kMin + 1};
    std::vector<std::int32_t> asc = in;
    std::sort(asc.begin(), asc.end());
    std::vector<std::int32_t> desc(asc.rbegin(), asc.rend());
    for (std::int32_t size : {1, 2, 3, 5})
        for (std::int32_t off : {0, size - 1}) {
            fill(size, off, in);
            Called c = sort(table, size, static_cast<std::int32_t>(in.size()), off, 0, 0);
            // The routine answers with the table address.
            EXPECT_EQ(c.value, table) << c.err;
            EXPECT_EQ(keys(size, off, in.size()), asc) << "size " << size << " offset " << off;
            // The table is refilled so the descending sort starts from the same unsorted input.
            fill(size, off, in);
            sort(table, size, static_cast<std::int32_t>(in.size()), off, 0, 1);
            EXPECT_EQ(keys(size, off, in.size()), desc) << "size " << size << " offset " << off;
        }
    // Three records, descending: the largest key first.
    fill(1, 0, {1, 9, 4});
    sort(table, 1, 3, 0, 0, 1);
    EXPECT_EQ(keys(1, 0, 3), (std::vector<std::int32_t>{9, 4, 1}));
}

TEST_F(Sort, StringKeys) {
    // Type 1: the text inside the record (4 words: 15 characters + terminator).
    const char* names[] = {"pear", "apple", "\xE9t\xE9", "fig", "applesauce", ""};
    // Text compares byte by byte as unsigned, a shorter prefix first. The empty string leads,
    // apple precedes applesauce, and the 0xE9 byte ranks above every ASCII letter.
    for (std::int32_t order : {0, 1}) {
        for (int i = 0; i < 6; i++) {
            // Each 16-byte slot is zeroed first, so the whole record, not only the text up to its
            // terminator, is the same in both passes.
            std::memset(bytes(table + 4 * i), 0, 16);
            std::strcpy(bytes(table + 4 * i), names[i]);
        }
        EXPECT_FALSE(sort(table, 4, 6, 0, 1, order).stopped());
        std::vector<std::string> got;
        for (int i = 0; i < 6; i++) got.push_back(bytes(table + 4 * i));
        std::vector<std::string> want = {"", "apple", "applesauce", "fig", "pear", "\xE9t\xE9"};
        if (order == 1) std::reverse(want.begin(), want.end());
        EXPECT_EQ(got, want) << "order " << order;
    }
    // Type 2: the key word holds a string's address (or a character value).
    std::int32_t s1 = var(2000, 7, "m"), s2 = var(2010, 7, "b"), s3 = var(2020, 7, "zz");
    // The key 'c' is compared as a one-character string, so it lands between "b" and "m".
    fill(2, 1, {s1, 'c', s3, s2});
    EXPECT_FALSE(sort(table, 2, 4, 1, 2, 0).stopped());
    EXPECT_EQ(keys(2, 1, 4), (std::vector<std::int32_t>{s2, 'c', s1, s3}));
}

// Keys i * 7919 are distinct, so sorting the result back must give the input exactly if the
// shuffle is a permutation.
TEST_F(Sort, ShuffleIsAPermutationFixedBySeed) {
    std::vector<std::int32_t> in;
    for (int i = 0; i < 64; i++) in.push_back(i * 7919);
    auto shuffled = [&](std::int32_t seed) {
        lib::init_rnd(seed);
        fill(3, 1, in);
        EXPECT_FALSE(sort(table, 3, 64, 1, 0, 2).stopped());
        return keys(3, 1, 64);
    };
    // The same seed gives the same permutation and another seed gives another. Seed 9 must also
    // move something.
    auto a = shuffled(9), b = shuffled(9), c = shuffled(10);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, in);
    // Ascending by the hash of each key word's four bytes.
    const std::uint8_t* x = lib::rng.xlat_rnd;
    // Each key byte is looked up in xlat_rnd and shifted right by its position, 0 to 3 bits,
    // before all four are XORed. Key 7919 is 0x00001EEF, so its hash is x[0xEF] ^ x[0x1E] >> 1 ^
    // x[0] >> 2 ^ x[0] >> 3.
    auto h = [&](std::uint32_t k) { return x[k & 255] ^ (x[k >> 8 & 255] >> 1) ^ (x[k >> 16 & 255] >> 2) ^ (x[k >> 24] >> 3); };
    // Only non-decreasing hashes are required, so records with equal hashes may come in either
    // order.
    for (std::size_t i = 1; i < c.size(); i++) EXPECT_LE(h(c[i - 1]), h(c[i]));
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, in);
    // The shuffle draws 256 values even for an empty table.
    lib::init_rnd(3);
    // Count 0 with order 2 still advances the generator by exactly 256 draws, checked against a
    // reference advanced by 256.
    sort(table, 3, 0, 1, 0, 2);
    Reference ref(3);
    for (int i = 0; i < 256; i++) ref.rnd();
    EXPECT_EQ(lib::rnd(), ref.rnd());
}

// Key types 3 and -1 and order -1 leave the records as filled. The key types still return the
// table address.
TEST_F(Sort, UnknownTypesAndOrdersLeaveTheTable) {
    for (std::int32_t type : {3, -1})
        for (std::int32_t order : {0, 1}) {
            fill(1, 0, {3, 1, 2});
            EXPECT_EQ(sort(table, 1, 3, 0, type, order).value, table);
            EXPECT_EQ(keys(1, 0, 3), (std::vector<std::int32_t>{3, 1, 2}));
        }
    fill(1, 0, {3, 1, 2});
    sort(table, 1, 3, 0, 0, -1);
    EXPECT_EQ(keys(1, 0, 3), (std::vector<std::int32_t>{3, 1, 2}));
}

// Each bad table must end the run with exit_status for every key type. It starts or ends outside
// memory, has a negative count or size 0, puts the key outside the record, or has a size times
// count that does not fit in 32 bits.
TEST_F(Sort, TablesOutsideMemStopCleanly) {
    // end is one past the last word: the 16 bytes written from end - 4 below fill memory exactly
    // to it.
    const std::int32_t end = words();
    struct Bad {
        std::int32_t t, size, count, off;
    } bad[] = {
        {end - 5, 2, 3, 0},    {-4, 1, 10, 0},         {table, 1, -1, 0},          {table, 0, 5, 0},
        {table, 2, 3, 2},      {table, 2, 3, -1},      {table, kMax, kMax, 0},     {table, 65536, 65537, 0},
        {kMax, 1, 1, 0},       {end, 1, 1, 0},
    };
    for (const Bad& b : bad)
        for (std::int32_t type : {0, 1, 2}) {
            Called c = sort(b.t, b.size, b.count, b.off, type, 0);
            EXPECT_EQ(c.status, kemdx::vm::exit_status) << b.t << " " << b.size << " " << b.count << " " << b.off;
        }
    // A string key running to the end of mem without terminator.
    std::memset(bytes(end - 4), 'x', 16);
    EXPECT_TRUE(sort(end - 4, 1, 4, 0, 1, 0).stopped());
    // Type-2 keys pointing into the same unterminated bytes must stop as well.
    fill(1, 0, {end - 4, end - 3});
    EXPECT_TRUE(sort(table, 1, 2, 0, 2, 0).stopped());
    // The last words of the program's data area are fine; the areas above it
    // (temporary strings, arguments, the heap outside live blocks) are not.
    const std::int32_t data_end = kemdx::vm::vm.imem_max;
    // Two 2-word records from data_end - 4 end exactly at imem_max and do not stop. Starting one
    // word later reaches past it and stops.
    EXPECT_EQ(sort(data_end - 4, 2, 2, 0, 0, 0).status, -1);
    EXPECT_EQ(sort(data_end - 3, 2, 2, 0, 0, 0).status, kemdx::vm::exit_status);
}

// --- calculate ---

TEST(Calculate, Expressions) {
    // Numbers and operations are evaluated in floating point, and the result truncates toward zero
    // only at the end. So 10/4*2 is 2.5 * 2 = 5, 1/0.0000001 is 10000000 and -2.9 is -2. Division
    // or mod by zero gives 0, as does any invalid text. Values outside 32 bits convert to kMin.
    struct Expr {
        const char* text;
        std::int32_t want;
    } cases[] = {
        {"2+3*4", 14}, {"(2+3)*4", 20}, {"7/2", 3}, {"-7/2", -3}, {"7 mod 3", 1}, {"7%3", 1}, {"-7%3", -1},
        {"1<<4", 16}, {"-16>>2", -4}, {"1<2", 0}, {"6 and 3", 2}, {"6|3", 7}, {"6^3", 5}, {"6&&3", 2},
        {"6||3", 7}, {"6^^3", 5}, {"2+3 xor 1", 4}, {"1 or 2 and 3", 3}, {"not 0", -1}, {"!5", -6},
        {"--5", 5}, {"+-+5", -5}, {"sqrt 16", 4}, {"sqrt(16)", 4}, {"sqrt2", 1}, {"sqrt(-1)", 0},
        {"sqrt 2147483648", 0}, {"pi*1000", 3141}, {"PI * 1000", 3141}, {"0x1F", 31}, {"0XfF", 255},
        {"0x", 0}, {".5*4", 2}, {"5.", 0}, {"1.25*4", 5}, {"1/0", 0}, {"5 mod 0", 0}, {"", 0}, {"   ", 0},
        {"2 3", 0}, {"abc", 0}, {"(1", 0}, {"1)", 0}, {"()", 0}, {"1+", 0}, {"*2", 0}, {"#", 0},
        {"2147483647", kMax}, {"2147483648", kMin}, {"-2147483648", kMin}, {"0-2147483649", kMin},
        {"(0-2147483648) % -1", 0}, {"1<<31", kMin}, {"1<<33", 2}, {"-1>>40", -1}, {"2.9", 2}, {"-2.9", -2},
        {"0.1+0.2", 0}, {"10/4*2", 5}, {"100-1-1", 98}, {"2*3 mod 4", 2}, {"1 + 2 << 1", 6},
        {"mod", 0}, {"sqrtx", 0}, {"1 < < 2", 0}, {"1<", 0}, {"1>", 0},
        {"99999999999999999999999", kMin}, {"1/0.0000001", 10000000}, {"not not 7", 7},
    };
    // and binds tighter than or (1 or 2 and 3 is 3), and + binds tighter than << and xor (1 + 2 <<
    // 1 is 6). not and ! are bitwise (!5 is -6), and 1<<33 is 2.
    for (const Expr& e : cases) EXPECT_EQ(lib::calculate_int(e.text), e.want) << "'" << e.text << "'";
    double v = 0;
    // calculate_text reports success and leaves the unconverted double, so 1/8 comes back as 0.125
    // rather than 0.
    EXPECT_TRUE(lib::calculate_text("1/8", &v));
    EXPECT_EQ(v, 0.125);
}

// The postfix program holds 64 entries and the parser follows a bounded depth:
// beyond either the expression is invalid, whatever its length.
TEST(Calculate, SizeLimits) {
    // sum(n) has n operands and n - 1 plus signs, so 2n - 1 postfix entries. 32 terms fit in 64
    // entries; 33 do not.
    auto sum = [](int n) {
        std::string s = "1";
        for (int i = 1; i < n; i++) s += "+1";
        return s;
    };
    EXPECT_EQ(lib::calculate_int(sum(32).c_str()), 32);  // 63 entries
    EXPECT_EQ(lib::calculate_int(sum(33).c_str()), 0);   // 65 entries
    EXPECT_EQ(lib::calculate_int(sum(5000).c_str()), 0); // 10000 characters
    // nest wraps 1 in n copies of open and close, giving n levels of parentheses or prefix
    // operators.
    auto nest = [](int n, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < n; i++) s += open;
        s += "1";
        for (int i = 0; i < n; i++) s += close;
        return s;
    };
    // 100 levels parse, while 1000 and more exceed the depth bound and give 0.
    EXPECT_EQ(lib::calculate_int(nest(100, "(", ")").c_str()), 1);
    EXPECT_EQ(lib::calculate_int(nest(1000, "(", ")").c_str()), 0);
    EXPECT_EQ(lib::calculate_int(nest(100000, "(", ")").c_str()), 0);
    EXPECT_EQ(lib::calculate_int(nest(100000, "-", "").c_str()), 0);
    EXPECT_EQ(lib::calculate_int(nest(100000, "sqrt ", "").c_str()), 0);
    EXPECT_EQ(lib::calculate_int(nest(100000, "+", "").c_str()), 1);  // plus signs are skipped
    EXPECT_EQ(lib::calculate_int(std::string(10000, 'a').c_str()), 0);
    // Ten thousand nines form a single number rather than deep nesting, so the text converts as an
    // overflow to kMin instead of failing.
    EXPECT_EQ(lib::calculate_int((std::string(10000, '9')).c_str()), kMin);
}

// The argument is either a string's address or a character value: '7' gives 7, while 0 and 'x'
// give 0 as invalid text.
TEST_F(Maths, CalculateReadsStringsAndCharacters) {
    std::int32_t s = var(1100, 31, "(2+3)*4");
    EXPECT_EQ(value(lib::fn_calculate, {s}), 20);
    EXPECT_EQ(value(lib::fn_calculate, {'7'}), 7);
    EXPECT_EQ(value(lib::fn_calculate, {0}), 0);
    EXPECT_EQ(value(lib::fn_calculate, {'x'}), 0);
}

}  // namespace
