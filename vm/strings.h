// String instructions. A string value is a word address w (text at byte 4w) or,
// when 0..255, a single character. Reads stop at the end of mem; writes stop at
// the capacity in the string's header word when it has one, and at the end of mem.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kemdx::vm {

// Text of string value v into `buf` (single characters) or in place; sets *len.
// A string without terminator inside mem stops the player.
const char* str_read(std::int32_t v, char buf[2], std::size_t* len);
// Largest number of characters that may be stored at string address w (> 255).
std::size_t str_capacity(std::int32_t w);
// Word address of the next of the four temporary strings (they are used in turn).
std::int32_t next_temporary();

void str_assign(std::int32_t dst, std::int32_t src);          // STRASSIGN, TAKEPARAMSTR
void str_prepare(std::int32_t s, std::int32_t n);             // STRPREPARE
void str_append(std::int32_t dst, std::int32_t src);          // STRAPPEND
std::int32_t str_concat(std::int32_t a, std::int32_t b);      // STRCONCAT
std::int32_t str_trim_copy(std::int32_t s, std::int32_t n);   // STRTRIM
void str_trim_assign(std::int32_t s, std::int32_t n);         // STRTRIMASSIGN
std::int32_t str_length(std::int32_t v);                      // STRLENGTH
int str_compare(std::int32_t a, std::int32_t b);              // STREQ ... STRGE

}  // namespace kemdx::vm
