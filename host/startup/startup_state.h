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
#include "host/input/pad_external_input.h"  // input_pad_external_mode_override
#include "host/launcher/launcher_disc_verify.h"
#include "host/video/live_video.h"  // video_player_settings_path

// Shared with the disc and BIOS choice modules, which keep them: the picker's game name, the
// built-in BIOS path, the wrong-disc sentence, the disc roster (disc_roster()),
// launcher_disc_check().expected_serial.

// Fills the disc lists and maps from the game configuration's disc set.
void startup_state_set_disc_set(const std::vector<std::filesystem::path>& discs,
                                const std::vector<std::string>& serials,
                                const std::vector<std::string>& netplay_fps,
                                const std::vector<int32_t>& program_discs);
const struct PsxStateRecord* startup_state_records(size_t* count);
