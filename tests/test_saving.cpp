// Saving and loading raw memory, reading and writing through handles, the keyed
// generator and the text table, encoded and compressed files, and saves that
// fail half-way.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <random>

#include "formats/coder.h"
#include "formats/packed_files.h"
#include "library/game_files.h"
#include "library/memory_blocks.h"
#include "runtime/text_table.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using vm::vm;
using formats::Bytes;

// Adds byte-level helpers to the temporary-directory fixture.
class Saving : public InTempDir {
  protected:
    static Bytes slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::size_t entries() {
        // Counts files and folders at every depth under the current directory; tests compare it
        // with the number of files they created to show that no backup or temporary file was left.
        return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator("."), fs::recursive_directory_iterator{}));
    }
    static Bytes mem_bytes(std::int32_t w, std::size_t n) {
        // Copies n bytes starting at word w of the player's memory; w is widened to 64 bits before
        // it is multiplied by 4, so a large w cannot overflow int. For example, w = 10 starts at
        // byte 40.
        return Bytes(vm.memb + 4 * std::int64_t{w}, vm.memb + 4 * std::int64_t{w} + n);
    }
};

// Wraps a name in double quotes so that it appears as a string literal in the generated program.
std::string q(const std::string& s) { return "\"" + s + "\""; }

Bytes random_bytes_for_test(std::size_t n, unsigned seed = 1) {
    // The fixed seed gives the same bytes on every run; only the low byte of each generator output
    // is kept.
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

// A block of 8 words holding the bytes 1, 2, 3, ... and the calls after it.
std::string with_block(const std::vector<Call>& calls, const std::vector<int>& ignore = {},
                       const std::string& extra = "") {
    // The eight words are chosen so that the block's bytes, read in memory order, are 1 to 32, the
    // same as counting(32); dst has 10 words, so a 40-byte load fits.
    return extra + ".global blk[8] = 0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211, 0x18171615, "
                   "0x1C1B1A19, 0x201F1E1D\n.global dst[10]\n" +
           calls_program(calls, ignore);
}

Bytes counting(std::size_t n) {
    Bytes b(n);
    // Byte i holds i + 1 cut to 8 bits, so counting(300) wraps: byte 255 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < n; i++) b[i] = static_cast<std::uint8_t>(i + 1);
    return b;
}

// --- the keyed generator and the text table ---

TEST(Coder, TwoPassesRestoreAndTheSeedMatters) {
    const Bytes plain = counting(300);
    Bytes a = plain;
    // The same seed and key applied a second time give back the plain bytes, as b shows.
    formats::coder(a.data(), a.size(), 333, "key");
    EXPECT_NE(a, plain);
    Bytes b = a;
    formats::coder(b.data(), b.size(), 333, "key");
    EXPECT_EQ(b, plain);
    Bytes c = plain, d = plain, e = plain;
    formats::coder(c.data(), c.size(), 334, "key");
    formats::coder(d.data(), d.size(), 333, "kez");
    // Both keys share their first 127 characters and differ only after them, so e and f come out
    // equal.
    formats::coder(e.data(), e.size(), 333, std::string(127, 'k') + "ignored");
    Bytes f = plain;
    formats::coder(f.data(), f.size(), 333, std::string(127, 'k') + "other");
    EXPECT_NE(c, a);
    EXPECT_NE(d, a);
    EXPECT_EQ(e, f);  // only 127 key characters count
    // A key ends at its terminator; an empty key seeds from the length alone.
    Bytes g = plain, h = plain;
    // The embedded terminator ends the key after "key", so g matches h, which was coded with "key"
    // alone.
    formats::coder(g.data(), g.size(), 333, std::string("key\0more", 8));
    formats::coder(h.data(), h.size(), 333, "key");
    EXPECT_EQ(g, h);
}

// Stored files depend on these exact bytes.
TEST(Coder, StreamIsFixed) {
    formats::RndCoder c;
    c.init_rnd_coder(5, "mavo");
    Bytes got;
    for (int i = 0; i < 12; i++) got.push_back(c.rndb());
    formats::RndCoder z;
    z.init_rnd_coder(0, "");
    for (int i = 0; i < 4; i++) got.push_back(z.rndb());
    // Worked by hand for the empty seed: every byte starts at 0, so the first
    // call at position 0 takes a = 0 and stores 0 + 0 + 1.
    formats::RndCoder y;
    for (auto& b : y.seed_coder) b = 0;
    // Then i = 0, pool[0] = 1: a = 1, pool[1] = 0 + 0 + 1; then i = 1: a = 2,
    // pool[2] = 1 + 0 + 1; then i = 2: a = 4, pool[4] = 2 + 0 + 1.
    Bytes hand;
    for (int i = 0; i < 4; i++) hand.push_back(y.rndb());
    EXPECT_EQ(hand, (Bytes{1, 1, 2, 3}));
    EXPECT_EQ(y.seed_coder[127], 4);
    // Checked against a second implementation written separately.
    EXPECT_EQ(got, (Bytes{4, 253, 177, 151, 151, 241, 41, 227, 143, 4, 33, 175, 212, 233, 227, 85}));
}

TEST(TextTable, Parsing) {
    auto parse = [](const std::string& s) { return formats::parse_text_table(Bytes(s.begin(), s.end())); };
    // 7 takes "one" and "two" as 7 and 8. The line starting with # is skipped up to the carriage
    // return, so 9 stays absent. 12 and 13 take the escaped texts. 999 is above 255, so "zero"
    // lands at 0. After 255 "last", the next index would be 256, so "dropped" is not kept.
    auto t = parse("7 \"one\" \"two\"\r# 9 \"not\"\r12\"a\\nb\" \"c\\#d\\\"e\\\\\" 999 \"zero\" 255 \"last\" \"dropped\"");
    EXPECT_TRUE(t.present[7] && t.present[8] && t.present[12] && t.present[13] && t.present[0] && t.present[255]);
    EXPECT_FALSE(t.present[9] || t.present[1]);
    EXPECT_EQ(t.text[7], "one");
    EXPECT_EQ(t.text[8], "two");
    EXPECT_EQ(t.text[12], "a\r\nb");
    EXPECT_EQ(t.text[13], "c\rd\"e\\");
    EXPECT_EQ(t.text[0], "zero");
    EXPECT_EQ(t.text[255], "last");
    // A text ends at a carriage return or the end of the table.
    auto u = parse("1\"open\r2\"to the end");
    EXPECT_EQ(u.text[1], "open");
    EXPECT_EQ(u.text[2], "to the end");
    // A long run of digits is just a number above 255.
    auto v = parse("99999999999999999999999 \"x\"");
    EXPECT_EQ(v.text[0], "x");
}

TEST_F(Saving, TextTableAppendedToAFile) {
    std::string table = "1 \"hello\" \"world\"";
    // Four header bytes come before the table; only the table part is coded, with the table length
    // as the seed and "mavo" as the key.
    Bytes scrambled = {'Z', 'k', '!', 0};
    scrambled.insert(scrambled.end(), table.begin(), table.end());
    formats::coder(scrambled.data() + 4, table.size(), static_cast<std::int32_t>(table.size()), "mavo");
    struct Case {
        const char* what;
        Bytes file;
        bool texts;
    } cases[] = {
        {"plain", Bytes{'M', 'Z'}, true},
        {"scrambled", Bytes{'M', 'Z'}, true},
        {"program trailer", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 0, 'D', 'X'}, false},
        {"length too large", Bytes{'x', 100, 0, 0, 0}, false},
        {"negative length", Bytes{'x', 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"short file", Bytes{1, 0}, false},
    };
    // The plain case appends the 17-byte table. The scrambled case appends the header and the
    // coded table, 21 bytes.
    cases[0].file.insert(cases[0].file.end(), table.begin(), table.end());
    cases[1].file.insert(cases[1].file.end(), scrambled.begin(), scrambled.end());
    for (int k = 0; k < 2; k++) {
        std::uint32_t n = static_cast<std::uint32_t>(k == 0 ? table.size() : scrambled.size());
        // The length of the appended part is added to the end of the file as 4 bytes, low byte
        // first. For the plain case that is 17, 0, 0, 0.
        for (int b = 0; b < 4; b++) cases[k].file.push_back(static_cast<std::uint8_t>(n >> (8 * b)));
    }
    for (const Case& c : cases) {
        // Each case overwrites the same "player" file and reloads the texts from it, so a case
        // cannot reuse texts loaded by the previous one.
        put("player", c.file);
        runtime::inicializa_textos("player");
        if (c.texts) {
            ASSERT_NE(runtime::text(1), nullptr) << c.what;
            EXPECT_STREQ(runtime::text(1), "hello") << c.what;
            EXPECT_STREQ(runtime::text(2), "world") << c.what;
        } else {
            // Each of the rejected files leaves all 256 entries empty.
            for (int i = 0; i < 256; i++) EXPECT_EQ(runtime::text(i), nullptr) << c.what;
        }
    }
    // A missing file empties the table loaded by the last case; indexes outside 0 to 255 also give
    // null.
    runtime::inicializa_textos("no such file");
    EXPECT_EQ(runtime::text(1), nullptr);
    EXPECT_EQ(runtime::text(-1), nullptr);
    EXPECT_EQ(runtime::text(256), nullptr);
}

// --- "zx!" and "dj!" bytes ---

TEST(Packed, CompressedFilesAndTheirLies) {
    Bytes zeros(100000, 0), out, back;
    ASSERT_EQ(formats::compress_zx(zeros.data(), zeros.size(), &out), formats::Packed::ok);
    EXPECT_TRUE(formats::is_compressed(out.data(), out.size()));
    EXPECT_LT(out.size(), 1000u);
    // The uncompressed length is stored as a 32-bit value at byte 8 of the compressed data.
    EXPECT_EQ(formats::rd32(&out[8]), 100000);
    ASSERT_EQ(formats::uncompress_zx(out.data(), out.size(), &back), formats::Packed::ok);
    EXPECT_EQ(back, zeros);
    // Input that is already compressed is left alone rather than compressed again.
    EXPECT_EQ(formats::compress_zx(out.data(), out.size(), &back), formats::Packed::left_alone);

    Bytes noise = random_bytes_for_test(100);
    EXPECT_EQ(formats::compress_zx(noise.data(), noise.size(), &back), formats::Packed::left_alone);
    // Random bytes do not shrink, so compression leaves them alone; they carry no compressed
    // header, so decompression leaves them alone too.
    EXPECT_EQ(formats::uncompress_zx(noise.data(), noise.size(), &back), formats::Packed::left_alone);

    // Copies the good data and overwrites only its recorded length.
    auto lie = [&](std::uint32_t len) {
        Bytes b = out;
        formats::wr32(&b[8], static_cast<std::int32_t>(len));
        return b;
    };
    Bytes truncated(out.begin(), out.begin() + static_cast<long>(out.size() / 2));
    Bytes flipped = out;
    flipped[20] ^= 0x55;
    // Lengths one too many or one too few, zero and the largest value, half the data, one flipped
    // byte in the body, the first 12 bytes alone and a cut inside the length field all fail.
    const Bytes bad[] = {lie(100001), lie(99999), lie(0), lie(0xFFFFFFFFu), truncated, flipped,
                         Bytes(out.begin(), out.begin() + 12), Bytes(out.begin(), out.begin() + 10)};
    for (const Bytes& b : bad) EXPECT_EQ(formats::uncompress_zx(b.data(), b.size(), &back), formats::Packed::failed);
}

// --- programs ---

TEST_F(Saving, SaveThenLoad) {
    fs::create_directory("dat");
    // The first save goes under dat/ because that folder now exists; the load that follows names
    // only "slot.dat" and finds it there.
    auto o = run(with_block({{"save", {q("games\\\\slot.dat"), "blk", "32"}},   // to dat/slot.dat
                             {"load", {q("slot.dat"), "dst+1"}},                  // found under dat/
                             {"save", {q("top.sav"), "blk+1", "5"}},              // 5 bytes
                             {"load", {q("top.sav"), "dst"}},                     // one whole word of 5 bytes
                             {"load", {q("none.sav"), "dst"}}}),                  // missing: 0, no error
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, 5);
    EXPECT_NE(r[0], 0);
    EXPECT_NE(r[1], 0);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(slurp("dat/slot.dat"), counting(32));
    EXPECT_FALSE(fs::exists("slot.dat"));
    // blk+1 starts at byte 4 of the block, so the 5 saved bytes are 5, 6, 7, 8, 9.
    EXPECT_EQ(slurp("top.sav"), (Bytes{5, 6, 7, 8, 9}));
    const std::int32_t dst = o.program.symbols.at("dst");
    EXPECT_EQ(mem_bytes(dst, 4), (Bytes{5, 6, 7, 8}));
    // The 5-byte load filled only dst, one whole word, and dropped the fifth byte; dst+1 onward
    // still holds the 32 bytes loaded before it.
    EXPECT_EQ(mem_bytes(dst + 1, 32), counting(32));
    EXPECT_EQ(vm.mem[dst + 9], 0);

    // A 10-byte file loads two whole words.
    put("ten.bin", counting(10));
    auto t = run(with_block({{"load", {q("ten.bin"), "dst"}}}), 5);
    EXPECT_NE(t.word("r"), 0);
    // 10 bytes make two whole words; bytes 9 and 10 are dropped and the third word stays 0.
    EXPECT_EQ(mem_bytes(dst, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST_F(Saving, RangeErrorsTouchNothing) {
    // big.bin holds 100 words.
    put("big.bin", Bytes(4 * 100, 7));
    put("old.sav", Bytes{1, 2, 3});
    struct Case {
        Call call;
        int error;
    } cases[] = {
        {{"save", {q("old.sav"), "5", "1"}}, 122},
        {{"save", {q("old.sav"), "blk", "-1"}}, 122},
        {{"save", {q("old.sav"), "blk", "2147483647"}}, 122},
        {{"load", {q("big.bin"), "-5"}}, 125},
        {{"load", {q("big.bin"), "0"}}, 125},
        {{"encode", {"blk", "-1", q("k")}}, 182},
        {{"encode", {"0", "4", q("k")}}, 182},
        {{"encode", {"blk", "2147483647", q("k")}}, 182},
    };
    for (const Case& c : cases) {
        auto stopped = run(with_block({c.call}), 5);
        // An error that is not ignored stops the player with status 26, and the error number
        // appears in its message.
        EXPECT_EQ(stopped.status, 26) << c.call.fn << c.call.args[1];
        EXPECT_NE(stopped.err.find("error " + std::to_string(c.error)), std::string::npos) << stopped.err;
        // With the error ignored the call returns 0 and the program runs on, while blk, old.sav
        // and the file count stay as they were.
        auto ignored = run(with_block({c.call}, {c.error}), 5);
        ASSERT_EQ(ignored.status, 0) << ignored.err;
        EXPECT_EQ(ignored.word("r"), 0) << c.call.fn << c.call.args[1];
        EXPECT_EQ(ignored.word("blk"), 0x04030201);
        EXPECT_EQ(slurp("old.sav"), (Bytes{1, 2, 3}));
        EXPECT_EQ(entries(), 2u);
    }
    // Loading past the end of the data area: the file is longer than what is left.
    auto o = run(with_block({}, {}), 5);
    const std::int32_t near_end = vm.imem_max - 50;
    // The 100-word file does not fit in the 50 words that are left, so the load is refused with
    // error 125, returns 0 and writes nothing at the target.
    auto e = run(with_block({{"load", {q("big.bin"), std::to_string(near_end)}}}, {125}), 5);
    EXPECT_EQ(e.word("r"), 0);
    EXPECT_EQ(vm.mem[near_end], 0);
}

TEST_F(Saving, HandlesWriteAndRead) {
    // With 4-byte units, the first fwrite stores bytes 1 to 12 and the second stores the block's
    // last word, bytes 29 to 32, 16 bytes in all.
    auto o = run(".init unit_size, 4\n" +
                     with_block({{"fopen", {q("h.bin"), q("w")}},
                                 {"fwrite", {"blk", "3", "1"}},
                                 {"fwrite", {"blk+7", "1", "1"}},
                                 {"fclose", {"1"}},
                                 {"fopen", {q("h.bin"), q("r")}},
                                 {"fread", {"dst", "4", "1"}},
                                 {"fseek", {"1", "0", "0"}},
                                 {"fread", {"dst+5", "5", "1"}},  // only 4 units there: 127
                                 {"fclose", {"1"}}},
                                {127}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // fseek reports 0, and the 5-unit read reports 0 because only 4 units are in the file.
    EXPECT_EQ(results(o, 9), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 1, 0, 0, 1}));
    Bytes expect(counting(12));
    for (int i = 29; i <= 32; i++) expect.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(slurp("h.bin"), expect);
    const std::int32_t dst = o.program.symbols.at("dst");
    EXPECT_EQ(mem_bytes(dst, 16), expect);
    // The short read still copies the 16 bytes that exist at dst+5 and leaves the remaining 4
    // bytes as 0.
    EXPECT_EQ(mem_bytes(dst + 5, 20), [&] {
        Bytes b = expect;
        b.resize(20, 0);
        return b;
    }());

    // A last unit read in part counts, its missing bytes read as 0.
    put("ten.bin", counting(10));
    put("eight.bin", counting(8));
    // ten.bin has 10 bytes against 12 asked for, yet the read counts as one unit. eight.bin's read
    // asks for 3 units of 3 words, 36 bytes, gets 8 and reports 0.
    auto p = run(".init unit_size, 4\n" + with_block({{"fopen", {q("ten.bin"), q("r")}},
                                                      {"fread", {"dst", "3", "1"}},
                                                      {"fopen", {q("eight.bin"), q("r")}},
                                                      {"fread", {"dst+4", "3", "3"}}},
                                                     {127}),
                 5);
    ASSERT_EQ(p.status, 0) << p.err;
    // The second handle is numbered 3.
    EXPECT_EQ(results(p, 4), (std::vector<std::int32_t>{1, 1, 3, 0}));
    EXPECT_EQ(mem_bytes(dst, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
    EXPECT_EQ(mem_bytes(dst + 4, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST_F(Saving, EncodeInMemory) {
    auto o = run(with_block({{"encode", {"blk", "8", q("key")}},
                             {"encode", {"blk", "8", q("key")}},
                             {"encode", {"blk", "8", q("one")}},
                             {"encode", {"blk", "8", q("two")}}}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // Every encode returns 1; the first two cancel each other out, leaving the block coded with
    // "one" and then "two".
    EXPECT_EQ(results(o, 4), (std::vector<std::int32_t>(4, 1)));
    const std::int32_t blk = o.program.symbols.at("blk");
    Bytes expect = counting(32);
    // The expected bytes use seed 41, which is the 8 words passed plus 33.
    formats::coder(expect.data(), 32, 8 + 33, "one");
    formats::coder(expect.data(), 32, 8 + 33, "two");
    EXPECT_EQ(mem_bytes(blk, 32), expect);
    EXPECT_NE(expect, counting(32));
}

TEST_F(Saving, EncodedFilesRoundTrip) {
    const Bytes plain = random_bytes_for_test(1000, 5);
    put("a.dat", plain);
    put("sub/b.dat", counting(50));
    put("sub/c.txt", counting(5));
    auto o = run(calls_program({{"encode_file", {q("a.dat"), q("secret")}},
                                {"encode_file", {q("sub/*.*"), q("secret")}},
                                {"encode_file", {q("a.dat"), q("other")}}}),  // already encoded: unchanged
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{1, 1, 1}));
    Bytes enc = slurp("a.dat");
    // Encoding adds an 8-byte header to the file, and the third call, with another key, left the
    // file as it was.
    ASSERT_EQ(enc.size(), plain.size() + 8);
    EXPECT_TRUE(formats::is_encoded(enc.data(), enc.size()));
    Bytes payload(enc.begin() + 8, enc.end());
    // The file body is coded with its byte length plus 1133 as the seed: 1000 + 1133 = 2133.
    formats::coder(payload.data(), payload.size(), 1000 + 1133, "secret");
    EXPECT_EQ(payload, plain);
    // The 50 bytes of b.dat plus the 8-byte header make 58.
    EXPECT_EQ(slurp("sub/b.dat").size(), 58u);
    EXPECT_EQ(entries(), 4u);  // a.dat, sub, sub/b.dat, sub/c.txt: no backups, no temporary files

    auto wrong = run(calls_program({{"decode_file", {q("sub/b.dat"), q("wrong")}}}), 5);
    // A wrong key still removes the header and reports success, but the bytes do not come back as
    // they were.
    EXPECT_EQ(wrong.word("r"), 1);
    EXPECT_EQ(slurp("sub/b.dat").size(), 50u);
    EXPECT_NE(slurp("sub/b.dat"), counting(50));

    auto d = run(calls_program({{"decode_file", {q("*.dat"), q("secret")}}, {"decode_file", {q("a.dat"), q("secret")}},
                                {"decode_file", {q("sub/c.txt"), q("secret")}}}),
                 5);
    EXPECT_EQ(results(d, 3), (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(slurp("a.dat"), plain);  // the second decode found a plain file and left it
    EXPECT_EQ(slurp("sub/c.txt"), counting(5));

    // A cut magic is a plain file; the magic alone is an encoded empty file.
    const Bytes cut(formats::encoded_magic, formats::encoded_magic + 5);
    put("cut.dj", cut);
    put("empty.dj", Bytes(formats::encoded_magic, formats::encoded_magic + 8));
    auto e = run(calls_program({{"decode_file", {q("*.dj"), q("k")}}}), 5);
    EXPECT_EQ(e.word("r"), 1);
    EXPECT_EQ(slurp("cut.dj"), cut);
    EXPECT_EQ(slurp("empty.dj"), Bytes{});
}

TEST_F(Saving, CompressedFilesRoundTrip) {
    const Bytes zeros(200000, 0), noise = random_bytes_for_test(100, 9);
    put("z.bin", zeros);
    put("n.bin", noise);
    put("small.bin", Bytes{1, 2});
    // The second pass finds z.bin already compressed and the other two files not worth
    // compressing, so none of them change.
    auto o = run(calls_program({{"compress_file", {q("*.bin")}}, {"compress_file", {q("*.bin")}}}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 2), (std::vector<std::int32_t>{1, 1}));
    Bytes z = slurp("z.bin");
    EXPECT_TRUE(formats::is_compressed(z.data(), z.size()));
    EXPECT_LT(z.size(), 2000u);
    EXPECT_EQ(slurp("n.bin"), noise);  // would not shrink by more than 12 bytes
    EXPECT_EQ(slurp("small.bin"), (Bytes{1, 2}));
    auto u = run(calls_program({{"uncompress_file", {q("*.bin")}}}), 5);
    EXPECT_EQ(u.word("r"), 1);
    EXPECT_EQ(slurp("z.bin"), zeros);
    EXPECT_EQ(slurp("n.bin"), noise);
    // Only the three files created by the test remain.
    EXPECT_EQ(entries(), 3u);
}

TEST_F(Saving, DamagedCompressedFilesAreErrorsAndStayAsTheyWere) {
    Bytes good;
    Bytes zeros(5000, 0);
    ASSERT_EQ(formats::compress_zx(zeros.data(), zeros.size(), &good), formats::Packed::ok);
    // The recorded length is set one byte too long or to -1, or the data is cut by 5 bytes; the
    // fourth file is left good.
    Bytes lying = good, huge = good, cut(good.begin(), good.end() - 5);
    formats::wr32(&lying[8], 5001);
    formats::wr32(&huge[8], -1);
    put("1.zx", lying);
    put("2.zx", huge);
    put("3.zx", cut);
    put("4.zx", good);
    auto stopped = run(calls_program({{"uncompress_file", {q("*.zx")}}}), 5);
    EXPECT_EQ(stopped.status, 26);
    EXPECT_NE(stopped.err.find("error 100"), std::string::npos);
    auto o = run(calls_program({{"uncompress_file", {q("*.zx")}}}, {100}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // Some files failed, so the call returns 0, but the loop still decompressed the good file.
    EXPECT_EQ(o.word("r"), 0);  // some failed; the loop went on
    EXPECT_EQ(slurp("1.zx"), lying);
    EXPECT_EQ(slurp("2.zx"), huge);
    EXPECT_EQ(slurp("3.zx"), cut);
    EXPECT_EQ(slurp("4.zx"), zeros);
    EXPECT_EQ(entries(), 4u);
}

// A limit on file size stands in for a full disk.
struct FileSizeLimit {
    struct rlimit saved;
    void (*handler)(int);
    // Holds the limit for the object's lifetime; the destructor restores the saved limit and
    // signal handler, so the limit ends even when an assertion leaves the scope early.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
};

TEST_F(Saving, AFailureHalfWayLosesNothing) {
    const Bytes old_save(100, 'o'), old_handle(100, 'h'), plain = random_bytes_for_test(20000, 3);
    put("game.sav", old_save);
    put("h.bin", old_handle);
    put("e.dat", plain);
    put("z.bin", Bytes(20000, 0));  // compresses to far below the limit
    Outcome o;
    {
        FileSizeLimit limit(8192);
        // Every write of 20000 bytes passes the 8192-byte limit, except the compressed z.bin,
        // which stays below it; errors 124 and 105 are ignored so that every call runs.
        o = run(calls_program({{"save", {q("game.sav"), "9", "20000"}},
                               {"fopen", {q("h.bin"), q("w")}},
                               {"fwrite", {"9", "20000", "1"}},
                               {"fclose", {"1"}},
                               {"encode_file", {q("e.dat"), q("k")}},
                               {"compress_file", {q("z.bin")}}},
                              {124, 105}),
                5);
    }
    ASSERT_EQ(o.status, 0) << o.err;
    // The save, the fwrite, the fclose and encode_file report 0; fopen and compress_file report 1.
    EXPECT_EQ(results(o, 6), (std::vector<std::int32_t>{0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(slurp("game.sav"), old_save);
    // h.bin keeps its old bytes even though it was opened with "w" and then written to.
    EXPECT_EQ(slurp("h.bin"), old_handle);
    EXPECT_EQ(slurp("e.dat"), plain);
    Bytes z = slurp("z.bin");
    EXPECT_TRUE(formats::is_compressed(z.data(), z.size()));
    EXPECT_EQ(entries(), 4u);  // no temporary file left behind
}

// Without ignore_error, the short read, the short write and the failed file
// operation stop the player, and nothing is left half-written.
TEST_F(Saving, ShortReadsAndWritesStopThePlayer) {
    put("eight.bin", counting(8));
    put("e.dat", counting(20000));
    put("h.bin", Bytes{1});
    struct Case {
        std::vector<Call> calls;
        int error;
    } cases[] = {
        {{{"fopen", {q("eight.bin"), q("r")}}, {"fread", {"9", "9", "1"}}}, 127},
        {{{"fopen", {q("h.bin"), q("w")}}, {"fwrite", {"9", "20000", "1"}}}, 124},
        {{{"encode_file", {q("e.dat"), q("k")}}}, 105},
        {std::vector<Call>(257, Call{"malloc", {"1"}}), 179},
    };
    for (const Case& c : cases) {
        Outcome o;
        {
            FileSizeLimit limit(8192);
            o = run(calls_program(c.calls), 5);
        }
        // Run between cases, so that each case starts from the reset file state.
        library::reset_game_files();
        EXPECT_EQ(o.status, 26) << c.error;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error)), std::string::npos) << o.err;
        // None of the stopped runs changed e.dat or h.bin or added a file.
        EXPECT_EQ(slurp("e.dat"), counting(20000));
        EXPECT_EQ(slurp("h.bin"), Bytes{1});
        EXPECT_EQ(entries(), 3u);
    }
}

TEST_F(Saving, BlocksCanBeSavedLoadedAndRead) {
    put("in.bin", counting(40));
    // A first run learns the address that malloc returns; the second run's malloc returns the same
    // address, as r[0] checks, so the address can be written into the program text ahead of time.
    auto o = run(calls_program({{"malloc", {"10"}}}), 5);
    const std::int32_t p = o.word("r");
    // The 10-word block holds 40 bytes. Loading at p+1 needs one word past the block (error 125),
    // and saving 41 bytes reads one byte past it (error 122).
    auto s = run(calls_program({{"malloc", {"10"}},
                                {"load", {q("in.bin"), std::to_string(p)}},
                                {"save", {q("out.bin"), std::to_string(p), "40"}},
                                {"load", {q("in.bin"), std::to_string(p + 1)}},   // one word too many
                                {"save", {q("out2.bin"), std::to_string(p), "41"}}},
                               {125, 122}),
                 5);
    ASSERT_EQ(s.status, 0) << s.err;
    auto r = results(s, 5);
    EXPECT_EQ(r[0], p);
    EXPECT_NE(r[1], 0);
    EXPECT_NE(r[2], 0);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(slurp("out.bin"), counting(40));
    // The refused save created no file.
    EXPECT_FALSE(fs::exists("out2.bin"));
}

}  // namespace
