// The launcher's controller pages: the dashboard's controller card (one card per player with
// the pad picture, input source, pad type and a Configure button, behind player tabs on the
// tabbed dashboard) and the Controller view that Configure opens (player tabs, the source card,
// and the binding card whose buttons arm the captures launcher_capture completes). Everything
// acts through the model and the binding stores at once. Main thread, inside the launcher frame.
#pragma once
#include "launcher/model/launcher_texture.h"

struct LauncherModel;
struct LauncherTheme;

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t);
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t);
// The Controller view's tab (0-based) that stands for the seat it configures.
int config_player_tab(const LauncherModel* m);

// One pad-type choice of the dashboard's controller card.
struct PadModeOpt {
    int mode;
    const char* label;
};
// The pad types offered to a player (at most 8); the count.
int pad_mode_options(const LauncherModel* m, PadModeOpt out[8]);

// Items of an open input-source combo for `player` (0-based); mode 2 offers no pointer device.
void draw_source_selectables(LauncherModel* m, int player, int mode);
// The binding card of the Controller view for `player`.
void cfg_card_binds(LauncherModel* m, const LauncherTheme* t, int player);
// The labels of the PlayStation pad's 24 inputs, in the profile's order.
const char* psx_input_label(int input);
