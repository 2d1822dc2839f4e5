// Every runtime function this build provides, called with extreme arguments:
// the run may refuse or stop, but never crash or touch memory it does not own
// (the sanitizer build checks the latter).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/platform.h"
#include "runtime/bindings.h"
#include "runtime/image.h"
#include "runtime/startup.h"
#include "vm/stop.h"
#include "tests/harness.h"
#include "vm/functions.h"

namespace {

using kemdx::vm::function_info;

TEST(Robustness, EveryFunctionWithExtremeArguments) {
    // exit ends the run by design; the rest is fair game.
    const char* values[] = {"0", "1", "-1", "-2147483648", "2147483647", "1000", "1700", "100000"};
    // Functions that create, write and remove files do so in a scratch folder.
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    char templ[] = "/tmp/kemdx-robustXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    fs::current_path(templ);
    kemdx::runtime::bind_all_functions();
    // About 2500 whole runs: a small heap keeps each start-up from zeroing 16 MiB
    // (malloc's refusals are still met at the smaller limit).
    ::setenv("KEMDX_HEAP", "256K", 1);
    int runs = 0;
    for (int f = 0; f < 256; f++) {
        const auto& info = function_info[f];
        if (!info.name || info.args < 0 || f == kemdx::vm::f_exit || !kemdx::vm::vm.routine[f]) continue;
        // Passes 0..7 give every argument the same value; passes 8..15 give argument
        // a the value (a * 3 + j) mod 8, so each argument meets every value next to others.
        for (int j = 0; j < 16; j++) {
            std::string src = ".ignore_errors\n.global pad[64]\nmain:\n    TYPE 1\n    PARAMS 0\n";
            for (int a = 0; a < info.args; a++) src += std::string("    PUSH ") + values[j < 8 ? j : (a * 3 + j) % 8] + "\n";
            src += "    CALLF " + std::to_string(f) + "\n    DROP\n    FRAME\n    PUSH 0\n    CALLF exit\n";
            auto o = kemdx::test::run(src, 3);
            // 0: the call returned; 26: the player refused or stopped cleanly.
            EXPECT_TRUE(o.status == 0 || o.status == 26) << info.name << " pass " << j << ": " << o.status << " " << o.err;
            runs++;
        }
    }
    EXPECT_GT(runs, 600);
    ::unsetenv("KEMDX_HEAP");
    fs::current_path(old);
    fs::remove_all(templ);
}

}  // namespace

namespace {

// Runs `program` in a child process for a few frames. True when the child ended
// by itself (whatever the player decided); false on a crash or a sanitizer
// report. A child still running after two seconds is a legal endless loop
// without FRAME and is stopped.
bool survives(const std::vector<std::uint8_t>& program) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        std::string why = kemdx::test::load(program);
        if (why.empty()) {
            try {
                kemdx::platform::plat.max_frames = 5;
                kemdx::runtime::copy_arguments(0, nullptr);
                kemdx::runtime::bind_all_functions();
                kemdx::runtime::interprete();
            } catch (const kemdx::vm::PlayerExit&) {
            }
        }
        _exit(0);
    }
    int status = 0;
    for (int waited = 0; waited < 2000; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return true;
}

std::vector<std::uint8_t> rebuild(const std::vector<std::uint8_t>& good, const std::int32_t h[10],
                                  const std::vector<std::uint8_t>& image) {
    uLongf len = compressBound(static_cast<uLong>(image.size()));
    std::vector<std::uint8_t> out(642 + len);
    std::memcpy(out.data(), good.data(), 602);
    std::memcpy(out.data() + 602, h, 40);
    compress(out.data() + 642, &len, image.data(), static_cast<uLong>(image.size()));
    out.resize(642 + len);
    return out;
}

}  // namespace

// Programs with damaged headers and images (sizes, the template, the entry, the
// code and the data): every one is refused or runs; none crashes the player.
TEST(Robustness, DamagedProgramImages) {
    auto r = kemdx::tools::assemble(R"(
.global counter
.string s, 20, "text"
main:
    TYPE 1
    PARAMS 0
again:
    CALLP child
    PUSH s
    PUSH s
    CALLFDROP strcat
    PUSH counter
    PREINC
    PUSH 3
    LT
    JUMPF done
    FRAME
    JUMP again
done:
    PUSH 0
    CALLF exit
child:
    TYPE 2
    PARAMS 0
    FRAME
    RET
)");
    ASSERT_TRUE(r.ok) << r.error;
    const auto& good = r.program;
    ASSERT_TRUE(survives(good));
    std::int32_t h[10];
    std::memcpy(h, &good[602], 40);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(h[9]));
    uLongf n = image.size();
    ASSERT_EQ(uncompress(image.data(), &n, &good[642], static_cast<uLong>(good.size() - 642)), Z_OK);

    std::mt19937 rng(12345);
    int failures = 0;
    for (int k = 0; k < 150; k++) {
        std::int32_t hh[10];
        std::memcpy(hh, h, 40);
        std::vector<std::uint8_t> img = image;
        const int what = k % 3;
        if (what == 0) {
            // One header word: near its value, at an edge, or anywhere.
            const int w = 1 + static_cast<int>(rng() % 9);
            const std::int32_t picks[] = {0, 1, -1, 9, 10, hh[w] + 1, hh[w] - 1, hh[w] + 60, hh[w] - 60,
                                          hh[8], hh[8] - 1, hh[2], 0x7fffffff, INT32_MIN,
                                          static_cast<std::int32_t>(rng())};
            hh[w] = picks[rng() % std::size(picks)];
        } else {
            // A few image bytes: code, data, the template.
            for (int b = 0; b < 1 + what; b++) img[rng() % img.size()] = static_cast<std::uint8_t>(rng());
        }
        if (!survives(rebuild(good, hh, img))) {
            ADD_FAILURE() << "case " << k;
            if (++failures > 5) break;
        }
    }
}
