// The program container: header sizes, stub, inflation, option bits, arguments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "runtime/image.h"
#include "tests/harness.h"

using kemdx::runtime::program_sizes;
using kemdx::vm::vm;
namespace mm = kemdx::mm;

namespace {

struct SizeCase {
    std::int32_t h[10];
    std::int32_t iloc_len, imem_max;  // 0, 0: refused
};

const SizeCase kSizes[] = {
    // A typical header: 44 public words, image ending at 1800, automatic process count.
    {{0, 1610, 1756, 0, 0, 0, 44, 0, 1800, 7164}, 44, 524288},
    // 45 local words round up to 46.
    {{0, 1610, 1756, 0, 0, 1, 44, 0, 1800, 7164}, 46, 524288},
    // An explicit process count: image end + (n + 1) * iloc_len + 2.
    {{0, 1610, 1756, 10, 0, 0, 44, 0, 1800, 7164}, 44, 1800 + 11 * 44 + 2},
    // Automatic count is capped at 2097152 words.
    {{0, 1610, 1756, 0, 0, 20000, 44, 0, 1800, 7164}, 20044, 2097152},
    // A process count that would overflow the allocation is refused.
    {{0, 1610, 1756, 0x7fffffff, 0, 0, 44, 0, 1800, 7164}, 0, 0},
    {{0, 1610, 1756, 0, 0, -1, 44, 0, 1800, 7164}, 0, 0},
    {{0, 1610, 1756, 0, 0, 0, 10, 0, 1800, 7164}, 0, 0},           // fewer locals than the player's own
    {{0, 1610, 1756, 0, 0, 0, 44, 0, 0x7fffffff, 7164}, 0, 0},     // image end past any memory
    {{0, 1610, 1756, 0, 0, 0, 44, 0, 1800, -4}, 0, 0},             // negative image size
    {{0, 1610, 1756, 0, 0, 0, 44, 0, 1800, 0x7ffffff0}, 0, 0},     // image larger than memory
    {{0, 1610, 1756, 1, 0, 0, 44, 0, 1800, 7164}, 44, 1800 + 2 * 44 + 2},  // room for root and main
};

TEST(Image, Sizes) {
    for (const auto& c : kSizes) {
        std::int32_t len = 0, top = 0;
        std::string why = program_sizes(c.h, &len, &top);
        if (c.iloc_len == 0) {
            EXPECT_NE(why, "") << c.h[3] << " " << c.h[5] << " " << c.h[6] << " " << c.h[8];
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(len, c.iloc_len);
            EXPECT_EQ(top, c.imem_max);
        }
    }
}

std::vector<std::uint8_t> minimal_program(int stub = 602) {
    std::string src = std::string(stub == 602 ? "" : ".stub 11984\n") + "main:\n TYPE 1\n PARAMS 0\n RET\n";
    auto r = kemdx::tools::assemble(src);
    EXPECT_TRUE(r.ok) << r.error;
    return r.program;
}

TEST(Image, LoadsBothStubs) {
    for (int stub : {602, 11984}) {
        auto p = minimal_program(stub);
        EXPECT_EQ(kemdx::test::load(p), "") << stub;
        EXPECT_EQ(vm.mem[mm::image_kind], 0);
        EXPECT_EQ(vm.mem[mm::entry_ip], mm::first_program_word);
        // The temporaries carry their marker above imem_max.
        EXPECT_EQ(vm.mem[vm.imem_max], mm::temp_string_marker);
        EXPECT_EQ(vm.nullstring[3], vm.imem_max + 3 * 258 + 1);
    }
}

TEST(Image, RefusesBadContainers) {
    auto good = minimal_program();
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> bad;
    auto stub_s = good;
    stub_s[2] = 's';
    bad.push_back({"stub byte s", stub_s});
    bad.push_back({"empty", {}});
    bad.push_back({"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 620)});
    bad.push_back({"zlib cut", std::vector<std::uint8_t>(good.begin(), good.end() - 20)});
    auto corrupt = good;
    for (size_t i = 650; i < 660 && i < corrupt.size(); i++) corrupt[i] ^= 0x5A;
    bad.push_back({"zlib damaged", corrupt});
    // A header that declares fewer bytes than the stream holds.
    auto shorter = good;
    std::int32_t declared;
    std::memcpy(&declared, &shorter[602 + 36], 4);
    declared -= 8;
    std::memcpy(&shorter[602 + 36], &declared, 4);
    bad.push_back({"image longer than declared", shorter});
    // A local template that reaches into the process blocks copied from it.
    auto over = kemdx::tools::assemble(".template_at 1700\nmain:\n TYPE 1\n PARAMS 0\n RET\n");
    EXPECT_TRUE(over.ok) << over.error;
    bad.push_back({"local template past the image", over.program});
    for (auto& [what, bytes] : bad) EXPECT_NE(kemdx::test::load(bytes), "") << what;
}

// The declared size is a limit: a stream that inflates to less runs, and the
// words it does not reach are zero.
TEST(Image, ShorterImageRunsWithTheRestZero) {
    auto r = kemdx::tools::assemble(".global g\nmain:\n TYPE 1\n PARAMS 0\n PUSHGLOBAL g\n CALLF exit\n");
    ASSERT_TRUE(r.ok) << r.error;
    auto p = r.program;
    std::int32_t declared;
    std::memcpy(&declared, &p[602 + 36], 4);
    declared += 64;
    std::memcpy(&p[602 + 36], &declared, 4);
    ASSERT_EQ(kemdx::test::load(p), "");
    std::int32_t end = vm.mem[mm::image_end];
    for (std::int32_t w = end; w < 9 + declared / 4; w++) EXPECT_EQ(vm.mem[w], 0) << w;
}

// Process blocks are copied from the local template at start-up and by every
// call; a template reaching into the blocks (or an image end moved under it)
// is refused before anything is copied.
TEST(Image, TemplateOverlappingTheBlocksIsRefused) {
    const char* src =
        "main:\n TYPE 1\n PARAMS 0\n CALLP child\n PUSH 7\n CALLF exit\n"
        "child:\n TYPE 2\n PARAMS 0\n RET\n";
    auto r = kemdx::tools::assemble(src);
    ASSERT_TRUE(r.ok) << r.error;
    auto word = [&](const std::vector<std::uint8_t>& p, int k) {
        std::int32_t v;
        std::memcpy(&v, &p[602 + 4 * k], 4);
        return v;
    };
    const std::int32_t end = word(r.program, mm::image_end), pub = word(r.program, mm::public_len);
    std::int32_t len = pub + word(r.program, mm::private_len);
    len += len & 1;
    const std::int32_t first = end | 1;  // the root block; the main process and the first call follow
    struct Case {
        const char* what;
        int field;
        std::int32_t value;
        bool ok;
    } cases[] = {
        {"template ends at the image end", mm::local_template, end - pub, true},
        {"template one word into the root block", mm::local_template, end - pub + 1, false},
        {"template inside the main process", mm::local_template, first + len, false},
        {"template where the first call's block goes", mm::local_template, first + 2 * len, false},
        {"image end moved under the template", mm::image_end, word(r.program, mm::local_template) + 1, false},
    };
    for (const auto& c : cases) {
        auto p = r.program;
        std::memcpy(&p[602 + 4 * c.field], &c.value, 4);
        std::string why = kemdx::test::load(p);
        EXPECT_EQ(why.empty(), c.ok) << c.what << ": " << why;
    }
    // The program as assembled starts and makes its call.
    auto o = kemdx::test::run(src);
    EXPECT_EQ(o.status, 7) << o.err;
}

TEST(Image, OptionBits) {
    struct {
        const char* kind;
        bool ok;
        int ignore;
    } cases[] = {{"0x80", true, 0}, {"0x200", true, 1}, {"0x601", true, 1}, {"0x282", false, 1}, {"2", false, 0}};
    for (auto& c : cases) {
        auto r = kemdx::tools::assemble(std::string(".kind ") + c.kind + "\nmain:\n TYPE 1\n PARAMS 0\n RET\n");
        ASSERT_TRUE(r.ok);
        std::string why = kemdx::test::load(r.program);
        EXPECT_EQ(why.empty(), c.ok) << c.kind << ": " << why;
        EXPECT_EQ(vm.ignore_errors, c.ignore) << c.kind;
        if (c.ok) {
            EXPECT_LE(static_cast<std::uint32_t>(vm.mem[0]), 1u);
        }
    }
}

TEST(Image, Arguments) {
    ASSERT_EQ(kemdx::test::load(minimal_program()), "");
    const char* twelve[] = {"a", "bb", "ccc", "dddd", "e", "f", "g", "h", "i", "j", "k", "l"};
    kemdx::runtime::copy_arguments(12, twelve);
    EXPECT_EQ(vm.mem[mm::argc], 10);
    auto str = [](std::int32_t w) { return std::string(reinterpret_cast<const char*>(vm.memb) + 4 * w); };
    EXPECT_EQ(str(vm.mem[mm::argv + 0]), "a");
    EXPECT_EQ(str(vm.mem[mm::argv + 3]), "dddd");
    EXPECT_EQ(str(vm.mem[mm::argv + 9]), "j");
    // Strings start on word boundaries: "a" takes one word, "dddd" two.
    EXPECT_EQ(vm.mem[mm::argv + 1] - vm.mem[mm::argv + 0], 1);
    EXPECT_EQ(vm.mem[mm::argv + 4] - vm.mem[mm::argv + 3], 2);

    kemdx::runtime::copy_arguments(0, nullptr);
    EXPECT_EQ(vm.mem[mm::argc], 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(vm.mem[mm::argv + i], 0);

    // Arguments larger than the 258-word area are cut; later ones arrive empty.
    std::string huge(5000, 'x');
    const char* two[] = {huge.c_str(), "after"};
    kemdx::runtime::copy_arguments(2, two);
    EXPECT_EQ(str(vm.mem[mm::argv]).size(), 257u * 4 - 1);
    EXPECT_EQ(str(vm.mem[mm::argv + 1]), "");
    EXPECT_EQ(vm.memb[4 * (vm.imem_max + mm::filenames_area)], 0);  // nothing spilled past the area
}

}  // namespace
