// Readers that meet a failing allocation refuse cleanly: the result says so, no
// half-made output is kept, and a file being rewritten in place stays as it was.
// This binary replaces operator new so that requests above a limit a test sets
// fail, as they do on a machine short of memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "formats/packed_files.h"
#include "library/saving.h"
#include "vm/errors.h"

namespace {

std::size_t refuse_above = SIZE_MAX;

}  // namespace

void* operator new(std::size_t n) {
    if (n > refuse_above) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kemdx;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Allocations above `bytes` fail while it lives.
struct MemoryShort {
    explicit MemoryShort(std::size_t bytes) { refuse_above = bytes; }
    ~MemoryShort() { refuse_above = SIZE_MAX; }
};

constexpr std::size_t plain_bytes = 100000;
constexpr std::size_t limit = plain_bytes / 2;  // the compressed file fits, the plain bytes do not

Bytes slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const std::string& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(ShortMemory, CompressionRefusesAndKeepsNothing) {
    const Bytes zeros(plain_bytes, 0);
    Bytes packed, out = {1, 2, 3};
    ASSERT_EQ(formats::compress_zx(zeros.data(), zeros.size(), &packed), formats::Packed::ok);
    ASSERT_LT(packed.size(), limit);
    {
        MemoryShort s(limit);
        EXPECT_EQ(formats::compress_zx(zeros.data(), zeros.size(), &out), formats::Packed::failed);
        EXPECT_TRUE(out.empty());
        out = {1, 2, 3};
        EXPECT_EQ(formats::uncompress_zx(packed.data(), packed.size(), &out), formats::Packed::failed);
        EXPECT_TRUE(out.empty());
    }
    // With memory again, the same calls go through: the limit was the cause.
    EXPECT_EQ(formats::uncompress_zx(packed.data(), packed.size(), &out), formats::Packed::ok);
    EXPECT_EQ(out, zeros);
}

TEST(ShortMemory, FilesRewrittenInPlaceStayAsTheyWere) {
    char templ[] = "/tmp/kemdx-shortXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    const Bytes zeros(plain_bytes, 0);
    Bytes packed;
    ASSERT_EQ(formats::compress_zx(zeros.data(), zeros.size(), &packed), formats::Packed::ok);
    struct Case {
        const char* what;
        library::FileOp op;
        Bytes file;
    } cases[] = {
        {"uncompress: the plain bytes do not fit", library::FileOp::uncompress, packed},
        {"compress: the file itself does not fit", library::FileOp::compress, zeros},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "game.sav").string();
        spill(path, c.file);
        {
            MemoryShort s(limit);
            EXPECT_EQ(library::process_file(path, c.op, ""), err::no_memory) << c.what;
        }
        EXPECT_EQ(slurp(path), c.file) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << c.what;
        EXPECT_EQ(library::process_file(path, c.op, ""), 0) << c.what;
        EXPECT_NE(slurp(path), c.file) << c.what;
    }
    fs::remove_all(dir);
}

}  // namespace
