/*
 * Loads a compiled program into VM memory and prepares it to start. program_sizes checks the
 * header and derives the process block length and memory size. load_program uses those to allocate
 * and attach one zeroed block, copy the header, inflate the image with zlib, and check its kind,
 * entry and local template. copy_arguments must come after loading, since it writes into that
 * memory past imem_max. read_trailer reads two lengths from the end of a file. Errors come back as
 * text, and an empty string means success.
 */
#include "runtime/image.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"
#include "formats/program.h"
#include "library/memory_blocks.h"
#include "runtime/startup.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::runtime {

std::string program_sizes(const std::int32_t h[10], std::int32_t* iloc_len, std::int32_t* imem_max) {
    std::int64_t priv = h[mm::private_len], pub = h[mm::public_len];
    std::int64_t end = h[mm::image_end], maxp = h[mm::max_processes];
    if (priv < 0 || pub < mm::loc::count || priv + pub > (1 << 20))
        return "bad header: local sizes out of range";
    if (end < 10 || end > max_mem_words) return "bad header: image end out of range";
    std::int64_t len = priv + pub;
    // Blocks are kept an even number of words long; for example, 5 private and 30 public locals
    // give a block of 36 words.
    if (len & 1) len++;
    std::int64_t top;
    if (maxp > 0) {
        top = end + (maxp + 1) * len + 2;
    } else {
        // With no process limit, the top leaves room for 129 blocks and is clamped to
        // 0x80000..0x200000 words; with a limit maxp, it leaves room for maxp+1 blocks.
        top = end + 129 * len + 2;
        if (top < 0x80000) top = 0x80000;
        if (top > 0x200000) top = 0x200000;
    }
    if (top > max_mem_words) return "bad header: memory size out of range";
    // Room for the root and the main process beyond the image.
    if (end + 1 + 2 * len > top) return "bad header: no room for the first processes";
    std::int64_t bytes = h[mm::image_bytes];
    // The image is inflated from byte 36 on, so that offset plus its size must fit within top
    // words of four bytes.
    if (bytes < 0 || 36 + bytes > top * 4) return "bad header: image size out of range";
    *iloc_len = static_cast<std::int32_t>(len);
    *imem_max = static_cast<std::int32_t>(top);
    return "";
}

std::string load_program(const std::uint8_t* data, std::size_t len) {
    formats::ProgramContainer c;
    std::string bad = formats::read_program(data, len, &c);
    if (!bad.empty()) return bad;
    const std::int32_t* h = c.header;
    std::int32_t iloc_len, imem_max;
    std::string why = program_sizes(h, &iloc_len, &imem_max);
    if (!why.empty()) return why;

    const std::int32_t heap = library::heap_words_setting();
    // Beyond imem_max, the block also holds the area above it, the heap and the code padding, all
    // zeroed by calloc.
    std::size_t words = static_cast<std::size_t>(imem_max) + mm::above_words + static_cast<std::size_t>(heap) +
                        vm::code_pad_words;
    auto* block = static_cast<std::int32_t*>(std::calloc(words, sizeof(std::int32_t)));
    if (!block) vm::exer("not enough memory for the program");
    std::free(rt.mem_block);  // only a test loads a second program
    rt.mem_block = block;     // mem lives until the process ends
    vm::attach_mem(block, imem_max, heap);
    for (int i = 0; i < 10; i++) block[i] = h[i];

    uLongf out_len = static_cast<uLongf>(h[mm::image_bytes]);
    int zr = uncompress(vm::vm.memb + 36, &out_len, c.image, static_cast<uLong>(c.image_len));
    // Z_BUF_ERROR with the output already at the declared size means the buffer filled before the
    // stream ended.
    if (zr != Z_OK) return zr == Z_BUF_ERROR && out_len == static_cast<uLongf>(h[mm::image_bytes])
                              ? "program image larger than its header says"
                              : "damaged program image";
    if (out_len != static_cast<uLongf>(h[mm::image_bytes])) return "program image shorter than its header says";

    // The option bits are taken off the kind word first: the ignore-errors bit goes to the VM, and
    // what remains must be 0 or 1.
    std::uint32_t kind = static_cast<std::uint32_t>(block[mm::image_kind]);
    vm::vm.ignore_errors = (kind & formats::option_ignore_errors) ? 1 : 0;
    kind &= ~formats::option_bits;
    block[mm::image_kind] = static_cast<std::int32_t>(kind);
    if (kind > 1) return "unknown program kind";

    if (!vm::valid_addr(block[mm::entry_ip])) return "bad header: entry outside memory";
    if (!vm::valid_range(block[mm::local_template], block[mm::public_len]))
        return "bad header: local template outside memory";
    // Process blocks are copied from the template and start at the image's end.
    if (static_cast<std::int64_t>(block[mm::local_template]) + block[mm::public_len] > block[mm::image_end])
        return "bad header: local template outside the image";
    return "";
}

void copy_arguments(int count, const char* const* args) {
    std::int32_t* mem = vm::vm.mem;
    // The count is clamped to 0..10; slots from n up to 10 get argv 0.
    int n = count < 0 ? 0 : (count > 10 ? 10 : count);
    mem[mm::argc] = n;
    const std::int32_t area = vm::vm.imem_max + mm::args_area;
    // The last word of the area stays zero: an empty string for arguments that find no room.
    const std::int32_t last = area + mm::args_words - 1;
    std::int32_t at = area;
    for (int i = 0; i < 10; i++) {
        if (i >= n) {
            mem[mm::argv + i] = 0;
            continue;
        }
        // Whole words left before the last one, times four, minus one for the terminator; at =
        // last - 3 gives 11 characters. Longer arguments are cut to fit.
        std::int64_t room = static_cast<std::int64_t>(last - at) * 4 - 1;  // characters that fit
        if (room < 0) {
            mem[mm::argv + i] = last;
            continue;
        }
        std::size_t len = std::strlen(args[i]);
        if (static_cast<std::int64_t>(len) > room) len = static_cast<std::size_t>(room);
        char* dst = reinterpret_cast<char*>(vm::vm.memb) + 4 * static_cast<std::int64_t>(at);
        std::memcpy(dst, args[i], len);
        dst[len] = 0;
        mem[mm::argv + i] = at;
        // Each string takes (len + 4) / 4 words with its terminator; 5 characters take 2 words.
        at += static_cast<std::int32_t>((len + 4) / 4);
    }
}

// The trailer is the last ten bytes: two 32-bit lengths, then the letters D and X. A zero program
// length counts as no trailer. file_len is set whenever the seek to the end succeeds, even when
// false is returned.
bool read_trailer(const std::string& path, Trailer* t, std::int64_t* file_len) {
    *t = Trailer{};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        *file_len = size;
        std::uint8_t tail[10];
        if (size >= 10 && std::fseek(f, size - 10, SEEK_SET) == 0 && std::fread(tail, 1, 10, f) == 10 &&
            tail[8] == 'D' && tail[9] == 'X') {
            t->program_len = static_cast<std::uint32_t>(formats::rd32(tail));
            t->pack_len = static_cast<std::uint32_t>(formats::rd32(tail + 4));
            ok = t->program_len != 0;
        }
    }
    std::fclose(f);
    return ok;
}

}  // namespace kemdx::runtime
