/*
 * Holds two copies of the bindings: s_now takes the edits and feeds the pad reads, while s_disk is
 * what the file was last known to hold and is copied back when a save fails. Init picks the path,
 * then parses the file over the keys in memory or, when there is no file, writes one. A write
 * reads the old text first, so that render can carry over the sections of others. The state is
 * shared by the whole file without a lock.
 */
#include "launcher/services/launcher_keybinds.h"
#include "launcher/services/services_state.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/services/launcher_bind_files.h"

namespace {

// The index here is also the index into kDefaults, kPadBit and a player's row, so all of them must
// keep one order. The names are the keys in the file too, and must stay lower case because parse
// lowers a key before it compares.
const char* const kButtonName[16] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                     "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// X Z S A C V Return RightShift Up Down Left Right Q E, l3 and r3 none.
const uint32_t kDefaults[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Bit of each button in the pad word; l2, r2, l3 and r3 are not read.
const int kPadBit[16] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

struct Alias {
    const char* name;
    uint32_t code;
};
// Spellings tried when SDL's own lookup finds nothing. They are compared with a lowered value, so
// they must be lower case.
const Alias kAliases[] = {{"enter", 40},   {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
                          {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49},
                          {"escape", 41},  {"esc", 41},    {"backspace", 42}};

struct State {
    VantoruiKeybinds binds;
    std::vector<std::string> extra[2];  // non-button settings of a player section, kept as written
};

State s_now;
State s_disk;  // what the file holds, for a save that fails
std::string s_path;
std::string s_error;
// Set when init could not read the file. While it is set, write() refuses, so a later save cannot
// replace a file whose content is unknown.
bool s_unreadable;

void set_defaults(State& s) {
    for (int p = 0; p < 2; p++) {
        std::memcpy(s.binds.player[p], kDefaults, sizeof kDefaults);
        s.extra[p].clear();
    }
}

// Fills both records during static initialization, so the getters return usable keys before init
// is called. It must stay below s_now and s_disk: objects of one source file are constructed in
// the order they are defined, and set_defaults clears their vectors.
const int s_init = (set_defaults(s_now), set_defaults(s_disk), 0);

uint32_t code_from_name(const std::string& value) {
    if (value.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<uint32_t>(sc);
    const std::string l = bind_lower(value.substr(0, 31));
    for (const Alias& a : kAliases)
        if (l == a.name) return a.code;
    // An unknown name unbinds the button; it does not fall back to the default key.
    return 0;
}

const char* code_name(uint32_t code) {
    if (code == 0) return "None";
    const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // A code that SDL has no name for is written as "None", so it reads back as unbound.
    return n && *n ? n : "None";
}

int button_of(const std::string& key) {
    for (int i = 0; i < 16; i++)
        if (key == kButtonName[i]) return i;
    return -1;
}

void parse(State& s, const std::string& text) {
    int cur = -1;
    // The extras are rebuilt from nothing, or a second load would double them. Buttons are not
    // reset: one the text does not name keeps the key it had.
    for (int p = 0; p < 2; p++) s.extra[p].clear();
    for (const std::string& raw : bind_split_lines(text)) {
        const std::string line = bind_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The length is the bracket's position less one: in "[player1]" the ']' is at 8, so 7
            // characters from position 1 give "player1".
            const std::string name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                                        : line.find(']') - 1);
            // In a section that is not a player's, `cur` is -1 and the lines are skipped; render
            // copies them from the old text instead.
            cur = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (cur < 0 || eq == std::string::npos) continue;
        const int b = button_of(bind_lower(bind_trim(line.substr(0, eq))));
        if (b < 0) {
            s.extra[cur].push_back(line);
            continue;
        }
        s.binds.player[cur][b] = code_from_name(bind_trim(line.substr(eq + 1)));
    }
}

// Must agree with parse on what a player section is. If it knew fewer names, render would write
// that section twice; if more, it would drop one that parse had not read.
bool is_player_header(const std::string& line) {
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] != '[') return false;
    const size_t e = line.find(']', b);
    const std::string name = line.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
    return name == "player1" || name == "player2";
}

std::string render(const State& s, const std::string& old) {
    std::string out =
        "# Controller Keybinds\n"
        "# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
        "#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
        "#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n"
        "\n";
    char buf[128];
    for (int p = 0; p < 2; p++) {
        std::snprintf(buf, sizeof buf, "[%s]\n", p == 0 ? "player1" : "player2");
        out += buf;
        for (int i = 0; i < 16; i++) {
            std::snprintf(buf, sizeof buf, "%-7s = %s\n", kButtonName[i], code_name(s.binds.player[p][i]));
            out += buf;
        }
        for (const std::string& l : s.extra[p]) out += l + "\n";
        out += "\n";
    }
    // Another section (a PS1 player's sticks, a user's own notes) is not ours to drop.
    bool keep = false;
    // Nothing is kept before the first header, else the comment block at the top would be doubled
    // by each write. The old player sections are left out because they were just rendered from the
    // record.
    for (const std::string& line : bind_split_lines(old)) {
        const size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line[b] == '[') keep = !is_player_header(line);
        if (keep) out += line + "\n";
    }
    return out;
}

const std::string& path() {
    // Static, as the function returns a reference that must outlive the call.
    static const std::string kDefault = "keybinds.ini";
    return s_path.empty() ? kDefault : s_path;
}

bool write() {
    if (s_unreadable) {
        s_error = path() + " could not be read; left as it is";
        return false;
    }
    std::string old, err;
    // The old text is read anew for each write, so changes made to other sections since the load
    // survive. When that read fails, the write is not tried.
    if (bind_file_read(path(), &old, &err) == BindFileRead::Unreadable || !bind_file_write(path(), render(s_now, old), &err)) {
        s_error = err;
        return false;
    }
    s_error.clear();
    // Updated only after the file took the text; the rollback in vantorui_keybinds_save relies on
    // this.
    s_disk = s_now;
    std::printf("[Keybinds] Wrote %s\n", path().c_str());
    return true;
}

int row(int player) { return player == 2 ? 1 : 0; }

}  // namespace

void vantorui_keybinds_init(const char* hint) {
    (void)s_init;
    s_path = "keybinds.ini";
    if (hint) {
        const char* sep = nullptr;
        for (const char* c = hint; *c; c++)
            if (*c == '/' || *c == '\\') sep = c;
        // The hint gives only a directory: "saves/x.ini" has its last separator at 5, so 6
        // characters are kept and the path is "saves/keybinds.ini". The 14 covers the separator,
        // the 12 characters of the name and a terminator. A hint without a separator, or with too
        // long a directory, leaves the plain file name.
        if (sep && (sep - hint) + 14 <= 511) s_path = std::string(hint, sep + 1) + "keybinds.ini";
    }
    s_unreadable = false;
    s_error.clear();
    std::string text, err;
    switch (bind_file_read(s_path, &text, &err)) {
    case BindFileRead::Missing:
        // A first run creates the file from the keys in memory. A failure here shows only in the
        // error text.
        write();
        return;
    case BindFileRead::Unreadable:
        s_unreadable = true;
        s_error = err;
        return;
    case BindFileRead::Ok:
        break;
    }
    parse(s_now, text);
    s_disk = s_now;
    std::printf("[Keybinds] Loaded %s\n", s_path.c_str());
}

const VantoruiKeybinds* vantorui_keybinds_get(void) { return &s_now.binds; }
int vantorui_keybinds_button_count(void) { return 16; }
const char* vantorui_keybinds_button_name(int index) { return index >= 0 && index < 16 ? kButtonName[index] : "?"; }

uint32_t vantorui_keybinds_get_button(int player, int index) {
    return index >= 0 && index < 16 ? s_now.binds.player[row(player)][index] : 0;
}

void vantorui_keybinds_set_button(int player, int index, uint32_t code) {
    if (index >= 0 && index < 16) s_now.binds.player[row(player)][index] = code;
}

void vantorui_keybinds_reset_player(int player) {
    // Changes memory only, until a save, and leaves the player's extra lines alone.
    std::memcpy(s_now.binds.player[row(player)], kDefaults, sizeof kDefaults);
}

bool vantorui_keybinds_save(void) {
    if (write()) return true;
    // Takes back every edit since the last good load or save, not just the latest one.
    s_now = s_disk;
    return false;
}

uint16_t vantorui_keybinds_read_player(const uint8_t* key_state, int player) {
    if (!key_state) return 0;
    uint16_t word = 0;
    for (int i = 0; i < 16; i++) {
        const uint32_t c = s_now.binds.player[row(player)][i];
        // The -1 test must come before the shift, and the range test before the lookup, since
        // set_button stores any code. With the default keys, Z (29) is button 1 and sets bit 11,
        // Return (40) is button 6 and sets bit 8; held together they give 0x0900.
        if (kPadBit[i] >= 0 && c != 0 && c < SDL_NUM_SCANCODES && key_state[c]) word |= uint16_t(1u << kPadBit[i]);
    }
    return word;
}

// This pointer and the error's point into the store's own strings, so copy the text before the
// next init, save or forget.
const char* vantorui_keybinds_path(void) { return path().c_str(); }
const char* vantorui_keybinds_error(void) { return s_error.c_str(); }

void vantorui_keybinds_forget(void) {
    set_defaults(s_now);
    set_defaults(s_disk);
    s_path.clear();
    s_error.clear();
    s_unreadable = false;
}

// The hotkeys as edited and as the file holds them; the refusal is what the player saw.
const PsxStateRecord* launcher_keybinds_state_records(size_t* count) {
    // Static because the caller receives a pointer to it. `count` must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_keybinds.now", s_now, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("launcher_keybinds.disk", s_disk, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("launcher_keybinds.path", s_path, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("launcher_keybinds.error", s_error, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_keybinds.unreadable", s_unreadable, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
