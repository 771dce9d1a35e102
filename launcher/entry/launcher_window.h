// Launcher window: the game's front page before a session (disc, settings, PLAY). Modal, main
// thread.
#pragma once
#include <stddef.h>

#include "launcher/model/launcher_records.h"

LauncherRunResult vantor_launcher_run_window(const char* title, VantorLauncherCSettings* settings,
                                             const VantorLauncherCGameInfo* game, void* reserved,
                                             const char* initial_path, char* out_path, size_t out_size);
// The executable the last run asked to relaunch: vantor_launcher_relaunch_exe (launcher_launch.h).
// Keeps SDL's video part running after the launcher closes (the game opens its window next).
void vantor_launcher_set_preserve_sdl(int preserve);
// One size value of launcher-window.ini: 200..16384, else 0.
int launcher_window_dimension(const char* text);
// Reads the saved logical size from the folder of `config_ini_path`; defaults 1100 x 880.
void launcher_window_size_load(const char* config_ini_path, int* w, int* h);
bool launcher_window_size_save(const char* config_ini_path, int w, int h);
