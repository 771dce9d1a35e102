// Disc resolution and validation at session start: the command-line disc, the configured disc,
// the "disc.cfg" sidecar or the picker, each judged in three layers (required original disc,
// readability and boot serial, ISO 9660 header). Called by the entry function and the launcher's
// disc check on the main thread.
#pragma once
#include <filesystem>
#include <string>

struct DiscValidation {
    bool opened = false;
    bool iso_header = false;
    bool serial_ok = false;
    std::string message;
    std::string refusal;
};

// Refusal sentence of the latest failed launch validation (empty when none); the entry function
// turns it into the "wrong_disc" refusal when no disc results.
const std::string& disc_select_wrong_disc_sentence();
// Game name in picker titles and BIOS prompts.
const std::string& disc_select_game_name();
void disc_select_set_game_name(const std::string& name);

std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured, const char* cli_disc,
                                               const std::string& expected_serial, const char* argv0);
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected_serial);
DiscValidation validate_disc_image(const std::filesystem::path& path, const std::string& expected_serial);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& stored,
                                                  const std::filesystem::path& exe_dir);
std::string session_disc_path(const std::filesystem::path& path);
std::string region_label_from_serial(const std::string& serial);

void disc_select_reset_for_tests();
