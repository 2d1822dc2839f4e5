/*
 * Runs test programs in-process: run assembles the source, then loads it through load, which first
 * resets every subsystem and turns on fast mode. It then sets the frame limit, copies the
 * arguments, binds the runtime functions and runs the interpreter with stderr captured. A
 * PlayerExit during loading becomes a refusal text, and one during running becomes an exit status.
 * Outcome::word then reads named words from the memory the run left behind.
 */
#include "tests/harness.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "runtime/bindings.h"
#include "runtime/image.h"
#include "runtime/startup.h"
#include "vm/functions.h"
#include "vm/stop.h"

namespace kemdx::test {

std::int32_t Outcome::word(const std::string& symbol, int offset) const {
    auto it = program.symbols.find(symbol);
    EXPECT_NE(it, program.symbols.end()) << "no symbol " << symbol;
    // The missing symbol has already failed the test; returning 0 lets the caller carry on.
    if (it == program.symbols.end()) return 0;
    return vm::vm.mem[it->second + offset];
}

std::string load(const std::vector<std::uint8_t>& program) {
    runtime::reset_all();
    platform::plat.fast = true;
    try {
        return runtime::load_program(program.data(), program.size());
    } catch (const vm::PlayerExit& e) {
        return "stopped with status " + std::to_string(e.status);
    }
}

Outcome run(const std::string& source, int max_frames, const std::vector<std::string>& args) {
    Outcome o;
    o.program = tools::assemble(source, "test");
    EXPECT_TRUE(o.program.ok) << o.program.error;
    if (!o.program.ok) return o;
    std::string why = load(o.program.program);
    EXPECT_EQ(why, "");
    // A refused load has already failed the test, so the Outcome keeps status -1.
    if (!why.empty()) return o;
    platform::plat.max_frames = max_frames;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    runtime::copy_arguments(static_cast<int>(argv.size()), argv.data());
    runtime::bind_all_functions();
    testing::internal::CaptureStderr();
    try {
        runtime::interprete();
        o.status = vm::exit_status;
    } catch (const vm::PlayerExit& e) {
        o.status = e.status & 0xFF;  // what the host's exit status keeps
    }
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

}  // namespace kemdx::test
