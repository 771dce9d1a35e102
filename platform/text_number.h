// Hex digits and numbers in text: the one parser every reader of ids, hashes, addresses and
// escapes uses, and the one writer of bytes as hex. Pure functions, no locale, no allocation but
// text_append_hex's; callers keep their own rules (prefixes, lengths, messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The value of one hexadecimal digit in either case, or -1.
inline int text_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Non-empty and hexadecimal throughout; with `lower_only` capitals count as bad digits.
bool text_is_hex(std::string_view s, bool lower_only = false);

// What a scan read: the value (`max` when it overflowed), how many characters it used from the
// start of the text (0 when no digit was found), how many of them were digits.
struct TextNumber {
    uint64_t value = 0;
    size_t used = 0;
    size_t digits = 0;
    bool overflow = false;
};

// The leading hexadecimal digits of `s`, nothing before them; stops at the first non-digit.
TextNumber text_scan_hex(std::string_view s, uint64_t max = UINT64_MAX);

// Reads as C's strtoull(.., 16) does: leading blanks, an optional sign, "0x" only before a digit,
// then digits; a minus negates modulo 2^64. Above `max` the value is `max` and not negated.
TextNumber text_read_hex(std::string_view s, uint64_t max = UINT64_MAX);

// The whole text as a number in base 10 or 16: no blanks, sign or prefix, at least one digit,
// at most `max`. False otherwise, `out` untouched.
bool text_parse_number(std::string_view s, int base, uint64_t max, uint64_t* out);

// Bytes as hexadecimal text, two digits a byte, high digit first, capitals with `upper`: writes
// 2 * n characters to `out` and no terminator.
void text_write_hex(char* out, const void* bytes, size_t n, bool upper = false);
// The same digits appended to `out`.
void text_append_hex(std::string* out, const void* bytes, size_t n, bool upper = false);
