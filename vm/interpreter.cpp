// The bytecode interpreter: one process at a time, until control goes back to
// the scheduler. ip, sp, id and the base pointers live in locals; they are
// written back to `vm` before anything that can look at them (runtime
// functions, process operations, faults).
//
// Safety: every word address an instruction uses is compared with mem_words;
// byte and 16-bit locations and strings are checked against the byte size of
// mem; the value stack is checked on every push and pop. A bad program stops
// the player with one line on stderr, never with a host crash.
//
// Arithmetic is 32-bit two's complement with wrap-around. Quotient and
// remainder by zero give 0, and INT_MIN / -1 gives INT_MIN (remainder 0), in
// every width: the instruction set leaves them open and a stop would punish
// games that never see the result.
#include <cstring>

#include "vm/code_cache.h"
#include "vm/functions.h"
#include "vm/opcodes.h"
#include "vm/process_inline.h"
#include "vm/run_order.h"
#include "vm/stop.h"
#include "vm/store_watch.h"
#include "vm/strings.h"
#include "vm/vm.h"

namespace kemdx::vm {

namespace {

inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t quot(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return wrap_sub(0, a);
    return a / b;
}
inline std::int32_t rem(std::int32_t a, std::int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
inline std::int32_t shl(std::int32_t a, std::int32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31));
}
inline std::int32_t shr(std::int32_t a, std::int32_t n) { return a >> (n & 31); }

// Applies one of the compound operations of the byte and 16-bit families.
// `mask` is 255 or 65535; `old` is the stored unit, `t` the right operand.
inline std::uint32_t sub_op(int op, std::uint32_t old, std::int32_t t, std::uint32_t mask) {
    std::uint32_t ut = static_cast<std::uint32_t>(t);
    switch (op) {
    case 0: return (old + ut) & mask;                                  // add
    case 1: return (old - ut) & mask;                                  // sub
    case 2: return (old * (ut & mask)) & mask;                         // mul
    case 3: return (ut & mask) ? old / (ut & mask) : 0;                // quot, unsigned
    case 4: return (ut & mask) ? old % (ut & mask) : 0;                // rem, unsigned
    case 5: return old & ut & mask;                                    // and
    case 6: return (old | ut) & mask;                                  // or
    case 7: return (old ^ ut) & mask;                                  // xor
    case 8: return old >> (ut & 31);                                   // shr, zero-filling
    default: return (old << (ut & 31)) & mask;                         // shl
    }
}

// String w (its address valid: the operation that wrote it succeeded) was
// written: at most its capacity and the terminator.
void string_stored(std::int32_t w) {
    watched_range(w, (static_cast<std::int64_t>(str_capacity(w)) + 4) / 4);
}


// ---------------------------------------------------------------------------
// Choosing a handler for the word at pc (decoded loop).
//
// Handler kinds: 0..255 run one instruction of that opcode; the kinds above
// run a whole sequence. Operands are of three sources: K (PUSH a: a itself),
// G (PUSHGLOBAL a: mem[a]) and L (PUSHLOCAL a: mem[id + a]). The loop's
// table of handlers lists the sequences in the same order as these numbers.
enum : int {
    k_cmpbr = 256,               // X Y cmp JUMPF: 3 x 3 sources x 6 comparisons
    k_cmpbr1 = k_cmpbr + 54,     // Y cmp JUMPF (left operand on the stack): 3 x 6
    k_bin1 = k_cmpbr1 + 18,      // Y op: 3 x 12 operations (the 10, and QUOT and REM by a
                                 // constant that is neither 0 nor -1)
    k_bin2 = k_bin1 + 36,        // X Y op: 3 x 3 x 12
    k_binassign = k_bin2 + 108,  // op ASSIGNDROP: 10
    k_setsrc = k_binassign + 10, // Y ASSIGNDROP: 3
    k_step = k_setsrc + 3,       // (PUSHLOCALADDR | PUSH) inc/dec DROP: 2 x 4
    k_opassign = k_step + 8,     // (PUSHLOCALADDR | PUSH) Y (ADDASSIGN | SUBASSIGN) DROP: 2 x 3 x 2
    k_push2 = k_opassign + 12,   // X Y: 3 x 3
    k_srck = k_push2 + 9,        // X (ADDK | SUBK): 3 x 2
    k_jump = k_srck + 6,         // JUMP
    k_stepjump = k_jump + 1,     // a step as above, then JUMP (the end of a FOR): 2 x 4
    k_assign1 = k_stepjump + 8,  // (PUSH | PUSHLOCALADDR) Y ASSIGNDROP (x = y): 2 x 3
    k_assign2 = k_assign1 + 6,   // (PUSH | PUSHLOCALADDR) X Y op ASSIGNDROP (x = a op b): 2 x 3 x 3 x 10
    k_assign3 = k_assign2 + 180, // x = x' (ADD | SUB) (Y op k): PUSH + PUSHGLOBAL or PUSHLOCALADDR +
                                 // PUSHLOCAL, then Y, PUSH k, op, ADD | SUB, ASSIGNDROP: 2 x 2 x 2 x 12
    k_forstep = k_assign3 + 96,  // the end of a FOR: a step (PUSHLOCALADDR | PUSH) inc | dec DROP JUMP t
                                 // where t holds the loop's test of the same x (PUSHLOCAL | PUSHGLOBAL)
                                 // Y cmp JUMPF: 2 x 2 x 3 x 6
    k_callp = k_forstep + 72,    // CALLP a, where a holds TYPE k, the 0 word of a function or not,
                                 // PARAMS n, and TAKEPARAMLOCAL x or not: 2 x 2
    k_retv = k_callp + 4,        // Y RETV: 3
    k_opretv = k_retv + 3,       // op RETV: 10
    k_count = k_opretv + 10,
};

// Source index of a push opcode, or -1.
inline int source_of(int op) {
    return op == op_PUSH ? 0 : op == op_PUSHGLOBAL ? 1 : op == op_PUSHLOCAL ? 2 : -1;
}
// Index of a comparison opcode (EQ NE GT LT LE GE), or -1.
inline int compare_of(int op) { return op >= op_EQ && op <= op_GE ? op - op_EQ : -1; }
// Index of a binary operation (ADD SUB MUL QUOT REM AND OR XOR SHR SHL), or -1.
inline int binop_of(int op) {
    switch (op) {
    case op_ADD: return 0;
    case op_SUB: return 1;
    case op_MUL: return 2;
    case op_QUOT: return 3;
    case op_REM: return 4;
    case op_AND: return 5;
    case op_OR: return 6;
    case op_XOR: return 7;
    case op_SHR: return 8;
    case op_SHL: return 9;
    default: return -1;
    }
}
// The operation index for a right operand of source y with operand word w:
// a division by a constant that cannot be 0 or -1 needs no test for them.
inline int binop_by(int op, int y, std::int32_t w) {
    if (y == 0 && w != 0 && w != -1) {
        if (op == op_QUOT) return 10;
        if (op == op_REM) return 11;
    }
    return binop_of(op);
}
inline int step_of(int op) { return op >= op_PREINC && op <= op_POSTDEC ? op - op_PREINC : -1; }

// A step of x followed by JUMP t (words pc to pc + 5, w 0 for a local x and 1
// for a global, st its step_of) whose target holds the test of x: the kind
// that runs both, or -1. The seven words at t are not the sequence's own:
// they become decoded words too (code_linked), and any change to a decoded
// word drops the sequence, so its handler relies on them as on its own.
int forstep_of(const std::int32_t* mem, std::uint32_t mem_words, std::int64_t pc, std::int64_t lo, std::int64_t hi,
               int w, int st) {
    const std::int64_t t = static_cast<std::uint32_t>(mem[pc + 5]);
    if (t < lo || t + 6 >= hi) return -1;
    auto op = [&](int k) { return static_cast<int>(static_cast<std::uint8_t>(mem[t + k])); };
    if (op(0) != (w == 0 ? op_PUSHLOCAL : op_PUSHGLOBAL) || mem[t + 1] != mem[pc + 1]) return -1;
    const int y = source_of(op(2));
    if (y < 0 || (y == 1 && static_cast<std::uint32_t>(mem[t + 3]) >= mem_words)) return -1;
    const int c = compare_of(op(4));
    if (c < 0 || op(5) != op_JUMPF || static_cast<std::uint32_t>(mem[t + 6]) >= hi) return -1;
    return k_forstep + ((w * 2 + (st >= 2)) * 3 + y) * 6 + c;
}

// CALLP a (words pc, pc + 1) whose target starts as a function or process
// always does: TYPE k, then 0 for a function, PARAMS n, and maybe
// TAKEPARAMLOCAL x. The kind that runs the call with all of them, or -1.
// Like the FOR's test, the words at a become decoded words (linked_words).
int callp_of(const std::int32_t* mem, std::int64_t pc, std::int64_t lo, std::int64_t hi) {
    if (pc + 1 >= hi) return -1;
    const std::int64_t a = static_cast<std::uint32_t>(mem[pc + 1]);
    if (a < lo || a + 3 >= hi || static_cast<std::uint8_t>(mem[a]) != op_TYPE) return -1;
    const bool fn = mem[a + 2] == 0;
    const std::int64_t params = a + (fn ? 3 : 2);
    if (params + 1 >= hi || static_cast<std::uint8_t>(mem[params]) != op_PARAMS) return -1;
    const bool take = params + 3 < hi && static_cast<std::uint8_t>(mem[params + 2]) == op_TAKEPARAMLOCAL;
    return k_callp + (fn ? 0 : 2) + (take ? 0 : 1);
}

// The words outside its own that the handler of kind k at pc relies on:
// their count, and the first in *at (0: none).
int linked_words(int k, const std::int32_t* mem, std::int64_t pc, std::uint32_t* at) {
    if (k >= k_forstep && k < k_forstep + 72) {
        *at = static_cast<std::uint32_t>(mem[pc + 5]);
        return 7;
    }
    if (k >= k_callp && k < k_callp + 4) {
        const int d = k - k_callp;
        *at = static_cast<std::uint32_t>(mem[pc + 1]);
        return (d < 2 ? 3 : 2) + ((d & 1) ? 2 : 4);
    }
    return 0;
}

// The handler kind for the instruction at pc and the words it depends on;
// every word lies below hi (the end of the cached words).
// Operands that a sequence's handler does not check (a global's address, a
// jump target, the address of x in x++) are checked here: when one is out of
// mem (a jump target: out of the program's words) the instruction runs
// alone, and its plain handler reports it or leaves for the plain loop.
int decode_group(const std::int32_t* mem, std::uint32_t mem_words, std::int64_t pc, std::int64_t lo, std::int64_t hi,
                 int* span) {
    auto op = [&](int k) { return pc + k < hi ? static_cast<int>(static_cast<std::uint8_t>(mem[pc + k])) : -1; };
    auto valid = [&](int k) { return pc + k < hi && static_cast<std::uint32_t>(mem[pc + k]) < mem_words; };
    // A jump target: among the program's words, where the decoded loop dispatches.
    auto target = [&](int k) { return pc + k < hi && static_cast<std::uint32_t>(mem[pc + k]) < hi; };
    const int o0 = op(0);
    *span = 1;
    if (o0 == op_CALLP) {
        const int c = callp_of(mem, pc, lo, hi);
        if (c < 0) return o0;
        *span = 2;
        return c;
    }
    if (o0 == op_JUMP && target(1)) {
        *span = 2;
        return k_jump;
    }
    // x = y and x = a op b, x a local (PUSHLOCALADDR) or a global (PUSH).
    const int w = o0 == op_PUSHLOCALADDR ? 0 : o0 == op_PUSH && valid(1) ? 1 : -1;
    if (w >= 0 && pc + 3 < hi) {
        // The whole of x = x' + (y op k): the left operand of the same kind
        // as x (a local's value, or a global's), y a global or a local.
        if (source_of(op(2)) == 2 - w && (w == 0 || valid(3))) {
            const int y = source_of(op(4));
            if ((y == 2 || (y == 1 && valid(5))) && op(6) == op_PUSH && binop_of(op(8)) >= 0 &&
                (op(9) == op_ADD || op(9) == op_SUB) && op(10) == op_ASSIGNDROP) {
                *span = 11;
                return k_assign3 + w * 48 + (y - 1) * 24 + (op(9) == op_SUB) * 12 + binop_by(op(8), 0, mem[pc + 7]);
            }
        }
        int y = source_of(op(2));
        if (y == 1 && !valid(3)) y = -1;
        if (y >= 0 && op(4) == op_ASSIGNDROP) {
            *span = 5;
            return k_assign1 + w * 3 + y;
        }
        int z = source_of(op(4));
        if (z == 1 && !valid(5)) z = -1;
        if (y >= 0 && z >= 0 && pc + 5 < hi && binop_of(op(6)) >= 0 && op(7) == op_ASSIGNDROP) {
            *span = 8;
            return k_assign2 + w * 90 + (y * 3 + z) * 10 + binop_of(op(6));
        }
    }
    int x = source_of(o0);
    if (x == 1 && !valid(1)) x = -1;
    if (x >= 0 && pc + 1 < hi) {
        const int o1 = op(2);
        int y = source_of(o1);
        if (y == 1 && !valid(3)) y = -1;
        if (y >= 0 && pc + 3 < hi) {
            const int o2 = op(4);
            if (compare_of(o2) >= 0 && op(5) == op_JUMPF && target(6)) {
                *span = 7;
                return k_cmpbr + (x * 3 + y) * 6 + compare_of(o2);
            }
            if (x == 0 && (o2 == op_ADDASSIGN || o2 == op_SUBASSIGN) && op(5) == op_DROP && valid(1)) {
                *span = 6;
                return k_opassign + 6 + y * 2 + (o2 == op_SUBASSIGN);
            }
            if (binop_of(o2) >= 0) {
                *span = 5;
                return k_bin2 + (x * 3 + y) * 12 + binop_by(o2, y, mem[pc + 3]);
            }
            *span = 4;
            return k_push2 + x * 3 + y;
        }
        if (compare_of(o1) >= 0 && op(3) == op_JUMPF && target(4)) {
            *span = 5;
            return k_cmpbr1 + x * 6 + compare_of(o1);
        }
        if (o1 == op_RETV) {
            *span = 3;
            return k_retv + x;
        }
        if (binop_of(o1) >= 0) {
            *span = 3;
            return k_bin1 + x * 12 + binop_by(o1, x, mem[pc + 1]);
        }
        if (o1 == op_ASSIGNDROP) {
            *span = 3;
            return k_setsrc + x;
        }
        if ((o1 == op_ADDK || o1 == op_SUBK) && pc + 3 < hi) {
            *span = 4;
            return k_srck + x * 2 + (o1 == op_SUBK);
        }
        if (x == 0 && step_of(o1) >= 0 && op(3) == op_DROP && valid(1)) {
            if (op(4) == op_JUMP && target(5)) {
                *span = 6;
                const int f = forstep_of(mem, mem_words, pc, lo, hi, 1, step_of(o1));
                return f >= 0 ? f : k_stepjump + 4 + step_of(o1);
            }
            *span = 4;
            return k_step + 4 + step_of(o1);
        }
        return o0;
    }
    if (o0 == op_PUSHLOCALADDR && pc + 1 < hi) {
        const int o1 = op(2);
        if (step_of(o1) >= 0 && op(3) == op_DROP) {
            if (op(4) == op_JUMP && target(5)) {
                *span = 6;
                const int f = forstep_of(mem, mem_words, pc, lo, hi, 0, step_of(o1));
                return f >= 0 ? f : k_stepjump + step_of(o1);
            }
            *span = 4;
            return k_step + step_of(o1);
        }
        const int y = source_of(o1);
        if (y >= 0 && pc + 3 < hi && (op(4) == op_ADDASSIGN || op(4) == op_SUBASSIGN) && op(5) == op_DROP) {
            *span = 6;
            return k_opassign + y * 2 + (op(4) == op_SUBASSIGN);
        }
        return o0;
    }
    if (binop_of(o0) >= 0 && op(1) == op_ASSIGNDROP) {
        *span = 2;
        return k_binassign + binop_of(o0);
    }
    if (binop_of(o0) >= 0 && op(1) == op_RETV) {
        *span = 2;
        return k_opretv + binop_of(o0);
    }
    return o0;
}

}  // namespace

// The sequences of the decoded loop, in the order of their kinds
// (decode_group): M(family, X, Y, C) for every handler. X and Y are sources
// (K, G, L), or the address of a step or compound assignment (L: a local,
// PUSHLOCALADDR; A: an absolute address, PUSH); C the comparison or operation.
#define KEMDX_CMP6(M, f, X, Y) M(f, X, Y, EQ) M(f, X, Y, NE) M(f, X, Y, GT) M(f, X, Y, LT) M(f, X, Y, LE) M(f, X, Y, GE)
#define KEMDX_OP10(M, f, X, Y)                                                                                 \
    M(f, X, Y, ADD) M(f, X, Y, SUB) M(f, X, Y, MUL) M(f, X, Y, QUOT) M(f, X, Y, REM) M(f, X, Y, AND) M(f, X, Y, OR) \
    M(f, X, Y, XOR) M(f, X, Y, SHR) M(f, X, Y, SHL)
#define KEMDX_OP12(M, f, X, Y) KEMDX_OP10(M, f, X, Y) M(f, X, Y, QUOTNZ) M(f, X, Y, REMNZ)
#define KEMDX_ONE(M, f, X, Y) M(f, X, Y, _)
#define KEMDX_ADDSUB(M, f, X, Y) M(f, X, Y, ADD) M(f, X, Y, SUB)
#define KEMDX_XY9(LIST, M, f)                                                                           \
    LIST(M, f, K, K) LIST(M, f, K, G) LIST(M, f, K, L) LIST(M, f, G, K) LIST(M, f, G, G) LIST(M, f, G, L) \
    LIST(M, f, L, K) LIST(M, f, L, G) LIST(M, f, L, L)
#define KEMDX_Y3(LIST, M, f) LIST(M, f, _, K) LIST(M, f, _, G) LIST(M, f, _, L)
#define FUSED_HANDLERS(M)                                                                                \
    KEMDX_XY9(KEMDX_CMP6, M, cmpbr)                                                                      \
    KEMDX_Y3(KEMDX_CMP6, M, cmpbr1)                                                                      \
    KEMDX_Y3(KEMDX_OP12, M, bin1)                                                                        \
    KEMDX_XY9(KEMDX_OP12, M, bin2)                                                                       \
    KEMDX_OP10(M, binassign, _, _)                                                                       \
    KEMDX_Y3(KEMDX_ONE, M, setsrc)                                                                       \
    M(step, L, _, PREINC) M(step, L, _, POSTINC) M(step, L, _, PREDEC) M(step, L, _, POSTDEC)            \
    M(step, A, _, PREINC) M(step, A, _, POSTINC) M(step, A, _, PREDEC) M(step, A, _, POSTDEC)            \
    KEMDX_ADDSUB(M, opassign, L, K) KEMDX_ADDSUB(M, opassign, L, G) KEMDX_ADDSUB(M, opassign, L, L)      \
    KEMDX_ADDSUB(M, opassign, A, K) KEMDX_ADDSUB(M, opassign, A, G) KEMDX_ADDSUB(M, opassign, A, L)      \
    KEMDX_XY9(KEMDX_ONE, M, push2)                                                                       \
    M(srck, K, _, ADDK) M(srck, K, _, SUBK) M(srck, G, _, ADDK) M(srck, G, _, SUBK) M(srck, L, _, ADDK)  \
    M(srck, L, _, SUBK)                                                                                  \
    M(jump, _, _, _)                                                                                     \
    M(stepjump, L, _, PREINC) M(stepjump, L, _, POSTINC) M(stepjump, L, _, PREDEC) M(stepjump, L, _, POSTDEC) \
    M(stepjump, A, _, PREINC) M(stepjump, A, _, POSTINC) M(stepjump, A, _, PREDEC) M(stepjump, A, _, POSTDEC) \
    M(assign1, L, K, _) M(assign1, L, G, _) M(assign1, L, L, _)                                          \
    M(assign1, A, K, _) M(assign1, A, G, _) M(assign1, A, L, _)                                          \
    KEMDX_XY9(KEMDX_OP10, M, assign2L)                                                                   \
    KEMDX_XY9(KEMDX_OP10, M, assign2A)                                                                   \
    KEMDX_OP12(M, assign3L, ADD, G) KEMDX_OP12(M, assign3L, SUB, G)                                      \
    KEMDX_OP12(M, assign3L, ADD, L) KEMDX_OP12(M, assign3L, SUB, L)                                      \
    KEMDX_OP12(M, assign3A, ADD, G) KEMDX_OP12(M, assign3A, SUB, G)                                      \
    KEMDX_OP12(M, assign3A, ADD, L) KEMDX_OP12(M, assign3A, SUB, L)                                      \
    KEMDX_CMP6(M, forstepL, INC, K) KEMDX_CMP6(M, forstepL, INC, G) KEMDX_CMP6(M, forstepL, INC, L)      \
    KEMDX_CMP6(M, forstepL, DEC, K) KEMDX_CMP6(M, forstepL, DEC, G) KEMDX_CMP6(M, forstepL, DEC, L)      \
    KEMDX_CMP6(M, forstepA, INC, K) KEMDX_CMP6(M, forstepA, INC, G) KEMDX_CMP6(M, forstepA, INC, L)      \
    KEMDX_CMP6(M, forstepA, DEC, K) KEMDX_CMP6(M, forstepA, DEC, G) KEMDX_CMP6(M, forstepA, DEC, L)      \
    M(callp, F, TP, _) M(callp, F, NP, _) M(callp, P, TP, _) M(callp, P, NP, _)                        \
    KEMDX_Y3(KEMDX_ONE, M, retv)                                                                         \
    KEMDX_OP10(M, opretv, _, _)

// Control instructions that change the running process. They work on vm.* and
// return true when execution continues in vm.id at vm.ip, false when the loop
// must give control back to the scheduler.
static bool do_frame(bool mark);
static bool do_ret();
static void leave_after_retv(std::int32_t c, std::int32_t value);
static void do_clone(std::int32_t a);

// -fno-gcse, as GCC advises for computed-goto loops: otherwise it hoists
// address arithmetic of the handlers into every dispatch. No SLP vectorizing:
// for the paired stores of PARAMS it kept id in a vector register and
// shuffled it at every dispatch.
//
// Decoded: dispatch through the decoded code (vm/code_cache.h), every word's
// handler chosen once; otherwise through the opcode of each word as it runs.
// Returns true when the decoded loop reached code beyond the program's own
// words (vm.ip, vm.sp and vm.id say where): the plain loop goes on from there;
// and when the plain loop, given the end of those words as back_below, comes
// back below it: the decoded loop goes on.
#if defined(__clang__)
#define KEMDX_LOOP_OPTIONS  // clang has no per-function options (its builds run this unoptimised)
#else
#define KEMDX_LOOP_OPTIONS __attribute__((optimize("no-gcse", "no-tree-slp-vectorize")))
#endif
template <bool Decoded>
KEMDX_LOOP_OPTIONS static bool exec_loop(std::uint32_t back_below) {
    // Two jump tables share one base register: [0, 256) dispatches an opcode,
    // [256, 512) dispatches the instruction that follows a push (after_push
    // below). Filled on the first call: the label addresses exist only here.
    static void* tab[512];
    if (!tab[0]) {
        static void* const plain[256] = {
#define L4(a, b, c, d) &&l_##a, &&l_##b, &&l_##c, &&l_##d
            L4(0, 1, 2, 3), L4(4, 5, 6, 7), L4(8, 9, 10, 11), L4(12, 13, 14, 15),
            L4(16, 17, 18, 19), L4(20, 21, 22, 23), L4(24, 25, 26, 27), L4(28, 29, 30, 31),
            L4(32, 33, 34, 35), L4(36, 37, 38, 39), L4(40, 41, 42, 43), L4(44, 45, 46, 47),
            L4(48, 49, 50, 51), L4(52, 53, 54, 55), L4(0, 0, 0, 0), L4(60, 61, 62, 63),
            L4(64, 65, 66, 67), L4(68, 69, 70, 71), L4(72, 73, 74, 75), L4(76, 77, 78, 79),
            L4(80, 81, 82, 83), L4(84, 85, 86, 87), L4(88, 89, 90, 91), L4(92, 93, 94, 95),
            L4(96, 97, 98, 99), L4(100, 101, 102, 103), L4(104, 105, 106, 107),
            L4(108, 109, 110, 111), L4(112, 113, 114, 115), L4(116, 117, 118, 119),
            L4(120, 121, 122, 123), L4(124, 125, 0, 0),  // 128..255: NOP, below
#undef L4
        };
        for (int i = 0; i < 256; i++) tab[256 + i] = plain[i] ? plain[i] : &&l_0;
        const struct {
            int op;
            void* to;
        } fused[] = {
            {op_OR, &&a_3}, {op_XOR, &&a_4}, {op_AND, &&a_5}, {op_EQ, &&a_6}, {op_NE, &&a_7},
            {op_GT, &&a_8}, {op_LT, &&a_9}, {op_LE, &&a_10}, {op_GE, &&a_11}, {op_ADD, &&a_12},
            {op_SUB, &&a_13}, {op_MUL, &&a_14}, {op_QUOT, &&a_15}, {op_REM, &&a_16},
            {op_SHR, &&a_36}, {op_SHL, &&a_37}, {op_PREINC, &&a_38}, {op_POSTINC, &&a_39},
            {op_PREDEC, &&a_40}, {op_POSTDEC, &&a_41}, {op_ADDASSIGN, &&a_42},
            {op_SUBASSIGN, &&a_43}, {op_MULASSIGN, &&a_44}, {op_QUOTASSIGN, &&a_45},
            {op_REMASSIGN, &&a_46}, {op_ANDASSIGN, &&a_47}, {op_ORASSIGN, &&a_48},
            {op_XORASSIGN, &&a_49}, {op_SHRASSIGN, &&a_50}, {op_SHLASSIGN, &&a_51},
            {op_ASSIGNDROP, &&a_63},
        };
        for (const auto& f : fused) tab[256 + f.op] = f.to;
        for (int i = 255; i >= 0; i--) tab[i] = plain[i] ? plain[i] : &&l_0;  // tab[0] last: ready
    }

    // The handlers by kind (decode_group).
    static void* haddr[k_count];
    if (!haddr[0]) {
        void* const fused[] = {
#define ADDR_OF(f, X, Y, C) &&h_##f##_##X##_##Y##_##C,
            FUSED_HANDLERS(ADDR_OF)
#undef ADDR_OF
        };
        static_assert(sizeof fused / sizeof fused[0] == k_count - 256);
        for (int i = 256; i < k_count; i++) haddr[i] = fused[i - 256];
        for (int i = 255; i >= 0; i--) haddr[i] = tab[i];  // haddr[0] last: ready
    }
    if (Decoded && !code_cache.filled) {
        CodeCache& c = code_cache;
        for (std::int32_t w = 0; w < c.hi; w++) c.handler[w] = &&l_decode;
        for (std::uint32_t w = static_cast<std::uint32_t>(c.hi); w < c.entries; w++) c.handler[w] = &&l_leave_next;
        c.decode_entry = &&l_decode;
        c.filled = true;
    }

    std::int32_t* const mem = vm.mem;
    // The store watch's flags (vm/store_watch.h), as note_store reads them;
    // read again whenever control comes back from outside the loop.
    const std::uint8_t* wflags = store_watch.data;
    // The handler of the word at ip sits at 2 * ip + delta2 (8-byte entries, 4-byte words).
    const std::uintptr_t delta2 =
        reinterpret_cast<std::uintptr_t>(code_cache.handler) - 2 * reinterpret_cast<std::uintptr_t>(mem);
    // Where the decoded loop may dispatch: below the end of the program's words.
    const std::uint32_t code_end = Decoded ? static_cast<std::uint32_t>(code_cache.hi) : back_below;
    std::int32_t* const pila = vm.pila;
    // mem_words is compared from memory (one instruction as well), which
    // leaves a register for the jump tables' base.
#define MEM_WORDS vm.mem_words
    void** tables = tab;
    asm("" : "+r"(tables));  // keep the base in a register rather than rebuild it per dispatch
    // ip points at the next word (operands are *ip, ip[1], ...); sp is
    // pointer-sized so the stack is indexed without sign extensions.
    const std::int32_t* ip = mem + vm.ip;
    std::intptr_t sp = vm.sp;
    std::int32_t id = vm.id;
    std::int64_t bad = 0;
    const char* why = nullptr;

#define IPOS (ip - mem)  // ip as a word address
#define SYNC() (vm.ip = static_cast<std::int32_t>(IPOS), vm.sp = static_cast<std::int32_t>(sp), vm.id = id)
// A build with KEMDX_JUMP_BUDGET stops a program once jump_budget is spent, so
// a program that never yields still ends (the fuzz targets run such programs).
#ifdef KEMDX_JUMP_BUDGET
#define SPEND()                                \
    do {                                       \
        if (--jump_budget < 0) {               \
            why = "jump budget spent, left";   \
            bad = 0;                           \
            goto fatal;                        \
        }                                      \
    } while (0)
#else
#define SPEND() ((void)0)
#endif
// After control came back from outside the loop (a runtime function, a process
// ending or yielding): counted like a jump, since it may lead anywhere.
#define RELOAD()                                      \
    do {                                              \
        ip = mem + vm.ip, sp = vm.sp, id = vm.id;     \
        wflags = store_watch.data;                    \
        SPEND();                                      \
        LEAVE_UNLESS_CODE(vm.ip);                     \
    } while (0)
#define VALID(a) (static_cast<std::uint32_t>(a) < MEM_WORDS)
// After a jump, call or return to word a: the decoded loop leaves for the
// plain one when a is past the program's words, the plain one for the
// decoded one when a is back among them (never when code_end is 0).
#define LEAVE_UNLESS_CODE(a)                                                                          \
    do {                                                                                              \
        if (__builtin_expect(Decoded ? static_cast<std::uint32_t>(a) >= code_end                      \
                                     : static_cast<std::uint32_t>(a) < code_end, 0))                  \
            goto l_leave;                                                                             \
    } while (0)
#define CHK(a)                                             \
    do {                                                   \
        if (!VALID(a)) {                                   \
            bad = (a);                                     \
            goto bad_address;                              \
        }                                                  \
    } while (0)
#define T pila[sp]
#define N pila[sp - 1]
#define U pila[sp - 2]
#define POP(k)                  \
    do {                        \
        sp -= (k);              \
        if (sp < 0) goto underflow; \
    } while (0)
#define PUSHV(v)                           \
    do {                                   \
        std::int32_t v_ = (v);             \
        if (++sp >= pila_size) goto overflow; \
        pila[sp] = v_;                     \
    } while (0)
#define OPERAND (*ip)  // the operand word; ip is inside mem or in the zero pad after it
#define OPCODE_AT(k) static_cast<std::uint8_t>(ip[k])  // low byte of a later word
#define JUMPTO(a)              \
    do {                       \
        std::int32_t a_ = (a); \
        CHK(a_);               \
        SPEND();               \
        ip = mem + a_;         \
        LEAVE_UNLESS_CODE(a_); \
    } while (0)
// Byte and 16-bit locations (w, k): byte 4w + k, unit 2w + k.
#define BYTE_AT(w, k, out)                                                          \
    do {                                                                            \
        std::int64_t i_ = 4 * static_cast<std::int64_t>(w) + (k);                   \
        if (i_ < 0 || i_ >= 4 * static_cast<std::int64_t>(vm.mem_words)) {          \
            bad = i_;                                                               \
            goto bad_byte;                                                          \
        }                                                                           \
        out = vm.memb + i_;                                                         \
    } while (0)
#define WORD16_AT(w, k, out)                                                        \
    do {                                                                            \
        std::int64_t i_ = 2 * static_cast<std::int64_t>(w) + (k);                   \
        if (i_ < 0 || i_ >= 2 * static_cast<std::int64_t>(vm.mem_words)) {          \
            bad = i_;                                                               \
            goto bad_word16;                                                        \
        }                                                                           \
        out = vm.memw + i_;                                                         \
    } while (0)
// Every word a store writes is shown to the store watch (vm/store_watch.h).
#define STORED(a)                                                                   \
    do {                                                                            \
        if (__builtin_expect(wflags[static_cast<std::uint32_t>(a)] & watch_on_store, 0)) \
            watched_store(static_cast<std::uint32_t>(a));                           \
    } while (0)
#define STORED_BYTE(b) STORED(((b) - vm.memb) >> 2)
#define STORED_WORD16(w) STORED(((w) - vm.memw) >> 1)
#define PARAM_INDEX(out)                                     \
    do {                                                     \
        out = mem[id + mm::loc::param_ptr];                  \
        if (out < 0 || out >= pila_size) {                   \
            bad = out;                                       \
            goto bad_param;                                  \
        }                                                    \
        mem[id + mm::loc::param_ptr] = out + 1;              \
    } while (0)

    // ip is always < mem_words + code_pad_words here: jumps are checked, and a
    // run of sequential words past the end reaches the zero pad, whose NOPs trap.
#define NEXT                                                                                  \
    do {                                                                                      \
        if constexpr (Decoded) {                                                              \
            void* const h_ = *reinterpret_cast<void* const*>(2 * reinterpret_cast<std::uintptr_t>(ip) + delta2); \
            ip++;                                                                             \
            goto* h_;                                                                         \
        } else {                                                                              \
            goto* tables[static_cast<std::uint8_t>(*ip++)];                                   \
        }                                                                                     \
    } while (0)

// Pushes v, then dispatches the next instruction through after_push: the
// instructions that usually consume a fresh value (arithmetic, a comparison
// and its JUMPF, i++, compound assignment) may then finish the statement
// without further dispatches or stack checks. Only when 0 <= sp < pila_size - 1,
// so that the fused paths can pop once unchecked; any other depth takes the
// plain push, which faults on overflow.
#define PUSH_FAST(v, words)                                               \
    do {                                                                  \
        std::int32_t w_ = (v);                                            \
        if (Decoded || __builtin_expect(static_cast<std::uintptr_t>(sp) >= pila_size - 1, 0)) { \
            PUSHV(w_);                                                    \
            ip += (words);                                                \
            NEXT;                                                         \
        }                                                                 \
        pila[++sp] = w_;                                                  \
        ip += (words);                                                    \
        goto* tables[256 + static_cast<std::uint8_t>(*ip++)];             \
    } while (0)

    CHK(IPOS);
    LEAVE_UNLESS_CODE(IPOS);
    NEXT;

l_0:  // NOP, and every unassigned code: the only place sequential flow can leave mem
    if (static_cast<std::uint32_t>(IPOS) > MEM_WORDS) {
        bad = IPOS - 1;
        goto bad_address;
    }
    NEXT;
l_1: PUSH_FAST(OPERAND, 1);
l_2: { const std::int32_t a = N; CHK(a); mem[a] = T; STORED(a); N = T; POP(1); NEXT; }
l_3: N |= T; POP(1); NEXT;
l_4: N ^= T; POP(1); NEXT;
l_5: N &= T; POP(1); NEXT;
l_6: N = N == T; POP(1); NEXT;
l_7: N = N != T; POP(1); NEXT;
l_8: N = N > T; POP(1); NEXT;
l_9: N = N < T; POP(1); NEXT;
l_10: N = N <= T; POP(1); NEXT;
l_11: N = N >= T; POP(1); NEXT;
l_12: N = wrap_add(N, T); POP(1); NEXT;
l_13: N = wrap_sub(N, T); POP(1); NEXT;
l_14: N = wrap_mul(N, T); POP(1); NEXT;
l_15: N = quot(N, T); POP(1); NEXT;
l_16: N = rem(N, T); POP(1); NEXT;
l_17: T = wrap_sub(0, T); NEXT;
l_18: CHK(T); T = mem[T]; NEXT;
l_19: T = ~T; NEXT;
l_20: T = wrap_add(T, id); NEXT;
l_21: PUSH_FAST(id, 0);
l_22: ip++; NEXT;
l_23: JUMPTO(OPERAND); NEXT;
l_24:
    if (pila[sp] & 1) {
        ip++;
    } else {
        JUMPTO(OPERAND);
    }
    POP(1);
    NEXT;
l_25: {  // CALLF. A function that may write where the program says may
         // have written code: the decoded words are compared after it.
    const std::uint8_t n = static_cast<std::uint8_t>(OPERAND);
    if (!function_keeps_order[n]) order_stale();
    SYNC();
    function();
    if (!function_keeps_code[n]) code_check();
    RELOAD();
    NEXT;
}
// The new block of a CALLP whose operand was read (ip past it): the caller's
// resume word, the block taken and filled from the template, its family and
// call words, and its function depth when IS_FN (a function, whose TYPE is
// followed by a 0 word). Defines p; id is still the caller's.
#define CALLEE_BLOCK(IS_FN)                                                                        \
    const std::int32_t creator = id;                                                               \
    mem[creator + mm::loc::saved_ip] = static_cast<std::int32_t>(IPOS);                            \
    vm.id2 = creator;                                                                              \
    if (sp > callp_depth_limit) {                                                                  \
        SYNC();                                                                                    \
        vm::exer("process calls nested too deeply");                                               \
    }                                                                                              \
    std::int32_t p;                                                                                \
    {                                                                                              \
        /* find_free_block(false): the block right after id_end when every                      \
           block up to it is in use (a call chain), otherwise the scan. */                         \
        const std::int32_t step = vm.iloc_len, end = vm.id_end, count = vm.procesos;              \
        const std::int64_t cand = static_cast<std::int64_t>(end) + step;                           \
        if (__builtin_expect(vm.id_start + static_cast<std::int64_t>(count - 1) * step == end &&   \
                                 cand <= static_cast<std::int64_t>(vm.imem_max) - step,            \
                             1)) {                                                                 \
            p = static_cast<std::int32_t>(cand);                                                   \
            vm.id_end = p;                                                                         \
            vm.procesos = count + 1;                                                               \
        } else {                                                                                   \
            SYNC();                                                                                \
            p = find_free_block_scan(false);                                                       \
        }                                                                                          \
    }                                                                                              \
    copy_template(mem, p);                                                                         \
    order_changed(p);                                                                              \
    {                                                                                              \
        std::int32_t* const b = mem + p;                                                           \
        b[mm::loc::id] = p;                                                                        \
        std::int32_t older = mem[creator + mm::loc::son];                                          \
        if (!in_process_area(older)) older = 0;                                                    \
        b[mm::loc::older_sibling] = older;                                                         \
        if (older) {                                                                               \
            note_link(older);                                                                      \
            mem[older + mm::loc::younger_sibling] = p;                                             \
        }                                                                                          \
        mem[creator + mm::loc::son] = p;                                                           \
        b[mm::loc::caller] = creator;                                                              \
        b[mm::loc::father] = creator;                                                              \
        if (IS_FN) b[mm::loc::function_depth] = wrap_add(mem[creator + mm::loc::function_depth], 1); \
    }
l_26: {  // CALLP. ip, sp and id stay here; vm.ip, vm.sp and vm.id are written
         // only before what can look at them (exer, the block scan).
    std::int32_t a = OPERAND;
    ip++;
    // a and a + 2 (the word that tells a function from a process) in mem
    if (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) + 2 >= MEM_WORDS) {
        bad = a;
        goto bad_address;
    }
    SPEND();
    CALLEE_BLOCK(mem[a + 2] == 0);
    id = p;
    ip = mem + a;
    // Every process and function starts with TYPE, and a function with a 0
    // word after it: run them here rather than through two dispatches. The
    // words are read now, after the block is written, as the loop would.
    if (OPCODE_AT(0) == op_TYPE) {
        mem[id + mm::loc::process_type] = ip[1];
        vm.inicio_privadas = mem[mm::public_len];
        ip += 2;
        if (OPCODE_AT(0) == op_NOP) ip++;  // inside mem: a + 2 was checked
    }
    LEAVE_UNLESS_CODE(IPOS);
    NEXT;
}
l_27:  // RET
    SYNC();
    if (!do_ret()) return false;
    RELOAD();
    NEXT;
l_28: POP(1); NEXT;
l_29:  // FRAME
    SYNC();
    if (!do_frame(true)) return false;
    RELOAD();
    NEXT;
l_30: {  // PARAMS
    const std::int32_t k = OPERAND;
    const std::int32_t ptr = wrap_add(wrap_sub(static_cast<std::int32_t>(sp), k), 1);
    mem[id + mm::loc::param_count] = k;
    mem[id + mm::loc::param_ptr] = ptr;
    ip++;
    // A function's first parameter taken into a local right away
    // (TAKEPARAMLOCAL): its words are read after the stores above, as the
    // loop would; anything unusual is left to the plain handler.
    if (OPCODE_AT(0) == op_TAKEPARAMLOCAL) {
        const std::int32_t a = wrap_add(id, ip[1]);
        if (VALID(a) && static_cast<std::uint32_t>(ptr) < static_cast<std::uint32_t>(pila_size)) {
            mem[id + mm::loc::param_ptr] = ptr + 1;
            mem[a] = pila[ptr];
            STORED(a);
            ip += 2;
        }
    }
    NEXT;
}
l_31: {  // TAKEPARAM
    std::int32_t a = T;
    std::int32_t p;
    CHK(a);
    POP(1);
    PARAM_INDEX(p);
    mem[a] = pila[p];
    STORED(a);
    NEXT;
}
l_32:
    mem[id + mm::loc::process_type] = OPERAND;
    vm.inicio_privadas = mem[mm::public_len];
    ip++;
    NEXT;
l_33: {  // PRIVATE: the inline words up to address a go to the private locals
    std::int32_t a = OPERAND;
    std::int64_t count = static_cast<std::int64_t>(a) - IPOS - 1;
    std::int64_t dst = vm.inicio_privadas;
    if (count < 0 || !valid_range(IPOS + 1, count)) {
        bad = a;
        goto bad_address;
    }
    if (dst < 0 || dst + count > vm.iloc_len) {
        why = "private data outside the process block at";
        bad = dst + count;
        goto fatal;
    }
    std::memmove(&mem[id + dst], ip + 1, static_cast<size_t>(count) * 4);
    watched_range(id + dst, count);
    vm.inicio_privadas = static_cast<std::int32_t>(dst + count);
    JUMPTO(a);
    NEXT;
}
l_34:
    if (N != T) {
        JUMPTO(OPERAND);
    } else {
        ip++;
    }
    POP(1);
    NEXT;
l_35:
    if (U < N || U > T) {
        JUMPTO(OPERAND);
    } else {
        ip++;
    }
    POP(2);
    NEXT;
l_36: N = shr(N, T); POP(1); NEXT;
l_37: N = shl(N, T); POP(1); NEXT;
l_38: { CHK(T); std::int32_t a = T; T = mem[a] = wrap_add(mem[a], 1); STORED(a); NEXT; }
l_39: { CHK(T); std::int32_t a = T; T = mem[a]; mem[a] = wrap_add(mem[a], 1); STORED(a); NEXT; }
l_40: { CHK(T); std::int32_t a = T; T = mem[a] = wrap_sub(mem[a], 1); STORED(a); NEXT; }
l_41: { CHK(T); std::int32_t a = T; T = mem[a]; mem[a] = wrap_sub(mem[a], 1); STORED(a); NEXT; }
#define ASSIGN_OP(expr)                \
    do {                               \
        CHK(N);                        \
        std::int32_t a = N;            \
        std::int32_t o = mem[a];       \
        N = mem[a] = (expr);           \
        STORED(a);                     \
        POP(1);                        \
        NEXT;                          \
    } while (0)
l_42: ASSIGN_OP(wrap_add(o, T));
l_43: ASSIGN_OP(wrap_sub(o, T));
l_44: ASSIGN_OP(wrap_mul(o, T));
l_45: ASSIGN_OP(quot(o, T));
l_46: ASSIGN_OP(rem(o, T));
l_47: ASSIGN_OP(o & T);
l_48: ASSIGN_OP(o | T);
l_49: ASSIGN_OP(o ^ T);
l_50: ASSIGN_OP(shr(o, T));
l_51: ASSIGN_OP(shl(o, T));
#undef ASSIGN_OP
l_52: vm.inicio_privadas = wrap_add(vm.inicio_privadas, OPERAND); ip++; NEXT;
// RETV with value v (ip past its opcode word): the value to the caller's
// slot, the block removed, and the caller resumed here when it waits (odd
// caller word); otherwise back to the scheduler.
#define RETV_WITH(v)                                                                     \
    const std::int32_t value = (v);                                                      \
    const std::int32_t y = id;                                                           \
    const std::int64_t base = static_cast<std::int64_t>(mem[y + mm::loc::param_ptr]) -   \
                              mem[y + mm::loc::param_count];                             \
    if (__builtin_expect(base < 0 || base >= pila_size, 0)) {                            \
        SYNC();                                                                          \
        fault("bad stack base", base);                                                   \
    }                                                                                    \
    sp = static_cast<std::intptr_t>(base);                                               \
    pila[sp] = value;                                                                    \
    const std::int32_t c = mem[y + mm::loc::caller];                                     \
    remove_process(mem, y);                                                              \
    if (__builtin_expect((c & 1) && in_process_area(c), 1)) {                            \
        const std::int32_t resume = mem[c + mm::loc::saved_ip];                          \
        note_link(c);                                                                    \
        id = c;                                                                          \
        if (__builtin_expect(!VALID(resume), 0)) {                                       \
            vm.ip = resume;                                                              \
            vm.sp = static_cast<std::int32_t>(sp);                                       \
            vm.id = id;                                                                  \
            fault("bad resume address", resume);                                         \
        }                                                                                \
        ip = mem + resume;                                                               \
        SPEND();                                                                         \
        LEAVE_UNLESS_CODE(resume);                                                       \
        NEXT;                                                                            \
    }                                                                                    \
    SYNC();                                                                              \
    leave_after_retv(c, value);                                                          \
    return false;
l_53: {  // RETV
    RETV_WITH(T);
}
l_54: {  // CLONE
    std::int32_t a = OPERAND;
    ip++;
    CHK(a);
    SYNC();
    do_clone(a);
    RELOAD();
    NEXT;
}
l_55: {  // FRAMEP
    std::int32_t* fp = &mem[id + mm::loc::frame_percent];
    *fp = wrap_add(*fp, T);
    if (*fp >= 100) {
        *fp -= 100;
        mem[id + mm::loc::executed] = 1;
    }
    SYNC();
    if (!do_frame(false)) return false;
    RELOAD();
    NEXT;
}
l_60:
    if (!Decoded && __builtin_expect(static_cast<std::uintptr_t>(sp) < pila_size - 2, 1)) {
        pila[sp + 1] = OPERAND;
        pila[sp + 2] = ip[1];
        sp += 2;
        ip += 2;
        goto* tables[256 + static_cast<std::uint8_t>(*ip++)];
    }
    PUSHV(OPERAND); PUSHV(ip[1]); ip += 2; NEXT;
l_61: PUSHV(OPERAND); PUSHV(ip[1]); PUSHV(ip[2]); ip += 3; NEXT;
l_62: PUSHV(OPERAND); PUSHV(ip[1]); PUSHV(ip[2]); PUSHV(ip[3]); ip += 4; NEXT;
l_63: { const std::int32_t a = N; CHK(a); mem[static_cast<std::uint32_t>(a)] = T; STORED(a); POP(2); NEXT; }
l_64: PUSH_FAST(wrap_add(id, OPERAND), 1);
l_65: { std::int32_t a = OPERAND; CHK(a); PUSH_FAST(mem[static_cast<std::uint32_t>(a)], 1); }
l_66: { std::int32_t a = wrap_add(id, T); CHK(a); T = mem[a]; NEXT; }
l_67: { std::int32_t a = wrap_add(id, OPERAND); CHK(a); PUSH_FAST(mem[static_cast<std::uint32_t>(a)], 1); }
l_68: {
    std::int32_t a = wrap_add(id, OPERAND);
    std::int32_t p;
    CHK(a);
    PARAM_INDEX(p);
    mem[a] = pila[p];
    STORED(a);
    ip++;
    NEXT;
}
l_69: { std::int32_t a = wrap_add(N, T); CHK(a); N = mem[a]; POP(1); NEXT; }
l_70: {  // CALLFDROP
    const std::uint8_t n = static_cast<std::uint8_t>(OPERAND);
    if (!function_keeps_order[n]) order_stale();
    SYNC();
    function();
    if (!function_keeps_code[n]) code_check();
    RELOAD();
    POP(1);
    NEXT;
}
l_71: T = wrap_add(T, OPERAND); ip++; NEXT;
l_72: { std::int32_t a = wrap_add(T, OPERAND); CHK(a); T = mem[a]; ip++; NEXT; }
l_73: T = wrap_mul(T, OPERAND); ip++; NEXT;
l_74: N = wrap_add(N, wrap_mul(T, OPERAND)); ip++; POP(1); NEXT;
l_75: { const std::int32_t a = T; CHK(a); mem[a] = OPERAND; STORED(a); ip++; POP(1); NEXT; }
l_76: T = wrap_sub(T, OPERAND); ip++; NEXT;
l_77: T = quot(T, OPERAND); ip++; NEXT;

    // -----------------------------------------------------------------------
    // after_push: the instruction after a push (1 <= sp < pila_size, ip past
    // the instruction's word). Each path either does the
    // work of its instructions exactly as they would run one by one, or goes
    // to the plain handler, which also reports any fault the same way. Words
    // after the first are read now, and a fused store never lands on a word
    // still to be read, so programs that write into their code see no change.

    // Binary operations with the fresh value as right operand: one pop, no check.
a_3: N |= T; sp--; NEXT;
a_4: N ^= T; sp--; NEXT;
a_5: N &= T; sp--; NEXT;
a_12: N = wrap_add(N, T); sp--; NEXT;
a_13: N = wrap_sub(N, T); sp--; NEXT;
a_14: N = wrap_mul(N, T); sp--; NEXT;
a_15: N = quot(N, T); sp--; NEXT;
a_16: N = rem(N, T); sp--; NEXT;
a_36: N = shr(N, T); sp--; NEXT;
a_37: N = shl(N, T); sp--; NEXT;

    // A comparison followed by JUMPF (IF, WHILE, FOR): branch without storing
    // the 0 or 1. Two pops, so sp >= 2; a jump target outside mem is left to
    // the plain JUMPF.
#define COMPARE(cond)                                                \
    do {                                                             \
        bool c_ = (cond);                                            \
        N = c_;                                                      \
        if (OPCODE_AT(0) == op_JUMPF && sp >= 2) {                   \
            if (c_) {                                                \
                sp -= 2;                                             \
                ip += 2;                                             \
                NEXT;                                                \
            }                                                        \
            std::int32_t a_ = ip[1];                                 \
            if (VALID(a_)) {                                         \
                sp -= 2;                                             \
                SPEND();                                             \
                ip = mem + a_;                                       \
                NEXT;                                                \
            }                                                        \
        }                                                            \
        sp--;                                                        \
        NEXT;                                                        \
    } while (0)
a_6: COMPARE(N == T);
a_7: COMPARE(N != T);
a_8: COMPARE(N > T);
a_9: COMPARE(N < T);
a_10: COMPARE(N <= T);
a_11: COMPARE(N >= T);

    // x++ / x-- as a statement: address, increment, DROP of the unused result.
#define STEP(delta, post, plain)                                             \
    do {                                                                     \
        std::int32_t* w_ = &mem[static_cast<std::uint32_t>(T)];              \
        if (OPCODE_AT(0) == op_DROP && VALID(T) && w_ != ip) {               \
            std::int32_t o_ = *w_;                                           \
            *w_ = wrap_add(o_, delta);                                       \
            STORED(w_ - mem);                                                \
            T = (post) ? o_ : *w_;  /* the dropped result stays above sp */  \
            sp--;                                                            \
            ip++;                                                            \
            NEXT;                                                            \
        }                                                                    \
        goto plain;                                                          \
    } while (0)
a_38: STEP(1, false, l_38);
a_39: STEP(1, true, l_39);
a_40: STEP(-1, false, l_40);
a_41: STEP(-1, true, l_41);
#undef STEP

    // x = value.
a_63: {
    std::int32_t a = N;
    if (sp >= 2 && VALID(a)) {
        mem[a] = T;
        STORED(a);
        sp -= 2;
        NEXT;
    }
    goto l_63;
}

    // x op= value as a statement, the result dropped.
#define COMPOUND(expr, plain)                                                \
    do {                                                                     \
        std::int32_t a = N;                                                  \
        if (OPCODE_AT(0) == op_DROP && sp >= 2 && VALID(a) && a != IPOS) {     \
            std::int32_t o = mem[a];                                         \
            N = mem[a] = (expr);                                             \
            STORED(a);                                                       \
            sp -= 2;                                                         \
            ip++;                                                            \
            NEXT;                                                            \
        }                                                                    \
        goto plain;                                                          \
    } while (0)
a_42: COMPOUND(wrap_add(o, T), l_42);
a_43: COMPOUND(wrap_sub(o, T), l_43);
a_44: COMPOUND(wrap_mul(o, T), l_44);
a_45: COMPOUND(quot(o, T), l_45);
a_46: COMPOUND(rem(o, T), l_46);
a_47: COMPOUND(o & T, l_47);
a_48: COMPOUND(o | T, l_48);
a_49: COMPOUND(o ^ T, l_49);
a_50: COMPOUND(shr(o, T), l_50);
a_51: COMPOUND(shl(o, T), l_51);
#undef COMPARE
#undef COMPOUND

    // Byte family.
l_78: { std::uint8_t* b; BYTE_AT(N, T, b); N = *b; POP(1); NEXT; }
l_79: { std::uint8_t* b; BYTE_AT(U, N, b); *b = static_cast<std::uint8_t>(T); STORED_BYTE(b); U = *b; POP(2); NEXT; }
l_80: { std::uint8_t* b; BYTE_AT(N, T, b); N = ++*b; STORED_BYTE(b); POP(1); NEXT; }
l_81: { std::uint8_t* b; BYTE_AT(N, T, b); N = (*b)++; STORED_BYTE(b); POP(1); NEXT; }
l_82: { std::uint8_t* b; BYTE_AT(N, T, b); N = --*b; STORED_BYTE(b); POP(1); NEXT; }
l_83: { std::uint8_t* b; BYTE_AT(N, T, b); N = (*b)--; STORED_BYTE(b); POP(1); NEXT; }
l_84: l_85: l_86: l_87: l_88: l_89: l_90: l_91: l_92: l_93: {
    int op = static_cast<std::uint8_t>(ip[-1]) - op_ADDASSIGNB;
    std::uint8_t* b;
    BYTE_AT(U, N, b);
    *b = static_cast<std::uint8_t>(sub_op(op, *b, T, 0xFF));
    STORED_BYTE(b);
    U = *b;
    POP(2);
    NEXT;
}
l_94: {  // TAKEPARAMB
    std::uint8_t* b;
    std::int32_t p;
    BYTE_AT(N, T, b);
    PARAM_INDEX(p);
    std::int32_t v = pila[p];
    if (v >= 256 && v < vm.imem_max + mm::args_area)
        *b = vm.memb[4 * static_cast<std::int64_t>(v)];
    else
        *b = static_cast<std::uint8_t>(v);  // characters, and the low byte of anything else
    STORED_BYTE(b);
    POP(2);
    NEXT;
}
l_95: SYNC(); str_assign(N, T); string_stored(N); POP(1); NEXT;
l_96: SYNC(); str_prepare(U, N); string_stored(U); NEXT;
l_97: SYNC(); str_append(N, T); string_stored(N); POP(1); NEXT;
l_98: SYNC(); N = str_concat(N, T); POP(1); NEXT;
l_99: SYNC(); N = str_trim_copy(N, T); POP(1); NEXT;
l_100: SYNC(); str_trim_assign(N, T); string_stored(N); POP(1); NEXT;
l_101: SYNC(); T = str_length(T); NEXT;
l_102: SYNC(); N = str_compare(N, T) == 0; POP(1); NEXT;
l_103: SYNC(); N = str_compare(N, T) != 0; POP(1); NEXT;
l_104: SYNC(); N = str_compare(N, T) > 0; POP(1); NEXT;
l_105: SYNC(); N = str_compare(N, T) < 0; POP(1); NEXT;
l_106: SYNC(); N = str_compare(N, T) <= 0; POP(1); NEXT;
l_107: SYNC(); N = str_compare(N, T) >= 0; POP(1); NEXT;
l_108: {  // TAKEPARAMSTR
    std::int32_t p;
    PARAM_INDEX(p);
    SYNC();
    str_assign(T, pila[p]);
    string_stored(T);
    POP(1);
    NEXT;
}

    // 16-bit family.
l_109: { std::uint16_t* w; WORD16_AT(N, T, w); N = *w; POP(1); NEXT; }
l_110: { std::uint16_t* w; WORD16_AT(U, N, w); *w = static_cast<std::uint16_t>(T); STORED_WORD16(w); U = *w; POP(2); NEXT; }
l_111: { std::uint16_t* w; WORD16_AT(N, T, w); N = ++*w; STORED_WORD16(w); POP(1); NEXT; }
l_112: { std::uint16_t* w; WORD16_AT(N, T, w); N = (*w)++; STORED_WORD16(w); POP(1); NEXT; }
l_113: { std::uint16_t* w; WORD16_AT(N, T, w); N = --*w; STORED_WORD16(w); POP(1); NEXT; }
l_114: { std::uint16_t* w; WORD16_AT(N, T, w); N = (*w)--; STORED_WORD16(w); POP(1); NEXT; }
l_115: l_116: l_117: l_118: l_119: l_120: l_121: l_122: l_123: l_124: {
    int op = static_cast<std::uint8_t>(ip[-1]) - op_ADDASSIGNW;
    std::uint16_t* w;
    WORD16_AT(U, N, w);
    *w = static_cast<std::uint16_t>(sub_op(op, *w, T, 0xFFFF));
    STORED_WORD16(w);
    U = *w;
    POP(2);
    NEXT;
}
l_125: {  // TAKEPARAMW
    std::uint16_t* w;
    std::int32_t p;
    WORD16_AT(N, T, w);
    PARAM_INDEX(p);
    std::int32_t v = pila[p];
    if (v >= 256 && v < vm.imem_max + mm::args_area)
        *w = vm.memw[2 * static_cast<std::int64_t>(v)];
    else
        *w = static_cast<std::uint16_t>(v);
    STORED_WORD16(w);
    POP(2);
    NEXT;
}

    // -----------------------------------------------------------------------
    // Decoded loop: the first fetch of a word. Words of the program's own area
    // get their handler chosen and remembered; anywhere else the opcode is
    // looked up on every visit, as the plain loop does.
l_decode: {
    const std::int64_t pc = IPOS - 1;
    if (Decoded && pc >= code_cache.lo) {
        int span;
        const int kind = decode_group(mem, MEM_WORDS, pc, code_cache.lo, code_cache.hi, &span);
        void* const h = haddr[kind];
        code_cache.handler[pc] = h;
        code_decoded(static_cast<std::uint32_t>(pc), span);
        // The end of a FOR also relies on the test at its jump's target, a
        // call on the start of what it calls.
        std::uint32_t at;
        if (const int n = linked_words(kind, mem, pc, &at)) code_linked(static_cast<std::uint32_t>(pc), at, n);
        goto* h;
    }
    goto* tab[static_cast<std::uint8_t>(ip[-1])];
}
    // Past the program's words: the plain loop goes on from the word at ip
    // (l_leave), or from the one just fetched (l_leave_next). The plain loop
    // comes here too when it gets back to them.
l_leave_next:
    ip--;
l_leave:
    SYNC();
    return true;

    // The sequences. Each one checks first everything that could make one of
    // its instructions fault or differ (stack room, addresses, a store that
    // lands on a watched word, a jump target, the jump budget) and, when
    // anything is unusual, runs its first instruction alone instead, so every
    // fault is reported by the plain handler exactly as it would be. Then it
    // does the work of its instructions in their order, leaving the stack
    // words above sp as they would be left. ip is past the first opcode word.
#define SRC_K(i, out, fb) out = ip[i]
// A global's address was checked when the sequence was chosen (it is one of
// the sequence's words, so it cannot change without the choice being
// dropped); a local's depends on the process and is checked here.
#define SRC_G(i, out, fb) out = mem[static_cast<std::uint32_t>(ip[i])]
#define SRC_L(i, out, fb)                                \
    do {                                                 \
        const std::int32_t s_ = wrap_add(id, ip[i]);     \
        if (!VALID(s_)) goto fb;                         \
        out = mem[static_cast<std::uint32_t>(s_)];       \
    } while (0)
#define FIRST_K l_1
#define FIRST_G l_65
#define FIRST_L l_67
#define ADDR_L(v) static_cast<std::uint32_t>(wrap_add(id, v))
#define ADDR_A(v) static_cast<std::uint32_t>(v)
#define ADDR_OK_L(a) ((a) < MEM_WORDS)
#define ADDR_OK_A(a) true  // checked when the sequence was chosen
#define FIRSTADDR_L l_64
#define FIRSTADDR_A l_1
#define CMP_EQ(a, b) ((a) == (b))
#define CMP_NE(a, b) ((a) != (b))
#define CMP_GT(a, b) ((a) > (b))
#define CMP_LT(a, b) ((a) < (b))
#define CMP_LE(a, b) ((a) <= (b))
#define CMP_GE(a, b) ((a) >= (b))
#define OP_ADD(a, b) wrap_add(a, b)
#define OP_SUB(a, b) wrap_sub(a, b)
#define OP_MUL(a, b) wrap_mul(a, b)
#define OP_QUOT(a, b) quot(a, b)
#define OP_REM(a, b) rem(a, b)
#define OP_AND(a, b) ((a) & (b))
#define OP_OR(a, b) ((a) | (b))
#define OP_XOR(a, b) ((a) ^ (b))
#define OP_SHR(a, b) shr(a, b)
#define OP_SHL(a, b) shl(a, b)
#define OP_QUOTNZ(a, b) ((a) / (b))  // b is a constant, neither 0 nor -1
#define OP_REMNZ(a, b) ((a) % (b))
#define OP_ADDK(a, b) wrap_add(a, b)
#define OP_SUBK(a, b) wrap_sub(a, b)
#define PLAIN_ADD l_12
#define PLAIN_SUB l_13
#define PLAIN_MUL l_14
#define PLAIN_QUOT l_15
#define PLAIN_REM l_16
#define PLAIN_AND l_5
#define PLAIN_OR l_3
#define PLAIN_XOR l_4
#define PLAIN_SHR l_36
#define PLAIN_SHL l_37
#define STEP_DELTA_PREINC 1
#define STEP_DELTA_POSTINC 1
#define STEP_DELTA_PREDEC (-1)
#define STEP_DELTA_POSTDEC (-1)
#define STEP_POST_PREINC false
#define STEP_POST_POSTINC true
#define STEP_POST_PREDEC false
#define STEP_POST_POSTDEC true
#define ROOM(k) (static_cast<std::uintptr_t>(sp) < static_cast<std::uintptr_t>(pila_size - (k)))
#ifdef KEMDX_JUMP_BUDGET
#define BUDGET_OK2() (jump_budget > 1)
#define BUDGET_OK() (jump_budget > 0)
#define SPEND_ONE() (--jump_budget)
#else
#define BUDGET_OK2() true
#define BUDGET_OK() true
#define SPEND_ONE() ((void)0)
#endif

// The start of the sequences that push two sources: room for both, then
// both values (x_, y_); p_ is the stack top before them.
#define TWO_SOURCES(X, Y)                               \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t x_, y_;                                \
    if (!ROOM(2)) goto FIRST_##X;                       \
    SRC_##X(0, x_, FIRST_##X);                          \
    SRC_##Y(2, y_, FIRST_##X)
// X Y cmp JUMPF t: words x a, y b, cmp, JUMPF t.
#define H_cmpbr(X, Y, C)                                \
    TWO_SOURCES(X, Y);                                  \
    if (CMP_##C(x_, y_)) {                              \
        p_[1] = 1;                                      \
        p_[2] = y_;                                     \
        ip += 6;                                        \
        NEXT;                                           \
    }                                                   \
    if (!BUDGET_OK()) goto FIRST_##X;                   \
    SPEND_ONE();                                        \
    p_[1] = 0;                                          \
    p_[2] = y_;                                         \
    ip = mem + static_cast<std::uint32_t>(ip[5]);       \
    NEXT;
// Y cmp JUMPF t, the left operand on the stack.
#define H_cmpbr1(X, Y, C)                               \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t y_;                                    \
    if (static_cast<std::uintptr_t>(sp - 1) >= static_cast<std::uintptr_t>(pila_size - 2)) goto FIRST_##Y; \
    SRC_##Y(0, y_, FIRST_##Y);                          \
    if (CMP_##C(p_[0], y_)) {                           \
        p_[1] = y_;                                     \
        p_[0] = 1;                                      \
        sp -= 1;                                        \
        ip += 4;                                        \
        NEXT;                                           \
    }                                                   \
    if (!BUDGET_OK()) goto FIRST_##Y;                   \
    SPEND_ONE();                                        \
    p_[1] = y_;                                         \
    p_[0] = 0;                                          \
    sp -= 1;                                            \
    ip = mem + static_cast<std::uint32_t>(ip[3]);       \
    NEXT;
// Y op: the stack top combined with Y.
#define H_bin1(X, Y, C)                                 \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t y_;                                    \
    if (!ROOM(1)) goto FIRST_##Y;                       \
    SRC_##Y(0, y_, FIRST_##Y);                          \
    p_[1] = y_;                                         \
    p_[0] = OP_##C(p_[0], y_);                          \
    ip += 2;                                            \
    NEXT;
// X Y op: pushes X op Y.
#define H_bin2(X, Y, C)                                 \
    TWO_SOURCES(X, Y);                                  \
    p_[2] = y_;                                         \
    p_[1] = OP_##C(x_, y_);                             \
    sp += 1;                                            \
    ip += 4;                                            \
    NEXT;
// op ASSIGNDROP: mem[U] = N op T.
#define H_binassign(X, Y, C)                            \
    std::int32_t* const p_ = pila + sp;                 \
    if (sp < 3) goto PLAIN_##C;                         \
    const std::int32_t a_ = p_[-2];                     \
    if (!VALID(a_)) goto PLAIN_##C;                     \
    const std::int32_t v_ = OP_##C(p_[-1], p_[0]);      \
    p_[-1] = v_;                                        \
    mem[static_cast<std::uint32_t>(a_)] = v_;           \
    STORED(a_);                                         \
    sp -= 3;                                            \
    ip++;                                               \
    NEXT;
// Y ASSIGNDROP: mem[T] = Y.
#define H_setsrc(X, Y, C)                               \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t y_;                                    \
    if (sp < 1 || !ROOM(1)) goto FIRST_##Y;             \
    SRC_##Y(0, y_, FIRST_##Y);                          \
    const std::int32_t a_ = p_[0];                      \
    if (!VALID(a_)) goto FIRST_##Y;                     \
    p_[1] = y_;                                         \
    mem[static_cast<std::uint32_t>(a_)] = y_;           \
    STORED(a_);                                         \
    sp -= 1;                                            \
    ip += 2;                                            \
    NEXT;
// x++ (or ++x, x--, --x) as a statement. The word written is not a watched
// one (code, a scheduling word): those go through the plain handlers, which
// report the store before DROP is fetched.
// The step itself, when `ready` (room for the result, and for the jump
// after it, the budget) and x is not a watched word.
#define STEP_WORD(X, C, ready)                                                      \
    std::int32_t* const p_ = pila + sp;                                             \
    if (!(ready)) goto FIRSTADDR_##X;                                               \
    const std::uint32_t a_ = ADDR_##X(ip[0]);                                       \
    if (!ADDR_OK_##X(a_) || (wflags[a_] & watch_on_store)) goto FIRSTADDR_##X;      \
    const std::int32_t o_ = mem[a_];                                                \
    const std::int32_t n_ = wrap_add(o_, STEP_DELTA_##C);                           \
    mem[a_] = n_;                                                                   \
    p_[1] = STEP_POST_##C ? o_ : n_
#define H_step(X, Y, C)                                 \
    STEP_WORD(X, C, ROOM(1));                           \
    ip += 3;                                            \
    NEXT;
// The same, then the JUMP that follows it (its target checked when chosen).
#define H_stepjump(X, Y, C)                             \
    STEP_WORD(X, C, ROOM(1) && BUDGET_OK());            \
    SPEND_ONE();                                        \
    ip = mem + static_cast<std::uint32_t>(ip[4]);       \
    NEXT;
// x += Y (or -=) as a statement.
#define H_opassign(X, Y, C)                             \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t y_;                                    \
    if (!ROOM(2)) goto FIRSTADDR_##X;                   \
    const std::uint32_t a_ = ADDR_##X(ip[0]);           \
    SRC_##Y(2, y_, FIRSTADDR_##X);                      \
    if (!ADDR_OK_##X(a_) || (wflags[a_] & watch_on_store)) goto FIRSTADDR_##X; \
    const std::int32_t n_ = OP_##C(mem[a_], y_);        \
    mem[a_] = n_;                                       \
    p_[1] = n_;                                         \
    p_[2] = y_;                                         \
    ip += 5;                                            \
    NEXT;
// x = Y as a statement.
#define H_assign1(X, Y, C)                                                          \
    std::int32_t* const p_ = pila + sp;                                             \
    std::int32_t y_;                                                                \
    if (!ROOM(2)) goto FIRSTADDR_##X;                                               \
    const std::uint32_t a_ = ADDR_##X(ip[0]);                                       \
    SRC_##Y(2, y_, FIRSTADDR_##X);                                                  \
    if (!ADDR_OK_##X(a_)) goto FIRSTADDR_##X;                                       \
    p_[1] = static_cast<std::int32_t>(a_);                                          \
    p_[2] = y_;                                                                     \
    mem[a_] = y_;                                                                   \
    STORED(a_);                                                                     \
    ip += 4;                                                                        \
    NEXT;
// The start of the statements x = ... whose first two operands are sources:
// room for k words, x's address a_ (W: L or A), the sources x_ and y_.
#define ASSIGN_SOURCES(W, X, Y, k)                                                  \
    std::int32_t* const p_ = pila + sp;                                             \
    std::int32_t x_, y_;                                                            \
    if (!ROOM(k)) goto FIRSTADDR_##W;                                               \
    const std::uint32_t a_ = ADDR_##W(ip[0]);                                       \
    SRC_##X(2, x_, FIRSTADDR_##W);                                                  \
    SRC_##Y(4, y_, FIRSTADDR_##W);                                                  \
    if (!ADDR_OK_##W(a_)) goto FIRSTADDR_##W
// x = X op Y as a statement; W is where x is (L or A).
#define ASSIGN2(W, X, Y, C)                                                         \
    ASSIGN_SOURCES(W, X, Y, 3);                                                     \
    const std::int32_t v_ = OP_##C(x_, y_);                                         \
    p_[1] = static_cast<std::int32_t>(a_);                                          \
    p_[2] = v_;                                                                     \
    p_[3] = y_;                                                                     \
    mem[a_] = v_;                                                                   \
    STORED(a_);                                                                     \
    ip += 7;                                                                        \
    NEXT;
#define H_assign2L(X, Y, C) ASSIGN2(L, X, Y, C)
#define H_assign2A(X, Y, C) ASSIGN2(A, X, Y, C)
// x = x' O (Y C k) as a statement: the whole of it in registers, so the
// value of x' does not go through the value stack before it is stored
// again. W is where x is, S the kind of x' (L or G), O is ADD or SUB.
#define ASSIGN3(W, S, O, Y, C)                                                      \
    ASSIGN_SOURCES(W, S, Y, 4);                                                     \
    const std::int32_t k_ = ip[6];                                                  \
    const std::int32_t r_ = OP_##C(y_, k_);                                         \
    const std::int32_t v_ = OP_##O(x_, r_);                                         \
    p_[1] = static_cast<std::int32_t>(a_);                                          \
    p_[2] = v_;                                                                     \
    p_[3] = r_;                                                                     \
    p_[4] = k_;                                                                     \
    mem[a_] = v_;                                                                   \
    STORED(a_);                                                                     \
    ip += 10;                                                                       \
    NEXT;
#define H_assign3L(O, Y, C) ASSIGN3(L, L, O, Y, C)
#define H_assign3A(O, Y, C) ASSIGN3(A, G, O, Y, C)
// The end of a FOR and its test: x stepped by D, JUMP t, then at t
// "x Y cmp JUMPF". The words at t were that test of the same x when the
// sequence was chosen, and still are: they are decoded words, and a change
// to any decoded word drops the sequence (code_linked). Runs both when there
// is room and budget for all of it; otherwise the step's instructions run
// alone. Once x is stored, the test pushes x over the step's own pushed
// value, so which step it was (pre or post) leaves no trace; a fault of Y is
// reported by the test's own instructions, from its first.
#define FORSTEP(W, S, D, Y, C)                                                      \
    std::int32_t* const p_ = pila + sp;                                             \
    const std::int32_t* const t_ = mem + static_cast<std::uint32_t>(ip[4]);         \
    if (!(ROOM(2) && BUDGET_OK2())) goto FIRSTADDR_##W;                             \
    const std::uint32_t a_ = ADDR_##W(ip[0]);                                       \
    if (!ADDR_OK_##W(a_) || (wflags[a_] & watch_on_store)) goto FIRSTADDR_##W;      \
    const std::int32_t n_ = wrap_add(mem[a_], FORSTEP_DELTA_##D);                   \
    mem[a_] = n_;                                                                   \
    SPEND_ONE();                                                                    \
    ip = t_ + 1;                                                                    \
    std::int32_t y_;                                                                \
    SRC_##Y(2, y_, FIRST_##S);                                                      \
    p_[2] = y_;                                                                     \
    if (CMP_##C(n_, y_)) {                                                          \
        p_[1] = 1;                                                                  \
        ip += 6;                                                                    \
        NEXT;                                                                       \
    }                                                                               \
    SPEND_ONE();                                                                    \
    p_[1] = 0;                                                                      \
    ip = mem + static_cast<std::uint32_t>(ip[5]);                                   \
    NEXT;
#define FORSTEP_DELTA_INC 1
#define FORSTEP_DELTA_DEC (-1)
#define H_forstepL(D, Y, C) FORSTEP(L, L, D, Y, C)
#define H_forstepA(D, Y, C) FORSTEP(A, G, D, Y, C)
// X Y: two pushes.
#define H_push2(X, Y, C)                                \
    TWO_SOURCES(X, Y);                                  \
    p_[1] = x_;                                         \
    p_[2] = y_;                                         \
    sp += 2;                                            \
    ip += 3;                                            \
    NEXT;
// X ADDK k (or SUBK): pushes X + k.
#define H_srck(X, Y, C)                                 \
    std::int32_t* const p_ = pila + sp;                 \
    std::int32_t x_;                                    \
    if (!ROOM(1)) goto FIRST_##X;                       \
    SRC_##X(0, x_, FIRST_##X);                          \
    p_[1] = OP_##C(x_, ip[2]);                          \
    sp += 1;                                            \
    ip += 3;                                            \
    NEXT;
// CALLP a into a function (F: TYPE k, 0) or a process (P: TYPE k), with its
// PARAMS n and its TAKEPARAMLOCAL x (TP) or not (NP): the call as CALLP makes
// it, then TYPE, PARAMS and TAKEPARAMLOCAL as their handlers run them. The
// words at a were these when the call was chosen and still are (they are
// decoded words: see code_linked), and lie among the program's words, so
// neither a nor where the callee goes on needs a check. A TAKEPARAMLOCAL
// that would fault is left to its own handler.
#define CALLP_PARAMS_AT_F 3
#define CALLP_PARAMS_AT_P 2
#define CALLP_IS_FN_F true
#define CALLP_IS_FN_P false
#define CALLP_TAKE_TP true
#define CALLP_TAKE_NP false
#define H_callp(X, Y, C)                                                            \
    if (!BUDGET_OK()) goto l_26;                                                    \
    SPEND_ONE();                                                                    \
    const std::int32_t* const q_ = mem + static_cast<std::uint32_t>(ip[0]);         \
    ip++;                                                                           \
    CALLEE_BLOCK(CALLP_IS_FN_##X);                                                  \
    id = p;                                                                         \
    mem[p + mm::loc::process_type] = q_[1];                                         \
    vm.inicio_privadas = mem[mm::public_len];                                       \
    const std::int32_t k_ = q_[CALLP_PARAMS_AT_##X + 1];                            \
    const std::int32_t ptr_ = wrap_add(wrap_sub(static_cast<std::int32_t>(sp), k_), 1); \
    mem[p + mm::loc::param_count] = k_;                                             \
    mem[p + mm::loc::param_ptr] = ptr_;                                             \
    ip = q_ + CALLP_PARAMS_AT_##X + 2;                                              \
    if (CALLP_TAKE_##Y) {                                                           \
        const std::int32_t la_ = wrap_add(p, q_[CALLP_PARAMS_AT_##X + 3]);          \
        if (VALID(la_) && static_cast<std::uint32_t>(ptr_) < static_cast<std::uint32_t>(pila_size)) { \
            mem[p + mm::loc::param_ptr] = ptr_ + 1;                                 \
            mem[la_] = pila[ptr_];                                                  \
            STORED(la_);                                                            \
            ip += 2;                                                                \
        }                                                                           \
    }                                                                               \
    NEXT;
// Y RETV: Y pushed, then returned as RETV returns it.
#define H_retv(X, Y, C)                                 \
    std::int32_t y_;                                    \
    if (!ROOM(1)) goto FIRST_##Y;                       \
    SRC_##Y(0, y_, FIRST_##Y);                          \
    pila[++sp] = y_;                                    \
    ip += 2;                                            \
    RETV_WITH(y_)
// op RETV: the operation, then its result returned.
#define H_opretv(X, Y, C)                               \
    if (sp < 1) goto PLAIN_##C;                         \
    pila[sp - 1] = OP_##C(pila[sp - 1], pila[sp]);      \
    sp -= 1;                                            \
    ip++;                                               \
    RETV_WITH(pila[sp])
// JUMP, its target checked when chosen.
#define H_jump(X, Y, C)                                 \
    if (!BUDGET_OK()) goto l_23;                        \
    SPEND_ONE();                                        \
    ip = mem + static_cast<std::uint32_t>(ip[0]);       \
    NEXT;
#define BODY(f, X, Y, C) \
    h_##f##_##X##_##Y##_##C : { H_##f(X, Y, C) }
    FUSED_HANDLERS(BODY)
#undef BODY

bad_address:
    SYNC();
    fault("bad memory address", bad);
bad_byte:
    SYNC();
    fault("bad byte address", bad);
bad_word16:
    SYNC();
    fault("bad 16-bit address", bad);
bad_param:
    SYNC();
    fault("bad parameter index", bad);
overflow:
    SYNC();
    vm.sp = pila_size - 1;
    fault("value stack overflow at depth", pila_size);
underflow:
    SYNC();
    vm.sp = 0;
    fault("value stack underflow at depth", sp);
fatal:
    SYNC();
    fault(why, bad);

#undef IPOS
#undef SYNC
#undef RELOAD
#undef CHK
#undef T
#undef N
#undef U
#undef POP
#undef PUSHV
#undef OPERAND
#undef JUMPTO
#undef SPEND
#undef BYTE_AT
#undef WORD16_AT
#undef PARAM_INDEX
#undef STORED
#undef STORED_BYTE
#undef STORED_WORD16
#undef NEXT
#undef MEM_WORDS
#undef VALID
#undef OPCODE_AT
#undef PUSH_FAST
#undef SRC_K
#undef SRC_G
#undef SRC_L
#undef FIRST_K
#undef FIRST_G
#undef FIRST_L
#undef ADDR_L
#undef ADDR_A
#undef ADDR_OK_L
#undef ADDR_OK_A
#undef FIRSTADDR_L
#undef FIRSTADDR_A
#undef ROOM
#undef TWO_SOURCES
#undef STEP_WORD
#undef ASSIGN2
#undef BUDGET_OK
#undef SPEND_ONE
}

void nucleo_exec() {
    if (__builtin_expect(store_watch.words < vm.mem_words, 0)) ensure_store_watch();
    ensure_code_cache();
    if (code_cache.check_due) code_check();
    if (code_cache.plain || !code_cache.handler) {
        exec_loop<false>(0);
        return;
    }
    const std::uint32_t code_end = static_cast<std::uint32_t>(code_cache.hi);
    while (exec_loop<true>(0) && exec_loop<false>(code_end)) {
    }
}

// ---------------------------------------------------------------------------
// Control instructions.

// Stack base of process p: the slot of its call's result. Taken from the
// process's own words, which a program can overwrite, so it is checked.
static std::int32_t stack_base(std::int32_t p) {
    std::int64_t base = static_cast<std::int64_t>(vm.mem[p + mm::loc::param_ptr]) -
                        vm.mem[p + mm::loc::param_count];
    if (base < 0 || base >= pila_size) fault("bad stack base", base);
    return static_cast<std::int32_t>(base);
}

// A caller or creator word taken from a block: an address in the process area or none.
static std::int32_t link(std::int32_t v) { return in_process_area(v) ? v : 0; }

static void mark_ide() {
    if (in_process_area(vm.ide)) vm.mem[vm.ide + mm::loc::executed] = 1;
}

static bool do_frame(bool mark) {
    std::int32_t* mem = vm.mem;
    std::int32_t y = vm.id;
    vm.sp = stack_base(y);
    mem[y + mm::loc::saved_ip] = vm.ip;
    for (;;) {
        mem[y + mm::loc::id_scan] = 0;
        mem[y + mm::loc::type_scan] = 0;
        vm.pila[vm.sp] = y;
        std::int32_t q = mem[y + mm::loc::caller];
        if ((q & 1) == 0 || !in_process_area(q)) {
            if (mark) mark_ide();
            return false;
        }
        note_link(q);
        vm.ip = mem[q + mm::loc::saved_ip];
        vm.id = q;
        if (mem[y + mm::loc::function_depth] > 0) {
            // A function yields: its caller is suspended with its stack saved
            // until the function ends; the chain goes on from the caller.
            mem[y + mm::loc::caller] = q + 1;
            vm.bp = vm.sp;
            vm.sp = stack_base(q);
            guarda_pila(q, vm.sp, vm.bp);
            mem[q + mm::loc::status] = mm::st_asleep;
            y = q;
            continue;
        }
        mem[y + mm::loc::caller] = 0;
        mem[y + mm::loc::executed] = 1;
        if (!valid_addr(vm.ip)) fault("bad resume address", vm.ip);
        return true;
    }
}

// RET and RETV: the result goes to the caller's stack slot, the block is
// removed, and control goes back to a waiting caller or to the scheduler.
static inline bool end_process(std::int32_t value, bool with_value) {
    std::int32_t* const mem = vm.mem;
    const std::int32_t y = vm.id;
    const std::int32_t base = stack_base(y);
    vm.sp = base;
    vm.pila[base] = value;
    const std::int32_t c = mem[y + mm::loc::caller];
    remove_process(mem, y);
    if ((c & 1) && in_process_area(c)) {
        const std::int32_t resume = mem[c + mm::loc::saved_ip];
        note_link(c);
        vm.id = c;
        vm.ip = resume;
        if (!valid_addr(resume)) fault("bad resume address", resume);
        return true;
    }
    if (with_value && c != 0 && in_process_area(c - 1)) actualiza_pila(c - 1, value);
    vm.id = link(c);
    mark_ide();
    return false;
}

static bool do_ret() { return end_process(vm.id, false); }

// RETV whose caller does not wait: the value goes to a suspended caller's
// saved stack, and the loop leaves, marking.
static void leave_after_retv(std::int32_t c, std::int32_t value) {
    if (c != 0 && in_process_area(c - 1)) actualiza_pila(c - 1, value);
    vm.id = link(c);
    mark_ide();
}

static void do_clone(std::int32_t a) {
    std::int32_t* mem = vm.mem;
    std::int32_t src = vm.id;
    vm.id2 = src;
    std::int32_t p = find_free_block(true);
    std::memmove(&mem[p], &mem[src], static_cast<size_t>(vm.iloc_len) * 4);
    mem[p + mm::loc::id] = p;
    mem[p + mm::loc::saved_ip] = vm.ip;
    mem[p + mm::loc::caller] = 0;
    mem[p + mm::loc::son] = 0;
    mem[p + mm::loc::younger_sibling] = 0;
    mem[p + mm::loc::saved_stack] = 0;  // the copy must not share the source's saved stack
    std::int32_t older = link(mem[src + mm::loc::son]);
    mem[p + mm::loc::older_sibling] = older;
    if (older) {
        note_link(older);
        mem[older + mm::loc::younger_sibling] = p;
    }
    order_changed(p);
    mem[p + mm::loc::father] = src;
    mem[src + mm::loc::son] = p;
    vm.ip = a;
}

}  // namespace kemdx::vm
