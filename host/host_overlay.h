// The host frame: the callback the GPU core runs at every guest VBlank. It drains window events
// and hotkeys, samples the pad into the port, pumps audio, paces against the wall clock and
// submits the picture. Main thread, nested inside guest execution.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostFrameResult {
    int netplay;
    int skip_pacing;
    int input_override;
} HostFrameResult;

extern uint64_t s_frame_count;
extern int g_low_latency_input;

int sdl_vblank_present(void);
HostFrameResult* sdl_vblank_present_body(HostFrameResult* result);
int drain_host_events(void);
// Handles one key press as the event drain does (tests feed keys through SDL_PushEvent too).
void host_frame_handle_key(int32_t keycode, int32_t scancode, uint32_t modifiers, int repeat);
// Process exit used by window close; tests replace it to observe the exit code.
void host_frame_set_exit(void (*exit_fn)(int code));
// Turns the wall-clock pacer off (benchmarks and headless-fast runs).
void host_frame_set_pacing(int on);
void host_frame_reset(void);

#ifdef __cplusplus
}
#endif
