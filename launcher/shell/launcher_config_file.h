// The launcher's configuration-file table: the settings a host keeps in an INI file ("config.ini")
// rather than in its own records, read into the settings record when the launcher opens and the
// changed ones written back when it closes. The launcher's entry calls both on the main thread.
#pragma once
#include "launcher/model/launcher_records.h"

// The configuration-file table of hosts that keep their settings in an INI file ("config.ini"):
// only the host whose system name is "SUPER NINTENDO" (any case); for every other host, the
// PlayStation one included, load and save do nothing.
bool launcher_settings_supported(const VantorLauncherCGameInfo* game);
// Reads the file (the game's config_ini_path, else "config.ini") into the record; lines or values
// it cannot take leave the record's value as it was.
void launcher_settings_load(VantorLauncherCSettings* settings, const VantorLauncherCGameInfo* game);
// Writes every row whose value changed since `at_start`, then the two pad switches.
void launcher_settings_save(const VantorLauncherCSettings* current, const VantorLauncherCSettings* at_start,
                            const VantorLauncherCGameInfo* game);
