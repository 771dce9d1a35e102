// Pad mapping file input.ini (see input_ini.h). Every load starts from the built-in sources, so
// a reload never keeps lines removed from the file. Nothing in the file is reported: unknown
// lines, keys, sections and source names are skipped item by item.
#include "host/input/input_ini.h"
#include "host/input/input_ini_internal.h"
#include "host/input/input_state.h"
#include "core/state_contents.h"

#include <SDL.h>
#include <ctype.h>

#include <algorithm>
#include <string_view>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/input/player_devices.h"
#include "host/input/host_keymap.h"
#include "host/input/psx_keybinds.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

// Builds the table that maps 24 pad inputs to lists of gamepad buttons and axis directions. A load
// fills the shared map with built-in sources, then lets the lines of input.ini replace single
// entries, with a separate map for a device that has its own section. Built-in and file sources go
// through the same parser, and `controller_map_for` picks the map for a player. The path of
// input.ini is then passed to the keybinds, while the hotkeys are loaded separately from
// config.ini. Maps, entry names and the generated default file all follow the order of `s_inputs`.
PsxControllerMap controller_map;
// Keys are lower case, because the loader lowers the section name, and the lookup compares them
// exactly. The values are complete maps, not lists of differences.
std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;
// 3277 is about a tenth of 32767, the highest value the loader accepts. The default file text
// repeats the number, so change both together.
int controller_deadzone = 3277;

int input_deadzone(void) { return controller_deadzone; }
void input_set_deadzone(int deadzone) { controller_deadzone = deadzone; }

namespace {

// `mask` is the pad bit of a button and is 0 for stick directions. `digital` is set for the left
// stick alone and repeats the d-pad bits: ls_up has 0x0010, the mask of up.
struct InputDef {
    const char* name;
    uint16_t mask;
    uint16_t digital;
    const char* builtin;
};

// The index here is also the index into a PsxControllerMap, so a new row needs the map size and
// the loops over 24 changed with it.
const InputDef s_inputs[24] = {
    {"up", 0x0010, 0, "dpup"},          {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},      {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},          {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},         {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},  {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},   {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},     {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},      {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},     {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},   {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},         {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},       {"rs_right", 0, 0, "rightx+"},
};

std::string ini_trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b])) b++;
    while (e > b && isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

std::string ini_lower(std::string s) {
    // The cast matters: `tolower` is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// The comparison is exact, so callers pass names already in lower case; -1 means the name is
// unknown.
int ini_input_index(const std::string& name) {
    for (int i = 0; i < 24; i++)
        if (name == s_inputs[i].name) return i;
    return -1;
}

void ini_build_defaults() {
    for (int i = 0; i < 24; i++) {
        controller_map[i].mask = s_inputs[i].mask;
        controller_map[i].name = s_inputs[i].name;
        controller_map[i].digital_mask = s_inputs[i].digital;
        controller_map[i].sources.clear();
    }
    // Parsing the built-in text like a file line keeps both notations equal: "lefty-" becomes the
    // negative direction of axis 1.
    for (int i = 0; i < 24; i++) apply_sources_to_map(s_inputs[i].name, s_inputs[i].builtin);
}

// Folder of the executable: the folder part of argv[0] when it has one, else /proc/self/exe's.
std::string ini_exe_dir(const char* argv0) {
    std::string p = argv0 ? argv0 : "";
    if (p.find('/') == std::string::npos) {
        char buf[4096];
        // `readlink` adds no terminating zero, so the string is built from the returned length.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        p = n > 0 ? std::string(buf, (size_t)n) : std::string();
    }
    size_t cut = p.find_last_of('/');
    // A program at "/game" gives an empty folder, and the caller's "/input.ini" then still forms a
    // correct path in the root.
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

// Only where no file is: a crash or a full disk leaves no truncated file, a link planted at the
// name is not written through, and a file that appeared meanwhile is the player's.
void ini_write_default(const std::string& path) {
    std::string why;
    if (!psx::atomic_create_file(path, input_ini_default_text(), &why))
        fprintf(stderr, "ambertide: cannot write %s (%s)\n", path.c_str(), why.c_str());
}

}  // namespace

std::string input_ini_default_text(void) {
    std::string t =
        "; Ambertide input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    // The mapping lines come from the table, for example "up = dpup", so a freshly written file
    // describes the same mapping as the built-in one.
    for (const InputDef& d : s_inputs) t += std::string(d.name) + " = " + d.builtin + "\n";
    return t;
}

// Tries the items of the list in turn against the button names, triggers, stick axes, stick
// directions and finally SDL's own names. The first hit wins, an unknown item adds nothing, and
// "none" or an empty text gives an empty list, which leaves the input without a source.
std::vector<PadSource> parse_source_list(const std::string& text) {
    std::vector<PadSource> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item =
            ini_lower(ini_trim(text.substr(start, comma == std::string::npos ? std::string::npos
                                                                              : comma - start)));
        // After the last item `start` is set past the size, which ends the loop.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (item.empty() || item == "none" || item == "disabled") continue;
        char sign = 0;
        // A trailing sign is split off when a letter, digit or underscore comes before it:
        // "leftx-" becomes "leftx" with '-'. A lone "+" stays as it is.
        if (item.size() > 1 && (item.back() == '+' || item.back() == '-')) {
            char prev = item[item.size() - 2];
            if (isalnum((unsigned char)prev) || prev == '_') {
                sign = item.back();
                item.pop_back();
            }
        }
        struct Named {
            const char* n;
            uint32_t button;
        };
        // The numbers equal SDL's SDL_GameControllerButton values, so these entries and those from
        // the SDL lookup further down mean the same. Several names may share one button, such as
        // "lb" and "l1" for 9.
        static const Named buttons[] = {
            {"a", 0},           {"b", 1},           {"x", 2},           {"y", 3},
            {"back", 4},        {"view", 4},        {"select", 4},      {"start", 6},
            {"menu", 6},        {"guide", 5},       {"leftstick", 7},   {"rightstick", 8},
            {"leftshoulder", 9}, {"lb", 9},         {"l1", 9},          {"rightshoulder", 10},
            {"rb", 10},         {"r1", 10},         {"dpup", 11},       {"dpadup", 11},
            {"dpdown", 12},     {"dpaddown", 12},   {"dpleft", 13},     {"dpadleft", 13},
            {"dpright", 14},    {"dpadright", 14},
        };
        bool done = false;
        for (const Named& b : buttons)
            if (item == b.n) {
                out.push_back({PAD_SRC_BUTTON, b.button});
                done = true;
                break;
            }
        if (done) continue;
        // No sign counts as positive, which suits the triggers: "lefttrigger" is the positive
        // direction of axis 4.
        uint32_t neg = sign == '-' ? PAD_SRC_AXIS_NEG : PAD_SRC_AXIS_POS;
        if (item == "lefttrigger" || item == "lt" || item == "l2") {
            out.push_back({neg, 4});
            continue;
        }
        if (item == "righttrigger" || item == "rt" || item == "r2") {
            out.push_back({neg, 5});
            continue;
        }
        static const char* sticks[] = {"leftx", "lefty", "rightx", "righty"};
        for (uint32_t a = 0; a < 4 && !done; a++)
            if (item == sticks[a]) {
                // A stick axis without a sign names no direction and is dropped. It still counts
                // as handled; otherwise the SDL lookup below would accept "leftx" as a positive
                // axis.
                if (sign) out.push_back({neg, a});
                done = true;
            }
        if (done) continue;
        struct Dir {
            const char* n;
            uint32_t kind, axis;
        };
        // SDL's vertical stick axes grow downwards, so "lsup" is the negative side of axis 1.
        static const Dir dirs[] = {
            {"lsright", PAD_SRC_AXIS_POS, 0}, {"lsleft", PAD_SRC_AXIS_NEG, 0},
            {"lsdown", PAD_SRC_AXIS_POS, 1},  {"lsup", PAD_SRC_AXIS_NEG, 1},
            {"rsright", PAD_SRC_AXIS_POS, 2}, {"rsleft", PAD_SRC_AXIS_NEG, 2},
            {"rsdown", PAD_SRC_AXIS_POS, 3},  {"rsup", PAD_SRC_AXIS_NEG, 3},
        };
        for (const Dir& d : dirs)
            if (item == d.n) {
                out.push_back({d.kind, d.axis});
                done = true;
                break;
            }
        if (done) continue;
        SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(item.c_str());
        if (b != SDL_CONTROLLER_BUTTON_INVALID) {
            out.push_back({PAD_SRC_BUTTON, (uint32_t)b});
            continue;
        }
        SDL_GameControllerAxis ax = SDL_GameControllerGetAxisFromString(item.c_str());
        if (ax != SDL_CONTROLLER_AXIS_INVALID) out.push_back({neg, (uint32_t)ax});
    }
    return out;
}

void apply_sources_to_map(const char* name, const char* list) {
    int i = ini_input_index(name ? name : "");
    if (i >= 0) controller_map[i].sources = parse_source_list(list ? list : "");
}

// Returns a reference into the global maps, not a copy. A reload clears the device maps, so do not
// keep the reference across `load_input_config`.
const PsxControllerMap& controller_map_for(const PlayerInput& p) {
    auto it = controller_maps_by_guid.find(p.device);
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

void load_input_config(const char* argv0) {
    ini_build_defaults();
    controller_maps_by_guid.clear();
    std::string path = ini_exe_dir(argv0) + "/input.ini";
    struct stat st;
    // The defaults are already in place here, so a first run works even if the file cannot be
    // written.
    if (stat(path.c_str(), &st) != 0) {
        ini_write_default(path);
        psx_keybinds_init(path.c_str());
        return;
    }
    std::string why;
    FILE* f = psx_fopen_regular_file(path.c_str(), &why);
    // An unreadable file is not fatal: the built-in map stays and the keybinds are still
    // initialised below.
    if (!f) fprintf(stderr, "ambertide: %s %s; the default controller mapping is used\n", path.c_str(), why.c_str());
    if (f) {
        bool enabled = true;
        std::string section;
        PsxControllerMap* device = nullptr;
        std::string line;
        int c;
        bool eof = false;
        while (!eof) {
            line.clear();
            while ((c = fgetc(f)) != EOF && c != '\n') line += (char)c;
            // The end is checked at the top of the loop, so a last line without a newline is still
            // handled.
            eof = c == EOF;
            // Comments may follow a value, so neither ';' nor '#' can be part of one.
            size_t cut = line.find_first_of(";#");
            if (cut != std::string::npos) line.resize(cut);
            line = ini_trim(line);
            if (line.empty()) continue;
            if (line.front() == '[' && line.back() == ']') {
                section = ini_lower(ini_trim(line.substr(1, line.size() - 2)));
                // Cleared at every header, so lines of an unknown section do not land in the
                // device map before it.
                device = nullptr;
                // The prefix has 8 characters; "[mapping.]" without an ID selects no device and
                // its lines are ignored.
                if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                    std::string guid = section.substr(8);
                    auto it = controller_maps_by_guid.find(guid);
                    // A new device starts as a copy of the shared map as it stands at this point.
                    // [mapping] lines further down do not reach it, so that section belongs before
                    // the device sections. A second header for the same ID continues the existing
                    // map.
                    if (it == controller_maps_by_guid.end())
                        it = controller_maps_by_guid.emplace(guid, controller_map).first;
                    // The pointer survives later insertions, since an unordered_map does not move
                    // its elements when it grows.
                    device = &it->second;
                }
                continue;
            }
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = ini_lower(ini_trim(line.substr(0, eq)));
            std::string val = ini_trim(line.substr(eq + 1));
            if (section == "controller") {
                std::string v = ini_lower(val);
                if (key == "enabled") {
                    if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                    if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
                } else if (key == "deadzone") {
                    // A sign and the leading digits, the rest ignored; clamped to 0..32767.
                    const bool neg = !v.empty() && v[0] == '-';
                    const size_t k = (neg || (!v.empty() && v[0] == '+')) ? 1 : 0;
                    // For "+3000x", `k` is 1 and `end` is 5, which gives 3000. A value with no
                    // leading digits leaves `n` at 0.
                    const size_t end = std::min(v.find_first_not_of("0123456789", k), v.size());
                    uint64_t n = 0;
                    if (end > k && !text_parse_number(std::string_view(v).substr(k, end - k), 10, 32767, &n))
                        n = 32767;
                    controller_deadzone = neg ? 0 : static_cast<int>(n);
                }
            } else if (section == "mapping") {
                int i = ini_input_index(key);
                if (i >= 0) controller_map[i].sources = parse_source_list(val);
            } else if (device) {
                int i = ini_input_index(key);
                if (i >= 0) (*device)[i].sources = parse_source_list(val);
            }
        }
        fclose(f);
        // Applied after the whole file, because `enabled` may stand below the mapping lines.
        // Device maps are emptied too, or a pad with its own section would stay active.
        if (!enabled) {
            for (auto& m : controller_map) m.sources.clear();
            for (auto& kv : controller_maps_by_guid)
                for (auto& m : kv.second) m.sources.clear();
        }
    }
    psx_keybinds_init(path.c_str());
}

// A headless session neither reads nor creates input.ini, but it still loads the hotkeys.
void input_config_session_start(const char* argv0, bool headless) {
    if (!headless) load_input_config(argv0);
    load_host_keymap(argv0);
}

// The config.ini beside the program wins over the one in the working directory; the two are never
// merged. The test for a regular file makes a folder of that name count as absent.
void load_host_keymap(const char* argv0) {
    struct stat st;
    std::string beside = ini_exe_dir(argv0) + "/config.ini";
    if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        host_keymap_load(beside.c_str());
        return;
    }
    if (stat("config.ini", &st) == 0 && S_ISREG(st.st_mode)) {
        host_keymap_load("config.ini");
        return;
    }
    host_keymap_load(nullptr);  // the built-in hotkeys
}

// The fields are passed one by one because the sources sit in a vector: the raw bytes of the
// struct would show its pointers, not the sources.
static void psx_contents(std::string& out, const PsxButtonMap& m) {
    psx_contents_of(out, m.mask, m.name, m.sources, m.digital_mask);
}
static void psx_contents(std::string& out, const PsxControllerMap& map) {
    for (const PsxButtonMap& m : map) psx_contents(out, m);
}

const PsxStateRecord* input_ini_state_records(size_t* count) {
    // The array is static, so the returned pointer stays valid after the call.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("input_ini.deadzone", controller_deadzone, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("input_ini.controller_map", controller_map, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("input_ini.controller_maps_by_guid", controller_maps_by_guid, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
