// String functions over the program's string variables, `char` and `itoa`, and
// the binding of every runtime function declared in runtime_lib.h.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "library/common.h"
#include "library/runtime_lib.h"
#include "vm/strings.h"

namespace kemdx::library {

using vm::args;
using vm::result;
using vm::vm;

namespace {

constexpr std::array<std::uint8_t, 256> case_table(bool upper) {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) t[i] = ' ';
    for (int c = 'a'; c <= 'z'; c++) {
        t[c] = static_cast<std::uint8_t>(upper ? c - 32 : c);
        t[c - 32] = static_cast<std::uint8_t>(upper ? c - 32 : c);
    }
    if (upper) {
        // Accented letters of code page 437 that have a plain capital.
        const struct {
            std::uint8_t code;
            char plain;
        } accented[] = {{0x83, 'A'}, {0x85, 'A'}, {0x86, 'A'}, {0x88, 'E'}, {0x89, 'E'}, {0x8A, 'E'},
                        {0x8B, 'I'}, {0x8C, 'I'}, {0x8D, 'I'}, {0x8F, 'A'}, {0x93, 'O'}, {0x95, 'O'},
                        {0x96, 'U'}, {0x97, 'U'}, {0x98, 'Y'}, {0xA0, 'A'}, {0xA1, 'I'}, {0xA2, 'O'},
                        {0xA3, 'U'}};
        for (const auto& a : accented) t[a.code] = static_cast<std::uint8_t>(a.plain);
    }
    return t;
}

bool is_char(std::int32_t v) { return static_cast<std::uint32_t>(v) <= 255; }

char* var_ptr(std::int32_t w) { return reinterpret_cast<char*>(vm.memb) + 4 * static_cast<std::int64_t>(w); }

// The text of a string value; the character 0 read as a string is the empty string.
std::string_view text(std::int32_t v, char buf[2]) {
    std::size_t len;
    const char* s = vm::str_read(v, buf, &len);
    if (v == 0) len = 0;
    return {s, len};
}

// Capacity of a destination, or -1 after raising 164 when it is no string variable.
std::int64_t dest_capacity(std::int32_t w) {
    std::int64_t cap = is_char(w) ? -1 : var_capacity(w);
    if (cap < 0) vm::e(err::not_a_string);
    return cap;
}

// Position of the first character of s that is in `set`, or -1.
std::int32_t find_any(std::string_view s, std::string_view set) {
    std::size_t p = s.find_first_of(set);
    return p == std::string_view::npos ? -1 : static_cast<std::int32_t>(p);
}

// The character set a character value stands for: none for 0 (the terminator is
// not a character of the string).
std::string_view char_set(std::int32_t v, char buf[2]) {
    buf[0] = static_cast<char>(v);
    return {buf, v == 0 ? 0u : 1u};
}

void convert_case(const std::uint8_t* table) {
    std::int32_t v = args(1)[0];
    if (is_char(v)) return result(1, table[v] != ' ' ? table[v] : v);
    char buf[2];
    std::string_view s = text(v, buf);
    auto* p = reinterpret_cast<std::uint8_t*>(var_ptr(v));
    for (std::size_t i = s.size(); i-- > 0;)
        if (table[p[i]] != ' ') p[i] = table[p[i]];
    result(1, v);
}

// Length after removing n characters at one end (n > 0) or adding -n spaces (n < 0).
std::int64_t length_after(std::int64_t len, std::int64_t n) { return n > 0 ? std::max<std::int64_t>(0, len - n) : len - n; }

}  // namespace

const std::array<std::uint8_t, 256> strupper = case_table(true);
const std::array<std::uint8_t, 256> strlower = case_table(false);

std::int64_t var_capacity(std::int32_t w) {
    if (w < 1 || !vm::valid_addr(w)) return -1;
    auto h = static_cast<std::uint32_t>(vm.mem[w - 1]);
    if ((h & 0xFFF00000u) != mm::string_header) return -1;
    // c + 1 characters and the terminator, but never past the end of mem.
    std::int64_t room = (static_cast<std::int64_t>(vm.mem_words) - w) * 4 - 1;
    return std::min<std::int64_t>((h & 0xFFFFFu) + 1, room);
}

void fn_strcpy() {
    const std::int32_t* a = args(2);
    std::int32_t dst = a[0], src = a[1];
    std::int64_t cap = dest_capacity(dst);
    if (cap < 0) return result(2, dst);
    char buf[2];
    std::string_view s = text(src, buf);
    if (static_cast<std::int64_t>(s.size()) > cap) return fail(2, err::string_too_long, dst);
    char* d = var_ptr(dst);
    std::memmove(d, s.data(), s.size());
    d[s.size()] = 0;
    result(2, dst);
}

void fn_strcat() {
    const std::int32_t* a = args(2);
    std::int32_t dst = a[0], src = a[1];
    std::int64_t cap = dest_capacity(dst);
    if (cap < 0) return result(2, dst);
    char bd[2], bs[2];
    std::size_t dlen = text(dst, bd).size();
    std::string_view s = text(src, bs);
    if (static_cast<std::int64_t>(dlen + s.size()) > cap) return fail(2, err::string_too_long, dst);
    char* d = var_ptr(dst);
    std::memmove(d + dlen, s.data(), s.size());
    d[dlen + s.size()] = 0;
    result(2, dst);
}

void fn_strlen() { result(1, vm::str_length(args(1)[0])); }

void fn_strcmp() {
    const std::int32_t* a = args(2);
    result(2, vm::str_compare(a[0], a[1]));
}

void fn_strchr() {
    const std::int32_t* a = args(2);
    char bs[2], bc[2];
    std::string_view s = text(a[0], bs);
    result(2, find_any(s, is_char(a[1]) ? char_set(a[1], bc) : text(a[1], bc)));
}

void fn_strstr() {
    const std::int32_t* a = args(2);
    char bs[2], bc[2];
    std::string_view s = text(a[0], bs);
    if (is_char(a[1])) return result(2, find_any(s, char_set(a[1], bc)));
    std::size_t p = s.find(text(a[1], bc));
    result(2, p == std::string_view::npos ? -1 : static_cast<std::int32_t>(p));
}

void fn_strset() {
    const std::int32_t* a = args(2);
    std::int32_t dst = a[0];
    std::int64_t cap = dest_capacity(dst);
    if (cap < 0) return result(2, dst);
    char buf[2];
    char c = is_char(a[1]) ? static_cast<char>(a[1]) : *text(a[1], buf).data();
    // Every character place; the terminator after them stays where it was.
    std::memset(var_ptr(dst), c, static_cast<std::size_t>(cap));
    result(2, dst);
}

void fn_strupr() { convert_case(strupper.data()); }
void fn_strlwr() { convert_case(strlower.data()); }

void fn_strdel() {
    const std::int32_t* a = args(3);
    std::int32_t dst = a[0];
    const std::int64_t b = a[1], e = a[2];
    std::int64_t cap = dest_capacity(dst);
    if (cap < 0) return result(3, dst);
    char buf[2];
    std::int64_t len = static_cast<std::int64_t>(text(dst, buf).size());
    // The removal runs first, so the string never grows beyond its final length;
    // that final length (not len - b - e, which a removal past the end makes too
    // small) is what must fit.
    const bool start_first = e < b;
    const std::int64_t first = start_first ? b : e, second = start_first ? e : b;
    if (length_after(length_after(len, first), second) > cap) return fail(3, err::string_too_long, dst);
    char* d = var_ptr(dst);
    auto at_start = [&](std::int64_t n) {
        if (n >= len) {
            len = 0;
        } else if (n > 0) {
            std::memmove(d, d + n, static_cast<std::size_t>(len - n));
            len -= n;
        } else if (n < 0) {
            std::memmove(d - n, d, static_cast<std::size_t>(len));
            std::memset(d, ' ', static_cast<std::size_t>(-n));
            len -= n;
        }
    };
    auto at_end = [&](std::int64_t n) {
        if (n < 0) std::memset(d + len, ' ', static_cast<std::size_t>(-n));
        len = length_after(len, n);
    };
    if (start_first) {
        at_start(b);
        at_end(e);
    } else {
        at_end(e);
        at_start(b);
    }
    d[len] = 0;
    result(3, dst);
}

void fn_char() {
    std::int32_t v = args(1)[0];
    if (v > 255) {
        if (!vm::valid_addr(v)) vm::fault("bad string address", v);
        v = vm.memb[4 * static_cast<std::int64_t>(v)];
    }
    result(1, v);
}

void fn_itoa() {
    std::int32_t t = vm::next_temporary();
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", args(1)[0]);
    std::memcpy(var_ptr(t), digits, static_cast<std::size_t>(n) + 1);
    result(1, t);
}

}  // namespace kemdx::library
