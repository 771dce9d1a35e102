/*
 * Splits the file into lines, changes or inserts one of them, and joins the list again. The
 * predicates judge a line by its first character after the blanks, and launcher_ini_kv_write uses
 * them to find the section, then a live line for the key, then a commented one, then a place for a
 * new line. Nothing is kept between calls, and an unreadable file ends the call before anything is
 * written.
 */
#include "launcher/services/launcher_ini_kv.h"

#include <string_view>
#include <vector>

#include "launcher/services/launcher_bind_files.h"

namespace {

size_t skip_blanks(const std::string& s, size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

bool is_header(const std::string& line) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

std::string header_name(const std::string& line) {
    // Needs a line that is_header accepted: the + 1 steps over its '['. Without a ']' the rest of
    // the line is the name.
    const size_t b = skip_blanks(line) + 1;
    const size_t e = line.find(']', b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Whether `line` from `from` sets `key`: the key (case ignored), blanks, then "=".
bool sets_key_at(const std::string& line, size_t from, const std::string& key) {
    size_t i = skip_blanks(line, from);
    // `from` is at most the line's size and skip_blanks stops there, so the subtraction cannot
    // wrap.
    if (line.size() - i < key.size() || !bind_ieq(std::string_view(line).substr(i, key.size()), key)) return false;
    i = skip_blanks(line, i + key.size());
    // Asking for '=' here rejects longer keys: "vol" does not match "volume = 3".
    return i < line.size() && line[i] == '=';
}

bool is_comment(const std::string& line) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '#';
}

bool commented_sets_key(const std::string& line, const std::string& key) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '#' && sets_key_at(line, i + 1, key);
}

bool has_content(const std::string& line) { return skip_blanks(line) < line.size(); }

}  // namespace

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error) {
    if (!path || !*path || !section || !key || !*key) {
        if (error) *error = "no file, section or key given";
        return false;
    }
    std::string text;
    if (bind_file_read(path, &text, error) == BindFileRead::Unreadable) return false;
    std::vector<std::string> lines = bind_split_lines(text);

    std::string kv = std::string(key) + " = " + (value ? value : "");
    if (kv.size() > 767) kv.resize(767);
    std::string head = "[" + std::string(section) + "]";
    if (head.size() > 95) head.resize(95);
    const std::string k = key;

    if (lines.empty()) {
        lines = {head, kv};
    } else {
        size_t sec = lines.size();
        for (size_t i = 0; i < lines.size(); i++)
            if (is_header(lines[i]) && bind_ieq(header_name(lines[i]), section)) {
                sec = i;
                break;
            }
        if (sec < lines.size()) {
            size_t end = sec + 1;
            while (end < lines.size() && !is_header(lines[end])) end++;
            size_t hit = end;
            // A live line wins even when a commented one stands above it; only without one does
            // the next loop turn a commented line into the setting.
            for (size_t i = sec + 1; i < end && hit == end; i++)
                if (!is_comment(lines[i]) && sets_key_at(lines[i], 0, k)) hit = i;
            for (size_t i = sec + 1; i < end && hit == end; i++)
                if (commented_sets_key(lines[i], k)) hit = i;
            if (hit < end) {
                lines[hit] = kv;
            } else {
                // The new line follows the section's last non-blank line, so the blank lines
                // before the next header stay there. With "[a]", "x = 1", "", "[b]" it goes in at
                // index 2.
                size_t after = sec;
                for (size_t i = sec + 1; i < end; i++)
                    if (has_content(lines[i])) after = i;
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), kv);
            }
        } else {
            if (!lines.back().empty()) lines.emplace_back();
            lines.push_back(head);
            lines.push_back(kv);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return bind_file_write(path, out, error);
}
