// Every runtime function this build provides, called with extreme arguments:
// the run may refuse or stop, but never crash or touch memory it does not own
// (the sanitizer build checks the latter).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/bindings.h"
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
    fs::current_path(old);
    fs::remove_all(templ);
}

}  // namespace
