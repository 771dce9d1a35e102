// N64 binding store (see the header).
#include "launcher/services/launcher_n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/services/launcher_bind_files.h"

namespace {

// One binding. `kind` is an index into kKindWord, with 0 for unbound, and `value` is the scancode,
// button or axis number that goes with it.
struct Bind {
    int32_t kind, value;
};
using Table = Bind[2][N64_BIND_INPUTS][2];

// These names are written to the file and matched there with case, so changing one orphans its
// saved lines. The order is that of the default tables below.
const char* const kN64InputKey[N64_BIND_INPUTS] = {"A",         "B",          "Z",       "START",    "DPAD_UP",
                                                   "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",     "R",
                                                   "C_UP",      "C_DOWN",     "C_LEFT",  "C_RIGHT",  "STICK_UP",
                                                   "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDevice[2] = {"kb", "pad"};
const char* const kKindWord[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
constexpr Bind kNone = {0, -1};

// {slot 0, slot 1} per input.
const Bind kN64DefaultsKb[N64_BIND_INPUTS][2] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Kinds 3 and 4 are the two directions of an axis: C_UP is {4, 3}, axis 3 towards minus, and
// C_DOWN is {3, 3}, the same axis towards plus. Z uses both slots, one for each trigger.
const Bind kN64DefaultsPad[N64_BIND_INPUTS][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}},  {{2, 6}, kNone},  {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},   {{2, 10}, kNone}, {{4, 3}, kNone},  {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},   {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

struct State {
    Table binds;
    // Set by init even when there was no file, so that ensure does not load again and drop nothing
    // but time on each call.
    bool loaded = false;
    std::string error;
};
State s;

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

// Fills one device and leaves the other alone, which lets a reset of the pad keep the keyboard.
void defaults(Table& t, int device) {
    for (int i = 0; i < N64_BIND_INPUTS; ++i)
        for (int k = 0; k < 2; ++k) t[device][i][k] = (device == 0 ? kN64DefaultsKb : kN64DefaultsPad)[i][k];
}

bool parse_int(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A non-zero *end means something other than digits was left, as in "12x" or "abc". The range
    // test keeps a wider long from being cut by the cast.
    if (*end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

// A line that does not fit the format is skipped whole and the binding stays as it was.
// "kb.START.1=key:88" has its dots at 2 and 8, which gives device 0, input "START" and slot 1,
// then kind 1 with value 88.
void parse_line(const std::string& line) {
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string name = line.substr(0, eq), field = line.substr(eq + 1);
    const size_t d1 = name.find('.'), d2 = name.rfind('.');
    // A single dot is found from both ends, so equal positions mean that the slot number is
    // absent.
    if (d1 == std::string::npos || d1 == d2) return;
    const std::string dev = name.substr(0, d1), input = name.substr(d1 + 1, d2 - d1 - 1);
    int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    int32_t slot = -1;
    if (device < 0 || !parse_int(name.substr(d2 + 1), &slot) || (slot != 0 && slot != 1)) return;
    int in = -1;
    for (int i = 0; i < N64_BIND_INPUTS; ++i)
        if (input == kN64InputKey[i]) in = i;
    if (in < 0) return;
    Bind b = kNone;
    if (field != "none") {
        const size_t colon = field.find(':');
        if (colon == std::string::npos) return;
        const std::string word = field.substr(0, colon);
        int kind = -1;
        // Starts at 1 because "none" stands alone, without a colon; "none:5" is skipped as an
        // unknown kind.
        for (int k = 1; k < 8; ++k)
            if (word == kKindWord[k]) kind = k;
        if (kind < 0 || !parse_int(field.substr(colon + 1), &b.value)) return;
        b.kind = kind;
    }
    s.binds[device][in][slot] = b;
    // A line for slot 0 also clears slot 1, or the default there would survive beside the player's
    // choice: "kb.Z.0=key:225" alone removes the default second key, 44. A line for slot 1
    // therefore has to come after the one for slot 0.
    if (slot == 0) s.binds[device][in][1] = kNone;
}

// Writes slot 0 before slot 1 for each input, the order parse_line depends on. The text is built
// from the table alone, so comments or lines added to the file by hand do not outlive a write.
std::string render(const Table& t) {
    std::string out =
        "# Brackenloft input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    char line[128];
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < N64_BIND_INPUTS; ++i)
            for (int k = 0; k < 2; ++k) {
                const Bind& b = t[d][i][k];
                // An unbound slot 0 is written as "none": without its line the next load would give
                // it its default again. Slot 1 needs none, as slot 0's line clears it.
                if (b.kind >= 1 && b.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevice[d], kN64InputKey[i], k,
                                  kKindWord[b.kind], b.value);
                else if (k == 0 || b.kind != 0)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevice[d], kN64InputKey[i], k);
                else
                    continue;
                out += line;
            }
    return out;
}

void ensure(const char* path) {
    // Once the table is loaded, the path matters only to writes, so callers need to name the same
    // file throughout.
    if (!s.loaded) vui_n64_binds_init(path);
}

// Writes `next` and adopts it only when the file took it.
int commit(const char* path, const Table& next) {
    std::string err;
    if (!bind_file_write(path_or_default(path), render(next), &err)) {
        s.error = err.empty() ? "the binding file could not be written" : err;
        return 0;
    }
    // Reached only after a successful write, so a failed one leaves the table in use as it was and
    // the reason in s.error.
    std::memcpy(s.binds, next, sizeof(Table));
    s.error.clear();
    return 1;
}

bool valid(int device, int input, int slot) {
    return device >= 0 && device <= 1 && input >= 0 && input < N64_BIND_INPUTS && (slot == 0 || slot == 1);
}

}  // namespace

void vui_n64_binds_init(const char* path) {
    // Defaults go in first and the file's lines are laid over them, so an input the file does not
    // mention keeps its default.
    defaults(s.binds, 0);
    defaults(s.binds, 1);
    std::string text, err;
    if (bind_file_read(path_or_default(path), &text, &err) == BindFileRead::Ok)
        for (const std::string& line : bind_split_lines(text)) parse_line(line.substr(0, 255));
    s.loaded = true;
}

void vui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value) {
    // The results are set to unbound before the check, so a bad device, input or slot still gives
    // the caller defined values.
    if (kind) *kind = 0;
    if (value) *value = -1;
    if (!valid(device, input, slot)) return;
    ensure(path);
    if (kind) *kind = s.binds[device][input][slot].kind;
    if (value) *value = s.binds[device][input][slot].value;
}

int vui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value) {
    if (!valid(device, input, slot)) return 0;
    ensure(path);
    Table next;
    std::memcpy(next, s.binds, sizeof(Table));
    // A kind outside 1 to 7 clears the slot whatever the value is, so passing 0 unbinds it. The
    // value itself is stored unchecked.
    next[device][input][slot] = kind >= 1 && kind <= 7 ? Bind{kind, value} : kNone;
    return commit(path, next);
}

int vui_n64_binds_reset_device(const char* path, int device) {
    if (device < 0 || device > 1) return 0;
    ensure(path);
    Table next;
    // The edit is made on a copy, which commit adopts only if it could be saved.
    std::memcpy(next, s.binds, sizeof(Table));
    defaults(next, device);
    return commit(path, next);
}

void vui_n64_binds_label(int32_t kind, int32_t value, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    // In the order of SDL's game controller buttons, so the stored number is the index.
    static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",
                                             "Guide", "Start", "L3",  "R3",         "LB",
                                             "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // SDL's axis order: left x, left y, right x, right y, then the triggers. Plus is right or
    // down, and the triggers read the same in both tables.
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    switch (kind) {
    case 1: {
        // The range is checked before the cast. A code outside it, or one without a name, is shown
        // as "Key" and its number.
        const char* n = value >= 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)value) : "";
        if (n && *n) std::snprintf(text, sizeof text, "%s", n);
        else std::snprintf(text, sizeof text, "Key %d", value);
        break;
    }
    case 2: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kPlus[value] : "Axis+"); break;
    case 4: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kMinus[value] : "Axis-"); break;
    case 5: std::snprintf(text, sizeof text, "Btn %d", value); break;
    case 6: std::snprintf(text, sizeof text, "Axis %d+", value); break;
    case 7: std::snprintf(text, sizeof text, "Axis %d-", value); break;
    default: std::snprintf(text, sizeof text, "%s", "\xE2\x80\x94"); break;
    }
    // Text longer than the caller's buffer is cut to fit and still terminated.
    std::snprintf(out, out_size, "%s", text);
}

// The pointer is into the store's own string, so it holds only until the next set, reset or
// forget.
const char* vui_n64_binds_error(void) { return s.error.c_str(); }

// This clears `loaded` as well, so the next valid get, set or reset reads the file before it uses
// the emptied table.
void vui_n64_binds_forget(void) { s = State{}; }
