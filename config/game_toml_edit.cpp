// Text-level upsert of a [controller] boolean in game.toml (see game_toml_edit.h). The file is
// replaced atomically and only when the result differs from what is on disk, so launcher
// returns that change nothing never touch the author's file. Main thread, after the launcher.
#include "config/game_toml_edit.h"

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

size_t first_non_blank(const std::string& line) {
    const size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos ? line.size() : i;
}

bool is_header(const std::string& line) {
    const size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

bool is_controller_header(const std::string& line) {
    if (!is_header(line)) return false;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (close == std::string::npos || close <= open + 1) return false;
    return line.compare(open + 1, close - open - 1, "controller") == 0 && close - open - 1 == 10;
}

bool is_blank(const std::string& line) { return first_non_blank(line) == line.size(); }

bool matches_key(const std::string& line, const std::string& key) {
    const size_t i = first_non_blank(line);
    if (line.compare(i, key.size(), key) != 0) return false;
    size_t j = i + key.size();
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) j++;
    return j < line.size() && line[j] == '=';
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (key == nullptr || *key == '\0') return false;
    std::string raw;
    std::error_code ec;
    // Read without blocking, within the TOML reader's bound: a FIFO or a folder is left alone.
    if (fs::exists(path, ec) && !psx_read_regular_file(path.c_str(), raw, nullptr, 4u << 20))
        return false;
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    const std::string k = key;
    const std::string new_line = k + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    {
        size_t start = 0;
        while (start <= text.size()) {
            const size_t nl = text.find('\n', start);
            std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    // A text ending in a line feed splits into a last empty element; it is the final line feed.
    const bool ends_with_lf = !text.empty() && text.back() == '\n';
    if (ends_with_lf) lines.pop_back();

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); i++) {
        if (is_controller_header(lines[i])) {
            header = i;
            break;
        }
    }
    std::string result;
    if (header == lines.size()) {
        result = text;
        if (!result.empty() && !ends_with_lf) result += "\n";
        result += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) end++;
        size_t match = lines.size();
        size_t last_content = header;
        for (size_t i = header + 1; i < end; i++) {
            if (is_blank(lines[i])) continue;
            last_content = i;
            if (lines[i][first_non_blank(lines[i])] == '#') continue;
            if (match == lines.size() && matches_key(lines[i], k)) match = i;
        }
        if (match != lines.size())
            lines[match] = new_line;
        else
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content + 1), new_line);
        for (size_t i = 0; i < lines.size(); i++) {
            if (i) result += "\n";
            result += lines[i];
        }
        if (ends_with_lf) result += "\n";
    }
    if (result == raw) return true;
    return psx::atomic_write_file(path, result);
}

}  // namespace AmbertideV4
