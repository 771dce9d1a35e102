// Dynamic resolution host glue: feeds the controllers (dynamic_resolution.h) once per host frame,
// switches between them when the OpenGL render thread starts or stops, hands each new level to the
// renderer, writes the optional trace (PSX_DYNRES_TRACE) and answers the diagnostics. Start-up
// calls dynres_setup after the renderer exists, the host frame dynres_tick; all on the main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tells the OpenGL renderer, before its context starts, whether to arm live scale steps.
void video_dynres_arm_renderer(void);
void dynres_setup(void);
// After a live change of the internal resolution: the renderer's steps and the controller follow
// the session's wish again (off: disabled; on: set up anew unless it runs on as it was).
// `was_enabled`: the controller ran before the change.
void video_dynres_follow_wish(int was_enabled);
void dynres_tick(void);
void dynres_apply_level(int level);
// The pause and menu loops and a save-state load ask the next tick to hold for `seconds`
// (DYNRES_PAUSE_HOLD_S): the time around them says nothing about the frame's cost.
#define DYNRES_PAUSE_HOLD_S 2.0
void video_dynres_request_hold(double seconds);
// Each output optional: enabled, the renderer's scale, the floor (0 when off), the ceiling.
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling);
// Forces (level <= 0 releases) the active controller's level; the level in force, or all ones
// when dynamic resolution is off.
uint32_t psx_dynres_force(int level);
// The status as the members of one JSON object (no braces); the length written.
int psx_dynres_status_json(char* buf, size_t size);
// The active controller's last window load (0 when off).
double psx_dynres_current_load(void);

// The floor level from the floor setting (an internal-resolution code; -1 display), the request
// in force (a code, 0 none), the display's lines, the reference lines and the ceiling.
int video_dynres_floor_level(int floor_setting, int request, int display_lines, int ref_lines, int ceiling);

// What one host frame says about the cost, and how the tick treats it.
typedef struct DynresFrameFacts {
    int game_started;      // the game's own code has been entered
    int game_just_started;  // ... and this is the first tick that sees it
    int fast_forward, fmv_or_no_display, compile_busy, resimulating, window_resized;
    double pending_hold;  // a hold asked for since the last tick (seconds, 0 none)
} DynresFrameFacts;
typedef struct DynresFrameClass {
    const char* reason;  // null: an ordinary frame
    double hold_s;
    int excluded;
    int short_hold;
} DynresFrameClass;
DynresFrameClass video_dynres_classify(const DynresFrameFacts* facts);
// After a render-thread sample: frame generation waits out a step down (0.25 s) and, while the
// frames run over budget on their own cost, 0.1 s at a time. The hold asked for: 0 stepped down,
// 1 over budget, -1 none.
struct DynrtState;
int video_dynrt_hold_frame_generation(const struct DynrtState* s, int level_before);
void video_dynres_host_reset(void);

#ifdef __cplusplus
}
#endif
