// [video] and [controller] tables of game.toml and the three value parsers they use
// (internal-resolution presets, aspect ratio, TOML number). Called by parse_runtime_block on the
// main thread; the aspect parser is shared with the settings.toml reader.
#include "config/config_read.h"
#include "config/user_settings.h"
#include "config/runtime_config.h"
#include "config/runtime_paths.h"
#include "platform/text_number.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

// Turns display and pad settings from parsed TOML tables into plain fields of RuntimeConfig.
// parse_video_table and parse_controller_table walk a fixed run of keys through small read
// helpers: an absent key normally leaves its field as the caller set it, and a value that fails
// its check throws std::runtime_error through fail. Fields are written as they are read, so a
// throw leaves the RuntimeConfig partly updated. psx_ir_parse and parse_aspect_ratio instead
// report bad text by returning false and write their outputs only on success.
const PsxIrPreset k_psx_ir_presets[41] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},    {"4k", "4K", 2160},   {"5k", "5K", 2880},   {"8k", "8K", 4320},
    {"display", "Match display", -1}, {"auto", "Auto", -2},
};

// Presets and line counts share one int32: "Nx" becomes -(100 + N), so "4x" gives -104, "display"
// and "auto" are -1 and -2, "native" is 1, and anything from 2 up is a number of lines. The
// negative codes can therefore never collide with a line count. On failure *out_value is left
// untouched.
extern "C" bool psx_ir_parse(const char* text, int32_t* out_value) {
    if (!text || !*text) return false;
    for (const PsxIrPreset& row : k_psx_ir_presets) {
        const char* a = text;
        const char* b = row.name;
        while (*a && *b) {
            // Only the input is lowered to lower case, so the names in the table must themselves
            // stay lower case or they can never match.
            const char c = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
            if (c != *b) break;
            a++;
            b++;
        }
        // Both strings must end together, which rules out prefixes: "4" against "4k" stops with
        // 'k' left over, matches no row and falls through to the number parser as 4 lines, while
        // "4K" matches and gives 2160.
        if (!*a && !*b) {
            *out_value = row.value;
            return true;
        }
    }
    uint64_t value = 0;
    // A plain "1" is refused because 1 is already the code for "native"; "720" passes and gives
    // the same value as "720p".
    if (!text_parse_number(text, 10, 8640, &value) || value < 2) return false;
    *out_value = static_cast<int32_t>(value);
    return true;
}

namespace AmbertideV4 {
namespace {

using cfg::has;
using cfg::Value;

// [[noreturn]] lets bool functions such as read_enum end in a call to this without a return
// statement after it.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// An enumerated string key: exact names mapped to codes, else the message with the value.
template <size_t N>
bool read_enum(const Value& t, const char* key, const std::pair<const char*, int32_t> (&names)[N],
               int32_t& out, const char* message_with_value) {
    // False means the key is absent and out is unchanged; a name that isn't in the table never
    // returns but throws.
    if (!has(t, key)) return false;
    const std::string v = cfg::str(t, key);
    for (const auto& [name, code] : names) {
        // The match is exact and case-sensitive, unlike the resolution presets: "FXAA" is an error
        // where "4K" is accepted.
        if (v == name) {
            out = code;
            return true;
        }
    }
    // The message arrives as a run-time pointer, so fmt::runtime is needed to use it as a format
    // string; it should hold one {} for the rejected value.
    fail(fmt::format(fmt::runtime(message_with_value), v));
}

// internal_resolution / dynamic_resolution_min: a preset string or a line count 2..8640.
bool read_ir(const Value& t, const char* key, bool allow_auto, const char* message, int32_t& out) {
    if (!has(t, key)) return false;
    const Value& v = t.at(key);
    int32_t value = 0;
    // Stays false for a value that is neither string nor integer, so a float or boolean ends in
    // the same message as a bad preset.
    bool ok = false;
    if (v.is_string()) {
        ok = psx_ir_parse(v.as_string().str.c_str(), &value);
    } else if (v.is_integer()) {
        // Integers bypass psx_ir_parse but keep its limits, so the negative preset codes can't be
        // written directly as numbers in the TOML.
        ok = cfg::in_range(v.as_integer(), 2, 8640);
        value = static_cast<int32_t>(v.as_integer());
    }
    // -2 is the code for "auto". A caller that passes allow_auto as false, as the
    // dynamic_resolution_min read does, refuses it even though it parsed correctly.
    if (!ok || (!allow_auto && value == -2)) fail(message);
    out = value;
    return true;
}

void read_bool(const Value& t, const char* key, bool& out) {
    if (has(t, key)) out = cfg::boolean(t, key);
}

// Returns true only when the key was present and in range, which lets callers set a matching has_
// flag from the result. The check runs on the 64-bit value before it is narrowed, so a huge number
// can't wrap into range.
bool read_uint(const Value& t, const char* key, uint64_t lo, uint64_t hi, const char* message,
               uint32_t& out) {
    if (!has(t, key)) return false;
    const int64_t v = cfg::integer(t, key);
    if (!cfg::in_range(v, lo, hi)) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<uint32_t>(v);
    return true;
}

// 0, or lo..hi.
void read_zero_or_range(const Value& t, const char* key, uint64_t lo, uint64_t hi,
                        const char* message, uint32_t& out) {
    if (!has(t, key)) return;
    const int64_t v = cfg::integer(t, key);
    // Zero is let through ahead of the range test because it lies below lo: with 240..8640, 0 and
    // 240 pass and 100 throws.
    if (v != 0 && !cfg::in_range(v, lo, hi)) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<uint32_t>(v);
}

}  // namespace

// TOML keeps integers and floats as separate types, so "bloom = 1" would fail a plain as_floating
// call; the integer branch makes 1 and 1.0 equal. Other types throw from toml11, and so does a
// missing key, so test for the key first.
double toml_number(const toml::value& table, const std::string& key) {
    const toml::value& v = toml::find(table, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

bool parse_aspect_ratio(const std::string& text, int& width, int& height) {
    const size_t colon = text.find(':');
    // Both sides of the colon must be non-empty: ":9", "16:" and "169" all stop here.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    int w = 0, h = 0;
    try {
        const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
        size_t used = 0;
        w = std::stoi(a, &used, 10);
        // stoi stops quietly at the first character it can't use, so the consumed length is
        // compared with the whole part. In "4:3:2" the second part is "3:2", of which only one
        // character is used, and the text is rejected.
        if (used != a.size()) return false;
        h = std::stoi(b, &used, 10);
        if (used != b.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    // Keeping both sides within 1..99 also keeps the products below small, at most 99 * 32 = 3168.
    if (w <= 0 || w >= 100 || h <= 0 || h >= 100) return false;
    // Cross-multiplied limits of 4:3 and 32:9, both inclusive, with no rounding. 16:9 gives 48
    // against 36 and 288 against 144, and passes; 5:4 gives 15 < 16 and fails as too narrow; 4:1
    // gives 32 < 36 and fails as too wide.
    if (w * 3 < h * 4 || h * 32 < w * 9) return false;
    width = w;
    height = h;
    return true;
}

// Each key is handled on its own, so the order of reads decides only which fault is reported first
// and which fields are already set by then.
void parse_video_table(const toml::value& t, const fs::path& project_root, RuntimeConfig& rc) {
    read_uint(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", rc.supersampling);
    // The flag records that the key was given, so an explicit 0 can be told from a missing key.
    if (read_uint(t, "depth24_trailing_margin", 0, 64,
                  "[video] depth24_trailing_margin out of range (0..64): {}", rc.depth24_trailing_margin))
        rc.has_depth24_trailing_margin = true;
    read_bool(t, "fmv_crop_to_picture", rc.fmv_crop_to_picture);
    read_ir(t, "internal_resolution", true,
            "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
            "display, auto, or a number of lines",
            rc.internal_resolution);
    read_bool(t, "dynamic_resolution", rc.dynamic_resolution);
    read_ir(t, "dynamic_resolution_min", false,
            "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, "
            "8k, display, or a number of lines",
            rc.dynamic_resolution_min);
    read_uint(t, "resolution_reference_lines", 120, 1024,
              "[video] resolution_reference_lines out of range (120..1024): {}",
              rc.resolution_reference_lines);
    read_zero_or_range(t, "match_display_max_lines", 240, 8640,
                       "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}",
                       rc.match_display_max_lines);
    read_zero_or_range(t, "supersample_disable_at_lines", 240, 8640,
                       "[video] supersample_disable_at_lines must be 0 or 240..8640: {}",
                       rc.supersample_disable_at_lines);
    read_uint(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}", rc.window_width);
    read_bool(t, "antialiasing", rc.antialiasing);
    // This mode is stored beside the antialiasing boolean above; neither read looks at the other,
    // so a table may set both to differing values.
    static const std::pair<const char*, int32_t> kAa[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
    read_enum(t, "antialiasing_mode", kAa, rc.antialiasing_mode,
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (has(t, "bloom")) {
        const double v = toml_number(t, "bloom");
        // Written as a negated "in range" test so that NaN, which TOML allows as a float, fails it
        // too; "v < 0.0 || v > 2.0" would let NaN through.
        if (!(v >= 0.0 && v <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", v));
        rc.bloom = static_cast<float>(v);
    }
    if (has(t, "post_shader")) {
        const std::string text = cfg::str(t, "post_shader");
        // An empty string counts as no setting and leaves the earlier post_shader in place.
        if (!text.empty()) rc.post_shader = host_resolve(project_root, text);
    }
    if (has(t, "supersample")) {
        const double v = toml_number(t, "supersample");
        if (!(v >= 1.0 && v <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", v));
        // Stored in thousandths, rounded to nearest by adding 0.5 before the truncating cast:
        // 1.3337 becomes 1333.7, then 1334.2, then 1334. The range check above keeps the result
        // within 1000..4000.
        rc.supersample_milli = static_cast<int32_t>(v * 1000.0 + 0.5);
    }
    // The codes are not consecutive: "xbr" is 3 and no name here yields 2, so don't derive a code
    // from the position in the list.
    static const std::pair<const char*, int32_t> kTex[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    read_enum(t, "texture_filtering", kTex, rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
    static const std::pair<const char*, int32_t> kFmv[] = {
        {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    read_enum(t, "fmv_filter", kFmv, rc.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    static const std::pair<const char*, int32_t> kRenderer[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    read_enum(t, "renderer", kRenderer, rc.renderer,
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    read_bool(t, "offer_vulkan", rc.offer_vulkan);
    read_bool(t, "geometry_correction", rc.geometry_correction);
    read_bool(t, "perspective_texturing", rc.perspective_texturing);
    read_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if (has(t, "pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    if (has(t, "pgxp_position_fallback")) {
        rc.pgxp_position_fallback = cfg::boolean(t, "pgxp_position_fallback");
        rc.has_pgxp_position_fallback = true;
    }
    read_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    read_bool(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    static const std::pair<const char*, int32_t> kLod[] = {{"off", 0}, {"mipmap", 1}};
    read_enum(t, "texture_lod", kLod, rc.texture_lod, "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    if (has(t, "anisotropic_filtering")) {
        const int32_t v = static_cast<int32_t>(cfg::integer(t, "anisotropic_filtering"));
        if (v < 1 || v > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", v));
        rc.anisotropic_filtering = v;
    }
    read_bool(t, "accurate_blending", rc.accurate_blending);
    // "scaled" is accepted as another spelling of "on"; both store 1.
    static const std::pair<const char*, int32_t> kDither[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
    read_enum(t, "dithering", kDither, rc.dithering, "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    read_bool(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    read_bool(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (has(t, "pgxp_seam")) {
        static const std::pair<const char*, int32_t> kSeam[] = {{"off", 0}, {"fine", 1}, {"wide", 2}};
        const std::string v = cfg::str(t, "pgxp_seam");
        // Same exact-name match as read_enum, but the error text leaves out the rejected value.
        auto it = std::find_if(std::begin(kSeam), std::end(kSeam), [&](const auto& p) { return v == p.first; });
        if (it == std::end(kSeam)) fail("[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
        rc.pgxp_seam = it->second;
    }
    read_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
    static const std::pair<const char*, int32_t> kCrt[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"aperture", 3}};
    read_enum(t, "crt_filter", kCrt, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"aperture\": {}");
    read_bool(t, "scanlines", rc.scanlines);
    if (has(t, "scanline_strength"))
        rc.scanline_strength = std::clamp(toml_number(t, "scanline_strength"), 0.0, 1.0);
    read_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    read_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    // Pairs each key with a pointer to its field so that one loop can fill all three.
    const std::pair<const char*, uint32_t*> low32[] = {{"fmv_skip_total_table", &rc.fmv_skip_total_table},
                                                       {"fmv_skip_movie_id", &rc.fmv_skip_movie_id},
                                                       {"fmv_skip_end_total", &rc.fmv_skip_end_total}};
    for (const auto& [key, field] : low32) {
        // Only the low 32 bits are kept and no range is enforced, so -1 is stored as 0xFFFFFFFF.
        if (has(t, key)) *field = static_cast<uint32_t>(cfg::integer(t, key));
    }
    read_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (has(t, "fmv_skip_no_xa_hold")) {
        const int64_t v = cfg::integer(t, "fmv_skip_no_xa_hold");
        if (!cfg::in_range(v, 4, 3600)) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = static_cast<uint32_t>(v);
    }
    read_bool(t, "low_latency_input", rc.low_latency_input);
    read_bool(t, "texture_window_batching", rc.texture_window_batching);
    read_bool(t, "render_thread", rc.render_thread);
    read_bool(t, "offer_render_pipeline", rc.offer_render_pipeline);
    read_bool(t, "present_thread", rc.present_thread);
    read_bool(t, "frame_generation", rc.frame_generation);
    static const std::pair<const char*, int32_t> kFg[] = {{"redraw", 0}, {"reprojection", 1}};
    read_enum(t, "frame_generation_method", kFg, rc.frame_generation_method,
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // Several names share a code: "on" and "vsync" give 1, "off" and "immediate" give 0.
    // "adaptive" is -1, so the field must stay signed.
    static const std::pair<const char*, int32_t> kVsync[] = {
        {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
    read_enum(t, "vsync", kVsync, rc.vsync,
              "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    read_bool(t, "frame_interpolation", rc.frame_interpolation);
    if (has(t, "frame_interpolation_fps")) {
        const int32_t v = static_cast<int32_t>(cfg::integer(t, "frame_interpolation_fps"));
        if (v != 0 && v < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = v;
    }
    read_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (has(t, "aspect_ratio")) {
        const std::string v = cfg::str(t, "aspect_ratio");
        // The rc fields can be passed directly as outputs because the parser writes them only
        // after every check has passed.
        if (!parse_aspect_ratio(v, rc.aspect_num, rc.aspect_den))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider "
                             "than 32:9 (e.g. \"4:3\", \"16:9\"): {}",
                             v));
    }
}

void parse_controller_table(const toml::value& t, RuntimeConfig& rc) {
    // A boolean true maps to mode 1 and false to mode 2, so 0 is never produced by these keys.
    auto analog = [&](const char* key, bool p1, bool p2) {
        if (!has(t, key)) return;
        const int32_t mode = cfg::boolean(t, key) ? 1 : 2;
        if (p1) rc.p1_mode = mode;
        if (p2) rc.p2_mode = mode;
        rc.has_pad_modes = true;
    };
    auto mode = [&](const char* key, bool p1, bool p2) {
        if (!has(t, key)) return;
        const int32_t m = pad_mode_from_string(cfg::str(t, key), 1);
        if (p1) rc.p1_mode = m;
        if (p2) rc.p2_mode = m;
        rc.has_pad_modes = true;
    };
    // Later calls overwrite earlier ones, so the order sets precedence: a per-port key beats the
    // default of its own kind, and any *_mode key beats the *_analog keys. With default_analog =
    // true, p2_analog = false and no *_mode key, port 1 ends as 1 and port 2 as 2; adding
    // default_mode replaces both.
    analog("default_analog", true, true);
    analog("p1_analog", true, false);
    analog("p2_analog", false, true);
    mode("default_mode", true, true);
    mode("p1_mode", true, false);
    mode("p2_mode", false, true);
    if (has(t, "p1_device")) {
        rc.p1_device = cfg::str(t, "p1_device");
        // An empty device name is stored but leaves the flag false, just as if no device had been
        // chosen.
        rc.has_p1_device = !rc.p1_device.empty();
    }
    if (has(t, "p2_device")) {
        rc.p2_device = cfg::str(t, "p2_device");
        rc.has_p2_device = !rc.p2_device.empty();
    }
    read_bool(t, "lock_mode", rc.lock_mode);
    read_bool(t, "lock_device", rc.lock_device);
    // An explicit 0 still sets the flag, so it can be told from a missing key. The upper limit is
    // the largest positive signed 16-bit value.
    if (read_uint(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}", rc.deadzone))
        rc.has_deadzone = true;
    if (read_uint(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", rc.multitap_port))
        rc.has_multitap_port = true;
    if (has(t, "multitap")) {
        rc.multitap = cfg::boolean(t, "multitap");
        rc.has_multitap = true;
    }
    if (has(t, "multitap_analog")) {
        rc.multitap_analog = cfg::boolean(t, "multitap_analog");
        rc.has_multitap_analog = true;
    }
    read_bool(t, "legacy_pad_config", rc.legacy_pad_config);
    if (has(t, "direct_shortcut")) {
        const std::string v = cfg::str(t, "direct_shortcut");
        if (v != "rewind" && v != "save_state_menu" && v != "fast_forward" && v != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, "
                             "fast_forward or fast_forward_toggle, got '{}'",
                             v));
        rc.direct_shortcut = v;
        // The two keys are tied in one direction: a shortcut without a button is an error, while a
        // button without a shortcut is never read.
        if (!has(t, "direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut_button = cfg::str(t, "direct_shortcut_button");
    }
    read_bool(t, "select_shortcuts", rc.select_shortcuts);
    read_bool(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    read_bool(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    if (read_uint(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}",
                  rc.anti_deadzone))
        rc.has_anti_deadzone = true;
}

}  // namespace AmbertideV4
