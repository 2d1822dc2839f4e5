// Files written for a game: the folder rule and the all-or-nothing write.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/resources.h"
#include "library/save_file.h"

namespace fs = std::filesystem;
using namespace kemdx;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string, because the failed stream's
// iterator already equals the end iterator.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct InTempDir : ::testing::Test {
    fs::path old, dir;
    void SetUp() override {
        old = fs::current_path();
        // The directory name carries the process id, so separate test processes never share one;
        // remove_all first clears anything left by an earlier run that stopped before TearDown.
        dir = fs::temp_directory_path() / ("kemdx_save_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        library::reset_files();
    }
    void TearDown() override {
        // The old directory is made current again before the temporary one is removed, because the
        // directory being deleted is still the current one until then.
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

TEST_F(InTempDir, SavePathUsesTheExtensionFolderWhenItExists) {
    // Without a "dat" folder only the base name is kept, split at the backslash; once "dat" exists
    // the name goes under it; a name with no extension stays at the top level.
    EXPECT_EQ(library::save_file_path("games\\slot1.dat"), "slot1.dat");
    fs::create_directory("dat");
    EXPECT_EQ(library::save_file_path("games\\slot1.dat"), "dat/slot1.dat");
    EXPECT_EQ(library::save_file_path("/abs/noext"), "noext");
}

TEST_F(InTempDir, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    { std::ofstream("save.dat") << "old contents"; }
    ASSERT_TRUE(library::write_file_atomic("save.dat", "new", 3));
    EXPECT_EQ(slurp("save.dat"), "new");
    // A count of one entry shows that nothing was left next to the target after the commit.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1);
}

TEST_F(InTempDir, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
    std::string old_contents(100, 'o');
    { std::ofstream("save.dat") << old_contents; }
    // A file size limit stands in for a full disk: writes past it fail.
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 4096-byte limit against a 1 MiB write makes the write fail part of the way through.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<char> big(1 << 20, 'n');
    bool ok = library::write_file_atomic("save.dat", big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(slurp("save.dat"), old_contents);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 1);
}

TEST_F(InTempDir, AnAbandonedFileLeavesNothingBehind) {
    {
        // The file is destroyed without a commit, so the checks below expect no file and no
        // leftovers.
        library::AtomicFile a;
        ASSERT_TRUE(a.open("new.dat"));
        a.write("x", 1);
    }
    EXPECT_FALSE(fs::exists("new.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 0);
}

}  // namespace
