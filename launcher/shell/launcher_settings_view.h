// The settings view: the launcher page that holds every setting of the game. The console's
// profile ("psx") gets three tabs (General, Display, Hotkeys) of cards mixing model settings with
// mod-feature options; every other profile composes its registered settings panels into one or
// two columns. The view keeps no setting of its own, only which frame last drew its tab bars.
// Main thread, inside the launcher frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The general layout found room for two columns this frame (the video and audio panels read it).
bool settings_two_columns();

void draw_settings(LauncherModel* m, const LauncherTheme* t);
// Width of a cycle control's button: its widest label (walked on a copy of the model) next to
// `label`, as settings_fit_w measures it.
float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme* t,
                       void (*step)(LauncherModel*), const char* (*text)(const LauncherModel*));
// The visitor of settings_cycle_w: widens *(float*)user to the text's width.
void settings_measure_label(const char* text, void* user, int length);
// Columns of the console's General table: the group count (4 with the input card, else 3) from
// 1180 pixels, 2 from 760, else 1.
int settings_general_columns(float width, bool input_card);
// Whether a tab drawn this frame was not drawn on the frame before (it then opens on its first tab).
bool settings_tab_reentered(int last_frame, int frame);
