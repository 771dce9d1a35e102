// The PLAY action: the ROM patch is prepared, then the mod system commits the player's mod
// selection for the game image that will actually start, and only then does the launcher end
// with "play". A refused commit keeps the launcher open on the Mods view with the provider's
// reason. The commit runs on the launcher's thread: this build's mod system prepares nothing
// that would need a worker. Main thread only.
#pragma once

struct LauncherModel;

// True when the game is about to start; false when the press failed (the notice says why).
bool launch_play_now(LauncherModel* m);
// The commit alone, then the BIOS check (used where the launcher closes over a running game).
bool mod_commit_launch(LauncherModel* m);
// The prepared patched image when there is one, else the chosen game file (empty for none).
const char* launcher_model_effective_rom_path(const LauncherModel* m);
