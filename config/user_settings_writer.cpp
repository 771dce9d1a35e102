// settings.toml writer: a fixed layout holding only the members whose present flag is set, so
// a value the player never chose keeps following game.toml. The text is built whole and then
// replaces the file atomically, so an interrupted save never leaves a truncated file. Called on
// the main thread by start-up, the disc-change hook, the live video apply and the settings pages.
#include "config/player_setting_check.h"
#include "config/project_paths.h"
#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

fs::path g_user_settings_install_root;

// A TOML basic string. Control characters are escaped too, so a name or path holding a line
// feed cannot break the file for the next read.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool table_has_entries(const UserSettings& s, const char* table) {
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings)
        if (std::string(spec.table) == table && s.extra_player_settings.count(player_setting_id(spec)))
            return true;
    return false;
}

void write_generic(std::ostream& out, const UserSettings& s, const char* table) {
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        if (std::string(spec.table) != table) continue;
        const auto it = s.extra_player_settings.find(player_setting_id(spec));
        if (it == s.extra_player_settings.end()) continue;
        const std::string& v = it->second;
        if (v.size() >= 256 || v.find_first_of("\r\n") != std::string::npos || !player_setting_valid(spec, v))
            continue;
        const bool quote = spec.type == 3 || spec.type == 4 || spec.type == 5;
        out << spec.key << " = " << (quote ? quoted(v) : v) << "\n";
    }
}

std::string fast_forward_text(double v) {
    std::ostringstream o;
    if (!std::isfinite(v))
        o << 4;
    else if (v < 1)
        o << 1;
    else
        o << std::floor(std::min(v, 5.0) * 10.0 + 0.5) / 10.0;
    return o.str();
}

// A preset by its name ("4x", "native"), any other code as its line count.
std::string internal_resolution_text(int32_t code) {
    for (const PsxIrPreset& row : k_psx_ir_presets)
        if (row.value == code) return quoted(row.name);
    return std::to_string(code);
}

}  // namespace

void set_user_settings_install_root(const fs::path& path) { g_user_settings_install_root = path; }

bool save_user_settings(const fs::path& path, const UserSettings& s) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const fs::path folder = path.parent_path();
    auto settings_form = [&](const fs::path& p) { return slashes(relative_to_folder(p, folder, {}).string()); };
    auto install_form = [&](const fs::path& p) {
        return slashes(relative_to_folder(p, folder, g_user_settings_install_root).string());
    };

    std::ostringstream out;
    out << "# ambertide user settings - written by the launcher. Safe to hand-edit.\n";
    out << "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
    out << "settings_format = " << 2 << "\n\n";
    out << "[video]\n";
    if (s.has_renderer)
        out << "renderer          = " << quoted(s.renderer == 2 ? "vulkan" : s.renderer == 1 ? "opengl" : "software")
            << "\n";
    if (s.has_window_width) out << "window_width      = " << s.window_width << "\n";
    if (s.has_fov_scale) out << "fov_scale         = " << s.fov_scale << "\n";
    if (s.has_auto_skip_fmv) out << "auto_skip_fmv     = " << yes_no(s.auto_skip_fmv) << "\n";
    if (s.has_fast_boot) out << "fast_boot         = " << yes_no(s.fast_boot) << "\n";
    if (s.has_bios_hle) out << "bios_hle          = " << yes_no(s.bios_hle) << "\n";
    if (s.has_fullscreen) out << "fullscreen        = " << s.fullscreen << "\n";
    if (s.has_low_latency_input) out << "low_latency_input = " << yes_no(s.low_latency_input) << "\n";
    if (s.has_render_thread) out << "render_thread = " << yes_no(s.render_thread) << "\n";
    if (s.has_present_thread) out << "present_thread = " << yes_no(s.present_thread) << "\n";
    if (s.has_frame_generation) out << "frame_generation = " << yes_no(s.frame_generation) << "\n";
    if (s.has_vsync) {
        const char* w = s.vsync == 0 ? "immediate" : s.vsync < 0 ? "adaptive" : s.vsync == 2 ? "vrr" : "on";
        out << "vsync             = " << quoted(w) << "\n";
    }
    if (s.has_frame_interpolation) out << "frame_interpolation = " << yes_no(s.frame_interpolation) << "\n";
    if (s.has_frame_interpolation_fps) out << "frame_interpolation_fps = " << s.frame_interpolation_fps << "\n";
    if (s.has_aspect_ratio)
        out << "aspect_ratio      = " << quoted(std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den))
            << "\n";
    if (s.has_adaptive_view) out << "adaptive_view     = " << yes_no(s.adaptive_view) << "\n";
    if (s.has_internal_resolution) out << "internal_resolution = " << internal_resolution_text(s.internal_resolution) << "\n";
    if (table_has_entries(s, "video")) write_generic(out, s, "video");
    for (const char* table : {"runtime", "audio"}) {
        if (!table_has_entries(s, table)) continue;
        out << "\n[" << table << "]\n";
        write_generic(out, s, table);
    }

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_mode ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        out << "\n[hotkeys]\n";
        if (s.has_rewind_pad) out << "rewind_pad = " << s.rewind_pad << "\n";
        if (s.has_save_state_menu_pad) out << "save_state_menu_pad = " << s.save_state_menu_pad << "\n";
        if (s.has_fast_forward_speed) out << "fast_forward_speed = " << fast_forward_text(s.fast_forward_speed) << "\n";
        if (s.has_fast_forward_mode)
            out << "fast_forward_mode = " << quoted(s.fast_forward_mode ? "toggle" : "hold") << "\n";
        if (s.has_fast_forward_pad) out << "fast_forward_pad = " << s.fast_forward_pad << "\n";
        if (s.has_fast_forward_toggle_pad) out << "fast_forward_toggle_pad = " << s.fast_forward_toggle_pad << "\n";
    }
    if (s.has_rewind_enabled || s.has_rewind_buffer || s.has_rewind_interval) {
        out << "\n[rewind]\n";
        if (s.has_rewind_enabled) out << "enabled = " << yes_no(s.rewind_enabled) << "\n";
        if (s.has_rewind_buffer) out << "buffer = " << s.rewind_buffer << "\n";
        if (s.has_rewind_interval) out << "interval = " << s.rewind_interval << "\n";
    }
    if (s.has_skip_launcher) out << "\n[launcher]\nskip_launcher = " << yes_no(s.skip_launcher) << "\n";
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        out << "\n[netplay]\n";
        if (name) out << "player_name = " << quoted(s.player_name) << "\n";
        if (lobby) out << "lobby_url = " << quoted(s.lobby_url) << "\n";
    }
    if (s.has_bios_path) out << "\n[bios]\npath = " << quoted(settings_form(s.bios_path)) << "\n";
    if (s.has_disc_path || s.has_selected) {
        out << "\n[disc]\n";
        if (s.has_disc_path) out << "path = " << quoted(settings_form(s.disc_path)) << "\n";
        if (s.has_selected) out << "selected = " << s.selected << "\n";
    }
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        out << "\n[memcard]\n";
        if (s.has_memcard_dir) out << "dir     = " << quoted(install_form(s.memcard_dir)) << "\n";
        if (s.has_card1) out << "card1   = " << quoted(install_form(s.card1)) << "\n";
        if (s.has_card2) out << "card2   = " << quoted(install_form(s.card2)) << "\n";
        if (s.has_enable1) out << "enable1 = " << yes_no(s.enable1) << "\n";
        if (s.has_enable2) out << "enable2 = " << yes_no(s.enable2) << "\n";
    }
    bool any_player = false;
    for (int i = 0; i < 5; i++)
        any_player = any_player || s.has_player_device[i] || s.has_player_pad_mode[i] || s.has_player_deadzone[i];
    const bool controller_map = table_has_entries(s, "controller");
    if (controller_map || any_player || s.has_deadzone || s.has_multitap || s.has_multitap_analog ||
        s.has_jogcon_force_feedback || s.has_mouse_sensitivity || s.has_mouse_capture) {
        out << "\n[controller]\n";
        if (controller_map) write_generic(out, s, "controller");
        for (int i = 0; i < 5; i++) {
            const int n = i + 1;
            if (s.has_player_device[i]) out << "p" << n << "_device = " << quoted(s.player_device[i]) << "\n";
            if (s.has_player_pad_mode[i]) {
                const int m = s.player_pad_mode[i];
                out << "p" << n << "_mode   = " << quoted(m == 2 ? "digital" : m == 3 ? "negcon" : "analog") << "\n";
            }
            if (s.has_player_deadzone[i]) out << "p" << n << "_deadzone = " << s.player_deadzone[i] << "\n";
        }
        if (s.has_multitap) out << "multitap  = " << yes_no(s.multitap) << "\n";
        if (s.has_multitap_analog) out << "multitap_analog = " << yes_no(s.multitap_analog) << "\n";
        if (s.has_jogcon_force_feedback) out << "jogcon_force_feedback = " << yes_no(s.jogcon_force_feedback) << "\n";
        if (s.has_mouse_sensitivity) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", s.mouse_sensitivity);
            out << "mouse_sensitivity = " << buf << "\n";
        }
        if (s.has_mouse_capture) out << "mouse_capture = " << yes_no(s.mouse_capture) << "\n";
        // The global line carries player 1's own value, which a reader then gives every player
        // that has no key of its own.
        if (s.has_deadzone || s.has_player_deadzone[0])
            out << "deadzone  = " << (s.has_player_deadzone[0] ? s.player_deadzone[0] : s.deadzone) << "\n";
    }
    if (s.has_language) out << "\n[localization]\nlanguage = " << quoted(s.language) << "\n";
    if (s.has_quivet_mode || s.has_extra_early || s.has_extra_late) {
        out << "\n[quivet_timing]\n";
        if (s.has_quivet_mode) out << "mode = " << quoted(s.quivet_mode) << "\n";
        if (s.has_extra_early) out << "extra_early = " << s.extra_early << "\n";
        if (s.has_extra_late) out << "extra_late = " << s.extra_late << "\n";
    }
    return psx::atomic_write_file(path, out.str());
}

}  // namespace AmbertideV4
