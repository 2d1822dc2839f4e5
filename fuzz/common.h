// Shared set-up of the fuzz targets: a player state the loaders can run in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kemdx::fuzz {

// Once per process: zip traces off, no window or sound device, library reset.
// The working folder is never changed (libFuzzer's corpus paths may be relative).
void setup();
// Absolute path of `name` inside this process's own temporary folder, made on
// first use; the targets write the files they need there and nowhere else.
std::string scratch(const char* name);
// Writes `data` to `path` whole; false when it cannot.
bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
// Reads every byte of a graphic record (so a bad size shows under the sanitizers).
std::uint32_t touch(const std::uint8_t* p, std::size_t n);

}  // namespace kemdx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
