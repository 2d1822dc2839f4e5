// Helpers for the runtime functions that take file names and load files: the
// library's own, and the loaders of render2d/, media/ and mode8/ above it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/functions.h"

namespace kemdx::library {

// The file name argument at string value v. Backslashes become '/' in the
// program's own string too, as the lookup rewrites the caller's name.
std::string arg_name(std::int32_t v);
// Stores a name rewritten by the lookup back into the program's string (same length).
void store_name(std::int32_t v, const std::string& name);
// The words of a failed file operation for the stop line:
// cannot open "graphs/hero.fpg": No such file or directory.
std::string cannot(const char* what, const std::string& path, int errnum);
// Credits the time a loader spent to the frame pacing, so a frame that loads
// files does not make the next frames skip.
void credit_load_time();
// Raises error n and, when the program ignores it, leaves `failure` as the result.
inline void fail(int nargs, int n, std::int32_t failure) {
    vm::e(n);
    vm::result(nargs, failure);
}
// The same with what the stop line says instead of the error's own words.
inline void fail(int nargs, int n, std::int32_t failure, const std::string& detail) {
    vm::e(n, detail);
    vm::result(nargs, failure);
}
// The error's words and the file they are about: not an FPG file: "hero.fpg".
std::string about(int n, const std::string& path);
// True when the whole file is in *out; otherwise raises the error that fits:
// not_found for a missing file, 100 for no memory, 200 for an empty pack member.
bool load_file(std::int32_t name_arg, std::vector<std::uint8_t>* out, int not_found,
               int no_memory = 100, std::string* name_out = nullptr);

}  // namespace kemdx::library
