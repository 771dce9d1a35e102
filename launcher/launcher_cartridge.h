// Cartridge cards of the launcher model: the game's battery save (import a file over it, clear
// it, each keeping the previous save as "<save>.bak") and the light gun's two switches. Launcher
// UI thread; the file work is synchronous and small (a save is refused above 16 MiB).
#pragma once
#include <string>

#include "launcher/launcher_model.h"

// True when the save now holds the chosen file; a failure leaves the save as it was and says why.
bool launcher_model_import_sram(LauncherModel* m, const char* path, std::string* error = nullptr);
// True when the save is gone (a missing save counts); its last contents stay in the backup.
bool launcher_model_clear_sram(LauncherModel* m, std::string* error = nullptr);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
