// settings.toml writer: a fixed layout holding only the members whose present flag is set, so
// a value the player never chose keeps following game.toml. An existing file keeps its comments
// and the keys no reader takes, each where the player put them. The text is built whole and then
// replaces the file atomically, so an interrupted save never leaves a truncated file. Called on
// the main thread by start-up, the disc-change hook, the live video apply and the settings pages.
#include "config/player_setting_check.h"
#include "config/project_paths.h"
#include "config/runtime_config.h"
#include "config/toml_file.h"
#include "config/user_settings.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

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


// One statement of a settings text: the lines from where it starts to the next start.
struct Statement {
    std::string text;   // its lines, each with its line feed
    std::string table;  // the table it is in (a header: the table it opens)
    std::string key;    // a plain key's name; empty for a header, a comment, a blank line
    bool header = false, plain = false;  // plain: a comment or a blank line
};

std::string trimmed(std::string_view v) {
    const size_t b = v.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1));
}

std::vector<Statement> statements_of(const std::string& text) {
    const std::vector<bool> starts = toml_statement_starts(text);
    std::vector<Statement> out;
    std::string table;
    size_t line = 0;
    bool open = false;  // the last statement's value goes on past its first line
    for (size_t at = 0; at < text.size(); ++line) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl + 1;
        const std::string l = text.substr(at, end - at);
        at = end;
        if (open && line < starts.size() && !starts[line]) {
            out.back().text += l;  // the rest of a multi-line value
            continue;
        }
        Statement st;
        st.text = l;
        const std::string t = trimmed(l);
        if (t.empty() || t[0] == '#') {
            st.plain = true;
        } else if (t[0] == '[') {
            // Only a plain [name] is a table this writer knows; [[...]] or a quoted name is kept
            // as it stands and opens a table no reader takes.
            const size_t close = t.find(']');
            const std::string name = close == std::string::npos ? std::string() : trimmed(t.substr(1, close - 1));
            st.header = true;
            table = t.rfind("[[", 0) == 0 || name.find_first_of("\"'.[") != std::string::npos ? "\x01" : name;
        } else {
            const size_t eq = t.find('=');
            const std::string k = eq == std::string::npos ? std::string() : trimmed(t.substr(0, eq));
            if (!k.empty() && k.find_first_of("\"'. ") == std::string::npos) st.key = k;
        }
        st.table = table;
        // Whether the value ends on this line: then a statement would start on the next.
        open = !st.plain && !st.header && !toml_statement_starts(trimmed(l) + "\nz = 1\n").at(1);
        out.push_back(std::move(st));
    }
    return out;
}

// The fresh text laid over the player's file: a key the writer writes takes its place, one the
// reader takes but the writer left out goes (the player cleared it), and comments, blank lines
// and keys no reader takes stay. Keys new to a table go after its last key; new tables at the end.
std::string merged_with(const std::string& old, const std::string& fresh) {
    std::vector<Statement> mine;  // the fresh keys, in the writer's order
    std::vector<std::string> tables;
    for (Statement& st : statements_of(fresh)) {
        if (st.header) tables.push_back(st.table);
        if (!st.key.empty()) mine.push_back(std::move(st));
    }
    std::vector<bool> done(mine.size(), false);
    const auto fresh_key = [&](const std::string& table, const std::string& key) -> long {
        for (size_t i = 0; i < mine.size(); ++i)
            if (mine[i].table == table && mine[i].key == key) return (long)i;
        return -1;
    };
    const auto rest_of = [&](const std::string& table) {
        std::string add;
        for (size_t i = 0; i < mine.size(); ++i)
            if (mine[i].table == table && !done[i]) add += mine[i].text, done[i] = true;
        return add;
    };
    std::vector<std::string> out;
    std::vector<std::string> seen;
    std::string table;
    size_t insert_at = 0;                 // after the current table's header or last key
    size_t header_at = std::string::npos;  // the current table's header in `out`
    bool content = false;                 // a key or comment under it
    const auto blank = [](const std::string& piece) { return trimmed(piece).empty(); };
    // Ends the current table: the writer's keys it did not meet go after its last key, and a
    // table of the reader's left empty that the writer does not open goes, with the blank lines
    // before it.
    const auto flush = [&] {
        const std::string add = rest_of(table);
        if (!add.empty()) out.insert(out.begin() + (long)insert_at, add), content = true;
        if (header_at == std::string::npos || content || !user_settings_key_known(table, "") ||
            std::find(tables.begin(), tables.end(), table) != tables.end())
            return;
        out.erase(out.begin() + (long)header_at);
        while (header_at > 0 && blank(out[header_at - 1])) out.erase(out.begin() + (long)--header_at);
    };
    for (const Statement& st : statements_of(old)) {
        if (st.header) {
            flush();
            table = st.table;
            seen.push_back(table);
            header_at = out.size(), content = false;
            out.push_back(st.text);
            insert_at = out.size();
            continue;
        }
        if (!st.key.empty() && table != "\x01") {
            const long i = fresh_key(table, st.key);
            if (i >= 0) {
                if (!done[i]) out.push_back(mine[i].text), done[i] = true, insert_at = out.size(), content = true;
                continue;
            }
            if (user_settings_key_known(table, st.key)) continue;
        }
        out.push_back(st.text);
        if (!st.plain) insert_at = out.size();
        if (!blank(st.text)) content = true;
    }
    flush();
    std::string text;
    for (const std::string& piece : out) text += piece;
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const std::string& t : tables)
        if (std::find(seen.begin(), seen.end(), t) == seen.end()) text += "\n[" + t + "]\n" + rest_of(t);
    return text;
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
    if (s.has_skip_launcher || s.has_cover_server) {
        out << "\n[launcher]\n";
        if (s.has_skip_launcher) out << "skip_launcher = " << yes_no(s.skip_launcher) << "\n";
        if (s.has_cover_server) out << "cover_server = " << quoted(s.cover_server) << "\n";
    }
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
                out << "p" << n << "_mode   = " << quoted(pad_mode_to_string(m)) << "\n";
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
    // Only a file that reads whole is laid under the new text: a damaged one is set aside by the
    // reader's caller, and its lines are no table to find keys in.
    std::string text = out.str();
    if (fs::is_regular_file(path, ec)) {
        try {
            std::string old = read_toml_text(path);
            parse_toml_text(old, path.filename().string());
            std::string merged = merged_with(old, text);
            // A key the player wrote in a form this writer does not part (dotted, quoted) could
            // now stand twice: then the fixed layout alone, as it always was.
            parse_toml_text(merged, path.filename().string());
            text = std::move(merged);
        } catch (const std::exception&) {
        }
    }
    return psx::atomic_write_file(path, text);
}

}  // namespace AmbertideV4
