// The launcher's frame loop and its views on Dear ImGui: events in, one frame of the open view,
// the scripted step, present; until the model has an exit action. Main thread only.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherPlatform;
struct SDL_Window;

// Colours and metrics of the console being served; the accent marks PLAY and the header band.
// The first four colours are chosen per console; the others are derived from them.
struct LauncherTheme {
    float background[3];
    float panel[3];
    float accent[3];
    float text[3];
    float text_muted[3];      // labels, unset values, disabled text
    float surface[3];         // child regions and empty thumbnail boxes
    float surface_raised[3];  // selected rows, the placeholder case
    float control[3];         // idle fill of rows and buttons
    float control_hover[3];
    float border[3];
    float accent_dim[3];
    float highlight[3];  // eyebrow headings
    float ok[3];
    float warn[3];
    float space_xs, space_s, space_m, space_l;
    float radius;
};

void launcher_theme_for_platform(const char* system_id, LauncherTheme* out);

// The SDL2 and OpenGL 3 back ends and the fonts for the current ImGui context, at `scale`
// pixels per interface unit; the in-game menu uses them for its own context too.
void launcher_imgui_init(SDL_Window* window, void* gl_context, float scale);
void launcher_imgui_shutdown();

// 1 play, 3 relaunch, 2 quit.
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
