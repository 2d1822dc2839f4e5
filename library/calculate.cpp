// The expression evaluator behind `calculate`: a tokenizer, a recursive-descent
// parser that writes the expression in postfix order, and a stack evaluator in
// double precision. Every failure gives 0; it never raises an error.
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "library/runtime_lib.h"
#include "vm/functions.h"
#include "vm/strings.h"

namespace kemdx::library {

namespace {

// Token values double as the postfix opcodes stored in Entry.token, so the parser and evaluar
// share one numbering.
enum Token : int {
    t_none = 0,
    t_end = 1,     // the terminating zero byte
    t_error = 2,   // anything not recognised; once set it stays
    t_number = 3,  // decimal, hexadecimal or pi
    t_open = 4,
    t_close = 5,
    t_plus = 6,
    t_minus = 7,
    t_times = 8,
    t_divide = 9,
    t_mod = 10,    // % or mod
    t_shl = 11,
    t_shr = 12,
    t_xor = 13,    // ^, ^^ or xor
    t_or = 14,     // |, || or or
    t_and = 15,    // &, && or and
    t_not = 16,    // ! or not
    t_sqrt = 17,
    t_neg = 18,    // unary minus (made by the parser)
};

constexpr double pi = 3.14159265359;

// One postfix item; value is read only when token is t_number. Operators carry 0.
struct Entry {
    int token;
    double value;
};

// Toward zero; outside the 32-bit range (and NaN) -2147483648.
std::int32_t to_int(double v) {
    // The negated test also catches NaN, which fails both comparisons. Examples: 3.9 gives 3, -3.9
    // gives -3, and 2147483648.0 gives INT32_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Returns -1 for a non-hex character, which ends the digit loop in get_num.
int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Holds the state for one evaluation. token is the lookahead that every parse level reads. tnumero
// holds the lookahead number, and after calcular it holds the result. expres and iexpres hold the
// postfix output.
struct Calc {
    const char* expresion;  // read position
    int token = t_none;
    double tnumero = 0;
    Entry expres[max_postfix];
    int iexpres = 0;
    int depth = 0;  // nested sub-expressions being parsed

    void error() { token = t_error; }

    // A number with a leading dot is accepted, so ".5" reads as 0.5. A dot must be followed by a
    // digit, and "0x" must be followed by at least one hex digit.
    void get_num() {
        const char* p = expresion;
        double v = 0;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            if (hex_digit(*p) < 0) return error();
            // Hex digits accumulate in a double, so long literals lose precision instead of
            // wrapping.
            for (int d; (d = hex_digit(*p)) >= 0; p++) v = v * 16 + d;
        } else {
            for (; is_digit(*p); p++) v = v * 10 + (*p - '0');
            if (*p == '.') {
                p++;
                if (!is_digit(*p)) return error();
                for (double div = 10; is_digit(*p); p++, div *= 10) v += (*p - '0') / div;
            }
        }
        expresion = p;
        tnumero = v;
        token = t_number;
    }

    // Words are matched without regard to case. The `| 0x20` on a letter gives its lower-case
    // form, so "SQRT" and "Pi" are recognised.
    void get_word() {
        char w[max_word + 1];
        int n = 0;
        for (; is_letter(*expresion); expresion++) {
            if (n == max_word) return error();  // longer than any word there is
            // max_word bounds w, so the terminating zero at w[n] always fits.
            w[n++] = static_cast<char>(*expresion | 0x20);
        }
        w[n] = 0;
        const struct {
            const char* word;
            int token;
        } words[] = {{"mod", t_mod}, {"not", t_not}, {"xor", t_xor}, {"or", t_or},
                     {"and", t_and}, {"sqrt", t_sqrt}, {"pi", t_number}};
        for (const auto& k : words)
            if (std::string_view(w) == k.word) {
                token = k.token;
                if (token == t_number) tnumero = pi;
                return;
            }
        error();
    }

    // One or two characters: the doubled form means the same.
    void one_or_two(int t) {
        // Only a pair is folded. "&&&" gives one t_and from the first two characters and leaves
        // the third for the next token.
        if (expresion[1] == expresion[0]) expresion++;
        expresion++;
        token = t;
    }

    // Once token is t_error it is never overwritten. Every parse loop then stops, because t_error
    // is not an operator.
    void get_token() {
        if (token == t_error) return;
        while (*expresion == ' ') expresion++;
        const char c = *expresion;
        if (is_digit(c) || c == '.') return get_num();
        if (is_letter(c)) return get_word();
        int single = t_none;
        switch (c) {
            case 0: token = t_end; return;
            case '(': single = t_open; break;
            case ')': single = t_close; break;
            case '+': single = t_plus; break;
            case '-': single = t_minus; break;
            case '*': single = t_times; break;
            case '/': single = t_divide; break;
            case '%': single = t_mod; break;
            case '!': single = t_not; break;
            case '<':
            case '>':
                // Only the doubled forms "<<" and ">>" exist. A lone '<' or '>' is an error.
                if (expresion[1] != c) return error();
                expresion += 2;
                token = c == '<' ? t_shl : t_shr;
                return;
            case '&': return one_or_two(t_and);
            case '|': return one_or_two(t_or);
            case '^': return one_or_two(t_xor);
            default: return error();
        }
        expresion++;
        token = single;
    }

    // When the buffer is full, the item is dropped and the expression fails. The evaluator's stack
    // therefore never needs more than max_postfix slots.
    void emit(int t, double v = 0) {
        if (iexpres == max_postfix) return error();
        expres[iexpres++] = {t, v};
    }

    // Guards the parser's recursion: too deep is invalid, never a stack overflow.
    bool enter() {
        // Depth is raised even when it fails. The caller then returns without lowering it, which
        // is harmless: the error is sticky and calcular resets depth.
        if (++depth > max_nesting) error();
        return token != t_error;
    }

    // Level 0: xor, or and and, one precedence.
    void expres0() {
        // Each level parses its operand through the next tighter level and then emits the
        // operator, giving left associativity. For example, "2+3*4" emits 2 3 4 * +, and "8-2-1"
        // emits 8 2 - 1 -.
        expres1();
        while (token == t_xor || token == t_or || token == t_and) {
            int op = token;
            get_token();
            expres1();
            emit(op);
        }
    }
    void expres1() {
        expres2();
        while (token == t_shl || token == t_shr) {
            int op = token;
            get_token();
            expres2();
            emit(op);
        }
    }
    void expres2() {
        expres3();
        while (token == t_plus || token == t_minus) {
            int op = token;
            get_token();
            expres3();
            emit(op);
        }
    }
    void expres3() {
        expres4();
        while (token == t_times || token == t_divide || token == t_mod) {
            int op = token;
            get_token();
            expres4();
            emit(op);
        }
    }
    // Level 4: unary operators.
    void expres4() {
        while (token == t_plus) get_token();
        // Unary operators bind tighter than the binary ones, so "-7 % 3" is (-7) % 3, which gives
        // -1. Leading plus signs are skipped without recursion, so they need no depth check.
        if (token == t_not || token == t_minus) {
            int op = token == t_not ? t_not : t_neg;
            get_token();
            if (!enter()) return;
            expres4();
            depth--;
            emit(op);
        } else {
            expres5();
        }
    }
    void expres5() {
        if (token == t_open) {
            get_token();
            // Only parentheses, unary operators and sqrt recurse, so guarding these three paths
            // bounds the C++ stack for any input.
            if (!enter()) return;
            expres0();
            depth--;
            if (token != t_close) return error();
            get_token();
        } else if (token == t_sqrt) {
            get_token();
            if (!enter()) return;
            expres5();
            depth--;
            emit(t_sqrt);
        } else if (token == t_number) {
            emit(t_number, tnumero);
            get_token();
        } else {
            error();
        }
    }

    // Runs the postfix items on a stack of doubles. Bit operators and mod go through to_int first,
    // so 5.7 & 3 is 5 & 3, which gives 1.
    bool evaluar(double* out) const {
        double st[max_postfix];
        int n = 0;
        for (int i = 0; i < iexpres; i++) {
            const Entry& e = expres[i];
            if (e.token == t_number) {
                st[n++] = e.value;
                continue;
            }
            const bool unary = e.token == t_not || e.token == t_sqrt || e.token == t_neg;
            // Too few operands, an unknown opcode, division by zero or a bad sqrt all make the
            // whole expression fail, and callers turn that into 0.
            if (n < (unary ? 1 : 2)) return false;
            // A binary result overwrites the lower operand in place, and n-- pops the upper one.
            double& a = unary ? st[n - 1] : st[n - 2];
            const double b = st[n - 1];
            if (!unary) n--;
            switch (e.token) {
                case t_plus: a = a + b; break;
                case t_minus: a = a - b; break;
                case t_times: a = a * b; break;
                case t_divide:
                    if (b == 0) return false;
                    a = a / b;
                    break;
                case t_mod: {
                    const std::int32_t x = to_int(a), y = to_int(b);
                    if (y == 0) return false;
                    // x % y truncates toward zero, so 7 % -3 is 1 and -7 % 3 is -1.
                    a = y == -1 ? 0 : x % y;  // -2147483648 % -1 has no quotient; the remainder is 0
                    break;
                }
                // The shift is done on unsigned bits to avoid signed overflow. The count keeps its
                // low five bits, so 1 << 33 shifts by 1 and gives 2.
                case t_shl: a = static_cast<std::int32_t>(static_cast<std::uint32_t>(to_int(a)) << (to_int(b) & 31)); break;
                // This is an arithmetic right shift on the signed value, so -8 >> 1 gives -4.
                case t_shr: a = to_int(a) >> (to_int(b) & 31); break;
                case t_xor: a = to_int(a) ^ to_int(b); break;
                case t_or: a = to_int(a) | to_int(b); break;
                case t_and: a = to_int(a) & to_int(b); break;
                case t_not: a = ~to_int(a); break;
                case t_sqrt:
                    // Both the negative and the too-large cases fail instead of producing NaN or
                    // an unconvertible root.
                    if (a < 0 || a >= 2147483648.0) return false;
                    a = std::sqrt(a);
                    break;
                case t_neg: a = -a; break;
                default: return false;
            }
        }
        // Exactly one value must remain.
        if (n != 1) return false;
        *out = st[0];
        return true;
    }

    // Parses and evaluates; token 3 and the value in tnumero on success, else token 2.
    void calcular() {
        // Clears the state left by any earlier use, so one Calc can be evaluated again.
        token = t_none;
        iexpres = 0;
        depth = 0;
        get_token();
        expres0();
        double v;
        // The input must end exactly where the parse stopped. "1 2" parses 1 and stops with a
        // number as lookahead, not t_end, so it fails.
        if (token == t_end && evaluar(&v)) {
            token = t_number;
            tnumero = v;
        } else {
            token = t_error;
        }
    }
};

}  // namespace

// On failure *value is left untouched.
bool calculate_text(const char* text, double* value) {
    Calc c;
    c.expresion = text;
    c.calcular();
    if (c.token != t_number) return false;
    *value = c.tnumero;
    return true;
}

// Failure gives 0. A result outside the 32-bit range gives INT32_MIN, for example "2147483648" or
// "1/.5*2147483647".
std::int32_t calculate_int(const char* text) {
    double v;
    return calculate_text(text, &v) ? to_int(v) : 0;
}

// Reads the single argument as text and returns the integer value of the expression.
void fn_calculate() {
    char buf[2];
    std::size_t len;
    const char* s = vm::str_read(vm::args(1)[0], buf, &len);
    vm::result(1, calculate_int(s));
}

}  // namespace kemdx::library
