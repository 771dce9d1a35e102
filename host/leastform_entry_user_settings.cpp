// Least form of the settings.toml reader; the configuration subsystem's reader replaces it.
#include "host/leastform_entry_user_settings.h"

#include <toml.hpp>

namespace AmbertideV4 {

// Reads a TOML settings file into a UserSettings whose defaults stand for whatever could not be
// read. A missing or unparsable file returns early, and only a syntax error leaves a mark. After
// that every lookup has its own try block, so an absent key or a wrong type costs that one value
// and not the rest.
UserSettings load_user_settings(const std::filesystem::path& path) {
    UserSettings s;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return s;
    toml::value root;
    try {
        root = toml::parse(path.string());
    } catch (const toml::syntax_error&) {
        s.toml_syntax_error = true;
        return s;
    } catch (const std::exception&) {
        return s;
    }
    // toml::find throws before the assignment takes place, so a failed lookup leaves out at its
    // default.
    auto str = [&](const char* table, const char* key, std::string& out) {
        try {
            out = toml::find<std::string>(root, table, key);
        } catch (const std::exception&) {
        }
    };
    // has is set only after the read succeeds, which tells a written false from an absent key.
    auto flag = [&](const char* table, const char* key, bool& has, bool& out) {
        try {
            out = toml::find<bool>(root, table, key);
            has = true;
        } catch (const std::exception&) {
        }
    };
    flag("launcher", "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    try {
        s.renderer = (int)toml::find<int64_t>(root, "video", "renderer");
        s.has_renderer = true;
    } catch (const std::exception&) {
    }
    str("bios", "path", s.bios_path);
    str("disc", "path", s.disc_path);
    str("memcard", "dir", s.memcard_dir);
    flag("video", "fast_boot", s.has_fast_boot, s.fast_boot);
    flag("video", "bios_hle", s.has_bios_hle, s.bios_hle);
    try {
        s.settings_format = (int)toml::find<int64_t>(root, "settings_format");
    } catch (const std::exception&) {
    }
    // Files written before format 2 carried stale boot values; they are not trusted.
    if ((s.has_fast_boot || s.has_bios_hle) && s.settings_format < 2) {
        // With fast_boot = true and no settings_format (0), the has flags fall but fast_boot
        // itself stays true, so readers must test has_fast_boot first.
        s.boot_lines_dropped = true;
        s.has_fast_boot = s.has_bios_hle = false;
    }
    return s;
}

}  // namespace AmbertideV4
