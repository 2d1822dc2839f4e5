// Raw blocks of a program's memory moved to and from files, and files encoded
// with a key ("dj!") or compressed ("zx!") in place, one mask at a time.
#pragma once
#include <cstdint>
#include <string>

#include "vm/errors.h"

namespace kemdx::library {

// The direction of a file operation over a mask.
enum class FileOp { encode, decode, compress, uncompress };

// Runs `op` on one file in place (written whole under a temporary name, then
// renamed over it). 0, or the error number of the failure; the file is then
// as it was.
int process_file(const std::string& path, FileOp op, const std::string& key);

// Runtime functions.
void fn_save();
void fn_load();
void fn_fread();
void fn_fwrite();
void fn_encode();
void fn_encode_file();
void fn_decode_file();
void fn_compress_file();
void fn_uncompress_file();

}  // namespace kemdx::library
