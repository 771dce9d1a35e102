// The Quick Mods tile of the dashboard's saves panel: the mod features marked for it (by their
// package or the player's "Show in Quick Mods"), each with a checkbox, switched through the mod
// provider as on the Mods view (missing files are asked for at once). Drawn only for a game
// that asks for the tile. Main thread, inside the launcher frame.
#pragma once
#include <vector>

#include "launcher/model/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// Draws the tile's content into the current child.
void draw_quick_mods(LauncherModel* m, const LauncherTheme* t);
// The features the tile lists, in the feature list's order (built-in settings packages and
// unlisted features left out).
std::vector<VantorLauncherCModFeature> quick_mod_features(const VantorLauncherCModProvider* p);
