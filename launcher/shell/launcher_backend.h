// The launcher's frame loop and its views on Dear ImGui: events in, one frame of the open view,
// the scripted step, present; until the model has an exit action. Main thread only.
#pragma once
#include <stdint.h>

#include <string>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;
struct LauncherPlatform;
struct SDL_Window;


// The SDL2 and OpenGL 3 back ends and the fonts for the current ImGui context, at `scale`
// pixels per interface unit; the in-game menu uses them for its own context too.
void launcher_imgui_init(SDL_Window* window, void* gl_context, float scale);
void launcher_imgui_shutdown();

// Why PLAY is greyed out, as its hover says: the first of the BIOS, the disc, its verification and a
// running setup job that holds it back.
std::string launcher_play_blocked_text(const LauncherModel* m);

// 1 play, 3 relaunch, 2 quit.
// The Credits view's body: the game's credits text, or a line that it gave none.
void launcher_draw_credits(const LauncherModel* m, const LauncherTheme& t);
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
