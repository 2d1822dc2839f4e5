/*
 * Implements the string instructions over mem. A value from 0 to 255 is read as a one-character
 * string through a caller's two-byte buffer; any other value is the word address of NUL-terminated
 * text, whose length is found by searching up to the end of mem. Every write goes through store,
 * which cuts the text to str_capacity and always terminates it. Concatenation and trimming put
 * their results in the four temporary strings, which next_temporary hands out in turn, so a result
 * stays intact only until four more are made.
 */
#include "vm/strings.h"

#include <cstring>

#include "vm/vm.h"

namespace kemdx::vm {

namespace {

// The unsigned compare makes negative values addresses rather than characters.
bool is_char(std::int32_t v) { return static_cast<std::uint32_t>(v) <= 255; }

// Byte pointer of string address w, or a stop when w is outside mem.
char* str_ptr(std::int32_t w) {
    if (!valid_addr(w)) fault("bad string address", w);
    return reinterpret_cast<char*>(vm.memb) + 4 * static_cast<std::int64_t>(w);
}

// In checked_strlen and store, w has already passed str_ptr's check, so the unsigned difference
// cannot wrap.
std::size_t bytes_left(std::int32_t w) {
    return static_cast<std::size_t>(vm.mem_words - static_cast<std::uint32_t>(w)) * 4;
}

std::size_t checked_strlen(std::int32_t w) {
    const char* s = str_ptr(w);
    // The search is bounded by the end of mem, so an unterminated string faults instead of reading
    // past it.
    const void* z = std::memchr(s, 0, bytes_left(w));
    if (!z) fault("string without terminator at", w);
    return static_cast<std::size_t>(static_cast<const char*>(z) - s);
}

// Writes text (len bytes, may overlap the destination) at w, cut to its capacity.
void store(std::int32_t w, const char* text, std::size_t len) {
    char* d = str_ptr(w);
    std::size_t cap = str_capacity(w);
    if (len > cap) len = cap;
    // memmove is used because the source may lie inside the destination, for example when a string
    // is assigned to itself.
    std::memmove(d, text, len);
    d[len] = 0;
}

}  // namespace

std::int32_t next_temporary() {
    // nstring is masked on read as well, so any value it holds still selects one of the four
    // temporaries.
    std::int32_t t = vm.nullstring[vm.nstring & 3];
    vm.nstring = (vm.nstring + 1) & 3;
    return t;
}

const char* str_read(std::int32_t v, char buf[2], std::size_t* len) {
    if (is_char(v)) {
        buf[0] = static_cast<char>(v);
        buf[1] = 0;
        *len = 1;
        return buf;
    }
    *len = checked_strlen(v);
    return str_ptr(v);
}

std::size_t str_capacity(std::int32_t w) {
    std::size_t cap = bytes_left(w) - 1;  // room for the terminator
    // w >= 1 guarantees that header word w-1 exists. A header carrying string_header with low bits
    // 100 limits cap to 100, while a larger length never raises cap above the rest of mem.
    if (w >= 1) {
        std::uint32_t h = static_cast<std::uint32_t>(vm.mem[w - 1]);
        if ((h & 0xFFF00000u) == mm::string_header && (h & 0xFFFFFu) < cap) cap = h & 0xFFFFFu;
    }
    return cap;
}

void str_assign(std::int32_t dst, std::int32_t src) {
    char buf[2];
    std::size_t len;
    const char* s = str_read(src, buf, &len);
    if (is_char(dst)) fault("bad string address", dst);
    store(dst, s, len);
}

void str_prepare(std::int32_t s, std::int32_t n) {
    if (is_char(s)) fault("bad string address", s);
    std::size_t len = checked_strlen(s);
    // Negative n, or text already at least n long, leaves the string alone; otherwise spaces fill
    // from len toward n, never past cap.
    if (n < 0 || static_cast<std::size_t>(n) < len) return;
    char* d = str_ptr(s);
    std::size_t cap = str_capacity(s);  // highest index that may be written
    std::size_t un = static_cast<std::size_t>(n);
    for (std::size_t i = len; i < un && i <= cap; i++) d[i] = ' ';
    if (un + 1 <= cap) d[un + 1] = 0;
}

void str_append(std::int32_t dst, std::int32_t src) {
    if (is_char(dst)) fault("bad string address", dst);
    char buf[2];
    std::size_t slen;
    const char* s = str_read(src, buf, &slen);
    std::size_t dlen = checked_strlen(dst);
    std::size_t cap = str_capacity(dst);
    // A full destination takes nothing; otherwise src is cut to the room left, so cap 10, dlen 7
    // and slen 5 copy 3 bytes.
    if (dlen >= cap) return;
    if (slen > cap - dlen) slen = cap - dlen;
    char* d = str_ptr(dst);
    std::memmove(d + dlen, s, slen);
    d[dlen + slen] = 0;
}

std::int32_t str_concat(std::int32_t a, std::int32_t b) {
    // Each operand is cut to 1027 bytes so both fit tmp. Buffering is needed because an operand
    // may itself be the temporary that store is about to overwrite.
    char tmp[2 * 1028];
    char ba[2], bb[2];
    std::size_t la, lb;
    const char* sa = str_read(a, ba, &la);
    const char* sb = str_read(b, bb, &lb);
    if (la > 1027) la = 1027;
    if (lb > 1027) lb = 1027;
    std::memcpy(tmp, sa, la);
    std::memcpy(tmp + la, sb, lb);
    std::int32_t t = next_temporary();
    store(t, tmp, la + lb);
    return t;
}

std::int32_t str_trim_copy(std::int32_t s, std::int32_t n) {
    char tmp[1028];
    char buf[2];
    std::size_t len;
    const char* src = str_read(s, buf, &len);
    std::size_t out = 0;
    // A source longer than 1027 bytes gives the empty string. Positive n drops n characters from
    // the end, or all of them when n >= len. Negative n pads with -n spaces, capped at 1025 in
    // total, so len 3 with n -2 gives 5.
    if (len <= 1027) {
        std::memcpy(tmp, src, len);
        out = len;
        if (n > 0) {
            out = static_cast<std::size_t>(n) >= len ? 0 : len - static_cast<std::size_t>(n);
        } else if (n < 0) {
            std::int64_t total = static_cast<std::int64_t>(len) - n;
            if (total > 1025) total = 1025;
            for (std::size_t i = len; i < static_cast<std::size_t>(total); i++) tmp[i] = ' ';
            if (static_cast<std::size_t>(total) > len) out = static_cast<std::size_t>(total);
        }
    }
    std::int32_t t = next_temporary();
    store(t, tmp, out);
    return t;
}

void str_trim_assign(std::int32_t s, std::int32_t n) {
    if (is_char(s)) fault("bad string address", s);
    std::size_t len = checked_strlen(s);
    char* d = str_ptr(s);
    if (n > 0) {
        // Positive n cuts in place by moving the terminator, so len 5 with n 2 leaves 3
        // characters.
        d[static_cast<std::size_t>(n) >= len ? 0 : len - static_cast<std::size_t>(n)] = 0;
    } else if (n < 0) {
        std::size_t cap = str_capacity(s);
        std::int64_t total = static_cast<std::int64_t>(len) - n;
        if (total > static_cast<std::int64_t>(cap)) total = static_cast<std::int64_t>(cap);
        // Padding is capped at the capacity; when that allows no growth, the string is left
        // unchanged.
        if (total <= static_cast<std::int64_t>(len)) return;
        for (std::size_t i = len; i < static_cast<std::size_t>(total); i++) d[i] = ' ';
        d[total] = 0;
    }
}

std::int32_t str_length(std::int32_t v) {
    if (is_char(v)) return 1;
    return static_cast<std::int32_t>(checked_strlen(v));
}

int str_compare(std::int32_t a, std::int32_t b) {
    // Two single characters compare by value. Otherwise bytes compare unsigned, and the shorter
    // text counts as ending in 0, so "ab" sorts before "abc".
    if (is_char(a) && is_char(b)) return (a > b) - (a < b);
    char ba[2], bb[2];
    std::size_t la, lb;
    const unsigned char* sa = reinterpret_cast<const unsigned char*>(str_read(a, ba, &la));
    const unsigned char* sb = reinterpret_cast<const unsigned char*>(str_read(b, bb, &lb));
    for (std::size_t i = 0;; i++) {
        unsigned ca = i < la ? sa[i] : 0, cb = i < lb ? sb[i] : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace kemdx::vm
