// Transfer paks of the launcher model: how many pak ports the game has, which kind of pak each
// port holds (none or a Transfer Pak, forced by the player or following the cartridge set for
// it), the cartridge and battery save per port, and the host inspector's answer about the
// cartridge. The controller card's pak picker and the dashboard's Transfer Pak panel call these.
// Launcher UI thread.
#pragma once
#include "launcher/model/launcher_model.h"

// Pak ports, 0..4: the game's players; the N64 profile gives every player one, other hosts at
// most their declared port count.
int launcher_model_pak_ports(const LauncherModel* m);
// 0 None, 1 Transfer Pak: the forced choice, else a pak exactly when a cartridge is set.
int launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
// The port's cartridge (a non-empty one also puts the pak in) and battery save (empty: the
// runtime's default); each asks the host's inspector again.
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
// Empties the cartridge and the save and drops the forced choice.
void launcher_model_clear_tpak(LauncherModel* m, int port);
// Clears the port's inspection and asks the host's inspector about its cartridge.
void launcher_model_inspect_tpak(LauncherModel* m, int port);
