/*
 * Turns a program file back into assembler source that assembles to the same image. It reads the
 * container, checks the header sizes, inflates the zlib image into words 9..end-1, and prints
 * directives for the nonzero header fields and for the initial words below the program. A first
 * linear sweep from first_program_word collects jump targets, the entry and the template start,
 * all of which become "L<address>" labels. A second sweep prints each address as an instruction, a
 * PRIVATE block or a raw .word, re-checking that no label or template word falls inside an
 * instruction.
 */
#include <zlib.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "formats/formats.h"
#include "formats/program.h"
#include "tools/assembler.h"
#include "vm/functions.h"
#include "vm/memmap.h"
#include "vm/opcodes.h"

namespace kemdx::tools {

namespace {

// Opcodes whose operands are addresses: the first sweep records their first operand as a target,
// and the printer shows their operands as labels when they are targets.
bool is_jump(int op) {
    return op == vm::op_JUMP || op == vm::op_JUMPF || op == vm::op_CALLP || op == vm::op_CLONE ||
           op == vm::op_CASE || op == vm::op_CASERANGE;
}

}  // namespace

std::string disassemble(const std::vector<std::uint8_t>& prog, std::string* error) {
    formats::ProgramContainer c;
    *error = formats::read_program(prog.data(), prog.size(), &c);
    if (!error->empty()) return "";
    size_t stub = c.stub;
    const std::int32_t* h = c.header;
    std::int32_t end = h[mm::image_end];
    // end must be at least 10 so that words 0..9 exist, and at most 2^26 to bound the buffers;
    // image_bytes may not exceed the bytes of words 9..end-1, e.g. end 100 allows at most 91*4 =
    // 364 bytes.
    if (h[mm::image_bytes] < 0 || end < 10 || end > (1 << 26) || h[mm::image_bytes] > (end - 9) * 4) {
        *error = "header sizes out of range";
        return "";
    }
    std::vector<std::int32_t> w(static_cast<size_t>(end), 0);
    // raw holds the bytes of words 9..end-1; words 0..8 of w stay zero.
    std::vector<std::uint8_t> raw(static_cast<size_t>(end - 9) * 4, 0);
    uLongf len = static_cast<uLongf>(h[mm::image_bytes]);
    // The inflated length must equal image_bytes exactly, so a short stream also counts as damage.
    if (uncompress(raw.data(), &len, c.image, static_cast<uLong>(c.image_len)) != Z_OK ||
        len != static_cast<uLongf>(h[mm::image_bytes])) {
        *error = "damaged program image";
        return "";
    }
    // Word i is read from byte (i-9)*4, so words past image_bytes keep the zero fill.
    for (std::int32_t i = 9; i < end; i++) w[static_cast<size_t>(i)] = formats::rd32(&raw[static_cast<size_t>(i - 9) * 4]);

    std::ostringstream o;
    o << "; program: kind " << h[0] << ", entry " << h[1] << ", template " << h[2] << ", image end " << end
      << "\n";
    if (stub != formats::stub_small) o << ".stub " << stub << "\n";
    if (h[0]) o << ".kind " << h[0] << "\n";
    if (h[3]) o << ".max_processes " << h[3] << "\n";
    if (h[5]) o << ".private " << h[5] << "\n";
    o << ".public_len " << h[6] << "\n";
    // .image_bytes is printed only when the stored bytes do not cover every word up to end.
    if (h[mm::image_bytes] != (end - 9) * 4) o << ".image_bytes " << h[mm::image_bytes] << "\n";

    const std::int32_t first = mm::first_program_word;
    // First pass: instruction starts and jump targets, by a linear sweep. The
    // template and anything that does not decode as a whole instruction stay words.
    std::int32_t tmpl = h[2], tmpl_end = h[2] + h[6];
    auto in_template = [&](std::int32_t a) { return a >= tmpl && a < tmpl_end; };
    // The entry and the template start are always labelled, because .entry and .template_at refer
    // to them by label.
    std::set<std::int32_t> targets{h[1], tmpl};
    for (std::int32_t a = first; a < end;) {
        if (in_template(a)) {
            a++;
            continue;
        }
        std::uint32_t word = static_cast<std::uint32_t>(w[static_cast<size_t>(a)]);
        int op = static_cast<int>(word & 0xFF);
        const vm::OpcodeInfo& info = vm::opcode_info[op];
        // A negative operand count marks the variable-length PRIVATE form, whose one fixed operand
        // is its end address.
        int n = info.operands < 0 ? 1 : info.operands;
        // A word with bits above the low byte, an unnamed opcode, or operands reaching end is not
        // an instruction: the sweep moves on by one word.
        if (word > 0xFF || !info.name || a + n >= end) {
            a++;
            continue;
        }
        if (is_jump(op)) targets.insert(w[static_cast<size_t>(a + 1)]);
        if (info.operands < 0) {
            std::int32_t stop = w[static_cast<size_t>(a + 1)];
            // For PRIVATE, the sweep jumps to the stored end when it lies after a+1 and within the
            // image, e.g. PRIVATE at 50 with end 54 holds values at 52 and 53 and resumes at 54;
            // any other end advances one word.
            a = stop > a + 1 && stop <= end ? stop : a + 1;
            continue;
        }
        a += 1 + n;
    }
    auto label = [](std::int32_t a) {
        std::string s = "L";
        s += std::to_string(a);
        return s;
    };
    auto operand = [&](std::int32_t v) {
        // Only targets inside first..end-1 become labels, since labels are printed only in the
        // program loop; other values stay numbers.
        return targets.count(v) && v >= first && v < end ? label(v) : std::to_string(v);
    };

    o << ".entry " << label(h[1]) << "\n";
    o << ".template_at " << label(tmpl) << "\n";
    // Nonzero words between the header and the program become .init lines; zero words are left
    // implicit.
    for (std::int32_t a = 9; a < first; a++)
        if (w[static_cast<size_t>(a)]) o << ".init " << a << ", " << w[static_cast<size_t>(a)] << "\n";

    for (std::int32_t a = first; a < end;) {
        if (targets.count(a)) o << label(a) << ":\n";
        std::uint32_t word = static_cast<std::uint32_t>(w[static_cast<size_t>(a)]);
        int op = static_cast<int>(word & 0xFF);
        const vm::OpcodeInfo& info = vm::opcode_info[op];
        int n = info.operands < 0 ? 1 : info.operands;
        // The second sweep decides again: a label can only be printed before a statement, so a
        // target or template word inside the operands forces word-by-word output.
        bool whole = !in_template(a) && word <= 0xFF && info.name && a + n < end;
        for (int k = 1; whole && k <= n; k++)
            if (targets.count(a + k) || in_template(a + k)) whole = false;
        if (whole && info.operands < 0) {
            std::int32_t stop = w[static_cast<size_t>(a + 1)];
            whole = stop > a + 1 && stop <= end;
            // The PRIVATE values must likewise hold no target and no template word.
            for (std::int32_t k = a + 2; whole && k < stop; k++)
                if (targets.count(k) || in_template(k)) whole = false;
            if (whole) {
                o << "    PRIVATE ";
                for (std::int32_t k = a + 2; k < stop; k++)
                    o << (k > a + 2 ? ", " : "") << w[static_cast<size_t>(k)];
                o << "\n";
                a = stop;
                continue;
            }
        }
        if (!whole) {
            o << "    .word " << w[static_cast<size_t>(a)];
            if (in_template(a)) {
                std::int32_t off = a - tmpl;
                // Template words get the predefined local's name as a comment when their offset is
                // below loc::count.
                if (off < mm::loc::count) o << "    ; template " << mm::local_names[off].name;
            }
            o << "\n";
            a++;
            continue;
        }
        o << "    " << info.name;
        for (int k = 1; k <= n; k++) {
            std::int32_t v = w[static_cast<size_t>(a + k)];
            o << (k == 1 ? " " : ", ");
            // For CALLF and CALLFDROP, function numbers 0..255 print as their table name, but only
            // when the name contains no '/'; other numbers stay numeric.
            if ((op == vm::op_CALLF || op == vm::op_CALLFDROP) && v >= 0 && v < 256 &&
                vm::function_info[v].name && std::string(vm::function_info[v].name).find('/') == std::string::npos)
                o << vm::function_info[v].name;
            else if (is_jump(op))
                o << operand(v);
            else
                o << v;
        }
        o << "\n";
        a += 1 + n;
    }
    return o.str();
}

}  // namespace kemdx::tools
