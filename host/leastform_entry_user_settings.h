// Least form of the settings.toml reader (AmbertideV4::load_user_settings): the few player
// settings start-up acts on today, and the syntax-error flag that moves a broken file aside.
#pragma once
#include <filesystem>
#include <string>

namespace AmbertideV4 {

struct UserSettings {
    bool toml_syntax_error = false;
    bool has_skip_launcher = false, skip_launcher = false;
    bool has_renderer = false;
    int renderer = -1;
    std::string bios_path, disc_path, memcard_dir;
    bool has_fast_boot = false, fast_boot = false;
    bool has_bios_hle = false, bios_hle = false;
    int settings_format = 0;               // top-level settings_format, 0 when absent
    bool boot_lines_dropped = false;       // fast_boot / bios_hle given without format 2
};

// Never throws: a missing file gives the defaults, a syntax error the defaults with the flag.
UserSettings load_user_settings(const std::filesystem::path& path);

}  // namespace AmbertideV4
