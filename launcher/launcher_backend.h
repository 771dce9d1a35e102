// The launcher's frame loop and its views on Dear ImGui: events in, one frame of the open view,
// the scripted step, present; until the model has an exit action. Main thread only.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherPlatform;

// Colours of the console being served; the accent marks PLAY and the header band.
struct LauncherTheme {
    float background[3];
    float panel[3];
    float accent[3];
    float text[3];
};

void launcher_theme_for_platform(const char* system_id, LauncherTheme* out);

// 1 play, 3 relaunch, 2 quit.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
