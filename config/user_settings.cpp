// settings.toml reader, the generic player-setting table and the pad-mode names (see
// user_settings.h). Every key is read on its own: a bad value, an unexpected type or a table
// name holding a plain value drops only what it touches, and a syntax error drops the file.
#include "config/user_settings.h"

#include "config/config_read.h"
#include "config/player_setting_check.h"
#include "config/runtime_config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {

// Each row gives a table, a key, a label, a menu group, a type code, a lower and an upper bound,
// and a comma-separated choice list. read_generic below turns the type into text: 0 must be a TOML
// boolean, 3 and 4 must be strings, 5 may be a string or a number, and the other codes take
// numbers. The same rows feed settings_keys, so a row added here is read and recognised without
// further code, provided its table is already listed there.
const PlayerSettingSpec kExtraPlayerSettings[kExtraPlayerSettingCount] = {
    {"video", "antialiasing_mode", "Post-process antialiasing", "Display", 4, 0, 0, "off,fxaa,fxaa_hq"},
    {"video", "bloom", "Bloom strength (0-2)", "Display", 2, 0, 2, ""},
    {"video", "post_shader", "Post-effect chain (.pfx)", "Display", 3, 0, 0, ""},
    {"video", "supersample", "Supersample multiplier (1-4)", "Display", 2, 1, 4, ""},
    {"video", "pgxp_tolerance", "PGXP tolerance (-1 disables clamp)", "Display", 2, -1, 1e12, ""},
    {"video", "pgxp_position_fallback", "PGXP position fallback", "Display", 0, 0, 1, ""},
    {"video", "pgxp_preserve_projection", "Preserve PGXP projection", "Display", 0, 0, 1, ""},
    {"video", "pgxp_depth_buffer", "PGXP depth buffer", "Display", 0, 0, 1, ""},
    {"video", "fmv_chroma_smoothing", "FMV chroma smoothing", "Display", 0, 0, 1, ""},
    {"video", "fmv_crop_to_picture", "Crop movies to the picture", "Display", 0, 0, 1, ""},
    {"video", "texture_lod", "Texture mipmaps", "Display", 4, 0, 0, "off,mipmap"},
    {"video", "anisotropic_filtering", "Anisotropic filtering (1-16)", "Display", 1, 1, 16, ""},
    {"video", "accurate_blending", "Accurate blending", "Display", 0, 0, 1, ""},
    {"video", "dithering", "Dithering", "Display", 4, 0, 0, "off,on,fine"},
    {"video", "pgxp_color_correction", "PGXP color correction", "Display", 0, 0, 1, ""},
    {"video", "pgxp_seam", "PGXP seam correction", "Display", 4, 0, 0, "off,fine,wide"},
    {"video", "pgxp_depth_threshold", "PGXP depth threshold", "Display", 2, 0, 1e12, ""},
    {"video", "texture_window_batching", "Texture-window batching", "Display", 0, 0, 1, ""},
    {"video", "frame_generation_method", "Smooth-motion method", "Display", 4, 0, 0, "redraw,reprojection"},
    {"video", "dynamic_resolution_min", "Automatic-resolution floor", "Display", 5, 0, 0, ""},
    {"video", "match_display_max_lines", "Display-match ceiling (0=none)", "Display", 1, 0, 8640, ""},
    {"video", "supersample_disable_at_lines", "Disable supersampling at height (0=never)", "Display", 1, 0,
     8640, ""},
    {"video", "geometry_correction", "PGXP vertex correction", "Display", 0, 0, 1, ""},
    {"video", "perspective_texturing", "Perspective-correct textures", "Display", 0, 0, 1, ""},
    {"runtime", "bios_hle_keep_intro", "Keep BIOS intro with kernel HLE", "General", 0, 0, 1, ""},
    {"audio", "buffer_ms", "Audio buffer (milliseconds)", "General", 1, 30, 500, ""},
    {"controller", "anti_deadzone", "Analog anti-deadzone (0-32767)", "General", 1, 0, 32767, ""},
    {"controller", "experimental_jogcon_force_feedback_invert", "Invert JogCon force feedback", "General", 0,
     0, 1, ""},
    {"controller", "select_shortcuts", "Enable fallback Select shortcuts", "General", 0, 0, 1, ""},
};

// Joins table and key with a dot, so the bloom row becomes "video.bloom". read_generic stores
// accepted values under this id, which keeps equal key names in different tables apart.
std::string player_setting_id(const PlayerSettingSpec& spec) {
    return std::string(spec.table) + "." + spec.key;
}

// Any mode other than 2 or 3 reads as "analog", so an unset or out-of-range number still gives a
// usable name.
const char* pad_mode_to_string(int mode) {
    if (mode == 2) return "digital";
    if (mode == 3) return "negcon";
    return "analog";
}

// The lenient reading, for settings.toml: letter case is ignored and "hybrid" is taken as analog
// (1) instead of being an error. Unknown words give `fallback`, so a caller that must tell a bad
// word from a good one has to pass a value outside 1 to 3.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string t = cfg::lower(text);
    if (t == "analog" || t == "hybrid") return 1;
    if (t == "digital") return 2;
    if (t == "negcon") return 3;
    return fallback;
}

// The strict counterpart of pad_mode_from_settings_string: "hybrid" throws here, so callers must
// expect std::runtime_error. Any word besides "analog", "digital" and "hybrid" returns `fallback`,
// "negcon" included.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string t = cfg::lower(text);
    if (t == "analog") return 1;
    if (t == "digital") return 2;
    if (t == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
            "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    return fallback;
}

namespace {

using cfg::Value;

// One table of the document; a missing table or a name holding a plain value reads as absent.
class Table {
public:
    // Keeps a pointer into `root` and copies nothing, so the document must outlive the Table and
    // stay unmodified while it is in use. The is_table test on the root comes first because
    // contains and at are only valid on a table.
    Table(const Value& root, const char* name)
        : t_(root.is_table() && root.contains(name) && root.at(name).is_table() ? &root.at(name) : nullptr) {}

    // Runs `read` on the key's value when present; any exception drops that key alone.
    bool with(const char* key, const std::function<bool(const Value&)>& read) const {
        // False means "absent or refused" alike; callers that need to tell the player about a
        // refusal push a warning from inside `read`.
        if (!t_ || !t_->contains(key)) return false;
        try {
            // toml11's as_ and get accessors throw when the value has another type, and the catch
            // below turns that into a dropped key. A callback should therefore convert the value
            // before it writes to the settings, or a throw would leave them half changed.
            return read(t_->at(key));
        } catch (const std::exception&) {
            return false;
        }
    }
    bool boolean(const char* key, bool& out, bool& flag) const {
        // `set` always returns true, so the result tells whether the key was accepted. On a wrong
        // type as_boolean throws before `set` runs, and both `out` and its flag keep their earlier
        // values.
        return with(key, [&](const Value& v) { return set(out, flag, v.as_boolean()); });
    }
    bool integer(const char* key, int64_t lo, int64_t hi, int32_t& out, bool& flag) const {
        return with(key, [&](const Value& v) {
            const int64_t x = v.as_integer();
            // The range is checked in 64 bits before the cast, so the bounds passed in must
            // themselves fit int32_t. Values outside are dropped, not clamped: window_width = 320
            // against 640..7680 leaves the setting unset.
            if (x < lo || x > hi) return false;
            return set(out, flag, static_cast<int32_t>(x));
        });
    }
    bool text(const char* key, std::string& out, bool& flag) const {
        return with(key, [&](const Value& v) {
            const std::string s = toml::get<std::string>(v);
            // An empty string counts as not set, so a key written as "" leaves the default in
            // force.
            return !s.empty() && set(out, flag, s);
        });
    }
    bool path(const char* key, fs::path& out, bool& flag) const {
        return with(key, [&](const Value& v) {
            const std::string s = toml::get<std::string>(v);
            return !s.empty() && set(out, flag, fs::path(s));
        });
    }
    // An integer or a float within [lo, hi].
    bool number(const char* key, double lo, double hi, double& out, bool& flag) const {
        return with(key, [&](const Value& v) {
            const double x = v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_floating();
            // TOML allows nan and inf as floats. NaN compares false with both bounds and would
            // slip through the range test, hence the isfinite check.
            if (!std::isfinite(x) || x < lo || x > hi) return false;
            return set(out, flag, x);
        });
    }
    const Value* raw() const { return t_; }

private:
    // Assigns the value and raises its has_ flag together, so the flag is never up without a value
    // that was read from the file.
    template <class T, class V>
    static bool set(T& out, bool& flag, V&& v) {
        out = std::forward<V>(v);
        flag = true;
        return true;
    }
    const Value* t_;
};

// Depends on s.settings_format having been filled in beforehand, because the boot keys below are
// judged by it.
void read_video(const Table& v, UserSettings& s) {
    v.with("renderer", [&](const Value& x) {
        const std::string w = toml::get<std::string>(x);
        // The words are matched exactly, in lower case; "Vulkan" gives -1 and the key is dropped.
        const int r = w == "software" ? 0 : w == "opengl" ? 1 : w == "vulkan" ? 2 : -1;
        if (r < 0) return false;
        s.renderer = r;
        return s.has_renderer = true;
    });
    v.integer("window_width", 640, 7680, s.window_width, s.has_window_width);
    v.with("fov_scale", [&](const Value& x) {  // any number: start-up checks the range
        s.fov_scale = x.is_integer() ? static_cast<double>(x.as_integer()) : x.as_floating();
        return s.has_fov_scale = true;
    });
    v.boolean("auto_skip_fmv", s.auto_skip_fmv, s.has_auto_skip_fmv);
    v.boolean("turbo_loads", s.turbo_loads, s.has_turbo_loads);
    v.boolean("fast_boot", s.fast_boot, s.has_fast_boot);
    v.boolean("bios_hle", s.bios_hle, s.has_bios_hle);
    // Files written before the format number existed carried boot keys that meant something
    // else; they are not trusted.
    if (s.settings_format < 2 && (s.has_fast_boot || s.has_bios_hle)) {
        // Only the flags are lowered; the two value fields may still hold what the file said, so
        // users of these settings must look at the flags first. boot_keys_ignored is raised only
        // when at least one of the keys was really present and readable.
        s.has_fast_boot = s.has_bios_hle = false;
        s.boot_keys_ignored = true;
    }
    v.with("fullscreen", [&](const Value& x) {
        // Accepts both an integer and a boolean, true becoming 1 and false 0. Any other type makes
        // as_boolean throw, which drops the key.
        const int64_t f = x.is_integer() ? x.as_integer() : (x.as_boolean() ? 1 : 0);
        // Unlike the range-checked keys, an integer outside 0..2 is not dropped: fullscreen = 5
        // becomes 0 and still counts as set by the player.
        s.fullscreen = f >= 0 && f <= 2 ? static_cast<int32_t>(f) : 0;
        return s.has_fullscreen = true;
    });
    v.boolean("low_latency_input", s.low_latency_input, s.has_low_latency_input);
    v.boolean("render_thread", s.render_thread, s.has_render_thread);
    v.boolean("present_thread", s.present_thread, s.has_present_thread);
    v.boolean("frame_generation", s.frame_generation, s.has_frame_generation);
    // Two spellings are accepted for on and for off. The stored codes are 0 off, 1 on, -1 adaptive
    // and 2 vrr, so the sign matters and the value can't be treated as a boolean.
    v.with("vsync", [&](const Value& x) {
        const std::string w = toml::get<std::string>(x);
        int m;
        if (w == "on" || w == "vsync") m = 1;
        else if (w == "off" || w == "immediate") m = 0;
        else if (w == "adaptive") m = -1;
        else if (w == "vrr") m = 2;
        else return false;
        s.vsync = m;
        return s.has_vsync = true;
    });
    v.boolean("frame_interpolation", s.frame_interpolation, s.has_frame_interpolation);
    v.with("frame_interpolation_fps", [&](const Value& x) {
        const int64_t f = x.as_integer();
        s.frame_interpolation_fps = static_cast<int32_t>(f);
        // The flag follows the test and not the mere presence of the key: 0 and 120 count as set,
        // while 60 lowers the flag even though the field was written above. Only the flag tells
        // whether the number may be used.
        return s.has_frame_interpolation_fps = f == 0 || f >= 90;
    });
    v.with("aspect_ratio", [&](const Value& x) {
        // Parsed into locals first, so a refused text can't leave a new numerator beside an old
        // denominator.
        int w = 0, h = 0;
        if (!parse_aspect_ratio(toml::get<std::string>(x), w, h)) return false;
        s.aspect_num = w;
        s.aspect_den = h;
        return s.has_aspect_ratio = true;
    });
    v.boolean("adaptive_view", s.adaptive_view, s.has_adaptive_view);
    v.with("internal_resolution", [&](const Value& x) {
        int32_t code = 0;
        bool ok = false;
        // A string goes through psx_ir_parse, which knows the named forms, while a bare integer is
        // taken as a number of lines: 1440 is stored as the code 1440. Other types leave `ok`
        // false and get the warning too.
        if (x.is_string()) {
            ok = psx_ir_parse(x.as_string().str.c_str(), &code);
        } else if (x.is_integer()) {
            ok = x.as_integer() >= 2 && x.as_integer() <= 8640;
            code = static_cast<int32_t>(x.as_integer());
        }
        if (!ok) {
            // The one video value a player types by hand most: a refusal says so.
            s.warnings.push_back("[video] internal_resolution " + toml::format(x) +
                                 " ignored: use 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                                 "auto, or a number of lines (2..8640)");
            return false;
        }
        // Reached only once `ok` holds, so a refused value never touches the stored resolution.
        s.internal_resolution = code;
        return s.has_internal_resolution = true;
    });
}

// A value that is not one of the steps is refused, as the launcher's and the menu's choices offer
// only those.
void read_rewind(const Table& t, UserSettings& s) {
    t.boolean("enabled", s.rewind_enabled, s.has_rewind_enabled);
    // Shared by the two stepped keys; `allowed` is the wording of `steps` for the warning, and the
    // two must be kept in agreement by hand.
    auto step = [&](const char* key, std::initializer_list<int64_t> steps, const char* allowed, int32_t& out,
                    bool& has) {
        t.with(key, [&](const Value& x) {
            // is_integer is tested first so that as_integer can't throw on a string or float; a
            // throw would drop the key in Table::with without the warning. With interval = 5 the
            // search fails, the player is told to use 1, 4, 8, 12 or 15, and the flag stays down.
            if (!x.is_integer() || std::find(steps.begin(), steps.end(), x.as_integer()) == steps.end()) {
                s.warnings.push_back(std::string("[rewind] ") + key + " " + toml::format(x) + " ignored: use " +
                                     allowed);
                return false;
            }
            out = static_cast<int32_t>(x.as_integer());
            return has = true;
        });
    };
    step("buffer", {50, 100, 150, 200}, "50, 100, 150 or 200", s.rewind_buffer, s.has_rewind_buffer);
    step("interval", {1, 4, 8, 12, 15}, "1, 4, 8, 12 or 15", s.rewind_interval, s.has_rewind_interval);
}

void read_hotkeys(const Table& t, UserSettings& s) {
    // The largest shortcut has all 21 button bits set: 2097151 + 1000 = 2098151.
    constexpr int64_t kMaxShortcut = 2098151;  // 1000 plus 21 button bits
    t.integer("rewind_pad", 0, kMaxShortcut, s.rewind_pad, s.has_rewind_pad);
    t.integer("save_state_menu_pad", 0, kMaxShortcut, s.save_state_menu_pad, s.has_save_state_menu_pad);
    double speed = 0;
    // Read into a local and rounded to the nearest tenth only after the range check passed: 1.26
    // gives 12.6 + 0.5 = 13.1, floored to 13, stored as 1.3. The bounds 1.0 and 5.0 are whole
    // tenths, so rounding can't push a value outside them.
    if (t.number("fast_forward_speed", 1.0, 5.0, speed, s.has_fast_forward_speed))
        s.fast_forward_speed = std::floor(speed * 10.0 + 0.5) / 10.0;
    t.with("fast_forward_mode", [&](const Value& x) {
        const std::string w = toml::get<std::string>(x);
        // Checked before the assignment because the comparison below would otherwise read any
        // misspelt word as "hold".
        if (w != "hold" && w != "toggle") return false;
        s.fast_forward_mode = w == "toggle";
        return s.has_fast_forward_mode = true;
    });
    t.integer("fast_forward_pad", 0, kMaxShortcut, s.fast_forward_pad, s.has_fast_forward_pad);
    t.integer("fast_forward_toggle_pad", 0, kMaxShortcut, s.fast_forward_toggle_pad,
              s.has_fast_forward_toggle_pad);
}

void read_controller(const Table& t, UserSettings& s) {
    static const char* const kDevKeys[5] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
    static const char* const kAnalogKeys[5] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                               "p5_analog"};
    static const char* const kModeKeys[5] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
    static const char* const kDzKeys[5] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                           "p5_deadzone"};
    // Remembers which players had an acceptable deadzone of their own, so that the shared key at
    // the end fills in only the others.
    bool own_deadzone[5] = {};
    for (int i = 0; i < 5; i++) {
        t.text(kDevKeys[i], s.player_device[i], s.has_player_device[i]);
        t.with(kAnalogKeys[i], [&](const Value& x) {
            // Uses the same codes as pad_mode_from_settings_string: true is 1 (analog), false is 2
            // (digital).
            s.player_pad_mode[i] = x.as_boolean() ? 1 : 2;
            return s.has_player_pad_mode[i] = true;
        });
        // Read after the pN_analog key and writes the same field, so the mode wins when a file has
        // both. An unknown word becomes analog and still counts as set; a value that is not a
        // string throws before the assignment and leaves the result of pN_analog in place.
        t.with(kModeKeys[i], [&](const Value& x) {
            s.player_pad_mode[i] = pad_mode_from_settings_string(toml::get<std::string>(x), 1);
            return s.has_player_pad_mode[i] = true;
        });
        // A refused value leaves this false, so a player with a bad deadzone gets the shared one.
        own_deadzone[i] = t.integer(kDzKeys[i], 0, 32767, s.player_deadzone[i], s.has_player_deadzone[i]);
    }
    t.boolean("multitap", s.multitap, s.has_multitap);
    t.boolean("multitap_analog", s.multitap_analog, s.has_multitap_analog);
    t.boolean("jogcon_force_feedback", s.jogcon_force_feedback, s.has_jogcon_force_feedback);
    t.number("mouse_sensitivity", 0.05, 10.0, s.mouse_sensitivity, s.has_mouse_sensitivity);
    t.boolean("mouse_capture", s.mouse_capture, s.has_mouse_capture);
    // Has to follow the player loop. With deadzone = 8000 and p2_deadzone = 4000, player 2 keeps
    // 4000 and the other four get 8000, flags included. Without the shared key nothing is copied.
    if (t.integer("deadzone", 0, 32767, s.deadzone, s.has_deadzone)) {
        for (int i = 0; i < 5; i++) {
            if (own_deadzone[i]) continue;
            s.player_deadzone[i] = s.deadzone;
            s.has_player_deadzone[i] = true;
        }
    }
}

// Turns each extra setting into text, so one map can hold booleans, numbers and words alike; the
// range and choice checks are left to player_setting_valid.
void read_generic(const Value& root, UserSettings& s) {
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        std::string text;
        const bool got = Table(root, spec.table).with(spec.key, [&](const Value& x) {
            // A boolean setting needs a real TOML boolean: as_boolean throws on 1 or "true", and
            // the key is dropped.
            if (spec.type == 0) {
                text = x.as_boolean() ? "true" : "false";
            } else if (spec.type == 3 || spec.type == 4 || (spec.type == 5 && x.is_string())) {
                text = toml::get<std::string>(x);
            } else if (x.is_integer()) {
                text = std::to_string(x.as_integer());
            } else if (x.is_floating()) {
                char buf[64];
                // Seventeen significant digits are enough for a double to survive the trip to text
                // and back unchanged.
                std::snprintf(buf, sizeof buf, "%.17g", x.as_floating());
                text = buf;
            } else {
                return false;
            }
            return true;
        });
        // Both tests are needed: `got` says the type could be turned into text, and
        // player_setting_valid judges that text against the row. A refused value is simply left
        // out of the map, without a warning.
        if (got && player_setting_valid(spec, text)) s.extra_player_settings[player_setting_id(spec)] = text;
    }
}

// Every table and key the reader above takes: the unknown-key check compares the file with it.
std::vector<ConfigTableKeys> settings_keys() {
    // Kept by hand beside the readers: a key read above but missing here would be reported to the
    // player as unknown although it works. The "runtime" and "audio" tables start empty because
    // their keys come solely from kExtraPlayerSettings.
    std::vector<ConfigTableKeys> known = {
        {"", {"settings_format"}},
        {"video",
         {"renderer", "window_width", "fov_scale", "auto_skip_fmv", "turbo_loads", "fast_boot", "bios_hle",
          "fullscreen", "low_latency_input", "render_thread", "present_thread", "frame_generation", "vsync",
          "frame_interpolation", "frame_interpolation_fps", "aspect_ratio", "adaptive_view",
          "internal_resolution"}},
        {"hotkeys",
         {"rewind_pad", "save_state_menu_pad", "fast_forward_speed", "fast_forward_mode", "fast_forward_pad",
          "fast_forward_toggle_pad"}},
        {"rewind", {"enabled", "buffer", "interval"}},
        {"launcher", {"skip_launcher", "cover_server"}},
        {"netplay", {"player_name", "lobby_url"}},
        {"bios", {"path"}},
        {"disc", {"path", "selected"}},
        {"memcard", {"dir", "card1", "card2", "enable1", "enable2"}},
        {"localization", {"language"}},
        {"quivet_timing", {"mode", "extra_early", "extra_late"}},
        {"controller",
         {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device", "p1_analog", "p2_analog", "p3_analog",
          "p4_analog", "p5_analog", "p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode", "p1_deadzone",
          "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone", "multitap", "multitap_analog",
          "jogcon_force_feedback", "mouse_sensitivity", "mouse_capture", "deadzone"}},
        {"runtime", {}},
        {"audio", {}},
    };
    // Adds the generic keys to the tables listed above. A row whose table is not in the list
    // matches nothing here, so a new table needs its own entry first.
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings)
        for (ConfigTableKeys& t : known)
            if (std::string(t.table) == spec.table) t.keys.push_back(spec.key);
    return known;
}

// Blanks the statement holding `line` (1-based) in `text`, keeping the line count so later
// errors still name the player's own lines; a table header takes its table along, whose keys
// would otherwise land in the table before it. False when nothing was left to blank there.
bool drop_statement(std::string& text, size_t line) {
    // Computed from the text as it stands now, since each earlier drop may have changed where
    // statements begin.
    const std::vector<bool> starts = toml_statement_starts(text);
    std::vector<std::pair<size_t, size_t>> spans;  // [begin, end) of each line's text
    // The condition is <= so that a text ending in a newline still gets its last, empty line,
    // because an error at the end of the file may be reported there.
    for (size_t at = 0; at <= text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        spans.emplace_back(at, end);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    if (line == 0 || line > spans.size()) return false;
    // The scan stops at a refusal, so lines past it have no entry; treating them as starts keeps
    // the drop from running to the end of the file.
    auto starts_at = [&](size_t i) { return i >= starts.size() || starts[i]; };
    auto is_header = [&](size_t i) {
        const size_t b = text.find_first_not_of(" \t", spans[i].first);
        return b < spans[i].second && text[b] == '[';
    };
    // Converts to a 0-based index, then walks back to the line where the statement begins, so an
    // error inside a multi-line array or string removes the whole of it.
    size_t first = line - 1;
    while (first > 0 && !starts_at(first)) --first;
    size_t last = line;  // one past
    const bool header = is_header(first);
    while (last < spans.size() && !(starts_at(last) && (!header || is_header(last)))) ++last;
    bool changed = false;
    // Goes from the last line to the first because erasing shortens the text: the offsets of the
    // lines before the erased one stay valid.
    for (size_t i = last; i-- > first;) {
        auto [b, e] = spans[i];
        if (b == e) continue;
        text.erase(b, e - b);
        changed = true;
    }
    // The caller repeats the parse after a true result, so reporting an unchanged text as false is
    // what stops it from retrying the same error.
    return changed;
}

// The parser's first line without its decorations and the file's name (the caller names it).
std::string first_line_of(const std::string& why, const std::string& name) {
    // Strips in the order the parts appear: "[error] ", then the file's name, then a leading
    // "toml::function: ". Thus "[error] toml::parse_key: bad key" becomes "bad key". `name` must
    // be the same string that was given to parse_toml_text, or it is not recognised.
    std::string line = why.substr(0, why.find('\n'));
    for (const std::string& prefix : {std::string("[error] "), name + " "})
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    if (line.rfind("toml::", 0) == 0) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) line.erase(0, colon + 2);
    }
    return line;
}

}  // namespace

// Moves a settings file out of the way and returns its new path, or an empty path when it could
// not be moved.
fs::path set_aside_settings_file(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is left alone even when it points
    // to a regular file, as are folders and missing files.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return {};
    for (int n = 1; n <= 999; ++n) {
        fs::path bad = path;
        // The names tried are ".bad", ".bad.2", ".bad.3" and so on up to ".bad.999"; when all are
        // taken the file stays where it is.
        bad += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
        // A hard link then an unlink: the link fails on an existing name, so an earlier copy
        // that appears meanwhile is never replaced, which a check and a rename could not promise.
        if (::link(path.c_str(), bad.c_str()) == 0) {
            // If the old name can't be removed, the new link is taken away again, so a failure
            // leaves the file under its original name alone.
            if (::unlink(path.c_str()) == 0) return bad;
            ::unlink(bad.c_str());
            return {};
        }
        // errno must be read before another call can change it. A taken name moves on to the next
        // number; any other failure falls through to the rename.
        if (errno == EEXIST) continue;
        // A file system without hard links: no earlier copy may be replaced, so look first.
        if (fs::exists(fs::symlink_status(bad, ec))) continue;
        fs::rename(path, bad, ec);
        return ec ? fs::path() : bad;
    }
    return {};
}

// Reads the file in three stages: fetch the text, parse it while dropping damaged statements, then
// copy each table into the settings. Nothing is thrown for a bad file; the result says so through
// parse_failed, refused_lines and warnings.
UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    std::error_code ec;
    // An empty path or a missing file is no failure: the defaults come back with every flag as
    // constructed.
    if (path.empty() || !fs::exists(path, ec)) return s;
    auto failed = [&](std::string problem) {
        // Starts from a fresh object, so a failed load hands back defaults and no half-read
        // values. not_a_file separates a folder or device at that path from a regular file with
        // bad contents.
        UserSettings f;
        f.parse_failed = true;
        f.not_a_file = !fs::is_regular_file(path, ec);
        f.parse_problem = std::move(problem);
        while (!f.parse_problem.empty() && f.parse_problem.back() == '\n') f.parse_problem.pop_back();
        return f;
    };
    std::string text;
    try {
        text = read_toml_text(path);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    Value root;
    // A damaged line costs only its own statement (a refused table header its whole table):
    // the player's other settings stay in force. Each round drops what one error names.
    for (unsigned round = 0;; ++round) {
        // Reset each round, so an exception that carries no position leaves 0 and ends the loop
        // instead of blaming the line of the previous error.
        size_t line = 0;
        std::string why;
        try {
            // The text is passed by value, so the copy here survives the parse and can be edited
            // for the next round.
            root = parse_toml_text(text, path.string());
            break;
        } catch (const TomlTextRefused& e) {
            line = e.line;
            why = e.what();
        } catch (const toml::exception& e) {
            line = e.location().line();
            why = e.what();
        } catch (const std::exception& e) {
            why = e.what();
        }
        // Gives up when the error has no line, when kSettingsMaxRefusedLines statements have
        // already been dropped, or when nothing was left to blank. If something was dropped
        // before, the first refusal is put ahead of the last error, as it is the likelier place to
        // start looking.
        if (line == 0 || round == kSettingsMaxRefusedLines || !drop_statement(text, line))
            return failed(s.refused_lines.empty() ? why : s.refused_lines.front() + "\n" + why);
        // Line numbers stay those of the player's own file across rounds, because drop_statement
        // keeps the newlines.
        s.refused_lines.push_back("line " + std::to_string(line) + ": " + first_line_of(why, path.string()));
    }
    // Nothing left that could be read: that is a file to set aside, not a partial read.
    if (!s.refused_lines.empty() && root.is_table() && root.as_table().empty())
        return failed(s.refused_lines.front());
    // Must be done before read_video, which uses the format to decide about the boot keys. A value
    // of the wrong type or outside 1..999 leaves the default format in place.
    if (root.is_table() && root.contains("settings_format")) {
        try {
            const int64_t f = root.at("settings_format").as_integer();
            if (f >= 1 && f <= 999) {
                s.settings_format = static_cast<int32_t>(f);
                s.has_settings_format = true;
            }
        } catch (const std::exception&) {
        }
    }
    read_video(Table(root, "video"), s);
    read_hotkeys(Table(root, "hotkeys"), s);
    read_rewind(Table(root, "rewind"), s);
    const Table launcher(root, "launcher");
    launcher.boolean("skip_launcher", s.skip_launcher, s.has_skip_launcher);
    launcher.text("cover_server", s.cover_server, s.has_cover_server);
    const Table netplay(root, "netplay");
    netplay.text("player_name", s.player_name, s.has_player_name);
    netplay.text("lobby_url", s.lobby_url, s.has_lobby_url);
    Table(root, "bios").path("path", s.bios_path, s.has_bios_path);
    const Table disc(root, "disc");
    disc.path("path", s.disc_path, s.has_disc_path);
    disc.with("selected", [&](const Value& x) {
        const int64_t n = x.as_integer();
        // Numbers below 1 are raised to 1 and still count as set: selected = 0 gives 1.
        s.selected = n < 1 ? 1 : static_cast<int32_t>(n);
        return s.has_selected = true;
    });
    const Table memcard(root, "memcard");
    memcard.path("dir", s.memcard_dir, s.has_memcard_dir);
    memcard.path("card1", s.card1, s.has_card1);
    memcard.path("card2", s.card2, s.has_card2);
    memcard.boolean("enable1", s.enable1, s.has_enable1);
    memcard.boolean("enable2", s.enable2, s.has_enable2);
    Table(root, "localization").text("language", s.language, s.has_language);
    const Table quivet(root, "quivet_timing");
    quivet.with("mode", [&](const Value& x) {
        // Lower-cased before the comparison and stored that way, so "Easy" is accepted and later
        // code sees "easy". A word outside the list leaves the mode unset.
        const std::string m = cfg::lower(toml::get<std::string>(x));
        for (const char* ok : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
            if (m == ok) {
                s.quivet_mode = m;
                return s.has_quivet_mode = true;
            }
        }
        return false;
    });
    quivet.integer("extra_early", 0, 60, s.extra_early, s.has_extra_early);
    quivet.integer("extra_late", 0, 60, s.extra_late, s.has_extra_late);
    read_controller(Table(root, "controller"), s);
    // Runs after the typed readers but shares no keys with them: its results go solely into
    // extra_player_settings.
    read_generic(root, s);
    // Reports misspelt or foreign keys as warnings; it does not undo anything read above.
    for (std::string& w : config_unknown_keys(root, settings_keys())) s.warnings.push_back(std::move(w));
    return s;
}

// An empty `key` asks about the table alone, and an empty `table` means the top level, where
// settings_format lives.
bool user_settings_key_known(const std::string& table, const std::string& key) {
    // Built on the first call and kept, since the list does not depend on any file.
    static const std::vector<ConfigTableKeys> known = settings_keys();
    for (const ConfigTableKeys& t : known)
        if (table == t.table)
            return key.empty() || std::any_of(t.keys.begin(), t.keys.end(), [&](const char* k) { return key == k; });
    return false;
}

}  // namespace AmbertideV4
