// Bounded TOML reading (see config_read.h). toml11 parses nested arrays and inline tables by
// recursion, so a small file of unclosed '[' overflows the stack before the parser can report
// anything, and it reads dotted keys in quadratic time; the scan below finds such files first,
// in one pass without recursion.
#include "config/config_read.h"

#include "platform/regular_file.h"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {

namespace {

// The bounds check of toml_text_refusal. `fault_line` receives the line of a refusal (0 for the
// size); `starts`, when given, one entry per line: whether a statement begins on it (it starts
// outside any string, array or inline table).
std::string toml_scan(std::string_view text, size_t* fault_line, std::vector<bool>* starts) {
    if (fault_line) *fault_line = 0;
    if (starts) starts->assign(1, true);
    if (text.size() > kTomlMaxBytes)
        return fmt::format("is {} bytes; a TOML file may hold at most {} bytes", text.size(),
                           kTomlMaxBytes);
    enum { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Plain;
    // Open brackets, innermost last: '[' array, '{' inline table, 'h' table header.
    std::string open;
    // The key being read: toml11 splits a dotted key part by part with a copy of the rest each
    // time, so a key of thousands of parts costs quadratic time before any error can be given.
    bool in_key = true;
    size_t key_start = 0;
    unsigned parts = 1;
    size_t total_parts = 0;
    size_t line = 1;
    const size_t n = text.size();
    auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
    auto start_key = [&](size_t i) {
        in_key = true;
        key_start = i;
        parts = 1;
    };
    // A single-line string or comment ends at the line's end; a new key may start there.
    auto end_line = [&](size_t i) {
        state = Plain;
        if (open.empty()) start_key(i + 1);
        else in_key = false;
    };
    // The key's length without the blanks around it.
    auto key_too_long = [&](size_t end) {
        if (!in_key) return false;
        size_t begin = key_start;
        auto blank = [&](size_t i) { return text[i] == ' ' || text[i] == '\t' || text[i] == '\r'; };
        while (begin < end && blank(begin)) ++begin;
        while (end > begin && blank(end - 1)) --end;
        return end - begin > kTomlMaxKeyBytes;
    };
    auto refuse = [&](std::string why) {
        if (fault_line) *fault_line = line;
        return why;
    };
    auto long_key = [&] {
        return refuse(fmt::format("has a key or table name longer than {} bytes (line {})",
                                  kTomlMaxKeyBytes, line));
    };
    // A key or table name is whole: its parts count toward the document's.
    auto key_done = [&] {
        total_parts += parts;
        if (total_parts <= kTomlMaxDocumentKeyParts) return std::string();
        // The whole document is refused (fault line 0), though the message names where it passed
        // the bound: no line of its own is at fault, so none is dropped to read the rest.
        if (fault_line) *fault_line = 0;
        return fmt::format("has more than {} key and table name parts in all (line {})", kTomlMaxDocumentKeyParts, line);
    };
    auto next_line = [&] {
        ++line;
        if (starts) starts->push_back(state == Plain && open.empty());
    };
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        switch (state) {
        case Plain:
            if (c == '\n') {
                if (key_too_long(i)) return long_key();
                // A table header ends with its line, closed or not.
                while (!open.empty() && open.back() == 'h') open.pop_back();
                if (open.empty()) start_key(i + 1);
                else in_key = false;
            } else if (c == '#') {
                if (key_too_long(i)) return long_key();
                in_key = false;
                state = Comment;
            } else if (c == '"' || c == '\'') {
                const bool multi = at(i + 1) == c && at(i + 2) == c;
                state = c == '"' ? (multi ? MultiBasic : Basic) : (multi ? MultiLiteral : Literal);
                if (multi) i += 2;
            } else if (c == '.' && in_key) {
                if (++parts > kTomlMaxKeyParts)
                    return refuse(fmt::format(
                        "has a key or table name of more than {} dotted parts (line {})",
                        kTomlMaxKeyParts, line));
            } else if (c == '=' && in_key) {
                if (key_too_long(i)) return long_key();
                if (std::string why = key_done(); !why.empty()) return why;
                in_key = false;
            } else if (c == '[' && in_key && open.empty()) {
                open += 'h';
                if (at(i + 1) == '[') {  // [[array of tables]]
                    ++i;
                    open += 'h';
                }
                start_key(i + 1);
            } else if (c == '[' || c == '{') {
                if (open.size() + 1 > kTomlMaxNesting)
                    return refuse(fmt::format("nests arrays or inline tables more than {} deep (line {})",
                                              kTomlMaxNesting, line));
                open += c;
                if (c == '{') start_key(i + 1);
                else in_key = false;
            } else if ((c == ']' || c == '}') && !open.empty()) {
                if (key_too_long(i)) return long_key();
                if (open.back() == 'h' && in_key)
                    if (std::string why = key_done(); !why.empty()) return why;
                open.pop_back();
                if (!open.empty() && open.back() == 'h' && at(i + 1) == ']') {
                    ++i;
                    open.pop_back();
                }
                in_key = false;
            } else if (c == ',' && !open.empty() && open.back() == '{') {
                start_key(i + 1);
            }
            break;
        case Comment:
            if (c == '\n') end_line(i);
            break;
        case Basic:
            if (c == '\\' && at(i + 1) != '\n') ++i;  // an escaped quote does not end the string
            else if (c == '"') state = Plain;
            else if (c == '\n') end_line(i);
            break;
        case Literal:
            if (c == '\'') state = Plain;
            else if (c == '\n') end_line(i);
            break;
        case MultiBasic:
            if (c == '\\') {
                if (at(i + 1) == '\n') next_line();
                ++i;
            } else if (c == '"' && at(i + 1) == '"' && at(i + 2) == '"') {
                i += 2;
                state = Plain;
            }
            break;
        case MultiLiteral:
            if (c == '\'' && at(i + 1) == '\'' && at(i + 2) == '\'') {
                i += 2;
                state = Plain;
            }
            break;
        }
        if (c == '\n') next_line();
    }
    if (state == Plain && key_too_long(n)) return long_key();
    return {};
}

}  // namespace

std::string toml_text_refusal(std::string_view text) { return toml_scan(text, nullptr, nullptr); }

std::vector<bool> toml_statement_starts(std::string_view text) {
    std::vector<bool> starts;
    size_t line = 0;
    (void)toml_scan(text, &line, &starts);
    return starts;
}

std::string read_toml_text(const fs::path& path) {
    std::string text, why;
    // One byte past the limit tells a file that is too big without reading all of it.
    if (!psx_read_regular_file(path.c_str(), text, &why, kTomlMaxBytes))
        throw std::runtime_error(fmt::format("{} {}", path.string(), why));
    return text;
}

toml::value parse_toml_text(std::string text, const std::string& name) {
    size_t line = 0;
    if (std::string why = toml_scan(text, &line, nullptr); !why.empty())
        throw TomlTextRefused(fmt::format("{} {}: refused before parsing", name, why), line);
    std::istringstream stream(std::move(text));
    return toml::parse(stream, name);
}

toml::value parse_toml_file(const fs::path& path) {
    return parse_toml_text(read_toml_text(path), path.string());
}

}  // namespace AmbertideV4
