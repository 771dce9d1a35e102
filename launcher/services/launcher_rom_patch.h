// The launcher model's ROM patches: choosing, switching and clearing the patch file, and at Play
// applying it (IPS, IPS32 or BPS) to the chosen game file into a cached, checksum-verified image;
// and the one-time MSU-1 patch of the game file that the model offers (launcher_cartridge.h).
// Launcher UI thread only.
#pragma once
#include "launcher/model/launcher_model.h"

void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_toggle_rom_patch(LauncherModel* m);
void launcher_model_clear_rom_patch(LauncherModel* m);
// True when the game may start: no patch to apply, or the patched image is ready; otherwise the
// reason is in rom_patch_status.
bool launcher_model_prepare_rom_patch(LauncherModel* m);
// Writes "<folder>/<stem>.msu1<ext>" beside the game file from the IPS patch and selects it;
// false (logged) when the patch does not apply or the copy cannot be written.
bool launcher_model_apply_msu1_patch(LauncherModel* m);
