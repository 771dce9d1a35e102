// Request readers and reply escaping of the debug server (see the header).
#include "debug/debug_json.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first occurrence of "key" (quotes included); null when absent.
const char* find_key(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    const size_t k = std::strlen(key);
    // Tries every quote as the start of the key. strncmp stops at the line's NUL, so the byte
    // behind the key is read only after all k characters matched. The result points just past the
    // closing quote.
    for (const char* p = std::strchr(line, '"'); p; p = std::strchr(p + 1, '"'))
        if (std::strncmp(p + 1, key, k) == 0 && p[1 + k] == '"') return p + 2 + k;
    return nullptr;
}

const char* skip_colon(const char* p) {
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

const char* skip_blank(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}

// The end of the value at p, or null when none is whole there.
const char* value_end(const char* p, int depth) {
    // Recursive walk that only measures and builds nothing. Each level returns the position after
    // its value, and a null from any level fails the whole line.
    p = skip_blank(p);
    if (*p == '"') {
        for (++p; *p != '"'; ++p) {
            if (!*p) return nullptr;  // the line ends inside the text
            // Steps over the escaped character, so \" does not end the text.
            if (*p == '\\' && !*++p) return nullptr;
        }
        return p + 1;
    }
    if (*p == '{' || *p == '[') {
        // Limits the recursion: the outermost container has depth 0, so the 32nd still passes and
        // the 33rd fails.
        if (depth >= 32) return nullptr;
        const char close = *p == '{' ? '}' : ']';
        p = skip_blank(p + 1);
        // The empty container is accepted only here; after a comma a value must follow, so [1,]
        // fails.
        if (*p == close) return p + 1;
        for (;;) {
            if (close == '}') {
                p = skip_blank(p);
                if (*p != '"' || !(p = value_end(p, depth + 1))) return nullptr;
                p = skip_blank(p);
                if (*p++ != ':') return nullptr;
            }
            if (!(p = value_end(p, depth + 1))) return nullptr;
            p = skip_blank(p);
            if (*p == close) return p + 1;
            if (*p++ != ',') return nullptr;
        }
    }
    for (const char* word : {"true", "false", "null"})
        if (std::strncmp(p, word, std::strlen(word)) == 0) return p + std::strlen(word);
    char* end = nullptr;
    // The first-character test turns away forms such as "+1" or ".5", which strtod would accept.
    if (*p == '-' || (*p >= '0' && *p <= '9')) (void)std::strtod(p, &end);
    return end && end != p ? end : nullptr;
}

}  // namespace

extern "C" int json_is_whole(const char* line) {
    if (!line) return 0;
    const char* end = value_end(line, 0);
    // Only blanks may follow the value, so a second value on the line gives 0.
    return end && !*skip_blank(end);
}

extern "C" int json_get_int(const char* line, const char* key, int def) {
    const char* p = find_key(line, key);
    if (!p) return def;
    p = skip_colon(p);
    // Skipping the quote is what lets "0x1F" in quotes read as 31.
    if (*p == '"') ++p;
    if (!(*p == '-' || (*p >= '0' && *p <= '9'))) return def;
    errno = 0;
    // Read in 64 bits so that the limits can be tested before narrowing: 4294967295 returns
    // INT_MAX instead of -1.
    const long long v = std::strtoll(p, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

extern "C" char* json_get_str(const char* line, const char* key, char* out, size_t size) {
    const char* p = find_key(line, key);
    if (!p || !out || size == 0) return nullptr;
    p = skip_colon(p);
    size_t n = 0;
    if (*p == '"') {
        for (++p; *p && *p != '"' && n + 1 < size; ++p) out[n++] = *p;
        out[n] = 0;
        return out;
    }
    for (; *p && *p != ',' && *p != '}' && *p != ' ' && n + 1 < size; ++p) out[n++] = *p;
    out[n] = 0;
    // An empty token leaves here, since the digit test below would pass it and turn it into "0x0".
    if (n == 0) return out;
    // Any non-digit keeps the token as text, so -1 and 0x10 stay as they are, while 255 becomes
    // "0xFF".
    for (size_t i = 0; i < n; ++i)
        if (out[i] < '0' || out[i] > '9') return out;
    errno = 0;
    const unsigned long long v = std::strtoull(out, nullptr, 10);  // saturates at ULLONG_MAX
    std::snprintf(out, size, "0x%llX", v);
    return out;
}

extern "C" void json_escape_string(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t n = 0;
    // Unsigned bytes keep values from 0x80 up out of the control range, so UTF-8 text passes
    // unchanged.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char unit[8];
        size_t len;
        if (*p == '"' || *p == '\\') {
            unit[0] = '\\', unit[1] = char(*p), len = 2;
        } else if (*p < 0x20) {
            std::snprintf(unit, sizeof unit, "\\u%04X", *p);
            len = 6;
        } else {
            unit[0] = char(*p), len = 1;
        }
        // Counts the NUL too. With size 4, a and an escaped quote take 3 bytes and the NUL the
        // fourth; a further character stops the loop.
        if (n + len + 1 > size) break;
        std::memcpy(out + n, unit, len);
        n += len;
    }
    out[n] = 0;
}
