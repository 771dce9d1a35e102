// Reading helpers shared by the game.toml table readers: presence-tested typed lookups on
// toml11 values, the 64-bit unsigned range test, C-locale lower-casing. Internal to config/.
#pragma once
#include <toml.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace AmbertideV4 {
uint32_t parse_hex(const std::string& text, const std::string& field);
}

namespace AmbertideV4::cfg {

using Value = toml::value;

inline bool has(const Value& t, const char* key) { return t.is_table() && t.contains(key); }
inline bool has_table(const Value& t, const char* key) {
    return has(t, key) && t.at(key).is_table();
}

// Typed lookups: a present key of the wrong type raises toml11's own type error.
inline std::string str(const Value& t, const char* key) { return toml::find<std::string>(t, key); }
inline bool boolean(const Value& t, const char* key) { return toml::find<bool>(t, key); }
inline int64_t integer(const Value& t, const char* key) { return toml::find<int64_t>(t, key); }
inline std::vector<std::string> str_list(const Value& t, const char* key) {
    return toml::find<std::vector<std::string>>(t, key);
}

inline uint32_t hex(const Value& t, const char* key, const std::string& field) {
    return parse_hex(str(t, key), field);
}
// An array of hexadecimal strings; every element is reported under the list's field name.
inline std::vector<uint32_t> hex_list(const Value& t, const char* key, const std::string& field) {
    std::vector<uint32_t> out;
    for (const std::string& s : str_list(t, key)) out.push_back(parse_hex(s, field));
    return out;
}

// Range test on the whole 64-bit value taken as unsigned, so a negative value fails like one
// above the range.
inline bool in_range(int64_t v, uint64_t lo, uint64_t hi) {
    const uint64_t u = static_cast<uint64_t>(v);
    return u >= lo && u <= hi;
}

inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace AmbertideV4::cfg
