// The launcher model's ROM patch: choosing, switching and clearing the patch file, and at Play
// applying it (IPS, IPS32 or BPS) to the chosen game file into a cached, checksum-verified image.
// Launcher UI thread only.
#pragma once
#include "launcher/launcher_model.h"

void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_toggle_rom_patch(LauncherModel* m);
void launcher_model_clear_rom_patch(LauncherModel* m);
// True when the game may start: no patch to apply, or the patched image is ready; otherwise the
// reason is in rom_patch_status.
bool launcher_model_prepare_rom_patch(LauncherModel* m);
