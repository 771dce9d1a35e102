// NES binding store (see the header).
#include "launcher/services/launcher_nes_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/services/launcher_bind_files.h"
#include "launcher/services/launcher_ini_kv.h"

namespace {

// The position in this list is the input index used by the key arrays, the default tables and the
// callers, and the words are the keys in the file. They must stay lower case, because parse lowers
// a key before comparing.
const char* const kNesKbKeyName[NES_BIND_INPUTS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[NES_CAMERA_ACTIONS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
// SDL scancodes in kNesKbKeyName order: index 6, "start", holds 40, which the fallback table below
// calls enter. Players 3 and 4 have no table and start with every key at 0.
const int32_t kNesDefaultsP1[NES_BIND_INPUTS] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[NES_BIND_INPUTS] = {26, 22, 4, 7, 14, 15, 49, 229};
const int32_t kNesCameraDefaults[NES_CAMERA_ACTIONS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Input indices in the order a new file lists them.
const int kRunnerOrder[NES_BIND_INPUTS] = {4, 5, 7, 6, 0, 1, 2, 3};

// Memory image of the keybinds file, where a key code of 0 means unbound.
struct State {
    int32_t keys[NES_BIND_PLAYERS][NES_BIND_INPUTS] = {};
    int32_t camera[NES_CAMERA_ACTIONS] = {};
    // True once the file has a line for that action, even one that unbinds it. Init adds only the
    // actions still false, so a deliberate "None" is not replaced by the default.
    bool camera_named[NES_CAMERA_ACTIONS] = {};
    int32_t zapper_mouse = 1, zapper_crosshair = 1;
    bool loaded = false;
    std::string error;
};
State s;

const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

// Turns a key name from the file into a scancode. SDL's own names are tried first, then the short
// spellings below that SDL does not know, so "lshift" gives 225. Empty and unknown names, "None"
// among them, give 0.
int32_t code_from_name(const std::string& name) {
    if (name.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return (int32_t)sc;
    static const struct {
        const char* name;
        int32_t code;
    } kFallback[] = {{"enter", 40},  {"return", 40},  {"tab", 43},   {"space", 44},     {"lshift", 225},
                     {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41},
                     {"esc", 41},     {"backspace", 42}};
    const std::string low = bind_lower(name.substr(0, 31));
    for (const auto& f : kFallback)
        if (low == f.name) return f.code;
    return 0;
}

// The inverse used for writing. The range check keeps codes outside SDL's table away from the
// lookup, and "None" reads back as 0.
std::string name_of(int32_t code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "None";
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    return n && *n ? n : "None";
}

// Must run before parse, which touches only the keys it finds: whatever the file leaves out keeps
// the value set here.
void set_defaults() {
    std::memset(s.keys, 0, sizeof s.keys);
    std::memcpy(s.keys[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    std::memcpy(s.keys[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    std::memcpy(s.camera, kNesCameraDefaults, sizeof kNesCameraDefaults);
    std::memset(s.camera_named, 0, sizeof s.camera_named);
    s.zapper_mouse = s.zapper_crosshair = 1;
}

// None stands for every section this store does not read, such as the gamepad ones; parse skips
// their lines.
enum class Section { None, Player, Zapper, Camera };

// Overlays the file on the values already in memory. When a key is repeated, the last line wins.
// For example, "[player2]" followed by "START = enter" sets player to 1 and stores 40 in
// s.keys[1][6].
void parse(const std::string& text) {
    Section sec = Section::None;
    int player = 0;
    for (const std::string& raw : bind_split_lines(text)) {
        const std::string line = bind_trim(std::string_view(raw).substr(0, 255));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without its closing bracket takes the rest of the line as its name.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Reset first, so that an unknown header ends the previous section instead of letting
            // its keys fall into it.
            sec = Section::None;
            // The exact length of 7 rules out names such as "player12"; the digit check keeps
            // player within 0 to 3. Section names, unlike keys, are compared with their case.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                sec = Section::Player;
                player = name[6] - '1';
            } else if (name == "zapper") {
                sec = Section::Zapper;
            } else if (name == "camera") {
                sec = Section::Camera;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || sec == Section::None) continue;
        const std::string key = bind_lower(bind_trim(std::string_view(line).substr(0, eq)));
        const std::string value = bind_trim(std::string_view(line).substr(eq + 1));
        if (sec == Section::Player) {
            for (int i = 0; i < NES_BIND_INPUTS; ++i)
                if (key == kNesKbKeyName[i]) s.keys[player][i] = code_from_name(value);
        } else if (sec == Section::Zapper) {
            const std::string v = bind_lower(value.substr(0, 15));
            // Any other word, an empty value included, counts as off.
            const int32_t on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") s.zapper_mouse = on;
            else if (key == "crosshair") s.zapper_crosshair = on;
        } else {
            for (int a = 0; a < NES_CAMERA_ACTIONS; ++a)
                if (key == kNesCameraKeyName[a]) {
                    s.camera[a] = code_from_name(value);
                    s.camera_named[a] = true;
                }
        }
    }
}

// Builds the complete text for a missing file from the current state, so the defaults must already
// be in place. Only players 1 and 2 get a section, as the other two have nothing bound.
std::string new_file() {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    for (int p = 0; p < 2; ++p) {
        out += "[player" + std::to_string(p + 1) + "]\n";
        for (int i : kRunnerOrder) out += std::string(kNesKbKeyName[i]) + " = " + name_of(s.keys[p][i]) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s.zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s.zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int a = 0; a < NES_CAMERA_ACTIONS; ++a)
        out += std::string(kNesCameraKeyName[a]) + " = " + name_of(s.camera[a]) + "\n";
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // Fixed text for the gamepad sections: parse does not read them, so no value in memory stands
    // behind these lines.
    for (int g = 1; g <= 2; ++g)
        out += "[gamepad" + std::to_string(g) +
               "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
               "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

// Loads on first use only. A later call with another path does not reload, so callers must keep to
// one path until init or forget.
void ensure(const char* path) {
    if (!s.loaded) vui_nes_binds_init(path);
}

// Writes one key and, only when the file took it, the value into memory. The first failure of an
// operation is the one reported.
struct Writer {
    explicit Writer(const char* p) : path(p) {}
    const char* path;
    bool ok = true;
    std::string first_error;
    // Returns true only when the file took the value; the caller changes memory on that result
    // alone. After a failure further puts are still tried, so one operation can be written in
    // part.
    bool put(const char* section, const char* key, const std::string& value) {
        std::string err;
        if (launcher_ini_kv_write(path_or_default(path), section, key, value.c_str(), &err)) return true;
        if (ok) first_error = err.empty() ? "the keybinds file could not be written" : err;
        ok = false;
        return false;
    }
    // Ends an operation: publishes the first failure, or clears the error of an earlier operation,
    // and gives the 1 or 0 the caller returns.
    int done() {
        s.error = ok ? std::string() : first_error;
        return ok ? 1 : 0;
    }
};

std::string player_section(int player) { return "player" + std::to_string(player + 1); }

}  // namespace

// Loads the store, discarding what memory held. A missing file is created from the defaults, and
// an existing one gets the camera keys it lacks.
void vui_nes_binds_init(const char* path) {
    set_defaults();
    std::string text, err;
    const BindFileRead r = bind_file_read(path_or_default(path), &text, &err);
    // Set whatever the read gave, so that a file that cannot be read leaves the defaults in use
    // and is not tried again on every call.
    s.loaded = true;
    if (r == BindFileRead::Missing) {
        // Not reported: the store keeps its defaults when no file can be made.
        bind_file_write(path_or_default(path), new_file(), &err);
        return;
    }
    if (r != BindFileRead::Ok) return;
    parse(text);
    // done() is not called on this writer: a camera key that cannot be added raises no error, and
    // its default stays in memory.
    Writer w(path);
    for (int a = 0; a < NES_CAMERA_ACTIONS; ++a)
        if (!s.camera_named[a]) w.put("camera", kNesCameraKeyName[a], name_of(s.camera[a]));
}

int32_t vui_nes_binds_get(const char* path, int player, int input) {
    if (player < 0 || player >= NES_BIND_PLAYERS || input < 0 || input >= NES_BIND_INPUTS) return 0;
    ensure(path);
    return s.keys[player][input];
}

int vui_nes_binds_set(const char* path, int player, int input, int32_t code) {
    if (player < 0 || player >= NES_BIND_PLAYERS || input < 0 || input >= NES_BIND_INPUTS) return 0;
    ensure(path);
    Writer w(path);
    if (w.put(player_section(player).c_str(), kNesKbKeyName[input], name_of(code)))
        s.keys[player][input] = code;
    return w.done();
}

// Goes key by key: a key whose write fails keeps its old code while the others take their
// defaults, and the result is then 0. For players 3 and 4 every key is written as "None".
int vui_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player >= NES_BIND_PLAYERS) return 0;
    ensure(path);
    Writer w(path);
    const std::string section = player_section(player);
    for (int i = 0; i < NES_BIND_INPUTS; ++i) {
        const int32_t code = player == 0 ? kNesDefaultsP1[i] : player == 1 ? kNesDefaultsP2[i] : 0;
        if (w.put(section.c_str(), kNesKbKeyName[i], name_of(code))) s.keys[player][i] = code;
    }
    return w.done();
}

// Either output may be null when the caller wants only the other.
void vui_nes_zapper_get(const char* path, int32_t* mouse_out, int32_t* crosshair_out) {
    ensure(path);
    if (mouse_out) *mouse_out = s.zapper_mouse;
    if (crosshair_out) *crosshair_out = s.zapper_crosshair;
}

int vui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair) {
    Writer w(path);
    if (w.put("zapper", "mouse", mouse ? "true" : "false")) s.zapper_mouse = mouse ? 1 : 0;
    if (w.put("zapper", "crosshair", crosshair ? "true" : "false")) s.zapper_crosshair = crosshair ? 1 : 0;
    return w.done();
}

int32_t vui_nes_camera_bind_get(const char* path, int action) {
    if (action < 0 || action >= NES_CAMERA_ACTIONS) return 0;
    ensure(path);
    return s.camera[action];
}

int vui_nes_camera_bind_set(const char* path, int action, int32_t code) {
    if (action < 0 || action >= NES_CAMERA_ACTIONS) return 0;
    ensure(path);
    Writer w(path);
    if (w.put("camera", kNesCameraKeyName[action], name_of(code))) s.camera[action] = code;
    return w.done();
}

// Same key-by-key rule as the player reset, so a failed write leaves that action's old key in
// memory.
int vui_nes_camera_bind_reset(const char* path) {
    ensure(path);
    Writer w(path);
    for (int a = 0; a < NES_CAMERA_ACTIONS; ++a)
        if (w.put("camera", kNesCameraKeyName[a], name_of(kNesCameraDefaults[a]))) s.camera[a] = kNesCameraDefaults[a];
    return w.done();
}

// The pointer goes into the store's own string, so copy the text before the next operation
// replaces it.
const char* vui_nes_binds_error(void) { return s.error.c_str(); }

// A fresh State also drops the error text and clears loaded, which makes ensure read the file
// again.
void vui_nes_binds_forget(void) { s = State{}; }
