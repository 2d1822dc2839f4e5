// Files the player writes for a game: where they go, and how they are written so
// that a crash, a kill or a full disk never leaves a damaged file behind.
#pragma once
#include <cstdio>
#include <string>

namespace kemdx::library {

// Where a file the game creates goes: the name is dropped from the pack file's
// index, backslashes become '/', the directory part is ignored, and the file
// lands in the folder named after its extension ("slot1.dat" → "dat/slot1.dat")
// when that folder exists, else in the working folder.
std::string save_file_path(std::string name);

// A file written under a temporary name in its target's folder and renamed
// over the target only by commit(), once every byte is written. Dropping it
// without commit() (or a failed write) removes the temporary file and leaves
// the target as it was.
struct AtomicFile {
    std::FILE* f = nullptr;  // the open temporary file; null when open() failed
    std::string target, temp;
    bool failed = false;     // a write failed: commit() will refuse

    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() { abandon(); }

    // Creates the temporary file beside `path`, open with `mode` (a writing
    // mode such as "wb" or "w+b"); false (errno set) when it cannot.
    bool open(const std::string& path, const char* mode = "wb");
    // Appends n bytes; false (and the file marked failed) when the write fails.
    bool write(const void* data, std::size_t n);
    // Flushes, syncs and renames over the target; false when anything failed
    // (the temporary file is removed then and the target left untouched).
    bool commit();
    // Closes and removes the temporary file, if any.
    void abandon();
};

// Writes a whole file atomically; false when it could not be written whole.
bool write_file_atomic(const std::string& path, const void* data, std::size_t n);

}  // namespace kemdx::library
