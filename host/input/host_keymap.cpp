// Host hotkey map. The table is written only by `host_keymap_load` and read by the matchers;
// key names are resolved through SDL's keyboard name tables, which need no SDL_Init, so the
// file can be loaded before the video system starts.
#include "host/input/host_keymap.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns key names from a config file into a table of up to four bindings per action, then answers
// whether a key event or keyboard snapshot fits one. A load clears the table, parses the file's
// lines, and last gives the built-in keys to actions the file did not mention. The matchers, the
// label and the binding getters read that same table, so before a load they find no bindings.
// Modifiers are compared by kind, so the left and right keys count as the same.
struct Binding {
    int32_t keycode;
    int32_t scancode;
    uint32_t mods;
};

// A count of 0 has two meanings: with `unbound` false the file had no line for the action and the
// defaults apply; with `unbound` true a line was there but gave no usable key, so the action stays
// without one.
struct ActionEntry {
    Binding bindings[4];
    int count;
    bool unbound;
};

// Each mask joins SDL's left and right bits for that modifier, for example 0x0040 and 0x0080 for
// Ctrl.
constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

// The position in this table is the action number, so the order must follow HostKeymapAction;
// `k_defaults` below depends on the same order.
const char* const k_action_names[HOST_KEY_ACTION_COUNT] = {
    "Fullscreen",  "Turbo",        "VolumeUp",     "VolumeDown",  "DisplayPerf",         "Rewind",
    "SaveStateMenu", "Scanlines",  "TurboToggle",  "CaptureMark", "OpenLauncher",        "MouseCapture",
    "ReplayRecord", "RuntimeMenu", "SwapControllerPorts", "AnalogMode", "QuickSave",     "QuickLoad",
};

const char* const k_defaults[HOST_KEY_ACTION_COUNT] = {
    "F11,Alt+Return,Ctrl+F", "Tab", "Keypad +", "Keypad -", "F", "F8", "F7", "F6", "F9", "Ctrl+M",
    "Ctrl+L,F10",            "Ctrl+F10", "F12", "F1", "Ctrl+F6", "F3", "F5", "Shift+F5",
};

ActionEntry s_actions[HOST_KEY_ACTION_COUNT];

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) a++;
    while (b > a && blank(s[b - 1])) b--;
    return s.substr(a, b - a);
}

// Parses one comma-separated value into the action's bindings (appending, at most four).
void parse_value(ActionEntry& e, const std::string& value, bool report) {
    size_t pos = 0;
    // `<=` lets an empty value run once and do nothing. For "F5" the comma falls back to 2, `pos`
    // becomes 3 and the loop ends.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        std::string item = trim(value.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty()) continue;
        // "None" adds no binding, so a line holding just that leaves the count at 0 and the action
        // unbound.
        if (strcasecmp(item.c_str(), "None") == 0 || strcasecmp(item.c_str(), "(unbound)") == 0) continue;
        uint32_t mods = 0;
        // Prefixes are stripped in whatever order they stand: "Shift+Ctrl+F5" gives kShift | kCtrl
        // and leaves "F5". "Keypad +" starts with no prefix and stays whole.
        for (;;) {
            if (strncasecmp(item.c_str(), "Ctrl+", 5) == 0) mods |= kCtrl, item.erase(0, 5);
            else if (strncasecmp(item.c_str(), "Alt+", 4) == 0) mods |= kAlt, item.erase(0, 4);
            else if (strncasecmp(item.c_str(), "Shift+", 6) == 0) mods |= kShift, item.erase(0, 6);
            else break;
        }
        item = trim(item);
        if (item.empty()) continue;
        const SDL_Keycode key = SDL_GetKeyFromName(item.c_str());
        if (key == SDLK_UNKNOWN) {
            if (report) fprintf(stderr, "host_keymap: unknown key '%s'\n", item.c_str());
            continue;
        }
        const SDL_Scancode sc = SDL_GetScancodeFromName(item.c_str());
        // A fifth key and later ones are dropped. An unknown scancode is stored as 0, which the
        // matchers never accept.
        if (e.count < 4) e.bindings[e.count++] = {key, sc == SDL_SCANCODE_UNKNOWN ? 0 : sc, mods};
    }
}

// Each kind must be held in both or in neither. A Ctrl binding (0x00C0) fits an event with left
// Ctrl alone (0x0040), but not one with Shift held as well. Other bits, such as Num Lock, are
// ignored.
bool mods_match(uint32_t a, uint32_t b) {
    return ((a & kCtrl) != 0) == ((b & kCtrl) != 0) && ((a & kAlt) != 0) == ((b & kAlt) != 0) &&
           ((a & kShift) != 0) == ((b & kShift) != 0);
}

const char* punctuation_word(char c) {
    switch (c) {
    case '\'': case '"': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ';': case ':': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

}  // namespace

extern "C" void host_keymap_load(const char* path) {
    memset(s_actions, 0, sizeof s_actions);
    FILE* f = (path && *path) ? fopen(path, "rb") : nullptr;
    if (f) {
        char line[512];
        bool in_section = false;
        while (fgets(line, sizeof line, f)) {
            const char* p = line;
            while (*p == ' ' || *p == '\t') p++;
            if (!*p || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') continue;
            if (*p == '[') {
                const char* end = strchr(p, ']');
                // Without a closing bracket the rest of the line is taken as the name, and `trim`
                // removes its line ending.
                const std::string name(p + 1, end ? static_cast<size_t>(end - p - 1) : strlen(p + 1));
                in_section = strcasecmp(trim(name).c_str(), "KeyMap") == 0;
                continue;
            }
            if (!in_section) continue;
            const char* eq = strchr(p, '=');
            if (!eq) continue;
            const std::string key = trim(std::string(p, eq - p));
            std::string value = trim(std::string(eq + 1));
            if (value.size() > 255) value.resize(255);
            for (int a = 0; a < HOST_KEY_ACTION_COUNT; a++) {
                if (strcasecmp(key.c_str(), k_action_names[a]) != 0) continue;
                ActionEntry& e = s_actions[a];
                // A repeated action replaces its earlier line instead of adding to it.
                e.count = 0;
                parse_value(e, value, true);
                e.unbound = e.count == 0;
                break;
            }
        }
        fclose(f);
    }
    // This also serves a null path or a file that could not be opened: no action was touched, so
    // the defaults fill the whole table.
    for (int a = 0; a < HOST_KEY_ACTION_COUNT; a++)
        if (s_actions[a].count == 0 && !s_actions[a].unbound) parse_value(s_actions[a], k_defaults[a], false);
}

extern "C" int host_keymap_match_event(int action, int32_t keycode, int32_t scancode, uint32_t modifiers) {
    if (action < 0 || action >= HOST_KEY_ACTION_COUNT) return 0;
    const ActionEntry& e = s_actions[action];
    for (int i = 0; i < e.count; i++) {
        const Binding& b = e.bindings[i];
        if (!mods_match(b.mods, modifiers)) continue;
        // Either code is enough. The test for a scancode above 0 keeps an event without one from
        // matching a binding whose scancode is 0.
        if (keycode == b.keycode || (scancode > 0 && scancode == b.scancode)) return 1;
    }
    return 0;
}

extern "C" int host_keymap_match(int action, int32_t keycode, uint32_t modifiers) {
    // Scancode 0 switches that comparison off, so the key code alone decides.
    return host_keymap_match_event(action, keycode, 0, modifiers);
}

extern "C" int host_keymap_down(int action, const uint8_t* key_state, uint32_t modifiers) {
    if (!key_state || action < 0 || action >= HOST_KEY_ACTION_COUNT) return 0;
    const ActionEntry& e = s_actions[action];
    for (int i = 0; i < e.count; i++) {
        const Binding& b = e.bindings[i];
        // SDL's keyboard state has 512 entries, so 511 is the last valid index; index 0 is the
        // unknown key.
        if (b.scancode >= 1 && b.scancode <= 511 && key_state[b.scancode] && mods_match(b.mods, modifiers)) return 1;
    }
    return 0;
}

extern "C" const char* host_keymap_label(int action, char* buffer, size_t size) {
    // Gives the caller a valid empty string even when there is no buffer to write to.
    static char empty[1] = {0};
    if (!buffer || size == 0) return empty;
    buffer[0] = 0;
    if (action < 0 || action >= HOST_KEY_ACTION_COUNT || s_actions[action].count == 0) return buffer;
    const Binding& b = s_actions[action].bindings[0];
    std::string label;
    if (b.mods & kCtrl) label += "Ctrl+";
    if (b.mods & kAlt) label += "Alt+";
    if (b.mods & kShift) label += "Shift+";
    std::string name = SDL_GetKeyName(b.keycode);
    if (name.empty()) name = "?";
    // A lone sign becomes a word, because the loop below would turn characters such as '[' into
    // '?'. "Keypad +" is longer than one character and becomes "KEYPAD +".
    if (name.size() == 1)
        if (const char* w = punctuation_word(name[0])) name = w;
    for (char c : name) {
        if (c >= 'a' && c <= 'z') label += static_cast<char>(c - 'a' + 'A');
        else if (c >= ' ' && c <= 'Z') label += c;
        else label += '?';
    }
    snprintf(buffer, size, "%s", label.c_str());
    return buffer;
}

extern "C" int host_keymap_binding_count(int action) {
    return (action >= 0 && action < HOST_KEY_ACTION_COUNT) ? s_actions[action].count : 0;
}

extern "C" int host_keymap_binding(int action, int index, int32_t* keycode, int32_t* scancode, uint32_t* modifiers) {
    // The count is 0 for an action out of range, so this one test guards both indexes.
    if (index < 0 || index >= host_keymap_binding_count(action)) return 0;
    const Binding& b = s_actions[action].bindings[index];
    if (keycode) *keycode = b.keycode;
    if (scancode) *scancode = b.scancode;
    if (modifiers) *modifiers = b.mods;
    return 1;
}

extern "C" void host_keymap_reset(void) { memset(s_actions, 0, sizeof s_actions); }

const PsxStateRecord* host_keymap_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("host_keymap", s_actions, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
