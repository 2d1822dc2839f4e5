// String functions on string variables: capacities from the header word, the
// character values, the two errors, and addresses that would leave mem.
#include <gtest/gtest.h>

#include "library/runtime_lib.h"
#include "tests/harness.h"
#include "tests/lib_call.h"
#include "vm/stop.h"

namespace lib = kemdx::library;
using kemdx::test::Called;

namespace {

class Strings : public kemdx::test::LibCall {};

// Small numbers passed where a string is expected act as one-character strings: 65 copies as "A",
// has length 1 and compares equal to a variable holding "A". fn_char returns the first character
// of a real variable but passes a non-address such as 66 or -5 straight through.
TEST_F(Strings, CharacterValuesStandForOneCharacterStrings) {
    std::int32_t v = var(1100, 15, "xyz"), a = var(1200, 3, "A");
    EXPECT_EQ(value(lib::fn_strcpy, {v, 65}), v);
    EXPECT_EQ(str(v), "A");
    EXPECT_EQ(value(lib::fn_strlen, {65}), 1);
    EXPECT_EQ(value(lib::fn_strcmp, {65, a}), 0);
    EXPECT_LT(value(lib::fn_strcmp, {a, 66}), 0);
    EXPECT_GT(value(lib::fn_strcmp, {var(1300, 7, "b"), a}), 0);
    EXPECT_EQ(value(lib::fn_strcpy, {v, 0}), v);  // the character 0 is the empty string
    EXPECT_EQ(str(v), "");
    EXPECT_EQ(value(lib::fn_char, {var(1400, 7, "Hi")}), 'H');
    EXPECT_EQ(value(lib::fn_char, {66}), 66);
    EXPECT_EQ(value(lib::fn_char, {-5}), -5);  // a value, not an address
}

// A variable of capacity c holds c + 1 characters; one more is error 140 and
// nothing is written.
TEST_F(Strings, CapacityAllowsOneMoreCharacterThanItsNumber) {
    // Capacity 3 means four characters fit. So "ab" + "cd" and a four-letter copy succeed, while
    // "abc" + "de" and the five-letter src5 both need five and fail.
    std::int32_t v = var(1100, 3, "ab"), src4 = var(1200, 7, "wxyz"), src5 = var(1300, 7, "vwxyz");
    EXPECT_EQ(value(lib::fn_strcat, {v, var(1400, 7, "cd")}), v);
    EXPECT_EQ(str(v), "abcd");
    var(1100, 3, "abc");
    Called c = call(lib::fn_strcat, {v, var(1400, 7, "de")});
    EXPECT_EQ(c.error(), 140);
    EXPECT_EQ(str(v), "abc");
    EXPECT_EQ(value(lib::fn_strcpy, {v, src4}), v);
    EXPECT_EQ(str(v), "wxyz");
    EXPECT_EQ(call(lib::fn_strcpy, {v, src5}).error(), 140);
    EXPECT_EQ(str(v), "wxyz");
    // Ignored, the call leaves the destination as it was and returns it.
    kemdx::vm::vm.ignore_errors = 1;
    EXPECT_EQ(value(lib::fn_strcpy, {v, src5}), v);
    EXPECT_EQ(str(v), "wxyz");
}

TEST_F(Strings, WritingNeedsAStringHeader) {
    std::int32_t plain = 1100;  // word 1099 holds no header
    // The text is put at word 1100 directly, so a routine that ignored the missing header would
    // overwrite "abc"; the loop below checks that none did.
    std::strcpy(bytes(plain), "abc");
    struct Case {
        const char* name;
        kemdx::vm::Routine r;
        std::int32_t dst;
    } cases[] = {{"strcpy", lib::fn_strcpy, plain}, {"strcat", lib::fn_strcat, plain},
                 {"strset", lib::fn_strset, plain}, {"strdel", lib::fn_strdel, plain},
                 {"strcpy char", lib::fn_strcpy, 65}, {"strcpy negative", lib::fn_strcpy, -100},
                 {"strcpy past mem", lib::fn_strcpy, words() + 3}, {"strcpy word 0", lib::fn_strcpy, 0}};
    // Besides the headerless word, a character value, a negative number, an address past mem and
    // word 0 must each be refused with error 164 rather than written.
    for (const Case& k : cases) {
        Called c = k.r == lib::fn_strdel ? call(k.r, {k.dst, 1, 1}) : call(k.r, {k.dst, 'x'});
        EXPECT_EQ(c.error(), 164) << k.name << ": " << c.err;
        EXPECT_EQ(str(plain), "abc") << k.name;
    }
}

TEST_F(Strings, Searches) {
    // The cases expect fn_strchr to give the first index of any character of the second string
    // (for "lo" in "hello", the "l" at 2) and fn_strstr to give the start of the whole substring
    // (3); -1 means not found.
    std::int32_t hello = var(1100, 15, "hello"), lo = var(1200, 7, "lo"), e = var(1300, 7, "");
    struct Case {
        kemdx::vm::Routine r;
        std::int32_t s, what, want;
    } cases[] = {
        {lib::fn_strchr, hello, lo, 2},  {lib::fn_strstr, hello, lo, 3},   {lib::fn_strchr, hello, 'o', 4},
        {lib::fn_strstr, hello, 'l', 2}, {lib::fn_strchr, hello, 'z', -1}, {lib::fn_strstr, hello, var(1400, 7, "lx"), -1},
        {lib::fn_strchr, hello, e, -1},  {lib::fn_strstr, hello, e, 0},    {lib::fn_strchr, hello, 0, -1},
        {lib::fn_strchr, 'h', 'h', 0},   {lib::fn_strstr, e, 'a', -1},
    };
    // An empty second string finds nothing for fn_strchr but matches at 0 for fn_strstr. The
    // character 0 also finds nothing, and a character value may itself be the string searched.
    for (const Case& k : cases) EXPECT_EQ(value(k.r, {k.s, k.what}), k.want) << str(k.s) << " / " << k.what;
}

// b trims b characters from the front and e trims e from the back, while a negative count adds
// that many spaces instead. Trimming past the length leaves "". A result longer than capacity + 1
// is error 140: at capacity 7, "  abcdef" (8) fits and three spaces (9) do not.
TEST_F(Strings, StrdelTable) {
    struct Case {
        const char* text;
        std::int32_t cap, b, e;
        const char* want;  // nullptr: error 140 and no change
    } cases[] = {
        {"abcdef", 15, 1, 2, "bcd"},       {"abcdef", 15, -2, 0, "  abcdef"}, {"abcdef", 15, 0, -2, "abcdef  "},
        {"abcdef", 15, -1, -2, " abcdef  "}, {"abcdef", 15, 10, 0, ""},       {"abcdef", 15, 3, 3, ""},
        {"abcdef", 15, 2, -1, "cdef "},     {"abcdef", 15, -1, 2, " abcd"},   {"abcdef", 7, -2, 0, "  abcdef"},
        {"abcdef", 7, -3, 0, nullptr},     {"ab", 3, 0, -3, nullptr},        {"", 3, -2147483647 - 1, 0, nullptr},
        {"ab", 3, 2147483647, -2147483647 - 1, nullptr},
        // The removal empties the string before the spaces come: five spaces do
        // not fit four places even though 2 - 5 + 5 would.
        {"ab", 3, 5, -5, nullptr},         {"ab", 3, 5, -4, "    "},
    };
    for (const Case& k : cases) {
        std::int32_t v = var(1100, k.cap, k.text);
        // A sentinel goes in the first word after the cap + 2 bytes of text: at capacity 15 that
        // is (15 + 5) / 4 = 5 words on, word 1105. The final check shows strdel never writes past
        // its variable, even when it refuses.
        storage[1100 + (static_cast<std::size_t>(k.cap) + 5) / 4] = 0x5A5A5A5A;  // the word after the variable
        Called c = call(lib::fn_strdel, {v, k.b, k.e});
        if (k.want) {
            EXPECT_FALSE(c.stopped()) << k.text << " " << k.b << " " << k.e << ": " << c.err;
            EXPECT_EQ(str(v), k.want) << k.text << " " << k.b << " " << k.e;
        } else {
            EXPECT_EQ(c.error(), 140) << k.text << " " << k.b << " " << k.e;
            EXPECT_EQ(str(v), k.text);
        }
        EXPECT_EQ(storage[1100 + (static_cast<std::size_t>(k.cap) + 5) / 4], 0x5A5A5A5A) << k.text;
    }
}

// Capacity 5 gives six places, bytes 0 to 5. Byte 6 is the terminator and byte 7 lies beyond it,
// so the 'Q' must survive. Given a string, strset fills with its first character.
TEST_F(Strings, StrsetFillsEveryPlaceButNotTheTerminator) {
    std::int32_t v = var(1100, 5, "ab");
    bytes(v)[6] = 0;
    bytes(v)[7] = 'Q';
    EXPECT_EQ(value(lib::fn_strset, {v, 'x'}), v);
    EXPECT_EQ(str(v), "xxxxxx");
    EXPECT_EQ(bytes(v)[7], 'Q');
    EXPECT_EQ(value(lib::fn_strset, {v, var(1200, 7, "yes")}), v);
    EXPECT_EQ(str(v), "yyyyyy");
}

TEST_F(Strings, CaseTables) {
    // Bytes above 0x7F are tested too: strupr turns some of them into plain capitals and leaves
    // others, and strlwr leaves the ones tested unchanged.
    std::int32_t v = var(1100, 15, "abz\x85\x81\x87\xA4\x8E" "AZ");
    EXPECT_EQ(value(lib::fn_strupr, {v}), v);
    EXPECT_EQ(str(v), "ABZA\x81\x87\xA4\x8E" "AZ");
    var(1100, 15, "ABab\x85\x8E[");
    EXPECT_EQ(value(lib::fn_strlwr, {v}), v);
    EXPECT_EQ(str(v), "abab\x85\x8E[");
    EXPECT_EQ(value(lib::fn_strupr, {'a'}), 'A');
    EXPECT_EQ(value(lib::fn_strupr, {0x85}), 'A');
    EXPECT_EQ(value(lib::fn_strupr, {0x81}), 0x81);
    EXPECT_EQ(value(lib::fn_strlwr, {'Q'}), 'q');
    EXPECT_EQ(value(lib::fn_strlwr, {0x8E}), 0x8E);
    // Every byte the tables change, and into what.
    int upper_changes = 0, lower_changes = 0;
    for (int c = 0; c < 256; c++) {
        // Table entries that are a space are not counted as changes, nor are bytes mapped to
        // themselves.
        if (lib::strupper[c] != ' ' && lib::strupper[c] != c) upper_changes++;
        if (lib::strlower[c] != ' ' && lib::strlower[c] != c) lower_changes++;
    }
    EXPECT_EQ(upper_changes, 26 + 19);
    EXPECT_EQ(lower_changes, 26);
}

TEST_F(Strings, ItoaCyclesTheFourTemporaries) {
    std::int32_t first = value(lib::fn_itoa, {-2147483647 - 1});
    EXPECT_EQ(str(first), "-2147483648");
    std::int32_t t[4] = {first};
    // itoa returns one of four rotating buffers. The next three calls give three other addresses,
    // and the fifth returns the first again, overwriting its text while t[3] keeps "3".
    for (int i = 1; i < 4; i++) t[i] = value(lib::fn_itoa, {i});
    for (int i = 1; i < 4; i++) EXPECT_NE(t[i], t[i - 1]);
    EXPECT_EQ(value(lib::fn_itoa, {42}), first);
    EXPECT_EQ(str(first), "42");
    EXPECT_EQ(str(t[3]), "3");
}

// Addresses and headers that lie: a clean stop or refusal, never a byte outside mem.
TEST_F(Strings, BadAddressesStopCleanly) {
    // end is the first word past mem and open is its last four words, filled with 16 'x' bytes and
    // no terminator, so any string read from there runs into the end of mem.
    const std::int32_t end = words();
    // Bytes without terminator from word end - 4 to the end of mem.
    const std::int32_t open = end - 4;
    std::memset(bytes(open), 'x', 16);
    std::int32_t v = var(1100, 15, "ok");
    struct Case {
        const char* name;
        kemdx::vm::Routine r;
        std::vector<std::int32_t> a;
    } stops[] = {
        {"strlen open", lib::fn_strlen, {open}},     {"strlen past", lib::fn_strlen, {end}},
        {"strlen negative", lib::fn_strlen, {-7}},   {"strcpy from open", lib::fn_strcpy, {v, open}},
        {"strcat from past", lib::fn_strcat, {v, end + 100}}, {"strcmp open", lib::fn_strcmp, {open, v}},
        {"strchr open", lib::fn_strchr, {v, open}}, {"strstr open", lib::fn_strstr, {open, v}},
        {"strupr open", lib::fn_strupr, {open}},     {"strlwr past", lib::fn_strlwr, {2147483647}},
        {"char past", lib::fn_char, {end}},          {"calculate open", lib::fn_calculate, {open}},
        {"strset from past", lib::fn_strset, {v, end}},
    };
    // Each case must stop with exit_status rather than read past mem: unterminated text, addresses
    // at or past the end, negative addresses and 2147483647 alike.
    for (const Case& k : stops) {
        Called c = call(k.r, k.a);
        EXPECT_EQ(c.status, kemdx::vm::exit_status) << k.name << ": " << c.err;
    }
    EXPECT_EQ(str(v), "ok");
    EXPECT_EQ(value(lib::fn_char, {end - 1}), 'x');
}

TEST_F(Strings, CapacityWordsThatLieStopAtTheEndOfMem) {
    const std::int32_t end = words();
    // A header claiming the largest capacity, three words before the end of mem.
    std::int32_t v = var(end - 3, 0xFFFFF, "abc");
    EXPECT_EQ(lib::var_capacity(v), 11);  // 12 bytes left: 11 characters and the terminator
    EXPECT_EQ(value(lib::fn_strset, {v, 'z'}), v);
    EXPECT_EQ(std::string(bytes(v), 11), "zzzzzzzzzzz");
    EXPECT_EQ(storage[static_cast<std::size_t>(end)], 0);  // the pad after mem is untouched
    // A terminator after the 11 'z' bytes makes the string full. One more character, added by
    // strcat or as a leading space by strdel, is error 140, while removing one leaves ten.
    bytes(v)[11] = 0;
    EXPECT_EQ(call(lib::fn_strcat, {v, 'q'}).error(), 140);
    EXPECT_EQ(call(lib::fn_strdel, {v, -1, 0}).error(), 140);
    EXPECT_EQ(value(lib::fn_strdel, {v, 1, 0}), v);
    EXPECT_EQ(str(v), "zzzzzzzzzz");
    EXPECT_EQ(value(lib::fn_strcpy, {v, var(1100, 15, "fits")}), v);
    EXPECT_EQ(str(v), "fits");
    EXPECT_EQ(storage[static_cast<std::size_t>(end)], 0);
}

// Through the interpreter: an assembled program calls the functions by number.
TEST(StringProgram, CallsFromAProgram) {
    // s holds four characters: 'A' then "ab" give "Aab", so strlen is 3, and itoa(-12) gives
    // "-12", also 3. strcmp("ab", "Aab") is positive because 'a' sorts above 'A'. The second
    // strcat would need five characters.
    auto o = kemdx::test::run(R"(
.string s, 3
.string t, 15, "ab"
.global r[6]
main:
    TYPE 1
    PARAMS 0
    PUSH2 s, 'A'
    CALLFDROP strcpy
    PUSH2 s, t
    CALLFDROP strcat
    PUSH r
    PUSH s
    CALLF strlen
    ASSIGNDROP
    PUSH r+1
    PUSH -12
    CALLF itoa
    CALLF strlen
    ASSIGNDROP
    PUSH r+2
    PUSH2 t, s
    CALLF strcmp
    ASSIGNDROP
    PUSH2 s, t
    CALLFDROP strcat
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 26) << o.err;  // the second strcat does not fit
    EXPECT_NE(o.err.find("error 140 in strcat"), std::string::npos) << o.err;
    EXPECT_EQ(o.word("r"), 3);
    EXPECT_EQ(o.word("r", 1), 3);
    EXPECT_GT(o.word("r", 2), 0);
}

}  // namespace
