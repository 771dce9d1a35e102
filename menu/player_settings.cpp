// Player settings: list, values, merge and the provider wrapper (see the header).
#include "menu/player_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/player_setting_check.h"

namespace AmbertideV4 {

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

std::filesystem::path s_path;
std::map<std::string, std::string> s_values;
std::string s_error;
const VantorLauncherCModProvider* s_original = nullptr;
VantorLauncherCModProvider s_wrapped{};

constexpr const char* kInvalid = "That setting value is not valid.";

bool* typed_bool(UserSettings& s, const std::string& id, bool** has) {
    if (id == "video.fast_boot") return *has = &s.has_fast_boot, &s.fast_boot;
    if (id == "video.bios_hle") return *has = &s.has_bios_hle, &s.bios_hle;
    if (id == "video.low_latency_input") return *has = &s.has_low_latency_input, &s.low_latency_input;
    if (id == "controller.mouse_capture") return *has = &s.has_mouse_capture, &s.mouse_capture;
    return nullptr;
}

double* typed_double(UserSettings& s, const std::string& id, bool** has) {
    if (id == "video.fov_scale") return *has = &s.has_fov_scale, &s.fov_scale;
    if (id == "controller.mouse_sensitivity") return *has = &s.has_mouse_sensitivity, &s.mouse_sensitivity;
    return nullptr;
}

void copy(char* dst, size_t cap, const std::string& src) { std::snprintf(dst, cap, "%s", src.c_str()); }

bool ours(const char* package) { return package && std::strcmp(package, kPlayerSettingsPackage) == 0; }

int base_count() { return s_original ? s_original->feature_count(s_original->user) : 0; }

// The n-th row of kExtraPlayerSettings in `group`.
const PlayerSettingSpec* extra_in_group(const char* group, int n) {
    for (const PlayerSettingSpec& row : kExtraPlayerSettings)
        if (std::strcmp(row.group, group) == 0 && n-- == 0) return &row;
    return nullptr;
}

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
    each_player_setting([&](const PlayerSettingSpec& s) { n += std::strcmp(s.group, group) == 0; });
    return n;
}

const char* ps_error(void* user) {
    if (!s_error.empty()) return s_error.c_str();
    if (s_original && s_original->error) return s_original->error(user);
    return "";
}

int ps_count(void*) { return base_count() + 2; }

int ps_feature(void* user, int index, VantorLauncherCModFeature* out) {
    const int n = base_count();
    if (index >= 0 && index < n) return s_original->feature_get(user, index, out);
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

int ps_option(void* user, const char* package, const char* feature, int index, VantorLauncherCModOption* out) {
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
    copy(out->value, sizeof out->value, s_values[id]);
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

int ps_choice(void* user, const char* package, const char* feature, const char* option, int index,
              VantorLauncherCModChoice* out) {
    if (!ours(package))
        return s_original && s_original->feature_choice_get
                   ? s_original->feature_choice_get(user, package, feature, option, index, out)
                   : 0;
    const PlayerSettingSpec* row = option ? player_setting_named(option) : nullptr;
    if (!row || row->type != 4 || index < 0 || !out) return 0;
    const std::string all = row->choices;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = all.find(',', start);
        if (start == std::string::npos) return 0;
        ++start;
    }
    const size_t end = all.find(',', start);
    std::memset(out, 0, sizeof *out);
    const std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    copy(out->value, sizeof out->value, item);
    copy(out->label, sizeof out->label, item);
    return 1;
}

int ps_enable(void* user, const char* package, const char* feature, int enable) {
    s_error.clear();  // a refusal must not report an earlier option's error
    if (ours(package)) return enable ? 1 : 0;  // the two features cannot be switched off
    return s_original ? s_original->feature_enable(user, package, feature, enable) : 0;
}

int refuse(const char* why) {
    s_error = why;
    return 0;
}

int ps_set(void* user, const char* package, const char* feature, const char* option, const char* value) {
    s_error.clear();
    if (!ours(package))
        return s_original ? s_original->feature_set_option(user, package, feature, option, value) : 0;
    const PlayerSettingSpec* row = option ? player_setting_named(option) : nullptr;
    const char* group = !feature                              ? ""
                        : std::strcmp(feature, "general") == 0 ? "General"
                        : std::strcmp(feature, "display") == 0 ? "Display"
                                                               : "";
    if (!row || !value || std::strcmp(row->group, group) != 0) return refuse(kInvalid);
    if (!player_setting_valid(*row, value)) return refuse(kInvalid);
    UserSettings fresh = load_user_settings(s_path);
    if (fresh.parse_failed) return refuse("Settings file changed and is invalid. Fix it before saving.");
    player_setting_typed_set(fresh, option, value);
    if (!save_user_settings(s_path, fresh)) return refuse("Could not save settings.toml.");
    s_values[option] = value;
    return 1;
}

}  // namespace

void each_player_setting(const std::function<void(const PlayerSettingSpec&)>& visit) {
    for (const PlayerSettingSpec& s : kExistingPlayerSettings) visit(s);
    for (const PlayerSettingSpec& s : kExtraPlayerSettings) visit(s);
}

const PlayerSettingSpec* player_setting_named(const std::string& id) {
    const PlayerSettingSpec* found = nullptr;
    each_player_setting([&](const PlayerSettingSpec& s) {
        if (!found && player_setting_id(s) == id) found = &s;
    });
    return found;
}

std::string player_setting_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
std::string player_setting_text(float v) { return player_setting_text(static_cast<double>(v)); }
std::string player_setting_text(int v) { return std::to_string(v); }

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
    } else if (id == "memcard.dir") {
        if (!s.has_memcard_dir) return false;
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

void player_setting_typed_set(UserSettings& s, const std::string& id, const std::string& text) {
    bool* has = nullptr;
    if (bool* b = typed_bool(s, id, &has)) {
        *b = text == "true";
        *has = true;
    } else if (double* d = typed_double(s, id, &has)) {
        *d = std::strtod(text.c_str(), nullptr);
        *has = true;
    } else if (id == "memcard.dir") {
        s.memcard_dir = std::filesystem::path(std::u8string(text.begin(), text.end()));
        s.has_memcard_dir = true;
    } else {
        s.extra_player_settings[id] = text;
    }
}

void player_settings_configure(const std::filesystem::path& path, const std::map<std::string, std::string>& baseline) {
    s_path = path;
    s_values = baseline;
    const UserSettings saved = load_user_settings(path);
    each_player_setting([&](const PlayerSettingSpec& row) {
        std::string text;
        const std::string id = player_setting_id(row);
        if (player_setting_typed_get(saved, id, &text)) s_values[id] = text;
    });
    s_error.clear();
}

void player_settings_merge(UserSettings& settings) {
    const UserSettings fresh = load_user_settings(s_path);
    if (fresh.parse_failed) return;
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
        if (player_setting_typed_get(fresh, id, &text)) player_setting_typed_set(settings, id, text);
    });
}

const std::map<std::string, std::string>& player_setting_values() { return s_values; }

const VantorLauncherCModProvider* player_settings_provider(const VantorLauncherCModProvider* mods) {
    if (mods && (!mods->feature_count || !mods->feature_get || !mods->feature_option_get ||
                 !mods->feature_set_option || !mods->feature_enable))
        return mods;
    s_original = mods;
    s_wrapped = mods ? *mods : VantorLauncherCModProvider{};
    s_wrapped.error = ps_error;
    s_wrapped.feature_count = ps_count;
    s_wrapped.feature_get = ps_feature;
    s_wrapped.feature_option_get = ps_option;
    s_wrapped.feature_choice_get = ps_choice;
    s_wrapped.feature_enable = ps_enable;
    s_wrapped.feature_set_option = ps_set;
    return &s_wrapped;
}

}  // namespace AmbertideV4
