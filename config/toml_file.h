// The bounded TOML file read every reader of the tree's TOML files goes through: the limits a
// text is held to before toml11 parses it, and the read-and-parse entry points. The one config/
// header that brings toml11 with it, for the mod and content readers that walk parsed documents.
#pragma once
#include <toml.hpp>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace AmbertideV4 {
// Bounds every TOML file is held to before toml11 sees it: its recursive parser overflows the
// stack on deep nesting, and a real configuration file is a few kilobytes.
inline constexpr size_t kTomlMaxBytes = 4u << 20;
inline constexpr unsigned kTomlMaxNesting = 64;
// Keys and table names ("a.b.c", [a.b], [[a.b]], {a.b = 1}): toml11 reads a dotted key in time
// quadratic in its parts. Real keys have a few parts and a few dozen bytes.
inline constexpr unsigned kTomlMaxKeyParts = 32;
inline constexpr size_t kTomlMaxKeyBytes = 1024;
// The whole document: every key and table name's parts together. toml11's cost grows with them
// (a table node each), so many keys of 32 parts cost seconds and a gigabyte; this bound keeps a
// file under a second while leaving room for a game's whole translation table.
inline constexpr size_t kTomlMaxDocumentKeyParts = 65536;
// Empty when `text` is within the bounds; otherwise why not ("nests arrays ... (line N)",
// "has a key or table name of more than 32 dotted parts (line N)", "has more than 65536 key and
// table name parts in all (line N)").
std::string toml_text_refusal(std::string_view text);
// Per line of `text` (index 0 is line 1): whether a statement (a key, a table header) begins
// there, outside any multi-line string, array or inline table. Lines past a refusal are absent.
std::vector<bool> toml_statement_starts(std::string_view text);
// A text refused by the bounds before parsing; `line` is where (0: the whole text).
struct TomlTextRefused : std::runtime_error {
    TomlTextRefused(const std::string& what, size_t at) : std::runtime_error(what), line(at) {}
    size_t line;
};
// Reads and parses a TOML file within those bounds. A missing, non-regular (opened without
// blocking, so a FIFO is refused at once), unreadable or too big file throws std::runtime_error
// naming the file, one outside the bounds TomlTextRefused; bad TOML throws toml11's syntax_error.
toml::value parse_toml_file(const std::filesystem::path& path);
// The two halves of parse_toml_file: the bounded read, and the check and parse of a text that
// `name` names in messages.
std::string read_toml_text(const std::filesystem::path& path);
toml::value parse_toml_text(std::string text, const std::string& name);
}  // namespace AmbertideV4
