/*
 * Turns assembler text into a program file in two passes. run feeds each line to statement, which
 * strips comments, defines labels and passes the rest to directive or instruction. These append
 * words at loc, leaving a zero and a Pending entry for each expression operand so that names
 * defined later still resolve. Afterwards a default local template is added if none was placed,
 * the pending words and .init values are evaluated, and a ten-word header is built. The output is
 * a zeroed stub beginning "MZ" with a marker byte, then the header as little-endian bytes, then
 * the zlib-compressed image. Errors throw AsmError carrying the name and line, and assemble
 * returns them as error text.
 */
#include "tools/assembler.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "formats/program.h"
#include "vm/functions.h"
#include "vm/memmap.h"
#include "vm/opcodes.h"

namespace kemdx::tools {

namespace {

// Thrown by fail and caught only in assemble; what() holds the full "name:line: message" text.
struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One word whose value is known after the first pass.
struct Pending {
    std::int32_t addr;
    std::string expr;
    int line;
    bool function;  // a CALLF operand: function names allowed
};

struct Asm {
    std::string name;
    int line = 0;
    // The index of the next word to emit. emit keeps it equal to words.size(), and words below
    // first_program_word start as zeros.
    std::int32_t loc = mm::first_program_word;
    std::vector<std::int32_t> words = std::vector<std::int32_t>(mm::first_program_word, 0);
    std::vector<Pending> pending;
    std::map<std::string, std::int32_t> symbols;
    // Names from .locals, mapped to word offsets that count up from mm::loc::count.
    std::map<std::string, std::int32_t> locals;  // extra public locals
    std::vector<std::pair<std::string, std::string>> inits;  // (address expr, value expr)
    std::vector<int> init_lines;
    // Holds the entry name or expression, "main" unless .entry changes it. template_at, when set,
    // is the expression for the template's address and is used instead of a template emitted here.
    std::string entry = "main", template_at;
    int template_line = 0;
    bool have_template = false;
    // stub is the byte length of the leading stub and must be a size that stub_marker accepts.
    std::int32_t private_len = 0, max_processes = 0, kind = 0, stub = 602;
    // -1 means not given: public_len then becomes the template's word count, and image_bytes
    // becomes four bytes per image word.
    std::int32_t public_len = -1, image_bytes = -1;

    // Every error passes through here, prefixed with the source name and the current line. After
    // the first pass, line is set to the entry being evaluated, or to 0.
    [[noreturn]] void fail(const std::string& msg) {
        throw AsmError(name + ":" + std::to_string(line) + ": " + msg);
    }

    void emit(std::int32_t w) {
        words.push_back(w);
        loc++;
    }
    // Reserves a zero word now and records the expression for the second pass, which allows
    // forward references to labels.
    void emit_expr(const std::string& e, bool function = false) {
        pending.push_back({loc, e, line, function});
        emit(0);
    }
    // Labels, .equ, .global, .string, .process and .function share this one map, so a name may be
    // defined only once across all of them.
    void define(const std::string& sym, std::int32_t value) {
        if (!valid_name(sym)) fail("bad name '" + sym + "'");
        if (symbols.count(sym)) fail("'" + sym + "' defined twice");
        symbols[sym] = value;
    }

    // A name starts with a letter or underscore, followed by letters, digits, underscores or dots:
    // "loop.2" passes and "2loop" does not.
    static bool valid_name(const std::string& s) {
        if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
        return true;
    }

    // --- expressions ---
    std::int64_t term(const std::string& t, bool function) {
        // Resolves one term in a fixed order: character literal, number, function name when
        // function is set, labels, .locals names, the memory map's global names and then its local
        // names, and otherwise function names last. A CALLF operand therefore prefers a function
        // over a label of the same name, while elsewhere the label wins.
        if (t.empty()) fail("missing value");
        if (t.size() >= 3 && t.front() == '\'' && t.back() == '\'') {
            std::string body = t.substr(1, t.size() - 2);
            if (body == "\\n") return '\n';
            if (body == "\\'") return '\'';
            if (body == "\\\\") return '\\';
            if (body.size() != 1) fail("bad character " + t);
            return static_cast<unsigned char>(body[0]);
        }
        if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" and "020" are both
            // 16; a trailing character, as in "12ab", is refused.
            long long v = std::strtoll(t.c_str(), &end, 0);
            if (*end) fail("bad number '" + t + "'");
            return v;
        }
        if (function) {
            int f = vm::find_function(t.c_str());
            if (f >= 0) return f;
        }
        auto it = symbols.find(t);
        if (it != symbols.end()) return it->second;
        auto lt = locals.find(t);
        if (lt != locals.end()) return lt->second;
        for (const auto& g : mm::global_names)
            if (t == g.name) return g.word;
        for (const auto& l : mm::local_names)
            if (t == l.name) return l.word;
        if (!function) {
            int f = vm::find_function(t.c_str());
            if (f >= 0) return f;
        }
        fail("unknown name '" + t + "'");
    }

    // Sums signed terms left to right and knows no other operators; whitespace is dropped first.
    // Runs of signs multiply, so "--3" is 3 and "5--3" is 8, and "r+1" is the word after r.
    std::int32_t eval(const std::string& e, bool function = false) {
        std::int64_t total = 0;
        size_t i = 0;
        int sign = 1;
        bool need_term = true;
        std::string s;
        for (char c : e)
            if (!std::isspace(static_cast<unsigned char>(c))) s += c;
        if (s.empty()) fail("missing value");
        while (i < s.size()) {
            if (need_term) {
                if (s[i] == '-' || s[i] == '+') {
                    if (s[i] == '-') sign = -sign;
                    i++;
                    continue;
                }
                size_t j = i;
                if (s[j] == '\'') {
                    // The search starts two past the opening quote, so the quote itself, as in
                    // ''', is read as a one-character literal.
                    j = s.find('\'', j + 2);
                    if (j == std::string::npos) fail("bad character literal");
                    j++;
                } else {
                    while (j < s.size() && s[j] != '+' && s[j] != '-') j++;
                }
                total += sign * term(s.substr(i, j - i), function);
                i = j;
                sign = 1;
                need_term = false;
            } else {
                sign = s[i] == '-' ? -1 : 1;
                i++;
                need_term = true;
            }
        }
        if (need_term) fail("expression ends with an operator");
        // Signed and unsigned 32-bit values are both accepted: 0xFFFFFFFF is stored as -1, while
        // 0x100000000 is refused.
        if (total < INT32_MIN || total > UINT32_MAX) fail("value out of range: " + e);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(total));
    }

    // --- parsing helpers ---
    static std::string trim(const std::string& s) {
        size_t a = 0, b = s.size();
        while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
        return s.substr(a, b - a);
    }

    // Splits on commas outside quotes.
    std::vector<std::string> split_args(const std::string& s) {
        std::vector<std::string> out;
        std::string cur;
        char quote = 0;
        for (size_t i = 0; i < s.size(); i++) {
            char c = s[i];
            if (quote) {
                cur += c;
                // Inside a quote a backslash takes the next character along, so \" does not close
                // the string, and commas there stay part of the argument.
                if (c == '\\' && i + 1 < s.size()) {
                    cur += s[++i];
                } else if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
                cur += c;
            } else if (c == ',') {
                out.push_back(trim(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (quote) fail("unterminated quote");
        // An empty operand list gives no arguments, but after a comma a trailing empty argument is
        // kept, so "a," gives two.
        if (!trim(cur).empty() || !out.empty()) out.push_back(trim(cur));
        return out;
    }

    // A ';' or '#' outside quotes starts a comment. Inside quotes a backslash skips the next
    // character, so an escaped quote does not end the quote early.
    std::string strip_comment(const std::string& s) {
        char quote = 0;
        for (size_t i = 0; i < s.size(); i++) {
            char c = s[i];
            if (quote) {
                if (c == '\\') i++;
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ';' || c == '#') {
                return s.substr(0, i);
            }
        }
        return s;
    }

    std::string unquote(const std::string& s) {
        if (s.size() < 2 || s.front() != '"' || s.back() != '"') fail("expected a \"string\"");
        std::string out;
        for (size_t i = 1; i + 1 < s.size(); i++) {
            char c = s[i];
            // \n, \t and \0 become control characters, and any other escaped character stands for
            // itself; a backslash right before the closing quote stays a plain backslash.
            if (c == '\\' && i + 2 < s.size()) {
                char n = s[++i];
                out += n == 'n' ? '\n' : n == 't' ? '\t' : n == '0' ? '\0' : n;
            } else {
                out += c;
            }
        }
        return out;
    }

    void need(const std::vector<std::string>& a, size_t lo, size_t hi, const char* what) {
        if (a.size() < lo || a.size() > hi) fail(std::string("wrong number of operands for ") + what);
    }

    // Places the local template at loc: the mm::loc::count default words, then one zero per
    // .locals name. It records its address under __template, which run reads and then erases.
    void emit_template() {
        if (have_template) fail("second local template");
        have_template = true;
        symbols["__template"] = loc;
        std::int32_t t[mm::loc::count];
        mm::template_defaults(t);
        for (std::int32_t w : t) emit(w);
        for (size_t i = 0; i < locals.size(); i++) emit(0);
    }

    void directive(const std::string& d, const std::string& rest) {
        std::vector<std::string> a = split_args(rest);
        // Defines the label, then emits TYPE and its operand; .function adds one more zero word.
        if (d == ".process" || d == ".function") {
            need(a, 2, 2, d.c_str());
            define(a[0], loc);
            emit(vm::op_TYPE);
            emit_expr(a[1]);
            if (d == ".function") emit(0);
        } else if (d == ".entry") {
            need(a, 1, 1, ".entry");
            entry = a[0];
        } else if (d == ".global") {
            if (a.empty()) fail("missing name");
            std::string head = a[0];
            std::vector<std::string> values;
            // Accepts "name", "name = v", "name[n]" and "name[n] = v, w, ...". The first value
            // follows '=' inside the first argument and the rest come as further arguments; words
            // without a value are zero.
            size_t eq = head.find('=');
            if (eq != std::string::npos) {
                values.push_back(trim(head.substr(eq + 1)));
                head = trim(head.substr(0, eq));
            }
            for (size_t i = 1; i < a.size(); i++) values.push_back(a[i]);
            std::int64_t count = 1;
            size_t br = head.find('[');
            if (br != std::string::npos) {
                if (head.back() != ']') fail("bad array size");
                count = eval(head.substr(br + 1, head.size() - br - 2));
                head = trim(head.substr(0, br));
                // The size is evaluated at once, so it may use only names already defined, and it
                // must lie between 1 and 2^24.
                if (count < 1 || count > (1 << 24)) fail("bad array size");
            }
            if (static_cast<std::int64_t>(values.size()) > count) fail("too many initial values");
            define(head, loc);
            for (std::int64_t i = 0; i < count; i++) {
                if (i < static_cast<std::int64_t>(values.size()))
                    emit_expr(values[static_cast<size_t>(i)]);
                else
                    emit(0);
            }
        } else if (d == ".string") {
            need(a, 2, 3, ".string");
            std::int32_t cap = eval(a[1]);
            if (cap < 1 || cap > 0xFFFFF) fail("bad string capacity");
            std::string text = a.size() == 3 ? unquote(a[2]) : "";
            if (static_cast<std::int32_t>(text.size()) > cap) fail("string longer than its capacity");
            // The header word goes before the label, so the label names the text and the header
            // sits one word below it.
            emit(static_cast<std::int32_t>(mm::string_header + static_cast<std::uint32_t>(cap)));
            define(a[0], loc);
            // Words for cap + 2 bytes: capacity 3 needs 5 bytes, so (3 + 5) / 4 = 2 words. Text
            // given here may be at most cap characters long.
            std::int32_t nwords = (cap + 2 + 3) / 4;  // cap + 1 characters and the terminator
            std::vector<std::uint8_t> bytes(static_cast<size_t>(nwords) * 4, 0);
            std::memcpy(bytes.data(), text.data(), text.size());
            for (std::int32_t i = 0; i < nwords; i++) {
                std::uint32_t w = 0;
                // Byte 4i becomes the low byte of word i, so "ab" packs as 0x00006261.
                for (int k = 3; k >= 0; k--) w = w << 8 | bytes[static_cast<size_t>(4 * i + k)];
                emit(static_cast<std::int32_t>(w));
            }
        } else if (d == ".word") {
            if (a.empty()) fail("missing value");
            for (const auto& v : a) emit_expr(v);
        } else if (d == ".equ") {
            need(a, 2, 2, ".equ");
            // Evaluated immediately, unlike .word, so the value cannot refer to a label defined
            // further on.
            define(a[0], eval(a[1]));
        } else if (d == ".init") {
            need(a, 2, 2, ".init");
            inits.emplace_back(a[0], a[1]);
            init_lines.push_back(line);
        } else if (d == ".locals") {
            // Local offsets are fixed into the template when it is emitted, so names added later
            // would fall outside it.
            if (have_template) fail(".locals after the template");
            for (const auto& n : a) {
                if (!valid_name(n) || locals.count(n)) fail("bad local name '" + n + "'");
                std::int32_t off = mm::loc::count + static_cast<std::int32_t>(locals.size());
                locals[n] = off;
            }
        } else if (d == ".template") {
            emit_template();
            template_line = line;
        } else if (d == ".template_at") {
            need(a, 1, 1, d.c_str());
            template_at = a[0];
            template_line = line;
        } else if (d == ".public_len") {
            need(a, 1, 1, d.c_str());
            public_len = eval(a[0]);
        } else if (d == ".image_bytes") {
            need(a, 1, 1, d.c_str());
            image_bytes = eval(a[0]);
        } else if (d == ".private") {
            need(a, 1, 1, d.c_str());
            private_len = eval(a[0]);
        } else if (d == ".max_processes") {
            need(a, 1, 1, d.c_str());
            max_processes = eval(a[0]);
        } else if (d == ".kind") {
            need(a, 1, 1, d.c_str());
            kind = eval(a[0]);
        } else if (d == ".ignore_errors") {
            // ORs 0x200 into kind. A .kind that follows assigns kind and drops this bit, so .kind
            // must come first.
            kind |= 0x200;
        } else if (d == ".stub") {
            need(a, 1, 1, d.c_str());
            stub = eval(a[0]);
            if (!formats::stub_marker(static_cast<size_t>(stub))) fail("stub must be 602 or 11984");
        } else {
            fail("unknown directive " + d);
        }
    }

    void instruction(const std::string& mnemonic, const std::string& rest) {
        int op = vm::find_opcode(mnemonic.c_str());
        if (op < 0) fail("unknown instruction '" + mnemonic + "'");
        std::vector<std::string> a = split_args(rest);
        const vm::OpcodeInfo& info = vm::opcode_info[op];
        emit(op);
        if (info.operands < 0) {  // PRIVATE: end address, then the data
            // loc already points past the opcode, at the end word itself: with the opcode at 100
            // and three data words, end is 105, the word after the data.
            std::int32_t end = loc + 1 + static_cast<std::int32_t>(a.size());
            emit(end);
            for (const auto& v : a) emit_expr(v);
            return;
        }
        if (static_cast<int>(a.size()) != info.operands)
            fail(std::string(info.name) + " takes " + std::to_string(info.operands) + " operand(s)");
        bool fn = op == vm::op_CALLF || op == vm::op_CALLFDROP;
        for (const auto& v : a) emit_expr(v, fn);
    }

    void statement(std::string s) {
        s = trim(strip_comment(s));
        // Labels, possibly several, before a statement.
        for (;;) {
            // Each leading "name:" defines a label at loc, so "a: b: NOP" gives both the same
            // address. The loop stops when the text before the colon is not a name, as in PUSH
            // ':'.
            size_t colon = s.find(':');
            if (colon == std::string::npos) break;
            std::string head = trim(s.substr(0, colon));
            if (!valid_name(head) || head.find(' ') != std::string::npos) break;
            define(head, loc);
            s = trim(s.substr(colon + 1));
        }
        if (s.empty()) return;
        size_t sp = 0;
        while (sp < s.size() && !std::isspace(static_cast<unsigned char>(s[sp]))) sp++;
        std::string word = s.substr(0, sp), rest = trim(s.substr(sp));
        if (word[0] == '.')
            directive(word, rest);
        else
            instruction(word, rest);
    }

    AsmResult run(const std::string& source) {
        size_t pos = 0;
        // Using <= lets a last line without a newline be assembled, and empty source still counts
        // as one empty line.
        while (pos <= source.size()) {
            size_t nl = source.find('\n', pos);
            if (nl == std::string::npos) nl = source.size();
            line++;
            statement(source.substr(pos, nl - pos));
            pos = nl + 1;
        }
        line = 0;
        // Without .template or .template_at, the template goes at the end of the image, and
        // image_end includes it.
        if (!have_template && template_at.empty()) emit_template();
        std::int32_t image_end = loc;

        for (const auto& p : pending) {
            line = p.line;
            words[static_cast<size_t>(p.addr)] = eval(p.expr, p.function);
        }
        for (size_t i = 0; i < inits.size(); i++) {
            line = init_lines[i];
            std::int32_t at = eval(inits[i].first);
            // .init may only target words 9 up to image_end - 1, the range that is later packed
            // into the image.
            if (at < 9 || at >= image_end) fail(".init address outside the image");
            words[static_cast<size_t>(at)] = eval(inits[i].second);
        }
        line = template_line;
        // __template exists here unless .template_at was used, because a template was emitted
        // either by .template or just above; erasing it keeps it out of the returned symbols.
        std::int32_t tmpl = template_at.empty() ? symbols["__template"] : eval(template_at);
        symbols.erase("__template");
        if (public_len < 0) public_len = mm::loc::count + static_cast<std::int32_t>(locals.size());
        line = 0;
        if (!symbols.count(entry) && entry != "main") {
            // .entry given an expression
        }
        std::int32_t entry_ip;
        // A label named by .entry gives the entry address. Otherwise a missing main is an error,
        // and any other entry text is evaluated as an expression.
        auto it = symbols.find(entry);
        if (it != symbols.end())
            entry_ip = it->second;
        else if (entry == "main")
            fail("no entry: define a label 'main' or use .entry");
        else
            entry_ip = eval(entry);

        // Ten header words. The last defaults to four bytes per word from word 9 on, so an image
        // ending at word 109 gives 400.
        std::int32_t h[10] = {kind, entry_ip, tmpl, max_processes, 0, private_len, public_len, 0, image_end,
                              image_bytes >= 0 ? image_bytes : (image_end - 9) * 4};
        AsmResult r;
        r.words = words;
        for (int i = 0; i < 10; i++) r.words[static_cast<size_t>(i)] = h[i];

        // Image bytes: words 9 .. image_end-1, little-endian.
        std::vector<std::uint8_t> raw(static_cast<size_t>(image_end - 9) * 4);
        for (std::int32_t w = 9; w < image_end; w++) {
            std::uint32_t v = static_cast<std::uint32_t>(words[static_cast<size_t>(w)]);
            for (int k = 0; k < 4; k++) raw[static_cast<size_t>((w - 9) * 4 + k)] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> z(zlen);
        if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
            fail("compression failed");
        z.resize(zlen);

        // The stub is zeros except "MZ" and the marker byte at offset 2; the 40 header bytes
        // follow it, then the compressed image.
        r.program.assign(static_cast<size_t>(stub), 0);
        r.program[0] = 'M';
        r.program[1] = 'Z';
        r.program[2] = formats::stub_marker(static_cast<size_t>(stub));
        for (std::int32_t v : h)
            for (int k = 0; k < 4; k++) r.program.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
        r.program.insert(r.program.end(), z.begin(), z.end());
        r.symbols = symbols;
        r.ok = true;
        return r;
    }
};

}  // namespace

AsmResult assemble(const std::string& source, const std::string& name) {
    Asm a;
    a.name = name;
    try {
        return a.run(source);
    } catch (const AsmError& e) {
        AsmResult r;
        r.error = e.what();
        return r;
    }
}

}  // namespace kemdx::tools
