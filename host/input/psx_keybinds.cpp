// Player key bindings (see psx_keybinds.h). The file format is shared with the launcher's
// binding service, which writes the same file; SDL supplies the scancode names.
#include "host/input/psx_keybinds.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"

#include <SDL.h>
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

// Maps keyboard keys and mouse buttons to the players' pad inputs and the GunCon's controls, and
// keeps that map in keybinds.ini. One number space covers both kinds of control: 0 is unbound,
// values below 512 are SDL scancodes and 513 upwards are mouse buttons. A query takes the raw
// state of a control, filters it through the player's suppression marks, and turns it into
// active-low pad bits, stick bytes or a held flag. A session map, while active, replaces a
// player's stored bindings. Default tables are filled in on first use, and changes stay in memory
// until they are saved.
struct ButtonDef {
    const char* name;
    const char* label;
    uint16_t bit;
    uint32_t def;
};

// The position in this table is the input index used by the binding tables, the IN_* constants and
// session maps, so the order must not change. The first 16 entries carry pad bits; the eight stick
// directions after them have bit 0 and are read by psx_keybinds_sticks. The d-pad and left stick
// share default keys, so one arrow key drives both.
const ButtonDef s_buttons[PSX_KEYBIND_INPUTS] = {
    {"up", "Up", 0x0010, 82},           {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},       {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27}, {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},   {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},           {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},            {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},   {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},     {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},     {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80}, {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},      {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},  {"rs_right", "R-Stick Right", 0, 0},
};
// Positions in s_buttons: 0 to 3 are the d-pad and 16 to 23 the stick directions.
enum { IN_UP = 0, IN_DOWN, IN_LEFT, IN_RIGHT, IN_LS_UP = 16, IN_LS_DOWN, IN_LS_LEFT, IN_LS_RIGHT,
       IN_RS_UP, IN_RS_DOWN, IN_RS_LEFT, IN_RS_RIGHT };

const char* s_guncon_names[PSX_KEYBIND_GUNCON] = {"trigger", "a", "b", "no_light",
                                                  "offscreen_shot"};
// Main and second control, in the order of s_guncon_names: "a" is held by the right mouse button
// (515) or by scancode 4.
const uint32_t s_guncon_defaults[PSX_KEYBIND_GUNCON][2] = {
    {513, 0}, {515, 4}, {514, 7}, {516, 0}, {26, 0}};

struct Alias {
    const char* name;
    uint32_t code;
};
// Names accepted in addition to SDL's own. The mouse codes follow SDL's button order, where middle
// is 2 and right is 3, hence mmb 514 and rmb 515.
const Alias s_aliases[] = {
    {"enter", 40},        {"return", 40},       {"tab", 43},          {"space", 44},
    {"lshift", 225},      {"rshift", 229},      {"lctrl", 224},       {"rctrl", 228},
    {"lalt", 226},        {"ralt", 230},        {"backslash", 49},    {"escape", 41},
    {"esc", 41},          {"backspace", 42},    {"none", 0},          {"", 0},
    {"mouse1", 513},      {"mouse2", 514},      {"mouse3", 515},      {"mouse4", 516},
    {"mouse5", 517},      {"lmb", 513},         {"mouse left", 513},  {"mmb", 514},
    {"mouse middle", 514}, {"rmb", 515},        {"mouse right", 515}, {"mouse x1", 516},
    {"mouse x2", 517},
};

// Indexed by player number minus 1, then by input; 0 means unbound.
uint32_t s_binds[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_INPUTS];
uint32_t s_alt_binds[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_INPUTS];
uint32_t s_guncon[PSX_KEYBIND_GUNCON][2];
// Used in place of both the main and second bindings while the player's active flag is set; never
// written to the file.
uint32_t s_session_binds[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_INPUTS];
bool s_session_active[PSX_KEYBIND_PLAYERS];
// A control marked here reads as released for that player until it has really been let go.
bool s_suppressed[PSX_KEYBIND_PLAYERS][PSX_KEYBIND_CODES];
std::string s_ini_path;  // any length: a deep folder must not cut the name short
bool s_tables_ready;

uint32_t kb_sdl_mouse() { return SDL_GetMouseState(nullptr, nullptr); }
// Returns SDL's button mask, with the left button in bit 0; replaceable through
// psx_keybinds_set_mouse_source.
uint32_t (*s_mouse_source)(void) = kb_sdl_mouse;

void kb_default_player(int p) {
    for (int i = 0; i < PSX_KEYBIND_INPUTS; i++) {
        s_binds[p][i] = s_buttons[i].def;
        s_alt_binds[p][i] = 0;
    }
}

void kb_default_guncon() { memcpy(s_guncon, s_guncon_defaults, sizeof(s_guncon)); }

// Runs once, so later calls keep loaded or edited bindings; psx_keybinds_reset clears the flag to
// force the defaults back.
void kb_ensure_tables() {
    if (s_tables_ready) return;
    for (int p = 0; p < PSX_KEYBIND_PLAYERS; p++) kb_default_player(p);
    kb_default_guncon();
    s_tables_ready = true;
}

// The casts are needed because isspace is undefined for negative values, which non-ASCII bytes
// give where char is signed. A blank string comes back empty.
std::string kb_trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b])) b++;
    while (e > b && isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

std::string kb_lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// Gives the text that psx_keybinds_code_from_name turns back into the code: 513 becomes "Mouse1",
// 4 becomes "A". A code without a name becomes "None", which reads back as 0.
std::string kb_code_name(uint32_t code) {
    if (code >= PSX_KEYBIND_MOUSE_FIRST && code <= PSX_KEYBIND_MOUSE_LAST)
        return "Mouse" + std::to_string(code - 512);
    const char* n = code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    return (n && *n) ? n : "None";
}

// The given path only chooses the folder. "cfg/", an existing folder "cfg" and a file
// "cfg/game.ini" all lead to "cfg/keybinds.ini"; a bare "game.ini" leads to "keybinds.ini" in the
// working directory.
void kb_derive_path(const char* path) {
    if (!path || !*path) {
        s_ini_path = "keybinds.ini";
        return;
    }
    std::string p = path, folder;
    char last = p.back();
    struct stat st;
    if (last == '/' || last == '\\') {
        folder = p;
    } else if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = p + "/";
    } else {
        size_t cut = p.find_last_of("/\\");
        folder = cut == std::string::npos ? "" : p.substr(0, cut + 1);
    }
    s_ini_path = folder + "keybinds.ini";
}

// The file's text for the bindings in force.
std::string kb_ini_text() {
    std::string t;
    auto put = [&t](const char* fmt, auto... args) {
        char line[256];
        snprintf(line, sizeof line, fmt, args...);
        t += line;
    };
    t += "# Ambertide Keyboard Keybinds (keyboard -> DualShock).\n"
         "# Values are SDL key names, for example: A, Z, Return, Space, Escape, Tab, Backspace,\n"
         "# Up, Down, Left, Right, Left Shift, Right Shift, Left Ctrl, Keypad 8.\n"
         "# None leaves an input unbound.\n"
         "# Mouse buttons: Mouse1 (left), Mouse2 (middle), Mouse3 (right), Mouse4/Mouse5 (side);\n"
         "# the aliases LMB, MMB and RMB are accepted too.\n"
         "# An optional second control follows a comma, for example: cross = X, Mouse1\n"
         "# Keys: up/down/left/right are the d-pad, cross/circle/square/triangle the face\n"
         "# buttons, l1/r1/l2/r2/l3/r3/start/select the others; ls_* and rs_* are the left and\n"
         "# right stick directions for analog modes.\n"
         "# Every player slot defaults to the same map.\n\n";
    for (int p = 0; p < PSX_KEYBIND_PLAYERS; p++) {
        put("[player%d]\n", p + 1);
        for (int i = 0; i < PSX_KEYBIND_INPUTS; i++) {
            std::string a = kb_code_name(s_binds[p][i]);
            // The second name is left out when unbound, because a line without a comma reads back
            // with a second code of 0. Codes 27 and 513 for cross give "cross     = X, Mouse1".
            if (s_alt_binds[p][i])
                put("%-9s = %s, %s\n", s_buttons[i].name, a.c_str(), kb_code_name(s_alt_binds[p][i]).c_str());
            else
                put("%-9s = %s\n", s_buttons[i].name, a.c_str());
        }
        t += "\n";
    }
    t += "[guncon]\n"
         "# trigger fires; a and b are the gun's side buttons.\n"
         "# no_light holds the gun away from the screen (no light seen).\n"
         "# offscreen_shot fires while pointing away from the screen (reload).\n"
         "# The aim follows the mouse inside the game window.\n";
    for (int i = 0; i < PSX_KEYBIND_GUNCON; i++) {
        std::string a = kb_code_name(s_guncon[i][0]);
        if (s_guncon[i][1])
            put("%-14s = %s, %s\n", s_guncon_names[i], a.c_str(), kb_code_name(s_guncon[i][1]).c_str());
        else
            put("%-14s = %s\n", s_guncon_names[i], a.c_str());
    }
    t += "\n";
    return t;
}

// Through write-then-rename: a crash or a full disk never leaves a truncated file, and a link
// planted at the name is replaced, not written through. `only_if_missing` never replaces a file
// (one that appeared meanwhile is the player's).
void kb_write_ini(bool only_if_missing) {
    std::string why;
    const bool ok = only_if_missing ? psx::atomic_create_file(s_ini_path, kb_ini_text(), &why)
                                    : psx::atomic_write_file(s_ini_path, kb_ini_text(), &why);
    if (ok) printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    else fprintf(stderr, "[Keybinds] Cannot write %s (%s)\n", s_ini_path.c_str(), why.c_str());
}

// Lays the file over the tables already in force. Unknown sections and keys are skipped, and a
// repeated key takes its last value. The caller closes the file.
void kb_read_ini(FILE* f) {
    // The gun's controls restart from their defaults, while a player input that the file does not
    // name keeps its current binding.
    kb_default_guncon();
    enum { SEC_NONE, SEC_PLAYER, SEC_GUNCON } sec = SEC_NONE;
    int player = 0;
    char buf[256];
    while (fgets(buf, sizeof(buf), f)) {
        size_t len = strlen(buf);
        // A line longer than the buffer: the rest is dropped rather than read as a new line.
        if (len == sizeof(buf) - 1 && buf[len - 1] != '\n') {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
        }
        std::string line = kb_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // Takes the text between the brackets, so "[Player2] x" gives "player2"; without a
            // closing bracket the rest of the line is the name.
            std::string name = kb_lower(kb_trim(line.substr(1, close == std::string::npos
                                                                    ? std::string::npos
                                                                    : close - 1)));
            // Cleared before the name is matched, so lines under an unknown header such as
            // [player0] are ignored instead of landing in the previous section.
            sec = SEC_NONE;
            if (name == "guncon") {
                sec = SEC_GUNCON;
            } else if (name.rfind("player", 0) == 0 && name.size() > 6) {
                std::string num = name.substr(6);
                bool digits = num.find_first_not_of("0123456789") == std::string::npos;
                // At most two digits reach atoi, so a long number cannot overflow. "player123" and
                // "playerx" give 0, which the range check rejects.
                int n = digits && num.size() < 3 ? atoi(num.c_str()) : 0;
                if (n >= 1 && n <= PSX_KEYBIND_PLAYERS) {
                    sec = SEC_PLAYER;
                    player = n - 1;
                }
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || sec == SEC_NONE) continue;
        std::string key = kb_lower(kb_trim(line.substr(0, eq)));
        std::string val = kb_trim(line.substr(eq + 1));
        // "X, Mouse1" splits into codes 27 and 513. Without a comma the first part is the whole
        // value and the second is empty, which gives 0. A name that is not recognised also gives 0
        // and so unbinds the input.
        size_t comma = val.find(',');
        std::string v1 = kb_trim(val.substr(0, comma));
        std::string v2 = comma == std::string::npos ? "" : kb_trim(val.substr(comma + 1));
        uint32_t c1 = psx_keybinds_code_from_name(v1.c_str());
        uint32_t c2 = psx_keybinds_code_from_name(v2.c_str());
        if (sec == SEC_PLAYER) {
            for (int i = 0; i < PSX_KEYBIND_INPUTS; i++)
                if (key == s_buttons[i].name) {
                    s_binds[player][i] = c1;
                    s_alt_binds[player][i] = c2;
                }
        } else {
            for (int i = 0; i < PSX_KEYBIND_GUNCON; i++)
                if (key == s_guncon_names[i]) {
                    s_guncon[i][0] = c1;
                    s_guncon[i][1] = c2;
                }
        }
    }
    // A player left with no main binding at all gets the full default map back, which clears the
    // second bindings as well. Second bindings alone do not count as a map.
    for (int p = 0; p < PSX_KEYBIND_PLAYERS; p++) {
        bool any = false;
        for (int i = 0; i < PSX_KEYBIND_INPUTS; i++) any |= s_binds[p][i] != 0;
        if (!any) kb_default_player(p);
    }
    printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// Player numbers are 1-based in the public functions and 0-based in the tables.
bool kb_valid_player(int player) { return player >= 1 && player <= PSX_KEYBIND_PLAYERS; }

// Raw state of one control, before suppression.
bool kb_raw_held(const uint8_t* keys, uint32_t code) {
    // 512 lies between the last key slot and the first mouse button, so it stands for no control.
    if (code == 0 || code == 512 || code >= PSX_KEYBIND_CODES) return false;
    // 513 tests bit 0 (left) and 515 tests bit 2 (right). The key array is not used here, so mouse
    // bindings work even when keys is null.
    if (code >= PSX_KEYBIND_MOUSE_FIRST) return (s_mouse_source() >> (code - 513)) & 1u;
    return keys && keys[code] != 0;
}

// Asking also updates the suppression mark. A suppressed control answers false while held; the
// first query that finds it released lifts the mark, and the next press counts again.
bool kb_control_held(const uint8_t* keys, int player, uint32_t code) {
    bool held = kb_raw_held(keys, code);
    if (code == 0 || code >= PSX_KEYBIND_CODES || !kb_valid_player(player)) return held;
    bool& sup = s_suppressed[player - 1][code];
    if (sup) {
        if (!held) sup = false;
        return false;
    }
    return held;
}

// The caller must have checked the player number, since it indexes the tables directly.
bool kb_input_held(const uint8_t* keys, int player, int i) {
    int p = player - 1;
    if (s_session_active[p]) return kb_control_held(keys, player, s_session_binds[p][i]);
    // Both controls are asked before the results are joined. A short-circuit would skip the second
    // while the first is held, and its release could go unseen with its suppression mark left in
    // place.
    bool a = kb_control_held(keys, player, s_binds[p][i]);
    bool b = kb_control_held(keys, player, s_alt_binds[p][i]);
    return a || b;
}

}  // namespace

// Returns no status, because the tables hold usable keys whether the file was loaded, created or
// left alone.
void psx_keybinds_init(const char* path) {
    kb_ensure_tables();
    kb_derive_path(path);
    // Opened without blocking: a FIFO at the name would stall the start until someone wrote to it.
    std::string why;
    FILE* f = psx_fopen_regular_file(s_ini_path.c_str(), &why);
    if (f) {
        kb_read_ini(f);
        fclose(f);
        return;
    }
    // Only a file that is not there gets the defaults: one the player made but that cannot be read
    // now (permissions, a folder or a FIFO in its place) is theirs, and writing over it would lose it.
    struct stat st;
    // lstat does not follow links, so a link with a missing target counts as present and is left
    // alone.
    if (lstat(s_ini_path.c_str(), &st) != 0 && errno == ENOENT) {
        kb_write_ini(true);
        return;
    }
    fprintf(stderr, "[Keybinds] Cannot read %s (it %s); keeping the current keys and leaving the file as it is\n",
            s_ini_path.c_str(), why.c_str());
}

void psx_keybinds_save(void) {
    kb_ensure_tables();
    // The path is empty before init and after a reset; the file then goes to the working
    // directory.
    if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
    kb_write_ini(false);
}

// Points at the live main bindings, one row per player, so later changes show through it. Second
// and session bindings are not included.
const uint32_t (*psx_keybinds_get(void))[PSX_KEYBIND_INPUTS] {
    kb_ensure_tables();
    return s_binds;
}

int psx_keybinds_button_count(void) { return PSX_KEYBIND_INPUTS; }

const char* psx_keybinds_button_name(int i) {
    return i >= 0 && i < PSX_KEYBIND_INPUTS ? s_buttons[i].name : "?";
}

const char* psx_keybinds_button_label(int i) {
    return i >= 0 && i < PSX_KEYBIND_INPUTS ? s_buttons[i].label : "?";
}

uint32_t psx_keybinds_get_button(int player, int i) {
    kb_ensure_tables();
    if (!kb_valid_player(player) || i < 0 || i >= PSX_KEYBIND_INPUTS) return 0;
    return s_binds[player - 1][i];
}

uint32_t psx_keybinds_get_button_alt(int player, int i) {
    kb_ensure_tables();
    if (i < 0 || i >= PSX_KEYBIND_INPUTS) return 0;
    // A player number out of range reads player 1's row, the same row psx_keybinds_set_button_alt
    // writes for such a number.
    return s_alt_binds[kb_valid_player(player) ? player - 1 : 0][i];
}

// Within one player a newly bound control is taken from whichever input held it. Binding 27 to
// circle on the default map leaves cross at 0. Other players' maps and the file are untouched.
void psx_keybinds_set_button(int player, int i, uint32_t code) {
    kb_ensure_tables();
    if (!kb_valid_player(player) || i < 0 || i >= PSX_KEYBIND_INPUTS) return;
    int p = player - 1;
    // Unbinding skips the search, since 0 is shared by all unbound inputs.
    if (code) {
        for (int k = 0; k < PSX_KEYBIND_INPUTS; k++) {
            if (k != i && s_binds[p][k] == code) s_binds[p][k] = 0;
            // Here the input's own slot is included, so a control never sits in both its main and
            // second place.
            if (s_alt_binds[p][k] == code) s_alt_binds[p][k] = 0;
        }
    }
    s_binds[p][i] = code;
}

void psx_keybinds_set_button_alt(int player, int i, uint32_t code) {
    kb_ensure_tables();
    if (i < 0 || i >= PSX_KEYBIND_INPUTS) return;
    if (!kb_valid_player(player)) {
        s_alt_binds[0][i] = code;
        return;
    }
    int p = player - 1;
    if (code) {
        for (int k = 0; k < PSX_KEYBIND_INPUTS; k++) {
            // Includes the input's own main slot: giving cross 27 as its second control on the
            // default map leaves its main binding at 0.
            if (s_binds[p][k] == code) s_binds[p][k] = 0;
            if (k != i && s_alt_binds[p][k] == code) s_alt_binds[p][k] = 0;
        }
    }
    s_alt_binds[p][i] = code;
}

// Changes memory alone, and leaves the GunCon's controls and any session map as they are.
void psx_keybinds_reset_player(int player) {
    kb_ensure_tables();
    if (kb_valid_player(player)) kb_default_player(player - 1);
}

uint32_t psx_keybinds_guncon_get(int i, int second) {
    kb_ensure_tables();
    if (i < 0 || i >= PSX_KEYBIND_GUNCON) return 0;
    return s_guncon[i][second ? 1 : 0];
}

const char* psx_keybinds_guncon_name(int i) {
    return i >= 0 && i < PSX_KEYBIND_GUNCON ? s_guncon_names[i] : "?";
}

// The map is copied and must hold PSX_KEYBIND_INPUTS codes in s_buttons order. Returns 0, changing
// nothing, for a bad seat or a null map.
int psx_keybinds_set_session_player(int seat, const uint32_t* map) {
    if (!kb_valid_player(seat) || !map) return 0;
    memcpy(s_session_binds[seat - 1], map, sizeof(s_session_binds[0]));
    s_session_active[seat - 1] = true;
    return 1;
}

// Dropping the flags is enough: the stored bindings apply again and the old maps are no longer
// read.
void psx_keybinds_clear_session_players(void) {
    for (bool& a : s_session_active) a = false;
}

// Meant for a control that is down now; a mark on one that is not held disappears at its next
// query.
void psx_keybinds_suppress_control(int player, uint32_t code) {
    if (kb_valid_player(player) && code >= 1 && code < PSX_KEYBIND_CODES)
        s_suppressed[player - 1][code] = true;
}

// Lifts the mark without waiting for a release, so a control still held counts at once.
void psx_keybinds_release_control(int player, uint32_t code) {
    if (kb_valid_player(player) && code >= 1 && code < PSX_KEYBIND_CODES)
        s_suppressed[player - 1][code] = false;
}

int psx_keybinds_control_suppressed(int player, uint32_t code) {
    if (kb_valid_player(player) && code >= 1 && code < PSX_KEYBIND_CODES)
        return s_suppressed[player - 1][code] ? 1 : 0;
    return 0;
}

// Both arrays hold 512 bytes, one per scancode. Only player 1's marks are applied, and they are
// not lifted here even when the key is up.
void psx_keybinds_host_keys(const uint8_t* keys, uint8_t* out) {
    if (!out) return;
    if (!keys) {
        memset(out, 0, 512);
        return;
    }
    memcpy(out, keys, 512);
    for (int c = 1; c < 512; c++)
        if (s_suppressed[0][c]) out[c] = 0;
}

int psx_keybinds_pad_word(const uint8_t* keys, int player) {
    kb_ensure_tables();
    if (!keys || !kb_valid_player(player)) return -1;
    // Pad bits are active low: all start set and a held input clears its own. Cross alone (0x4000)
    // leaves 0xBFFF in the low 16 bits. The -1 for missing keys or a bad player therefore reads
    // the same as nothing pressed.
    int word = -1;
    for (int i = 0; i < 16; i++)
        if (kb_input_held(keys, player, i)) word &= ~(int)s_buttons[i].bit;
    return word;
}

// Bytes are left X, left Y, right X, right Y. An axis with no held direction keeps the caller's
// value, so the array must be filled beforehand. With opposite directions held, the later test
// wins: right over left, down over up.
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t sticks[4]) {
    kb_ensure_tables();
    if (!keys || !sticks || !kb_valid_player(player)) return;
    if (kb_input_held(keys, player, IN_LS_LEFT)) sticks[0] = 0;
    if (kb_input_held(keys, player, IN_LS_RIGHT)) sticks[0] = 255;
    if (kb_input_held(keys, player, IN_LS_UP)) sticks[1] = 0;
    if (kb_input_held(keys, player, IN_LS_DOWN)) sticks[1] = 255;
    if (kb_input_held(keys, player, IN_RS_LEFT)) sticks[2] = 0;
    if (kb_input_held(keys, player, IN_RS_RIGHT)) sticks[2] = 255;
    if (kb_input_held(keys, player, IN_RS_UP)) sticks[3] = 0;
    if (kb_input_held(keys, player, IN_RS_DOWN)) sticks[3] = 255;
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player) {
    kb_ensure_tables();
    if (!keys || !kb_valid_player(player)) return 0;
    for (int i = IN_UP; i <= IN_RIGHT; i++)
        if (kb_input_held(keys, player, i)) return 1;
    return 0;
}

// Follows player 1's suppression marks. Null keys still let mouse-bound controls answer.
int psx_keybinds_guncon_held(const uint8_t* keys, int i) {
    kb_ensure_tables();
    if (i < 0 || i >= PSX_KEYBIND_GUNCON) return 0;
    bool a = kb_control_held(keys, 1, s_guncon[i][0]);
    bool b = kb_control_held(keys, 1, s_guncon[i][1]);
    return (a || b) ? 1 : 0;
}

// Valid until the path next changes; empty before init.
const char* psx_keybinds_path(void) { return s_ini_path.c_str(); }

uint32_t psx_keybinds_code_from_name(const char* name) {
    if (!name || !*name) return 0;
    // SDL's names are tried before the aliases, so an alias matters only where SDL does not know
    // the name.
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return (uint32_t)sc;
    char shortname[32];
    // Cut to 31 characters, which is longer than any alias, so a shortened name cannot match by
    // accident.
    snprintf(shortname, sizeof(shortname), "%s", name);
    for (const Alias& a : s_aliases)
        if (strcasecmp(shortname, a.name) == 0) return a.code;
    return 0;
}

// Null goes back to SDL's mouse state.
void psx_keybinds_set_mouse_source(uint32_t (*source)(void)) {
    s_mouse_source = source ? source : kb_sdl_mouse;
}

// Restores the default bindings and forgets the path, but keeps the mouse source and leaves the
// file alone.
void psx_keybinds_reset(void) {
    s_tables_ready = false;
    kb_ensure_tables();
    memset(s_session_active, 0, sizeof(s_session_active));
    memset(s_suppressed, 0, sizeof(s_suppressed));
    s_ini_path.clear();
}

// The controls a frame suppressed; the bindings, the game's session bindings and the file stay.
void psx_keybinds_state_reset(void) { std::memset(s_suppressed, 0, sizeof s_suppressed); }

// Suppression marks are the one table listed as scratch, matching psx_keybinds_state_reset, which
// clears just them. The array is static, so the returned pointer stays valid; count must not be
// null.
const PsxStateRecord* psx_keybinds_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("psx_keybinds.binds", s_binds, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.alt_binds", s_alt_binds, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.guncon", s_guncon, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.session_binds", s_session_binds, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.session_active", s_session_active, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.suppressed", s_suppressed, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("psx_keybinds.ini_path", s_ini_path, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.tables_ready", s_tables_ready, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_keybinds.mouse_source", s_mouse_source, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
