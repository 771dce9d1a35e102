// Pad mapping file input.ini: which SDL gamepad elements drive each console pad input, with
// per-device overrides keyed by the joystick GUID and the controller settings. Read at start-up
// and on a menu reload; reading always ends by loading keybinds.ini. Main thread only.
#pragma once
#include <stdint.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

struct PlayerInput;

enum PadSourceKind : uint32_t { PAD_SRC_BUTTON = 1, PAD_SRC_AXIS_POS = 2, PAD_SRC_AXIS_NEG = 3 };

struct PadSource {
    uint32_t kind;
    uint32_t index;
    bool operator==(const PadSource& o) const { return kind == o.kind && index == o.index; }
};

struct PsxButtonMap {
    uint16_t mask;
    std::string name;
    std::vector<PadSource> sources;
    uint16_t digital_mask;
};

using PsxControllerMap = std::array<PsxButtonMap, 24>;

// The stick deadzone of input.ini (the session's controller settings may replace it).
int input_deadzone(void);
void input_set_deadzone(int deadzone);

void load_input_config(const char* argv0);
// Session start-up's share of input: the pad mapping file (and with it keybinds.ini) unless the
// run is headless, which reads no keyboard or gamepad; then the host hotkey map in every mode,
// so each hotkey acts from the first frame rather than after a menu reload.
void input_config_session_start(const char* argv0, bool headless);
// Locates the host hotkey file: "config.ini" beside the executable, else in the current folder,
// else none (built-in hotkeys), and hands it to the host hotkey map.
void load_host_keymap(const char* argv0);
std::vector<PadSource> parse_source_list(const std::string& text);
void apply_sources_to_map(const char* name, const char* list);
const PsxControllerMap& controller_map_for(const PlayerInput& p);
// The default text written to a missing file.
std::string input_ini_default_text(void);
