/*
 * Runtime functions that move the program's memory words to and from files, and that transform
 * whole files in place. Addresses are word indexes into vm memory, and bytes_at turns them into
 * byte pointers. fn_save writes a checked range atomically to the path from save_file_path.
 * fn_load reads whole units of a file found through game_path into memory. fn_fread and fn_fwrite
 * work on open handles. fn_encode codes memory in place. The four file functions run process_file
 * over every regular file of a mask inside the game through over_mask, and each rewrite goes
 * through AtomicFile.
 */
#include "library/saving.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "formats/coder.h"
#include "formats/packed_files.h"
#include "library/common.h"
#include "library/game_files.h"
#include "library/library.h"
#include "library/memory_blocks.h"
#include "library/save_file.h"
#include "library/resources.h"
#include "vm/functions.h"
#include "vm/strings.h"

namespace kemdx::library {

namespace {

std::string arg_text(std::int32_t v) {
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(v, buf, &len);
    return std::string(s, len);
}

// Each word is 4 bytes, so addr 10 is byte 40. The int64 product cannot overflow.
std::uint8_t* bytes_at(std::int64_t addr) { return vm::vm.memb + 4 * addr; }

// Reads the whole file; 0 or the error number.
int read_whole(const std::string& path, std::vector<std::uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return err::cannot_open;
    int r = 0;
    off_t len = -1;
    // The length comes from seeking to the end. A failed seek or tell counts as cannot_open.
    if (::fseeko(f, 0, SEEK_END) == 0) len = ::ftello(f);
    if (len < 0 || ::fseeko(f, 0, SEEK_SET) != 0) {
        r = err::cannot_open;
    } else {
        try {
            // A file too large to hold makes resize throw bad_alloc, which becomes no_memory.
            out->resize(static_cast<std::size_t>(len));
            if (std::fread(out->data(), 1, out->size(), f) != out->size()) r = err::short_read;
        } catch (const std::bad_alloc&) {
            r = err::no_memory;
        }
    }
    std::fclose(f);
    return r;
}

}  // namespace

int process_file(const std::string& path, FileOp op, const std::string& key) {
    std::vector<std::uint8_t> data;
    // Nothing has been written yet, so a failed read leaves the file untouched.
    if (int r = read_whole(path, &data)) return r;
    std::vector<std::uint8_t> out;
    const std::uint8_t* head = nullptr;  // bytes written before `data` or `out`
    bool use_out = true;
    switch (op) {
        case FileOp::encode:
            // A file that already carries the encoded header is left alone and counts as success.
            // Otherwise the payload is coded in place and the header bytes are written in front of
            // it.
            if (formats::is_encoded(data.data(), data.size())) return 0;
            formats::code_payload(data.data(), data.size(), key);
            head = formats::encoded_magic;
            use_out = false;
            break;
        case FileOp::decode:
            if (!formats::is_encoded(data.data(), data.size())) return 0;
            // Drops the packed_header leading bytes, then codes the rest with the same key.
            data.erase(data.begin(), data.begin() + formats::packed_header);
            formats::code_payload(data.data(), data.size(), key);
            use_out = false;
            break;
        case FileOp::compress:
            switch (formats::compress_zx(data.data(), data.size(), &out)) {
                case formats::Packed::ok: break;
                // left_alone means the file stays as it was, and that counts as success.
                case formats::Packed::left_alone: return 0;
                case formats::Packed::failed: return err::no_memory;
            }
            break;
        case FileOp::uncompress:
            switch (formats::uncompress_zx(data.data(), data.size(), &out)) {
                case formats::Packed::ok: break;
                case formats::Packed::left_alone: return 0;
                case formats::Packed::failed: return err::no_memory;
            }
            break;
    }
    const std::vector<std::uint8_t>& body = use_out ? out : data;
    AtomicFile a;
    if (!a.open(path)) return err::cannot_open;
    // Return values are ignored because a failed write latches inside AtomicFile and commit then
    // returns false.
    if (head) a.write(head, formats::packed_header);
    a.write(body.data(), body.size());
    // When commit fails, the original file is still in place.
    return a.commit() ? 0 : err::cannot_open;
}

void fn_save() {
    std::int32_t* a = vm::args(3);
    const std::int32_t name_v = a[0], addr = a[1];
    // a[2] counts units. The int64 product keeps large counts from overflowing.
    const std::int64_t bytes = static_cast<std::int64_t>(a[2]) * unit_size();
    // The header words below 9 are the player's, not the program's data.
    if (!capar_bytes(addr, bytes, 9)) return fail(3, err::save_range, 0);
    std::string path = save_file_path(arg_name(name_v));
    // A path outside the game folder, or a failed write, returns 0 without raising an error.
    const bool ok = inside_game(path) && write_file_atomic(path, bytes_at(addr), static_cast<std::size_t>(bytes));
    credit_load_time();
    vm::result(3, ok ? name_v : 0);
}

void fn_load() {
    std::int32_t* a = vm::args(2);
    const std::int32_t name_v = a[0], addr = a[1];
    std::string name = arg_name(name_v), path;
    std::FILE* f = game_path(name, &path) ? library::kem_open_file(path) : nullptr;
    // A variant that leads out of the game's folder does not count.
    struct stat st;
    if (f && ::stat(library::files.full.c_str(), &st) == 0 && !inside_game(library::files.full)) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) return vm::result(2, 0);
    off_t len = -1;
    if (::fseeko(f, 0, SEEK_END) == 0) len = ::ftello(f);
    // An unknown length becomes 0, so words is 0 and nothing is read.
    if (len < 0 || ::fseeko(f, 0, SEEK_SET) != 0) len = 0;
    // Only whole words count. A 10-byte file gives 2 words, and its last 2 bytes are ignored.
    const std::int64_t words = len / 4;
    if (!capar(addr, words) || addr < 1) {
        std::fclose(f);
        return fail(2, err::load_range, 0);
    }
    const std::int64_t u = unit_size();
    // Rounds down to whole units. For example, a 22-byte file gives 5 words, or 20 bytes, and with
    // a unit of 8 that is 16 bytes.
    const std::size_t want = static_cast<std::size_t>(words * 4 / u * u);
    const std::size_t got = std::fread(bytes_at(addr), 1, want, f);
    std::fclose(f);
    credit_load_time();
    // The bytes already read stay in memory even when the read comes up short.
    if (got < want) return fail(2, err::short_read, 0);
    vm::result(2, name_v);
}

void fn_fread() {
    std::int32_t* a = vm::args(3);
    const std::int32_t addr = a[0];
    const int k = handle_slot(a[2]);
    if (k < 0) return fail(3, err::bad_handle, 0);
    const std::int64_t u = unit_size(), count = a[1];
    // count * u is computed in int64, so large counts do not overflow.
    const std::int64_t bytes = count * u;
    if (!capar_bytes(addr, bytes)) return fail(3, err::load_range, 0);
    std::uint8_t* dst = bytes_at(addr);
    const std::size_t got = std::fread(dst, 1, static_cast<std::size_t>(bytes), game_files.tabfiles[k].f);
    // A unit read in part counts; what is missing up to `count` units reads as 0.
    std::memset(dst + got, 0, static_cast<std::size_t>(bytes) - got);
    credit_load_time();
    // Partial units are rounded up. With u 4 and count 3, 9 bytes read gives 3 units and succeeds,
    // while 8 bytes gives 2 units and fails.
    if ((static_cast<std::int64_t>(got) + u - 1) / u < count) return fail(3, err::short_read, 0);
    vm::result(3, 1);
}

void fn_fwrite() {
    std::int32_t* a = vm::args(3);
    const std::int32_t addr = a[0];
    const int k = handle_slot(a[2]);
    if (k < 0) return fail(3, err::bad_handle, 0);
    const std::int64_t bytes = static_cast<std::int64_t>(a[1]) * unit_size();
    if (!capar_bytes(addr, bytes)) return fail(3, err::save_range, 0);
    Handle& h = game_files.tabfiles[k];
    // A zero-byte request skips fwrite, and put stays 0.
    const std::size_t put = bytes ? std::fwrite(bytes_at(addr), 1, static_cast<std::size_t>(bytes), h.f) : 0;
    credit_load_time();
    if (put < static_cast<std::size_t>(bytes)) {
        h.write_failed = true;  // a file written anew keeps its old contents
        return fail(3, err::short_write, 0);
    }
    vm::result(3, 1);
}

void fn_encode() {
    std::int32_t* a = vm::args(3);
    const std::int32_t addr = a[0], count = a[1];
    // count is checked as a number of words, and coding then covers count * 4 bytes.
    if (!capar(addr, count)) return fail(3, err::encode_range, 0);
    const std::string key = arg_text(a[2]);
    formats::coder(bytes_at(addr), static_cast<std::size_t>(count) * 4, count + 33, key);
    vm::result(3, 1);
}

namespace {

// nargs is the argument count passed on to vm::result. result becomes 0 if any file fails, but the
// loop still goes on through the other files.
void over_mask(int nargs, FileOp op, std::int32_t name_v, const std::string& key) {
    std::int32_t result = 1;
    for (const Found& f : find_files(arg_name(name_v), 0)) {
        if (!S_ISREG(f.st.st_mode) || !inside_game(f.path)) continue;
        ::chmod(f.path.c_str(), f.st.st_mode | S_IWUSR);  // plain attributes first
        if (int r = process_file(f.path, op, key)) {
            // errno is captured at once, before building the message can change it.
            const int why = errno;
            result = 0;
            if (r == err::cannot_open)
                vm::e(r, cannot("read or rewrite", f.path, why));
            else if (r == err::short_read)
                vm::e(r, cannot("read", f.path, why));
            else
                vm::e(r, "not enough memory, or damaged data, in \"" + f.path + "\"");
        }
    }
    credit_load_time();
    vm::result(nargs, result);
}

}  // namespace

void fn_encode_file() {
    std::int32_t* a = vm::args(2);
    over_mask(2, FileOp::encode, a[0], arg_text(a[1]));
}

void fn_decode_file() {
    std::int32_t* a = vm::args(2);
    over_mask(2, FileOp::decode, a[0], arg_text(a[1]));
}

// Compression takes one argument and no key.
void fn_compress_file() { over_mask(1, FileOp::compress, vm::args(1)[0], ""); }

void fn_uncompress_file() { over_mask(1, FileOp::uncompress, vm::args(1)[0], ""); }

}  // namespace kemdx::library
