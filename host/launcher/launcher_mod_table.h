// The mod system's table for the launcher: the features of the session's package store with
// their options, choices and files (a texture pack's folder with the pack check's verdict),
// switched and set there (and saved to the selection file at once), the installed packages
// (installed from a package file, removed, rolled back to another version) and the commit PLAY
// makes for the chosen disc. Built over the mod runtime that start-up initialised; main thread
// (the launcher's frame loop) only.
#pragma once
#include <stddef.h>
#include "launcher/model/launcher_mod_provider.h"

// The table, or null when the mod runtime did not start (the launcher then shows no mods).
const VantorLauncherCModProvider* launcher_mod_table();

const struct PsxStateRecord* launcher_mod_table_state_records(size_t* count);
