// Shared set-up of the fuzz targets: a player state the loaders can run in.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kemdx::fuzz {

// Once per process: a scratch working folder, zip traces off, library reset.
void setup();
// Reads every byte of a graphic record (so a bad size shows under the sanitizers).
std::uint32_t touch(const std::uint8_t* p, std::size_t n);

}  // namespace kemdx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
