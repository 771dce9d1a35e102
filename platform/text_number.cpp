// Hex and decimal text to integers, and bytes to hex, for every folder above; see the header for
// each reading rule.
// The scanners never read past the view, so callers may pass fixed-width fields of longer text.
#include "platform/text_number.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_in(char c, int base) {
    const int d = text_hex_digit(c);
    return d < base ? d : -1;
}

// Digits of `base` from s[at]; the value stays bounded once it passes `max`.
TextNumber scan_digits(std::string_view s, size_t at, int base, uint64_t max) {
    TextNumber r;
    for (; at < s.size(); ++at, ++r.digits) {
        const int d = digit_in(s[at], base);
        if (d < 0) break;
        if (r.overflow) continue;
        const uint64_t b = uint64_t(base);
        if (uint64_t(d) > max || r.value > (max - uint64_t(d)) / b) {
            r.overflow = true;
            r.value = max;
        } else {
            r.value = r.value * b + uint64_t(d);
        }
    }
    r.used = r.digits ? at : 0;
    return r;
}

}  // namespace

bool text_is_hex(std::string_view s, bool lower_only) {
    if (s.empty()) return false;
    for (char c : s)
        if (text_hex_digit(c) < 0 || (lower_only && c >= 'A' && c <= 'F')) return false;
    return true;
}

TextNumber text_scan_hex(std::string_view s, uint64_t max) { return scan_digits(s, 0, 16, max); }

TextNumber text_read_hex(std::string_view s, uint64_t max) {
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && text_hex_digit(s[i + 2]) >= 0)
        i += 2;
    TextNumber r = scan_digits(s, i, 16, max);
    if (negative && !r.overflow) r.value = 0 - r.value;
    return r;
}

bool text_parse_number(std::string_view s, int base, uint64_t max, uint64_t* out) {
    if (base != 10 && base != 16) return false;
    const TextNumber r = scan_digits(s, 0, base, max);
    if (r.digits == 0 || r.digits != s.size() || r.overflow) return false;
    *out = r.value;
    return true;
}

void text_write_hex(char* out, const void* bytes, size_t n, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
}

void text_append_hex(std::string* out, const void* bytes, size_t n, bool upper) {
    const size_t at = out->size();
    out->resize(at + 2 * n);
    text_write_hex(out->data() + at, bytes, n, upper);
}
