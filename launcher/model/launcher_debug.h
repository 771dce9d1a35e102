// Scripted launcher runs: VIZ_SCRIPT drives the window one command per frame (views, model
// selections, synthetic keys, clicks, wheel scrolls, text, pad input, gamepads plugged in, sizes,
// waits, PNG captures, the window's close button) and the run quits when the script is used up.
// Main thread only.
#pragma once
#include <stdint.h>

// The mouse id a scripted click's motion carries: a scripted run follows only its own pointer,
// not the real one that other windows on the same display may move.
constexpr uint32_t kLauncherScriptMouseId = 0x5C41u;

struct LauncherModel;
struct LauncherPlatform;

void launcher_debug_init();
bool launcher_debug_active();
// VO1D482_SETTINGS_ACTIONS_TRACE is on: the keys the script pushes and the window receives are traced.
bool launcher_debug_key_trace();
// Runs after the frame is drawn into the back buffer and before it is shown.
void launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
// The step while a preparation job runs: only window and input commands; true when the script
// asks to quit (a used-up script waits for the job).
bool launcher_debug_step_pending(LauncherPlatform* p);
// PNG of the current framebuffer, top row first; false when the size is empty or writing fails.
bool launcher_capture_png(const char* path, int width, int height);
// A gamepad plugged in ("attachpad:NAME"): an SDL virtual game controller of that name with every
// game-controller axis and button, seen by the launcher's pad list and the game as any other pad;
// `rumble` (may be null) hears its rumble requests with `user`. The device index, or -1.
int launcher_debug_attach_virtual_pad(const char* name, void* user, int (*rumble)(void*, uint16_t, uint16_t));
// How many commands the script kept (for tests).
int launcher_debug_command_count();
