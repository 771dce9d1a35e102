// Live video settings: the record the in-game menu reads and hands back, the snapshot the
// session booted with, and the live application of a request (window mode, frame generation,
// internal resolution), written back to the player's settings.toml. Emulation thread.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <functional>

#include "config/user_settings.h"

#include "menu/psx_menu_host.h"

extern "C" {
void psx_video_current(PsxHostVideoSettings* out);
// The boot snapshot (taken by the first psx_video_current); 0 before it exists.
int psx_video_boot(PsxHostVideoSettings* out);
void psx_video_resolution_applied(int32_t* ir, int32_t* ss, int* live_capable, int* live_failed);
// Restart bits still owed after applying what can be applied live; 0x8 when netplay refused
// a live change other than the window mode.
uint32_t psx_video_apply_live(const PsxHostVideoSettings* request);
// 1 applied live, 0 needs a relaunch.
int video_resolution_apply_live(int32_t code, int dynamic, int32_t ss);
// The live applier of an internal-resolution code (a plug-in's pending request outranks `value`,
// the player's choice): 1 applied live; 0 refused under netplay, where the scale is fixed, or failed.
int host_resolution_apply_live(int32_t value);
void psx_video_live_reset(void);
}

// Reads settings.toml at `path`, lets `change` edit it and writes it back; a file that does not
// parse is left alone (and `what` is reported as not saved). False when nothing was written.
bool video_settings_update(const std::filesystem::path& path, const char* what,
                           const std::function<void(AmbertideV4::UserSettings&)>& change);

// The player's settings.toml as start-up found it (empty: none): the disc tray keeps the disc
// choice there and the launcher its settings.
const std::string& video_player_settings_path();
void video_player_settings_set_path(const std::string& path);

// Where live changes are written back (empty: nowhere).
void psx_video_set_settings_path(const std::filesystem::path& path);
// The boot snapshot's resolution pair replaced by the values in effect on the renderer.
PsxHostVideoSettings psx_video_boot_applied(void);
