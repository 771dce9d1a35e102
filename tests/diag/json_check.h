// A strict JSON well-formedness check for the reports the tests read (no values are built): the
// whole text must be one value, with nothing but blanks after it.
#pragma once
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace diag_test {

class JsonCheck {
public:
    static bool valid(const std::string& text) {
        JsonCheck c;
        c.p = text.c_str();
        return c.value(0) && (c.blank(), *c.p == 0);
    }

private:
    const char* p;
    void blank() { while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p; }
    bool lit(const char* w) { const size_t n = std::strlen(w); return std::strncmp(p, w, n) == 0 ? (p += n, true) : false; }
    bool str() {
        if (*p++ != '"') return false;
        for (; *p && *p != '"'; ++p) {
            if ((unsigned char)*p < 0x20) return false;
            if (*p == '\\' && !std::strchr("\"\\/bfnrtu", *++p)) return false;
        }
        return *p++ == '"';
    }
    bool num() {
        const char* s = p;
        if (*p == '-') ++p;
        if (!std::isdigit((unsigned char)*p)) return false;
        while (std::isdigit((unsigned char)*p) || std::strchr(".eE+-", *p)) ++p;
        return p > s;
    }
    bool value(int depth) {
        if (depth > 64) return false;
        blank();
        if (*p == '{' || *p == '[') {
            const char close = *p == '{' ? '}' : ']';
            const bool obj = close == '}';
            ++p;
            blank();
            if (*p == close) return ++p, true;
            for (;;) {
                blank();
                if (obj && !(str() && (blank(), *p++ == ':'))) return false;
                if (!value(depth + 1)) return false;
                blank();
                if (*p == ',') { ++p; continue; }
                return *p++ == close;
            }
        }
        if (*p == '"') return str();
        return lit("true") || lit("false") || lit("null") || num();
    }
};

inline bool json_valid(const std::string& text) { return JsonCheck::valid(text); }

// The integer after the first "key": in a reply; -1 when the key is absent.
inline long long json_number(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + key.size() + 3, nullptr, 10);
}

}  // namespace diag_test
