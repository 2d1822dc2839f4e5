// Runs assembled programs inside the test process, the way the player runs them
// in fast mode, and hands back how they ended and their memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/assembler.h"
#include "vm/vm.h"

namespace kemdx::test {

struct Outcome {
    int status = -1;           // exit status the player would have ended with
    std::string err;           // what the player wrote on stderr
    tools::AsmResult program;  // symbols of the source
    std::int32_t word(const std::string& symbol, int offset = 0) const;
};

// Assembles `source`, loads it, passes `args` and runs it in fast mode for at
// most `max_frames` frames. An assembly or load failure fails the test.
Outcome run(const std::string& source, int max_frames = 100, const std::vector<std::string>& args = {});

// Loads raw program bytes as the player would; returns "" or why they were refused.
std::string load(const std::vector<std::uint8_t>& program);

}  // namespace kemdx::test
