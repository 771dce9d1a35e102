// Internal to launcher/pages/: what the dashboard's controller card
// (launcher_controller_dashboard.cpp) and the Controller view (launcher_controller_view.cpp) both
// draw with: the PS1 profile's input labels, a player's input source, the segment button and the
// input-source combo.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_theme.h"
#include "launcher/shell/launcher_widgets.h"

struct LauncherTheme;

namespace controller_page {

constexpr float kWideBinds = 620;

// The PS1 profile's inputs (its table in the profile list is the one source).
inline const char* psx_in(int input) { return launcher_system_profiles[0].input_labels[input]; }

inline bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && std::strcmp(m->profile->id, id) == 0;
}
inline bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
inline int src(const LauncherModel* m, int p) { return m->settings.player_source[std::clamp(p, 0, 7)]; }
inline bool gamepad_player(const LauncherModel* m, int p) {
    return src(m, p) == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[p][0];
}
// Text on an accent fill.
inline ImVec4 accent_text(const LauncherTheme* t) { return theme_colour(t->on_accent); }

// A button in the accent colours when selected, else in the control colours.
bool segment_button(const char* id, const char* label, ImVec2 size, bool selected, bool enabled,
                    const LauncherTheme* t);
// The input-source combo of `player`; `mode` as for draw_source_selectables.
// `preview` null: the player's source label.
void source_combo(LauncherModel* m, const char* id, int player, float width, int mode, const char* preview = nullptr);

}  // namespace controller_page
