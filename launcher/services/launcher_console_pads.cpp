/*
 * Supplies the fixed tables that describe the SNES and N64 pads to the shared gamepad mapping
 * store, with the small lookups that go with them. A console's tables run in parallel: position i
 * is the same input in the key names and in the defaults, so an insertion or a swap has to be made
 * in both. The SNES lookups turn outside names and page rows into the store's terms. Nothing here
 * holds changing state.
 */
#include "launcher/services/launcher_console_pads.h"

#include <cstring>
#include <string>

#include "launcher/services/launcher_bind_files.h"

namespace {

const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// The SNES face buttons sit where a modern pad has the same positions, not the same letters.
const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                          "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; quillfen input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

const char* const kN64PadKeyName[18] = {"a",        "b",          "z",          "start",    "dpad_up",  "dpad_down",
                                        "dpad_left", "dpad_right", "l",          "r",        "c_up",     "c_down",
                                        "c_left",    "c_right",    "stick_up",   "stick_down", "stick_left",
                                        "stick_right"};
// A trailing sign picks one half of an axis. SDL's Y axes grow downwards, so stick_up is lefty-
// and c_up is righty-.
const char* const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
const char kN64Seed[] =
    "; velmora input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

struct Legacy {
    const char* older;
    const char* token;
};
// The left-hand names are in lower case because the lookup lowers its argument before comparing.
// Rows such as a to a look idle, but a name without a row yields null.
const Legacy kLegacyToken[19] = {
    {"dpadup", "dpup"},    {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"},       {"dpadright", "dpright"},
    {"a", "a"},            {"b", "b"},             {"x", "x"},                   {"y", "y"},
    {"back", "back"},      {"start", "start"},     {"guide", "guide"},           {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},    {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},   {"r3", "rightstick"}};

// Indexed by page row, holding the store index: row 4 is a, stored at 6, while rows 10 and 11 are
// start and select, stored at 5 and 4.
const signed char kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

const char* vui_snes_pad_binds_legacy_token(const char* name) {
    if (!name) return nullptr;
    const size_t n = std::strlen(name);
    if (n < 1 || n > 23) return nullptr;
    const std::string l = bind_lower(name);
    for (const Legacy& e : kLegacyToken)
        if (l == e.older) return e.token;
    return nullptr;
}

// The cast turns a negative row into a huge value, so one comparison covers both ends before the
// table is read.
int vui_snes_pad_binds_index_from_ui(int row) {
    return static_cast<unsigned>(row) < 12u ? kUiToStore[row] : -1;
}

void vui_n64_pad_binds_path(const char* n64_file, char* out, int out_size) {
    vui_pad_binds_sibling_path(n64_file, "input.ini", out, out_size);
}
