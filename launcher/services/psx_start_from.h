// Start-from scan: the save states and replays the game can start from instead of power-on, found
// in the save-state root's BIOS folders and its "replays" folder, each marked with whether this
// build made it; and the hand-over of the player's choice to the runtime through PSX_LOAD_SLOT
// and PSX_REPLAY_FILE. The launcher entry scans once when it opens and applies when it ends.
// Launcher UI thread only.
#pragma once
#include <stdint.h>

#include "launcher/model/launcher_model.h"

// Scan summary: [0] the build hash is known, [1] states hidden as another game's or BIOS's,
// [2] states dropped beyond 24, [3] replays dropped beyond 24.
int psx_start_scan(const char* saves_dir, const char* base_dir, LauncherStartEntry* out, int capacity,
                   uint32_t summary[4]);
// 1 and the hash from "overlay_codegen_hash.h" in `folder`, else 0.
int psx_start_codegen_hash(const char* folder, uint32_t* hash);
// Scans into the model when it offers the list; `saves_dir` null means "saves" in `base_dir`.
void psx_start_from_load(LauncherModel* m, const char* base_dir, const char* saves_dir);

struct PsxStartVar {
    const char* name;
    char value[512];
};
// The two variables with the values the export would give (empty: not set), untouched environment.
void psx_start_from_vars(const LauncherModel* m, int clear, PsxStartVar out[2]);
// Exports the choice (or clears it): a variable is removed only when this process set it, so a
// value the user gave from outside survives a power-on start.
void psx_start_from_apply(const LauncherModel* m, int clear);
