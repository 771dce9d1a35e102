// Genesis binding store (see the header).
#include "launcher/services/launcher_genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/launcher_bind_files.h"

namespace {

// Keeps keys and pad bindings for the players in one static State, loaded together from a
// sectioned settings file and written back one player at a time. Loading lays the file's values
// over the defaults. A setter copies the player's record, changes one entry and passes the copy to
// commit, which rereads the file, has with_section merge the record into its text, writes it and
// only then updates memory. These names link array indexes to file entries, so the tables below
// must keep the same order.
const char* const kGenKeyName[GENESIS_BIND_INPUTS] = {"Up", "Down", "Left",  "Right", "A", "B",
                                                       "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Indexed like kGenKeyName: index 7 is Start, 40 for the first player and 229 for the second.
const int32_t kGenDefaultKeyP1[GENESIS_BIND_INPUTS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[GENESIS_BIND_INPUTS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const int32_t kGenDefaultPad[GENESIS_BIND_INPUTS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// A fresh Pad is kind 0, no binding. direction has a meaning for kind 2 only and is otherwise 0.
struct Pad {
    int32_t kind = 0, number = 0, direction = 0;
};
// The keys have no initial value, so a local Player must be filled by defaults or by a copy before
// it is used.
struct Player {
    int32_t keys[GENESIS_BIND_INPUTS];
    Pad pads[GENESIS_BIND_INPUTS];
};

struct State {
    Player players[GENESIS_BIND_PLAYERS] = {};
    bool loaded = false;
    std::string error;
};
State s;

// A null or empty path means settings.ini in the current folder, so such calls still read and
// write a file.
const char* path_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

// p counts from 0. Players from the third on start with keys of 0, while the pad table is the same
// for each player.
void defaults(int p, Player& pl) {
    for (int i = 0; i < GENESIS_BIND_INPUTS; ++i) {
        pl.keys[i] = p == 0 ? kGenDefaultKeyP1[i] : p == 1 ? kGenDefaultKeyP2[i] : 0;
        pl.pads[i] = Pad{1, kGenDefaultPad[i], 0};
    }
}

// Decimal as far as it goes; anything else reads as 0.
int32_t number(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Out-of-range values give 0 instead of being cut to 32 bits; strtoll's own overflow result
    // lands here too.
    return v < INT32_MIN || v > INT32_MAX ? 0 : (int32_t)v;
}

std::string skip_blanks(const std::string& line) {
    const size_t at = line.find_first_not_of(" \t");
    return at == std::string::npos ? std::string() : line.substr(at);
}

// strchr also finds its string's terminating zero, so trailing NUL bytes are removed along with
// blanks and line ends.
std::string strip_end(std::string line) {
    while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
    return line;
}

int input_of(const std::string& name) {
    for (int i = 0; i < GENESIS_BIND_INPUTS; ++i)
        if (name == kGenKeyName[i]) return i;
    return -1;
}

void parse(const std::string& text) {
    // Entries ahead of the first player section have no owner and are skipped.
    int player = -1;
    for (const std::string& raw : bind_split_lines(text)) {
        const std::string line = strip_end(skip_blanks(raw.substr(0, 511)));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) continue;
            const std::string name = line.substr(1, close - 1);
            // Cleared before the name is compared, so entries under an unrelated section are not
            // given to the player before it.
            player = -1;
            // Section names count from 1: "[input.p3]" selects index 2.
            for (int p = 0; p < GENESIS_BIND_PLAYERS; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = strip_end(line.substr(0, eq)), value = strip_end(skip_blanks(line.substr(eq + 1)));
        Player& pl = s.players[player];
        if (key.rfind("key.", 0) == 0) {
            const int in = input_of(key.substr(4));
            if (in >= 0) pl.keys[in] = number(value);
        } else if (key.rfind("pad.", 0) == 0) {
            const int in = input_of(key.substr(4));
            if (in < 0) continue;
            // Starts as no binding, so "none" or an unknown form unbinds the input and does not
            // keep the default.
            Pad pad;
            if (value.rfind("button:", 0) == 0) {
                pad = Pad{1, number(value.substr(7)), 0};
            } else if (value.rfind("axis:", 0) == 0) {
                // For "axis:3:-" number stops at the second colon and gives 3, and the character
                // after the last colon gives -1. For "axis:3" the last colon is the one before the
                // 3, so the direction is +1.
                const size_t last = value.rfind(':');
                pad = Pad{2, number(value.substr(5)), last + 1 < value.size() && value[last + 1] == '-' ? -1 : 1};
            }
            pl.pads[in] = pad;
        }
    }
}

// Only blanks may stand between the prefix and '=', so a longer name that merely begins with the
// prefix is left alone.
bool starts_with_entry(const std::string& line, const std::string& prefix) {
    const std::string t = skip_blanks(line);
    if (t.rfind(prefix, 0) != 0) return false;
    const size_t at = t.find_first_not_of(" \t", prefix.size());
    return at != std::string::npos && t[at] == '=';
}

// The file's text with the section of `player` holding `pl`.
std::string with_section(const std::string& text, int player, const Player& pl) {
    std::vector<std::string> lines = bind_split_lines(text);
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    std::vector<std::pair<std::string, std::string>> entries;  // prefix, whole line
    // The longest line, such as "key.Right = -2147483648", takes 23 characters.
    char buf[64];
    for (int i = 0; i < GENESIS_BIND_INPUTS; ++i) {
        std::snprintf(buf, sizeof buf, "key.%s = %d", kGenKeyName[i], pl.keys[i]);
        entries.emplace_back(std::string("key.") + kGenKeyName[i], buf);
    }
    for (int i = 0; i < GENESIS_BIND_INPUTS; ++i) {
        const Pad& p = pl.pads[i];
        // A kind other than 1 or 2 is written as "none". Kind 2, number 3, direction -1 becomes
        // "axis:3:-", the form parse reads.
        std::string v = "none";
        if (p.kind == 1) v = "button:" + std::to_string(p.number);
        else if (p.kind == 2) v = "axis:" + std::to_string(p.number) + (p.direction < 0 ? ":-" : ":+");
        entries.emplace_back(std::string("pad.") + kGenKeyName[i], "pad." + std::string(kGenKeyName[i]) + " = " + v);
    }
    // lines.size() stands for "no such section" until a header is found.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size() && head == lines.size(); ++i)
        if (skip_blanks(lines[i]).rfind(header, 0) == 0) head = i;
    if (head == lines.size()) {
        // A new section is set off by one blank line, unless the text is empty or already ends
        // with one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& e : entries) lines.push_back(e.second);
    } else {
        // The section runs to the next line starting with '[' or to the end, so entries of the
        // same name under another player are out of reach.
        size_t end = head + 1;  // one past the section's last line
        while (end < lines.size() && skip_blanks(lines[end]).rfind('[', 0) != 0) ++end;
        for (const auto& e : entries) {
            bool replaced = false;
            for (size_t i = head + 1; i < end && !replaced; ++i)
                if (starts_with_entry(lines[i], e.first)) {
                    lines[i] = e.second;
                    replaced = true;
                }
            if (replaced) continue;
            // Missing entries go in before the section's trailing blank lines, which keeps the gap
            // to the next header. With the header at 4, an entry at 5, a blank at 6 and the next
            // header at 7, the new line lands at 6. end then grows by one because the section did.
            size_t at = end;
            while (at > head + 1 && strip_end(skip_blanks(lines[at - 1])).empty()) --at;
            lines.insert(lines.begin() + (long)at, e.second);
            ++end;
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void ensure(const char* path) {
    if (!s.loaded) vui_genesis_binds_init(path);
}

// Writes the player's section as `next` has it and adopts `next` only when the file took it.
int commit(const char* path, int player, const Player& next) {
    const std::string file = path_or_default(path);
    std::string text, err;
    // An unreadable file is not replaced, as its other sections would be lost with it.
    if (bind_file_read(file, &text, &err) == BindFileRead::Unreadable) {
        s.error = err.empty() ? "the settings file could not be read" : err;
        return 0;
    }
    if (!bind_file_write(file, with_section(text, player, next), &err)) {
        s.error = err.empty() ? "the settings file could not be written" : err;
        return 0;
    }
    // Only this player is adopted; the other players keep what was loaded even if their sections
    // in the file have changed since.
    s.players[player] = next;
    s.error.clear();
    return 1;
}

bool valid(int player, int input) {
    return player >= 0 && player < GENESIS_BIND_PLAYERS && input >= 0 && input < GENESIS_BIND_INPUTS;
}

}  // namespace

void vui_genesis_binds_init(const char* path) {
    // All players get defaults before parsing, because the file may lack sections or single
    // entries.
    for (int p = 0; p < GENESIS_BIND_PLAYERS; ++p) defaults(p, s.players[p]);
    std::string text, err;
    if (bind_file_read(path_or_default(path), &text, &err) == BindFileRead::Ok) parse(text);
    s.loaded = true;
}

int32_t vui_genesis_binds_get_key(const char* path, int player, int input) {
    if (!valid(player, input)) return 0;
    ensure(path);
    return s.players[player].keys[input];
}

int32_t vui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind_out, int32_t* number_out,
                                  int32_t* direction_out) {
    // Stays at kind 0 for an invalid player or input, so the outputs are still set, to zeros. Each
    // output pointer may be null.
    Pad pad;
    if (valid(player, input)) {
        ensure(path);
        pad = s.players[player].pads[input];
    }
    if (kind_out) *kind_out = pad.kind;
    if (number_out) *number_out = pad.number;
    if (direction_out) *direction_out = pad.direction;
    return pad.direction;
}

int vui_genesis_binds_set_key(const char* path, int player, int input, int32_t code) {
    if (!valid(player, input)) return 0;
    ensure(path);
    Player next = s.players[player];
    // No other binding is cleared: one code may serve several inputs or players.
    next.keys[input] = code;
    return commit(path, player, next);
}

int vui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t number, int32_t sign) {
    if (!valid(player, input)) return 0;
    ensure(path);
    Player next = s.players[player];
    // Any negative sign becomes -1 and the rest, 0 included, +1. Other kinds store 0, which
    // matches what parse gives for a button.
    next.pads[input] = Pad{kind, number, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    return commit(path, player, next);
}

int vui_genesis_binds_reset(const char* path, int player) {
    if (player < 0 || player >= GENESIS_BIND_PLAYERS) return 0;
    ensure(path);
    Player next;
    // Fills both arrays of the uninitialised record; the commit then replaces this player's
    // section values only.
    defaults(player, next);
    return commit(path, player, next);
}

const char* vui_genesis_binds_error(void) { return s.error.c_str(); }

void vui_genesis_binds_forget(void) { s = State{}; }
