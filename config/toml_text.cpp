// Bounded TOML reading (see config_read.h). toml11 parses nested arrays and inline tables by
// recursion, so a small file of unclosed '[' overflows the stack before the parser can report
// anything; the scan below finds such a file first, without recursion.
#include "config/config_read.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {

std::string toml_text_refusal(std::string_view text) {
    if (text.size() > kTomlMaxBytes)
        return fmt::format("is {} bytes; a TOML file may hold at most {} bytes", text.size(),
                           kTomlMaxBytes);
    enum { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Plain;
    unsigned depth = 0;
    size_t line = 1;
    const size_t n = text.size();
    auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        switch (state) {
        case Plain:
            if (c == '#') {
                state = Comment;
            } else if (c == '"' || c == '\'') {
                const bool multi = at(i + 1) == c && at(i + 2) == c;
                state = c == '"' ? (multi ? MultiBasic : Basic) : (multi ? MultiLiteral : Literal);
                if (multi) i += 2;
            } else if (c == '[' || c == '{') {
                if (++depth > kTomlMaxNesting)
                    return fmt::format("nests arrays or inline tables more than {} deep (line {})",
                                       kTomlMaxNesting, line);
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            break;
        case Comment:
            if (c == '\n') state = Plain;
            break;
        case Basic:
            if (c == '\\') ++i;  // an escaped quote does not end the string
            else if (c == '"' || c == '\n') state = Plain;
            break;
        case Literal:
            if (c == '\'' || c == '\n') state = Plain;
            break;
        case MultiBasic:
            if (c == '\\') {
                if (at(i + 1) == '\n') ++line;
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
    }
    return {};
}

toml::value parse_toml_file(const fs::path& path) {
    const std::string name = path.string();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw std::runtime_error(fmt::format("{} is not a file", name));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("{} could not be read", name));
    // Read in chunks up to one byte past the limit: enough to know the file is too big without
    // reading all of it, and no limit-sized buffer for the usual small file.
    std::string text;
    char chunk[16384];
    while (text.size() <= kTomlMaxBytes) {
        in.read(chunk, sizeof chunk);
        if (in.gcount() <= 0) break;
        text.append(chunk, size_t(in.gcount()));
    }
    if (in.bad()) throw std::runtime_error(fmt::format("{} could not be read", name));
    if (text.size() > kTomlMaxBytes + 1) text.resize(kTomlMaxBytes + 1);
    if (std::string why = toml_text_refusal(text); !why.empty())
        throw std::runtime_error(fmt::format("{} {}: refused before parsing", name, why));
    std::istringstream stream(std::move(text));
    return toml::parse(stream, name);
}

}  // namespace AmbertideV4
