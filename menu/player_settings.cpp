// Player settings: list, values, merge and the provider wrapper (see the header).
#include "menu/player_settings.h"
#include "core/state_contents.h"
#include "menu/menu_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "config/player_setting_check.h"
#include "config/runtime_config.h"

namespace AmbertideV4 {

// Row order matters: option_row takes row 0 as the only existing "Display" option and rows 1 to 6
// as the first six "General" ones. The number after the group is the type: 0 goes with the bool
// members, 2 with the double members and 3 with the folder path.
const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount] = {
    {"video", "fov_scale", "Projection scale (0-8)", "Display", 2, 0.000001, 8, ""},
    {"video", "fast_boot", "Skip BIOS boot animation", "General", 0, 0, 1, ""},
    {"video", "bios_hle", "Use BIOS kernel HLE", "General", 0, 0, 1, ""},
    {"video", "low_latency_input", "Resample input before present", "General", 0, 0, 1, ""},
    {"memcard", "dir", "Default memory-card folder", "General", 3, 0, 0, ""},
    {"controller", "mouse_sensitivity", "PS1 Mouse sensitivity (0.05-10)", "General", 2, 0.05, 10, ""},
    {"controller", "mouse_capture", "Capture PS1 Mouse pointer", "General", 0, 0, 1, ""},
};

namespace {

// The settings file. It is read again before each write, so no parsed copy is kept here.
std::filesystem::path s_path;
// Text values by dotted identifier, such as "video.fov_scale": the start values overlaid with the
// saved ones. A new value enters only after it has reached the file.
std::map<std::string, std::string> s_values;
// Empty means this module has refused nothing since the last change was tried; the wrapped table's
// own error is then shown instead.
std::string s_error;
// Held by pointer and called on every listing, so the mod table must outlive its use here. Null
// means there are no mods.
const VantorLauncherCModProvider* s_original = nullptr;
VantorLauncherCModProvider s_wrapped{};

constexpr const char* kInvalid = "That setting value is not valid.";

// The enhancements a fresh install has without any mod: shown as packages of their own (where the
// launcher's cards look for them) but saved to settings.toml like the rest. An installed package
// of the same id takes the place of its built-in entry.
struct BuiltinOption {
    // `setting` is the dotted identifier in s_values and the file, while `option` is the name the
    // menu passes back. `choices` is both the list shown and the only values accepted; `fallback`
    // is shown when the value is missing or empty.
    const char *option, *setting, *label, *choices, *fallback;
};
// `options` has room for two and `option_count` says how many are filled; a third option needs a
// larger array.
struct BuiltinFeature {
    const char *package, *feature, *name, *group, *note;
    const char* enable_setting;  // null: always on
    BuiltinOption options[2];
    int option_count;
};
constexpr const char* kResolutionChoices =
    "default,1x,2x,3x,4x,5x,6x,8x,10x,12x,16x,native,720p,1080p,1440p,4k,5k,8k,display,auto";
// Table order is display order. A setting named here must also stand in kBuiltinSettings, or its
// saved value is not loaded at start-up and not forgotten by the restore.
const BuiltinFeature kBuiltins[] = {
    {kResolutionSettingsPackage, "internal-resolution", "Internal resolution", "Display",
     "Draws the 3D scene at a higher resolution than the console did.",
     nullptr,
     {{"resolution", "video.internal_resolution", "Internal resolution", kResolutionChoices, "default"}},
     1},
    {kRewindSettingsPackage, "rewind", "Rewind", "General",
     "Keeps recent moments to step back to with the rewind key (F8). Saved to [rewind] in settings.toml; "
     "applies at next start.",
     "rewind.enabled",
     {{"buffer", "rewind.buffer", "Snapshots kept", "50,100,150,200", "50"},
      {"interval", "rewind.interval", "Frames between snapshots", "1,4,8,12,15", "15"}},
     2},
};
// The identifiers player_settings_configure loads beside the ordinary rows and
// player_settings_restore_defaults erases.
constexpr const char* kBuiltinSettings[] = {"video.internal_resolution", "rewind.enabled", "rewind.buffer",
                                            "rewind.interval"};

// Null until a running game sets it; a nonzero result means the resolution took effect at once.
int (*s_live_resolution)(int32_t) = nullptr;
// Whether the last internal resolution the player chose took effect at once.
bool s_resolution_live = false;
// Whether the last accepted change of any option did (the menu's answer to it).
bool s_applied_now = false;

// Finds the bool member for an identifier and points `*has` at its presence flag, so get and set
// share one mapping. For any other identifier it returns null and leaves `*has` alone, and the
// caller goes on to the next kind.
bool* typed_bool(UserSettings& s, const std::string& id, bool** has) {
    if (id == "video.fast_boot") return *has = &s.has_fast_boot, &s.fast_boot;
    if (id == "video.bios_hle") return *has = &s.has_bios_hle, &s.bios_hle;
    if (id == "video.low_latency_input") return *has = &s.has_low_latency_input, &s.low_latency_input;
    if (id == "controller.mouse_capture") return *has = &s.has_mouse_capture, &s.mouse_capture;
    return nullptr;
}

// The same lookup for the decimal settings.
double* typed_double(UserSettings& s, const std::string& id, bool** has) {
    if (id == "video.fov_scale") return *has = &s.has_fov_scale, &s.fov_scale;
    if (id == "controller.mouse_sensitivity") return *has = &s.has_mouse_sensitivity, &s.mouse_sensitivity;
    return nullptr;
}

// Cuts text that is too long and always ends it with a zero. `cap` is the size of the whole
// destination array, so callers must pass a real array's sizeof.
void copy(char* dst, size_t cap, const std::string& src) { std::snprintf(dst, cap, "%s", src.c_str()); }

bool ours(const char* package) { return package && std::strcmp(package, kPlayerSettingsPackage) == 0; }

// Asked afresh each time, as the positions of the entries appended after the mods depend on it.
int base_count() { return s_original ? s_original->feature_count(s_original->user) : 0; }

// The n-th row of kExtraPlayerSettings in `group`.
const PlayerSettingSpec* extra_in_group(const char* group, int n) {
    // `n` is counted down only on rows of the right group, because && stops at a mismatch. With
    // rows Display, General, General and n = 1, the second General row is returned.
    for (const PlayerSettingSpec& row : kExtraPlayerSettings)
        if (std::strcmp(row.group, group) == 0 && n-- == 0) return &row;
    return nullptr;
}

// Whether the mod table has a feature of `package` (then its entry is the one shown).
bool base_has(const char* package) {
    // Zero without a mod table, so the loop below never reaches a null s_original.
    const int n = base_count();
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModFeature f{};
        if (s_original->feature_get(s_original->user, i, &f) &&
            std::strncmp(f.package_id, package, sizeof f.package_id) == 0)
            return true;
    }
    return false;
}

// The built-in entry for `package` when no installed package takes its place.
const BuiltinFeature* builtin_of(const char* package) {
    // Null means either an unknown package or one an installed mod replaces. Both then fall
    // through to the callers' forwarding, which is how the mod gets the calls for its own entry.
    if (!package) return nullptr;
    for (const BuiltinFeature& b : kBuiltins)
        if (std::strcmp(b.package, package) == 0) return base_has(b.package) ? nullptr : &b;
    return nullptr;
}

// The built-in entries shown, in table order.
int shown_builtins(const BuiltinFeature** out) {
    // `out` must have room for every row of kBuiltins, since none may be replaced.
    int n = 0;
    for (const BuiltinFeature& b : kBuiltins)
        if (!base_has(b.package)) out[n++] = &b;
    return n;
}

const BuiltinOption* builtin_option(const BuiltinFeature& b, const char* option) {
    // A null option name ends the loop before the first comparison.
    for (int i = 0; option && i < b.option_count; ++i)
        if (std::strcmp(b.options[i].option, option) == 0) return &b.options[i];
    return nullptr;
}

// The n-th item of a comma-separated list; false past its end.
bool list_item(const char* list, int index, std::string* out) {
    const std::string all = list;
    size_t start = 0;
    // Each step moves `start` past one comma. For "50,100,150,200" and index 2 it goes 0, 3, 7;
    // the next comma is at 10, so the item is "150".
    for (int i = 0; i < index; ++i) {
        start = all.find(',', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const size_t end = all.find(',', start);
    *out = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A negative index skips the loop and writes the first item to `out`, but still returns false,
    // so `out` counts only on true.
    return index >= 0;
}

int list_size(const char* list) {
    // One more than the number of commas: "50,100,150,200" gives 4, matching the indexes 0 to 3
    // that list_item accepts. An empty list counts as one empty item.
    int n = 1;
    for (const char* c = list; *c; ++c) n += *c == ',';
    return n;
}

// Compares whole items with case: "5" is not found in "50,100".
bool in_list(const char* list, const std::string& value) {
    std::string item;
    for (int i = 0; list_item(list, i, &item); ++i)
        if (item == value) return true;
    return false;
}

std::string value_or(const std::string& id, const char* fallback) {
    const auto it = s_values.find(id);
    // An empty stored value counts as unset, so the fallback is used for it too.
    return it == s_values.end() || it->second.empty() ? fallback : it->second;
}

// Turns a menu position into a row. In "general", 0 to 5 are existing rows 1 to 6 and 6 is the
// first extra General row; in "display", 0 is the projection scale and 1 the first extra Display
// row. The positions must agree with group_size, which gives the menu its option count.
const PlayerSettingSpec* option_row(const char* feature, int index) {
    if (!feature || index < 0) return nullptr;
    if (std::strcmp(feature, "general") == 0)
        return index < 6 ? &kExistingPlayerSettings[1 + index] : extra_in_group("General", index - 6);
    if (std::strcmp(feature, "display") == 0)
        return index == 0 ? &kExistingPlayerSettings[0] : extra_in_group("Display", index - 1);
    return nullptr;
}

int group_size(const char* group) {
    int n = 0;
    // Adds 1 for each matching row of both tables, as the comparison yields 0 or 1.
    each_player_setting([&](const PlayerSettingSpec& s) { n += std::strcmp(s.group, group) == 0; });
    return n;
}

// The module's own refusal comes before the wrapped table's error. The text belongs to s_error, so
// the pointer holds only until the next change is tried.
const char* player_settings_error(void* user) {
    if (!s_error.empty()) return s_error.c_str();
    if (s_original && s_original->error) return s_original->error(user);
    return "";
}

int player_settings_count(void*) {
    const BuiltinFeature* shown[std::size(kBuiltins)];
    // The 2 stands for the "general" and "display" features, which are present with or without
    // mods.
    return base_count() + 2 + shown_builtins(shown);
}

int builtin_feature(const BuiltinFeature& b, VantorLauncherCModFeature* out) {
    std::memset(out, 0, sizeof *out);
    copy(out->id, sizeof out->id, b.feature);
    copy(out->package_id, sizeof out->package_id, b.package);
    copy(out->name, sizeof out->name, b.name);
    copy(out->package_name, sizeof out->package_name, b.name);
    copy(out->group, sizeof out->group, b.group);
    copy(out->note, sizeof out->note, b.note);
    // A built-in with no enable setting is on. Rewind is on only when its value is exactly "true",
    // so a missing value shows as off.
    out->enabled = !b.enable_setting || value_or(b.enable_setting, "false") == "true";
    out->option_count = b.option_count;
    return 1;
}

// Indexes run mods first, then "general", "display" and the shown built-ins. With 3 mod features,
// 0 to 2 are forwarded, 3 is general, 4 display, 5 the resolution and 6 rewind.
int player_settings_feature(void* user, int index, VantorLauncherCModFeature* out) {
    const int n = base_count();
    if (index >= 0 && index < n) return s_original->feature_get(user, index, out);
    const BuiltinFeature* shown[std::size(kBuiltins)];
    const int extra = shown_builtins(shown);
    // Must come before the next test, which refuses everything past "display".
    if (out && index >= n + 2 && index < n + 2 + extra) return builtin_feature(*shown[index - n - 2], out);
    if (!out || index < n || index > n + 1) return 0;
    std::memset(out, 0, sizeof *out);
    const bool general = index == n;
    copy(out->id, sizeof out->id, general ? "general" : "display");
    copy(out->package_id, sizeof out->package_id, kPlayerSettingsPackage);
    copy(out->name, sizeof out->name, general ? "Startup and input preferences" : "Advanced graphics");
    copy(out->group, sizeof out->group, general ? "General" : "Display");
    copy(out->note, sizeof out->note,
         "Saved immediately. Applies on the next game launch; command-line and environment overrides still win.");
    out->enabled = 1;
    out->option_count = group_size(general ? "General" : "Display");
    return 1;
}

int builtin_option_get(const BuiltinFeature& b, const char* feature, int index, VantorLauncherCModOption* out) {
    if (!feature || std::strcmp(feature, b.feature) != 0 || index < 0 || index >= b.option_count || !out) return 0;
    const BuiltinOption& o = b.options[index];
    std::memset(out, 0, sizeof *out);
    copy(out->id, sizeof out->id, o.option);
    copy(out->label, sizeof out->label, o.label);
    copy(out->group, sizeof out->group, b.group);
    copy(out->value, sizeof out->value, value_or(o.setting, o.fallback));
    const char* applies = "Applies at next start.";
    // Only the resolution can change in a running game; the rewind options keep the next-start
    // text.
    if (std::strcmp(o.setting, "video.internal_resolution") == 0 && s_resolution_live) applies = "Applied now.";
    char desc[512];
    const std::string id = o.setting;
    // Splits the identifier for the description: "rewind.buffer" becomes table "rewind" and key
    // "buffer".
    const size_t dot = id.find('.');
    std::snprintf(desc, sizeof desc, "Saved to [%s] %s in settings.toml. %s Explicit command-line/environment "
                  "overrides win.",
                  id.substr(0, dot).c_str(), id.substr(dot + 1).c_str(), applies);
    copy(out->description, sizeof out->description, desc);
    out->type = 1;
    out->choice_count = list_size(o.choices);
    return 1;
}

// A choice's label: the resolution presets by their own names, "default" as the game's.
std::string builtin_choice_label(const BuiltinOption& o, const std::string& value) {
    if (std::strcmp(o.setting, "video.internal_resolution") != 0) return value;
    if (value == "default") return "Game default";
    int32_t code = 0;
    // A value that does not parse, or whose code has no preset, keeps its raw text as the label.
    if (psx_ir_parse(value.c_str(), &code))
        for (const PsxIrPreset& row : k_psx_ir_presets)
            if (row.value == code) return row.label;
    return value;
}

// Built-in packages are tried first, then this module's own package, and the rest goes to the mod
// table. The other package calls use the same order, so an entry is read and changed in one place.
int player_settings_option(void* user, const char* package, const char* feature, int index, VantorLauncherCModOption* out) {
    if (const BuiltinFeature* b = builtin_of(package)) return builtin_option_get(*b, feature, index, out);
    if (!ours(package)) return s_original ? s_original->feature_option_get(user, package, feature, index, out) : 0;
    const PlayerSettingSpec* row = option_row(feature, index);
    if (!row || !out) return 0;
    std::memset(out, 0, sizeof *out);
    const std::string id = player_setting_id(*row);
    const char* suffix = "";
    if (id == "video.fast_boot")
        suffix = " Skips the boot animation only; kernel initialization and executable loading still run.";
    else if (id == "video.bios_hle")
        suffix = " Computes supported BIOS kernel services in the host; this is separate from skipping the animation.";
    else if (id == "memcard.dir")
        suffix = " Explicit per-card paths still take precedence.";
    else if (row->type == 5)
        suffix = " Use native,720p,1080p,4k,display,1x-32x or a fixed height.";
    char desc[600];
    std::snprintf(desc, sizeof desc,
                  "Saved to [%s] %s. Applies next launch. Explicit command-line/environment overrides win.%s",
                  row->table, row->key, suffix);
    copy(out->id, sizeof out->id, id);
    copy(out->label, sizeof out->label, row->label);
    copy(out->description, sizeof out->description, desc);
    copy(out->group, sizeof out->group, row->group);
    // An identifier without a value reads as empty text, and the lookup adds an empty entry for it
    // to s_values.
    copy(out->value, sizeof out->value, s_values[id]);
    // Maps the row's type to the menu's: 0 stays 0, 4 becomes a choice list (1), 1 a whole-number
    // range (2) and the rest text (3). Decimals go the text way, so their limits reach the player
    // through the label and are enforced when the value is set.
    switch (row->type) {
    case 0: out->type = 0; break;
    case 4: {
        out->type = 1;
        out->choice_count = 1;
        for (const char* c = row->choices; *c; ++c) out->choice_count += *c == ',';
        break;
    }
    case 1:
        out->type = 2;
        out->min = static_cast<int32_t>(row->min);
        out->max = static_cast<int32_t>(row->max);
        out->step = 1;
        break;
    default: out->type = 3; break;
    }
    return 1;
}

int player_settings_choice(void* user, const char* package, const char* feature, const char* option, int index,
              VantorLauncherCModChoice* out) {
    if (const BuiltinFeature* b = builtin_of(package)) {
        // The option must be asked for through its own feature; a wrong feature or option name
        // gives no choice at all.
        const BuiltinOption* o = feature && std::strcmp(feature, b->feature) == 0 ? builtin_option(*b, option) : nullptr;
        std::string item;
        if (!o || !out || !list_item(o->choices, index, &item)) return 0;
        std::memset(out, 0, sizeof *out);
        copy(out->value, sizeof out->value, item);
        copy(out->label, sizeof out->label, builtin_choice_label(*o, item));
        return 1;
    }
    if (!ours(package))
        return s_original && s_original->feature_choice_get
                   ? s_original->feature_choice_get(user, package, feature, option, index, out)
                   : 0;
    // Options are named by their full identifier, the same text player_settings_option put in
    // `id`. Only type 4 rows have choices, and each value is its own label.
    const PlayerSettingSpec* row = option ? player_setting_named(option) : nullptr;
    std::string item;
    if (!row || row->type != 4 || !out || !list_item(row->choices, index, &item)) return 0;
    std::memset(out, 0, sizeof *out);
    copy(out->value, sizeof out->value, item);
    copy(out->label, sizeof out->label, item);
    return 1;
}

// Returns 0 so that a caller can record the reason and fail in one statement.
int refuse(const char* why) {
    s_error = why;
    return 0;
}

// Writes one setting into a fresh read of the file, so values another page saved are kept.
int save_setting(const std::string& id, const std::string& value) {
    // The order is read, change, save, then s_values. A failure at either file step returns early,
    // so the menu goes on showing the value that was last saved.
    UserSettings fresh = load_user_settings(s_path);
    if (fresh.parse_failed) return refuse("Settings file changed and is invalid. Fix it before saving.");
    player_setting_typed_set(fresh, id, value);
    if (!save_user_settings(s_path, fresh)) return refuse("Could not save settings.toml.");
    s_values[id] = value;
    return 1;
}

int player_settings_enable(void* user, const char* package, const char* feature, int enable) {
    s_error.clear();  // a refusal must not report an earlier option's error
    s_applied_now = false;
    if (const BuiltinFeature* b = builtin_of(package)) {
        if (!feature || std::strcmp(feature, b->feature) != 0) return refuse(kInvalid);
        // The resolution has no switch: turning it on succeeds without saving, and turning it off
        // is refused with advice.
        if (!b->enable_setting) return enable ? 1 : refuse("Choose 1x (Native) for the console's own picture.");
        return save_setting(b->enable_setting, enable ? "true" : "false");
    }
    if (ours(package)) return enable ? 1 : 0;  // the two features cannot be switched off
    return s_original ? s_original->feature_enable(user, package, feature, enable) : 0;
}

int builtin_set(const BuiltinFeature& b, const char* feature, const char* option, const char* value) {
    const BuiltinOption* o = feature && std::strcmp(feature, b.feature) == 0 ? builtin_option(b, option) : nullptr;
    // The value must be one of the listed choices before anything is written.
    if (!o || !value || !in_list(o->choices, value)) return refuse(kInvalid);
    if (!save_setting(o->setting, value)) return 0;
    if (std::strcmp(o->setting, "video.internal_resolution") == 0) {
        int32_t code = 0;
        // Tried only after the save, so a choice the running game declines still serves at the
        // next start. "default" has no code to parse, so the callback is not called for it.
        s_resolution_live = s_live_resolution && psx_ir_parse(value, &code) && s_live_resolution(code);
        s_applied_now = s_resolution_live;
    }
    return 1;
}

int player_settings_set(void* user, const char* package, const char* feature, const char* option, const char* value) {
    // Cleared before forwarding too, so that a mod's failure shows the mod table's error and not
    // an older one from here.
    s_error.clear();
    s_applied_now = false;
    if (const BuiltinFeature* b = builtin_of(package)) return builtin_set(*b, feature, option, value);
    if (!ours(package))
        return s_original ? s_original->feature_set_option(user, package, feature, option, value) : 0;
    const PlayerSettingSpec* row = option ? player_setting_named(option) : nullptr;
    // The option must belong to the feature it is set through: "video.fov_scale" sent with
    // "general" is refused, because its row's group is "Display".
    const char* group = !feature                              ? ""
                        : std::strcmp(feature, "general") == 0 ? "General"
                        : std::strcmp(feature, "display") == 0 ? "Display"
                                                               : "";
    if (!row || !value || std::strcmp(row->group, group) != 0) return refuse(kInvalid);
    // The last check before the text is converted; player_setting_typed_set itself does none.
    if (!player_setting_valid(*row, value)) return refuse(kInvalid);
    return save_setting(option, value);
}

}  // namespace

void each_player_setting(const std::function<void(const PlayerSettingSpec&)>& visit) {
    for (const PlayerSettingSpec& s : kExistingPlayerSettings) visit(s);
    for (const PlayerSettingSpec& s : kExtraPlayerSettings) visit(s);
}

const PlayerSettingSpec* player_setting_named(const std::string& id) {
    const PlayerSettingSpec* found = nullptr;
    // The visit cannot stop early, so `found` guards the first match. The row lives in a static
    // table, so its address stays good after the visit.
    each_player_setting([&](const PlayerSettingSpec& s) {
        if (!found && player_setting_id(s) == id) found = &s;
    });
    return found;
}

std::string player_setting_text(double v) {
    char buf[40];
    // 17 significant digits bring a double back exactly when read again: 0.5 gives "0.5", 0.05
    // gives "0.050000000000000003". Even a long exponent fits in 40 characters.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
// Widened first, so the text shows the float's exact value: 0.1f gives "0.10000000149011612".
std::string player_setting_text(float v) { return player_setting_text(static_cast<double>(v)); }
std::string player_setting_text(int v) { return std::to_string(v); }

// Tries the typed members first and then the text-only map. `text` is written only on true and may
// be null when only presence matters.
bool player_setting_typed_get(const UserSettings& cs, const std::string& id, std::string* text) {
    UserSettings& s = const_cast<UserSettings&>(cs);  // the lookups only take addresses
    bool* has = nullptr;
    std::string out;
    if (bool* b = typed_bool(s, id, &has)) {
        if (!*has) return false;
        out = *b ? "true" : "false";
    } else if (double* d = typed_double(s, id, &has)) {
        if (!*has) return false;
        out = player_setting_text(*d);
    } else if (id == "video.internal_resolution") {
        if (!s.has_internal_resolution) return false;
        // The number stands unless a preset has the same code, in which case the preset's name is
        // used.
        out = std::to_string(s.internal_resolution);
        for (const PsxIrPreset& row : k_psx_ir_presets)
            if (row.value == s.internal_resolution) out = row.name;
    } else if (id == "rewind.enabled") {
        if (!s.has_rewind_enabled) return false;
        out = s.rewind_enabled ? "true" : "false";
    } else if (id == "rewind.buffer" || id == "rewind.interval") {
        const bool buffer = id == "rewind.buffer";
        if (!(buffer ? s.has_rewind_buffer : s.has_rewind_interval)) return false;
        out = std::to_string(buffer ? s.rewind_buffer : s.rewind_interval);
    } else if (id == "memcard.dir") {
        if (!s.has_memcard_dir) return false;
        // Goes through UTF-8 both here and in the setter, so a folder name with non-ASCII letters
        // survives on every platform.
        const std::u8string u = s.memcard_dir.u8string();
        out.assign(u.begin(), u.end());
    } else {
        const auto it = s.extra_player_settings.find(id);
        if (it == s.extra_player_settings.end()) return false;
        out = it->second;
    }
    if (text) *text = out;
    return true;
}

// Expects text that has already been checked: a bool is false for anything but "true", and text
// that is not a number becomes 0. Each branch also sets the presence flag that the getter tests.
void player_setting_typed_set(UserSettings& s, const std::string& id, const std::string& text) {
    bool* has = nullptr;
    if (bool* b = typed_bool(s, id, &has)) {
        *b = text == "true";
        *has = true;
    } else if (double* d = typed_double(s, id, &has)) {
        *d = std::strtod(text.c_str(), nullptr);
        *has = true;
    } else if (id == "video.internal_resolution") {
        // "default" leaves the key out: the game's own value serves.
        s.has_internal_resolution = psx_ir_parse(text.c_str(), &s.internal_resolution);
    } else if (id == "rewind.enabled") {
        s.rewind_enabled = text == "true";
        s.has_rewind_enabled = true;
    } else if (id == "rewind.buffer") {
        s.rewind_buffer = std::atoi(text.c_str());
        s.has_rewind_buffer = true;
    } else if (id == "rewind.interval") {
        s.rewind_interval = std::atoi(text.c_str());
        s.has_rewind_interval = true;
    } else if (id == "memcard.dir") {
        s.memcard_dir = std::filesystem::path(std::u8string(text.begin(), text.end()));
        s.has_memcard_dir = true;
    } else {
        // Any identifier without a typed member lands here, so a new typed setting needs a branch
        // in both the getter and the setter.
        s.extra_player_settings[id] = text;
    }
}

void player_settings_configure(const std::filesystem::path& path, const std::map<std::string, std::string>& baseline) {
    s_path = path;
    // The start values go in first; only keys the file holds replace them below.
    s_values = baseline;
    const UserSettings saved = load_user_settings(path);
    each_player_setting([&](const PlayerSettingSpec& row) {
        std::string text;
        const std::string id = player_setting_id(row);
        if (player_setting_typed_get(saved, id, &text)) s_values[id] = text;
    });
    // The built-ins' settings are loaded separately from the rows visited above, by the same rule.
    for (const char* id : kBuiltinSettings) {
        std::string text;
        if (player_setting_typed_get(saved, id, &text)) s_values[id] = text;
    }
    s_error.clear();
    s_resolution_live = s_applied_now = false;
}

void player_settings_merge(UserSettings& settings) {
    const UserSettings fresh = load_user_settings(s_path);
    if (fresh.parse_failed) return;
    // These fields are copied with their presence flags, so a key that is gone from the file is
    // gone from `settings` too.
    settings.adaptive_view = fresh.adaptive_view;
    settings.has_adaptive_view = fresh.has_adaptive_view;
    settings.quivet_mode = fresh.quivet_mode;
    settings.has_quivet_mode = fresh.has_quivet_mode;
    settings.extra_early = fresh.extra_early;
    settings.has_extra_early = fresh.has_extra_early;
    settings.extra_late = fresh.extra_late;
    settings.has_extra_late = fresh.has_extra_late;
    each_player_setting([&](const PlayerSettingSpec& row) {
        std::string text;
        const std::string id = player_setting_id(row);
        // Here a key missing from the file leaves the value in `settings` as it was.
        if (player_setting_typed_get(fresh, id, &text)) player_setting_typed_set(settings, id, text);
    });
    // Copied flag and all, unlike the rows above: choosing "default" or restoring defaults removes
    // the key, and that absence has to carry over.
    settings.internal_resolution = fresh.internal_resolution;
    settings.has_internal_resolution = fresh.has_internal_resolution;
    settings.rewind_enabled = fresh.rewind_enabled;
    settings.has_rewind_enabled = fresh.has_rewind_enabled;
    settings.rewind_buffer = fresh.rewind_buffer;
    settings.has_rewind_buffer = fresh.has_rewind_buffer;
    settings.rewind_interval = fresh.rewind_interval;
    settings.has_rewind_interval = fresh.has_rewind_interval;
}

bool player_settings_builtin_package(const char* package) {
    // Goes by name only, so the answer stays true for a built-in package whose entry an installed
    // mod has replaced.
    if (ours(package)) return true;
    for (const BuiltinFeature& b : kBuiltins)
        if (package && std::strcmp(b.package, package) == 0) return true;
    return false;
}

// Null goes back to applying the choice at the next start.
void player_settings_set_live_resolution(int (*apply)(int32_t code)) { s_live_resolution = apply; }
bool player_settings_applied_now() { return s_applied_now; }

void player_settings_restore_defaults() {
    UserSettings fresh = load_user_settings(s_path);
    if (fresh.parse_failed) return;  // never over a file that no longer reads
    // Clearing the presence flags is enough; the values left in the members are not read without
    // them.
    fresh.has_internal_resolution = fresh.has_rewind_enabled = fresh.has_rewind_buffer =
        fresh.has_rewind_interval = false;
    if (!save_user_settings(s_path, fresh)) return;
    // Done only after a successful save. With no entry left, the menu shows each option's
    // fallback: "default", rewind off, "50" and "15".
    for (const char* id : kBuiltinSettings) s_values.erase(id);
}

// A reference to the live map, so it changes with later saves.
const std::map<std::string, std::string>& player_setting_values() { return s_values; }

const VantorLauncherCModProvider* player_settings_provider(const VantorLauncherCModProvider* mods) {
    // These five slots are called without a test elsewhere, so all must be there. The error and
    // choice slots may be null, as they are tested where they are used.
    if (mods && (!mods->feature_count || !mods->feature_get || !mods->feature_option_get ||
                 !mods->feature_set_option || !mods->feature_enable))
        return mods;
    // Must not be the wrapper itself: base_count would then call itself without end.
    s_original = mods;
    // Copying the table keeps its `user` pointer, which the replaced functions receive and pass on
    // to the original slots. Without mods every field starts as zero.
    s_wrapped = mods ? *mods : VantorLauncherCModProvider{};
    s_wrapped.error = player_settings_error;
    s_wrapped.feature_count = player_settings_count;
    s_wrapped.feature_get = player_settings_feature;
    s_wrapped.feature_option_get = player_settings_option;
    s_wrapped.feature_choice_get = player_settings_choice;
    s_wrapped.feature_enable = player_settings_enable;
    s_wrapped.feature_set_option = player_settings_set;
    // The same static table every time, so a later call changes what earlier callers hold.
    return &s_wrapped;
}

}  // namespace AmbertideV4

// The last refusal and whether the last change applied at once; the file, its values, the
// wrapped provider and the live-resolution callback stay.
void player_settings_state_reset(void) {
    using namespace AmbertideV4;
    s_error = {};
    s_resolution_live = false;
    s_applied_now = false;
}

const PsxStateRecord* player_settings_state_records(size_t* count) {
    using namespace AmbertideV4;
    // The three scratch records are the ones player_settings_state_reset clears. A new static
    // variable that lasts only until the next change needs both a record here and a line there.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("player_settings.path", s_path, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("player_settings.values", s_values, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("player_settings.error", s_error, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("player_settings.original", s_original, PSX_STATE_SESSION),
        PSX_STATE_RECORD("player_settings.wrapped", s_wrapped, PSX_STATE_SESSION),
        PSX_STATE_RECORD("player_settings.live_resolution", s_live_resolution, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("player_settings.resolution_live", s_resolution_live, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("player_settings.applied_now", s_applied_now, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
