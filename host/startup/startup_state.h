// Session state of the process entry that other start-up steps and later subsystems read:
// disc lists and maps, the file-picker game name, the built-in BIOS path, override markers.
// Every value has its starting value before `main` runs (static initialisation, no file or
// environment read); the start-up steps change them. Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/disc/bios_select.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_select.h"
#include "host/input/pad_external_input.h"  // g_mod_controller_mode_override
#include "host/launcher/launcher_disc_verify.h"
#include "host/video/live_video.h"  // g_lnch_settings_path

// Shared with the disc and BIOS choice modules, which define them: s_picker_game_name,
// s_bundled_bios_rel, s_wrong_disc_sentence, the disc roster (disc_roster()),
// launcher_disc_check().expected_serial.
extern std::unordered_map<std::string, std::string> g_disc_serials;      // by upper-cased stem
extern std::vector<std::string> g_route_disc_netplay_fps;
extern std::filesystem::path g_launcher_disc_path;
extern std::string g_lnch_lobby_url;

// Fills the disc lists and maps from the game configuration's disc set.
void startup_state_set_disc_set(const std::vector<std::filesystem::path>& discs,
                                const std::vector<std::string>& serials,
                                const std::vector<std::string>& netplay_fps,
                                const std::vector<int32_t>& program_discs);
