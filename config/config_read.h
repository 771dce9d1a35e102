// The toml11 side of config/: the game.toml table readers that take parsed values and the
// helpers they share (presence-tested typed lookups, the 64-bit unsigned range test, C-locale
// lower-casing). Internal to config/ and its tests: public headers carry plain records only, so
// the rest of the tree compiles without the TOML library (toml_file.h is the one exception).
#pragma once
#include <toml.hpp>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/code_patch_config.h"
#include "config/runtime_config.h"
#include "config/toml_file.h"
#include "config/widescreen_config.h"

namespace AmbertideV4 {
uint32_t parse_hex(const std::string& text, const std::string& field);

// Reads the runtime tables of the parsed game.toml `root`; relative paths resolve against
// `project_root`. Throws std::runtime_error (the player-facing text) at the first violation.
RuntimeConfig parse_runtime_block(const toml::value& root,
                                  const std::filesystem::path& project_root);

// The [video] and [controller] table readers, called by parse_runtime_block in its order.
void parse_video_table(const toml::value& video, const std::filesystem::path& project_root,
                       RuntimeConfig& rc);
void parse_controller_table(const toml::value& controller, RuntimeConfig& rc);

// The tables and keys a reader takes; "" names the top level.
struct ConfigTableKeys {
    const char* table;
    std::vector<const char*> keys;
    bool array = false;  // an array of tables, [[table]]
};
// One message per key of `root` that no entry of `known` takes, sorted: "unknown key
// \"k\" in [t] ignored", or, when another table takes it, "key \"k\" in [t] ignored: it belongs
// in [u]" (or "at the top level"). A table's own keys are checked against its entry, an array of tables element by
// element. Never throws for the document's shape.
std::vector<std::string> config_unknown_keys(const toml::value& root, const std::vector<ConfigTableKeys>& known);

// The one list of game.toml's tables and keys, every reader's (game_toml_keys.cpp).
const std::vector<ConfigTableKeys>& game_toml_keys();

// Reads the parsed game.toml `root` into `gc`, whose config_path and project_root are set;
// load_game_config is this after parsing. Throws like load_game_config.
void read_game_config(const toml::value& root, GameConfig& gc);

// [video] fov_scale of the parsed `root`: 1.0 when absent; throws std::runtime_error with the
// reason when the value is no number in (0, 8].
double read_projection_scale(const toml::value& root);

// A TOML integer (converted) or float; any other type raises toml11's type error.
double toml_number(const toml::value& table, const std::string& key);

// One [[widescreen.cull.sxy]] element. `used` holds the physical addresses of every screen-XY
// site read so far in this file; the new site's addresses are added. Throws with
// "<path>: [[widescreen.cull.sxy]] <reason>".
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& element, const std::string& path,
                                          std::set<uint32_t>& used);

// Reads root.widescreen (when present) into the widescreen fields of `gc`; throws the
// player-facing message at the first fault.
void read_widescreen_tables(const toml::value& root, const std::string& path, GameConfig& gc);
// [widescreen.cull] and [widescreen.cull.aspect_cone], called by read_widescreen_tables.
void read_widescreen_cull_table(const toml::value& cull, const std::string& path, GameConfig& gc);
void read_aspect_cone_table(const toml::value& cone, const std::string& path, GameConfig& gc);

// [[draw_distance.clamp]] of the parsed `root`; `path` names the file in messages.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root,
                                                              const std::filesystem::path& path);
// [[mod_immediate.sites]] of the parsed `root`.
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& path);
}  // namespace AmbertideV4

namespace AmbertideV4::cfg {

using Value = toml::value;

// Null outside tests: the key-list test sets it to learn every key the readers ask a table for.
using KeyProbe = void (*)(const Value& table, const char* key);
inline KeyProbe key_probe = nullptr;
inline void asked(const Value& t, const char* key) {
    if (key_probe) key_probe(t, key);
}

inline bool has(const Value& t, const char* key) {
    asked(t, key);
    return t.is_table() && t.contains(key);
}
inline bool has_table(const Value& t, const char* key) {
    return has(t, key) && t.at(key).is_table();
}

// Typed lookups: a present key of the wrong type raises toml11's own type error.
inline std::string str(const Value& t, const char* key) {
    asked(t, key);
    return toml::find<std::string>(t, key);
}
inline bool boolean(const Value& t, const char* key) {
    asked(t, key);
    return toml::find<bool>(t, key);
}
inline int64_t integer(const Value& t, const char* key) {
    asked(t, key);
    return toml::find<int64_t>(t, key);
}
inline std::vector<std::string> str_list(const Value& t, const char* key) {
    asked(t, key);
    return toml::find<std::vector<std::string>>(t, key);
}

inline std::vector<int64_t> int_list(const Value& t, const char* key) {
    asked(t, key);
    return toml::find<std::vector<int64_t>>(t, key);
}

inline uint32_t hex(const Value& t, const char* key, const std::string& field) {
    return parse_hex(str(t, key), field);
}
// An array of hexadecimal strings; every element is reported under the list's field name.
inline std::vector<uint32_t> hex_list(const Value& t, const char* key, const std::string& field) {
    std::vector<uint32_t> out;
    for (const std::string& s : str_list(t, key)) out.push_back(parse_hex(s, field));
    return out;
}

// Range test on the whole 64-bit value taken as unsigned, so a negative value fails like one
// above the range.
inline bool in_range(int64_t v, uint64_t lo, uint64_t hi) {
    const uint64_t u = static_cast<uint64_t>(v);
    return u >= lo && u <= hi;
}

inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace AmbertideV4::cfg
