// Game Boy binding store (see the header).
#include "launcher/services/launcher_gb_binds.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/launcher_bind_files.h"

namespace {

// Holds a table of two key codes per input in one static State, filled from the defaults and then
// from the preference file. Getters, setters and reset load it through ensure on first use; after
// that, reads come from memory alone. A change is built as a complete new table and handed to
// commit, which merges it into the file's current text and copies it to memory last. So a failed
// write leaves the table as it was and only sets the error text.
const char* const kGbActionName[GB_BIND_INPUTS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Code 0 means an empty slot, as in the second slot of start. The other codes are all different,
// so reset can commit this table without clear_duplicates.
const int32_t kGbDefaults[GB_BIND_INPUTS][2] = {{82, 26}, {81, 22}, {80, 4},  {79, 7},
                                                {29, 13}, {27, 14}, {40, 0},  {42, 229}};
using Keys = int32_t[GB_BIND_INPUTS][2];

// The path is not kept here: loaded belongs to whichever path the first call brought.
struct State {
    Keys keys = {};
    bool loaded = false;
    std::string error;
};
State s;

// Input 4, slot 1 gives "keyboard.a.1". parse and commit both build names here, so what is written
// can be read back.
std::string key_name(int input, int slot) {
    return std::string("keyboard.") + kGbActionName[input] + "." + std::to_string(slot);
}

std::string skip_blanks(const std::string& line) {
    const size_t at = line.find_first_not_of(" \t");
    return at == std::string::npos ? std::string() : line.substr(at);
}

void parse(const std::string& text) {
    for (const std::string& raw : bind_split_lines(text)) {
        // Cut before trimming, so leading blanks count towards the 255 bytes that are looked at.
        const std::string line = skip_blanks(raw.substr(0, 255));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = bind_trim(std::string_view(line).substr(0, eq));
        const std::string value = bind_trim(std::string_view(line).substr(eq + 1));
        for (int i = 0; i < GB_BIND_INPUTS; ++i)
            for (int k = 0; k < 2; ++k) {
                // Names must match exactly. A line with an unknown name, or a value that is
                // neither "key:" nor "none", leaves the slot as it was.
                if (name != key_name(i, k)) continue;
                if (value.rfind("key:", 0) == 0) {
                    // Reading stops at the first non-digit: "key:26x" gives 26 and "key:" gives 0.
                    // Negative values and those above INT32_MAX end up as 0, an empty slot.
                    const long long v = std::strtoll(value.c_str() + 4, nullptr, 10);
                    s.keys[i][k] = v < 0 || v > INT32_MAX ? 0 : (int32_t)v;
                } else if (value == "none") {
                    s.keys[i][k] = 0;
                }
            }
    }
}

// Each code at one place: one that is not its default first, then slot 0, then the lower input.
void clear_duplicates(Keys& keys) {
    for (int i = 0; i < GB_BIND_INPUTS; ++i)
        for (int k = 0; k < 2; ++k) {
            const int32_t code = keys[i][k];
            if (code == 0) continue;
            int best_i = -1, best_k = -1;
            // Input adds at most 7 and slot at most 10, so neither can outweigh the 100. If the
            // file gives 26 to slot 0 of a (rank 4) while up still has it as its slot 1 default
            // (rank 110), a keeps it and up's slot becomes 0.
            auto rank = [&](int in, int sl) { return (keys[in][sl] == kGbDefaults[in][sl]) * 100 + sl * 10 + in; };
            for (int a = 0; a < GB_BIND_INPUTS; ++a)
                for (int b = 0; b < 2; ++b)
                    if (keys[a][b] == code && (best_i < 0 || rank(a, b) < rank(best_i, best_k))) {
                        best_i = a;
                        best_k = b;
                    }
            for (int a = 0; a < GB_BIND_INPUTS; ++a)
                for (int b = 0; b < 2; ++b)
                    if (keys[a][b] == code && (a != best_i || b != best_k)) keys[a][b] = 0;
        }
}

// The name must be followed by '=' with only blanks between, so "keyboard.a.1" does not match a
// line for "keyboard.a.10".
bool is_entry(const std::string& line, const std::string& name) {
    const std::string t = skip_blanks(line);
    if (t.rfind(name, 0) != 0) return false;
    const size_t at = t.find_first_not_of(" \t", name.size());
    return at != std::string::npos && t[at] == '=';
}

void ensure(const char* path) {
    if (!s.loaded) vui_gb_binds_init(path);
}

// Writes the sixteen lines as `next` has them and adopts `next` only when the file took them.
int commit(const char* path, const Keys& next) {
    if (path) {
        std::string text, err;
        // Going on after a failed read would write a file without its other lines, so the change
        // is refused. The file is read anew for each commit, which keeps edits made to those lines
        // since loading.
        if (bind_file_read(path, &text, &err) == BindFileRead::Unreadable) {
            s.error = err.empty() ? "the preference file could not be read" : err;
            return 0;
        }
        std::vector<std::string> lines = bind_split_lines(text);
        for (int i = 0; i < GB_BIND_INPUTS; ++i)
            for (int k = 0; k < 2; ++k) {
                const std::string name = key_name(i, k);
                // 82 for up gives "keyboard.up.0=key:82"; an empty slot is written as "none", so
                // its default does not come back at the next load.
                const std::string line = name + (next[i][k] ? "=key:" + std::to_string(next[i][k]) : "=none");
                bool replaced = false;
                for (std::string& l : lines)
                    if (!replaced && is_entry(l, name)) {
                        l = line;
                        replaced = true;
                    }
                if (!replaced) lines.push_back(line);
            }
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        if (!bind_file_write(path, out, &err)) {
            s.error = err.empty() ? "the preference file could not be written" : err;
            return 0;
        }
    }
    std::memcpy(s.keys, next, sizeof(Keys));
    s.error.clear();
    return 1;
}

bool valid(int input, int slot) { return input >= 0 && input < GB_BIND_INPUTS && (slot == 0 || slot == 1); }

}  // namespace

void vui_gb_binds_init(const char* path) {
    // Defaults go in first because parse only overwrites slots the file names. Duplicates are
    // cleared afterwards, since a key from the file may still stand as another input's default.
    std::memcpy(s.keys, kGbDefaults, sizeof(Keys));
    std::string text, err;
    if (path && bind_file_read(path, &text, &err) == BindFileRead::Ok) parse(text);
    clear_duplicates(s.keys);
    // Set even when nothing could be read, so the defaults then stay in use without another try.
    s.loaded = true;
}

int32_t vui_gb_binds_get_slot(const char* path, int input, int slot) {
    if (!valid(input, slot)) return 0;
    ensure(path);
    return s.keys[input][slot];
}

int32_t vui_gb_binds_get(const char* path, int input) { return vui_gb_binds_get_slot(path, input, 0); }

int vui_gb_binds_set_slot(const char* path, int input, int slot, int32_t code) {
    if (!valid(input, slot) || code < 0 || code >= 512) return 0;
    ensure(path);
    Keys next;
    std::memcpy(next, s.keys, sizeof(Keys));
    // Code 0 empties a slot and may stand in many. Another code is first taken from wherever it
    // stands: binding 26 to a clears it from up.
    if (code != 0)
        for (auto& in : next)
            for (int32_t& c : in)
                if (c == code) c = 0;
    next[input][slot] = code;
    return commit(path, next);
}

int vui_gb_binds_set(const char* path, int input, int32_t code) { return vui_gb_binds_set_slot(path, input, 0, code); }

int vui_gb_binds_reset(const char* path) {
    ensure(path);
    return commit(path, kGbDefaults);
}

const char* vui_gb_binds_error(void) { return s.error.c_str(); }

void vui_gb_binds_forget(void) { s = State{}; }
