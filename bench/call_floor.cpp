// The floor under fib(N) through process calls: the words of mem that every
// CALLP and RETV of bench/fib.asm must read and write, and nothing else. The
// template copy into the new block, the family and call words, the
// parameter, the block freed and unlinked, id_end shrunk, the caller's
// resume word read back; no checks, no dispatch, native recursion in place of
// the VM's. vm_bench.py runs it beside the player: what the player takes above
// this is the cost of interpreting the ~16 instructions of each call.
//
//     call_floor [N]      exit status fib(N) % 241, like bench/fib.asm
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vm/memmap.h"

namespace {

namespace L = kemdx::mm::loc;

constexpr int public_len = L::count + 1;              // the predefined locals and n
constexpr int block_len = public_len + (public_len & 1);  // even, as the player lays blocks
constexpr int n_local = L::count;
constexpr std::int32_t template_at = 1001, root = 2001, first = root + block_len;

std::int32_t mem[1 << 16];
std::int32_t pila[4096];
std::int32_t id_end = first, procesos = 2;

// One call of fib on behalf of `creator`, its argument at pila[sp].
__attribute__((noinline)) std::int32_t call(std::int32_t creator, std::int32_t sp, std::int32_t resume) {
    // CALLP
    mem[creator + L::saved_ip] = resume;
    const std::int32_t p = id_end + block_len;
    id_end = p;
    procesos++;
    std::memcpy(&mem[p], &mem[template_at], public_len * 4);
    mem[p + L::id] = p;
    const std::int32_t older = mem[creator + L::son];
    mem[p + L::older_sibling] = older;
    if (older) mem[older + L::younger_sibling] = p;
    mem[creator + L::son] = p;
    mem[p + L::caller] = creator;
    mem[p + L::father] = creator;
    mem[p + L::function_depth] = mem[creator + L::function_depth] + 1;
    mem[p + L::process_type] = 2;  // TYPE
    mem[p + L::param_count] = 1;   // PARAMS 1
    mem[p + L::param_ptr] = sp + 1;
    mem[p + n_local] = pila[sp];   // TAKEPARAMLOCAL n
    // IF (n < 2) RETURN(n); END RETURN(fib(n - 1) + fib(n - 2));
    std::int32_t r;
    if (mem[p + n_local] < 2) {
        r = mem[p + n_local];
    } else {
        pila[sp + 1] = mem[p + n_local] - 1;
        const std::int32_t a = call(p, sp + 1, 10);
        pila[sp + 2] = mem[p + n_local] - 2;
        r = a + call(p, sp + 2, 20);
    }
    // RETV
    pila[sp] = r;
    mem[p + L::status] = 0;
    procesos--;
    const std::int32_t f = mem[p + L::father];
    if (mem[f + L::son] == p) mem[f + L::son] = mem[p + L::older_sibling];
    const std::int32_t o = mem[p + L::older_sibling], y = mem[p + L::younger_sibling];
    if (o) mem[o + L::younger_sibling] = y;
    if (y) mem[y + L::older_sibling] = o;
    while (id_end > first && mem[id_end + L::status] == 0) id_end -= block_len;
    // The resume word read back, as RETV reads it to go on in the caller (a
    // compare the compiler must keep, where a discarded read would be dropped).
    if (mem[creator + L::saved_ip] != resume) std::abort();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 35;
    mem[template_at + L::status] = 2;
    mem[template_at + L::m8_object] = -1;
    std::memcpy(&mem[first], &mem[template_at], public_len * 4);
    mem[first + L::id] = first;
    mem[first + L::father] = root;
    pila[1] = n;
    return static_cast<int>(call(first, 1, 4) % 241);
}
