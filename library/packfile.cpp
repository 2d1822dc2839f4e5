// The pack file: a directory of zlib members in the working directory, chosen
// at start-up by the checksum of the running program's header.
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "formats/formats.h"
#include "library/resources.h"
#include "vm/vm.h"

namespace kemdx::library {

namespace F = formats;

// A pack starts with a header holding the tag, a member count at offset 20 and three checksum
// words at 8, 12 and 16, any of which may match `sum`. The directory follows the header, one
// fixed-size entry per member: a 16-byte name, then offset, packed size and unpacked size.
bool pack_directory(const char* path, std::int32_t sum, std::vector<PackEntry>* dir) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::uint8_t h[F::pack_header];
    bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "dat", 3) == 0 &&
              std::memcmp(h + 3, F::magic_tail, 4) == 0;
    std::int32_t n = ok ? F::rd32(h + 20) : 0;
    ok = ok && n > 0 && (F::rd32(h + 8) == sum || F::rd32(h + 12) == sum || F::rd32(h + 16) == sum);
    struct stat st;
    // A directory longer than the file cannot be read completely: not a pack.
    if (ok && (fstat(fileno(f), &st) != 0 ||
               static_cast<std::int64_t>(n) * F::pack_entry > st.st_size - F::pack_header))
        ok = false;
    if (ok) {
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(n) * F::pack_entry);
        ok = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
        if (ok) {
            dir->resize(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; i++) {
                const std::uint8_t* e = &raw[static_cast<std::size_t>(i) * F::pack_entry];
                PackEntry& d = (*dir)[static_cast<std::size_t>(i)];
                std::memcpy(d.name, e, 16);
                // Forces a terminator even when a stored name fills all 16 bytes.
                d.name[15] = 0;
                d.offset = F::rd32(e + 16);
                d.packed = F::rd32(e + 20);
                d.size = F::rd32(e + 24);
            }
        }
    }
    std::fclose(f);
    return ok;
}

namespace {

// Index of the live entry named like `name`, or -1.
int find_entry(std::string name) {
    // With no pack found there is nothing to search.
    if (files.npackfiles == 0) return -1;
    std::string key = F::pack_name(name);
    for (std::size_t i = 0; i < files.packdir.size(); i++)
        if (files.packdir[i].name[0] != 0 && key == files.packdir[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace

void busca_packfile() {
    // State is cleared first, so a failed search leaves no pack chosen.
    files.packfile.clear();
    files.npackfiles = 0;
    files.packdir.clear();
    if (!vm::vm.mem) return;
    // The checksum is taken from the loaded program in vm.mem, so this needs the program in memory
    // first.
    std::int32_t sum = F::program_checksum(vm::vm.mem);
    DIR* d = opendir(".");
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        struct stat st;
        if (stat(ent->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::vector<PackEntry> dir;
        // The first regular file in readdir order whose directory matches wins; later candidates
        // are not examined.
        if (pack_directory(ent->d_name, sum, &dir)) {
            files.packfile = ent->d_name;
            files.npackfiles = static_cast<std::int32_t>(dir.size());
            files.packdir = std::move(dir);
            break;
        }
    }
    closedir(d);
}

// Returns -1 when the name is not in the pack, -2 on any read or unpack error, else the unpacked
// size with the bytes in files.packptr.
std::int64_t read_packfile(std::string name) {
    int i = find_entry(name);
    if (i < 0) return -1;
    const PackEntry e = files.packdir[static_cast<std::size_t>(i)];
    // Cleared before any check, so every failure leaves packptr empty.
    files.packptr.clear();
    if (e.offset < 0 || e.packed < 0 || e.size < 0) return -2;
    // zlib packs at most about 1032 to 1: a larger size is a lying directory,
    // refused before anything of that size is allocated.
    if (static_cast<std::int64_t>(e.size) > static_cast<std::int64_t>(e.packed) * 1032 + 64) return -2;
    std::FILE* f = std::fopen(files.packfile.c_str(), "rb");
    if (!f) return -2;
    // A member that reaches past the end of the pack is refused before its
    // buffers are allocated.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || static_cast<std::int64_t>(e.offset) + e.packed > st.st_size) {
        std::fclose(f);
        return -2;
    }
    try {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(e.packed));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(e.size));
        bool ok = std::fseek(f, e.offset, SEEK_SET) == 0 &&
                  std::fread(packed.data(), 1, packed.size(), f) == packed.size();
        std::fclose(f);
        f = nullptr;
        if (!ok) return -2;
        // A size of 0 skips uncompress and yields an empty buffer.
        if (e.size > 0) {
            uLongf out = data.size();
            // The unpacked length has to equal the recorded size exactly, not merely fit.
            if (uncompress(data.data(), &out, packed.data(), packed.size()) != Z_OK || out != data.size())
                return -2;
        }
        files.packptr = std::move(data);
    } catch (const std::bad_alloc&) {
        if (f) std::fclose(f);
        return -2;
    } catch (const std::length_error&) {
        if (f) std::fclose(f);
        return -2;
    }
    return static_cast<std::int64_t>(files.packptr.size());
}

void packfile_del(std::string name) {
    int i = find_entry(name);
    if (i < 0) return;
    // Deletion only blanks the entry's name; its data stays in the file, and the in-memory
    // directory keeps the deletion even when the file cannot be reopened below.
    files.packdir[static_cast<std::size_t>(i)].name[0] = 0;
    // The whole directory is rebuilt in the on-disk layout and written back over the one after the
    // header.
    std::vector<std::uint8_t> raw(files.packdir.size() * F::pack_entry, 0);
    for (std::size_t k = 0; k < files.packdir.size(); k++) {
        std::uint8_t* p = &raw[k * F::pack_entry];
        const PackEntry& d = files.packdir[k];
        std::memcpy(p, d.name, 16);
        F::wr32(p + 16, d.offset);
        F::wr32(p + 20, d.packed);
        F::wr32(p + 24, d.size);
    }
    std::FILE* f = std::fopen(files.packfile.c_str(), "r+b");
    if (!f) return;
    if (std::fseek(f, F::pack_header, SEEK_SET) == 0) std::fwrite(raw.data(), 1, raw.size(), f);
    std::fclose(f);
}

}  // namespace kemdx::library
