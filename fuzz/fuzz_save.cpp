// Files a game reads back: `load` of a raw block, a handle's `fopen`, `fread`,
// `fseek`, `ftell` and `filelength`, and `decode_file` / `uncompress_file`
// turning a "dj!" or "zx!" file into plain bytes in place (loaded again after).
// The routines run on a small mem with every error ignored, on a file in the
// target's scratch folder, named by its absolute path.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/common.h"
#include "library/game_files.h"
#include "library/saving.h"
#include "vm/memmap.h"
#include "vm/stop.h"
#include "vm/vm.h"

using namespace kemdx;

namespace {

constexpr std::int32_t imem_max = 16384;  // a data area of 64 KiB: larger files refuse to load
constexpr std::int32_t name_at = 1700, mode_at = 1780, key_at = 1790;  // string variables
constexpr std::int32_t block_at = 2000;   // where files are read to
constexpr std::int32_t read_units = 97;   // per fread: an odd count, so the ends of files vary

std::vector<std::int32_t> storage;

void put_string(std::int32_t w, std::int32_t cap, const std::string& s) {
    storage[static_cast<std::size_t>(w) - 1] = static_cast<std::int32_t>(mm::string_header + static_cast<std::uint32_t>(cap));
    std::memcpy(&storage[static_cast<std::size_t>(w)], s.c_str(), s.size() + 1);
}

// Calls routine r with arguments `a`; its result, or 0 after a stop.
std::int32_t call(vm::Routine r, std::initializer_list<std::int32_t> a) {
    vm::vm.sp = static_cast<std::int32_t>(a.size());
    int i = 1;
    for (std::int32_t v : a) vm::vm.pila[i++] = v;
    try {
        r();
    } catch (const vm::PlayerExit&) {
        return 0;
    }
    return vm::vm.pila[1];
}

void set_unit(std::int32_t u) { vm::vm.mem[mm::unit_size] = u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    static const std::string path = fuzz::scratch("game.sav");
    if (storage.empty()) {
        storage.assign(static_cast<std::size_t>(imem_max) + mm::above_words + vm::code_pad_words, 0);
        vm::attach_mem(storage.data(), imem_max);
        library::game_files.unrestricted = true;  // the scratch folder is not the working folder
    }
    if (!fuzz::write_file(path, data, size)) return 0;
    vm::vm.ignore_errors = 1;
    put_string(name_at, 255, path);
    put_string(mode_at, 3, "rb");
    put_string(key_at, 15, "key");

    set_unit(1);
    call(library::fn_load, {name_at, block_at});
    // Through a handle, in units of 3 bytes: to the end, then back.
    set_unit(3);
    if (std::int32_t h = call(library::fn_fopen, {name_at, mode_at})) {
        const std::int32_t units = call(library::fn_filelength, {h});
        for (int k = 0; k < 64 && call(library::fn_fread, {block_at, read_units, h}) == 1; k++) {
        }
        call(library::fn_fseek, {h, units / 2, 0});
        call(library::fn_ftell, {h});
        call(library::fn_fread, {block_at, read_units, h});
        call(library::fn_fclose, {h});
    }
    // Back to plain bytes, in words.
    set_unit(1);
    call(library::fn_decode_file, {name_at, key_at});
    call(library::fn_uncompress_file, {name_at});
    set_unit(4);
    call(library::fn_load, {name_at, block_at});
    return 0;
}
