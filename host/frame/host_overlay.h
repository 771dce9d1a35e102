// The host frame: the callback the GPU core runs at every guest VBlank. It drains window events
// and hotkeys, samples the pad into the port, pumps audio, paces against the wall clock and
// submits the picture. Main thread, nested inside guest execution.
#pragma once
#include <stdint.h>

#include "host/video/display_look.h"  // the widescreen decisions the frame makes each frame
#include "host/video/frame_pacing.h"  // the interpolation rate (frame_interpolation_fps)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostFrameResult {
    int netplay;
    int skip_pacing;
    int input_override;
} HostFrameResult;

// The pad hotkey codes a process starts with: chords of Back (SDL button 4) and one other button.
enum {
    kPadHotkeyDefaultRewind = 1000 + (1 << 4 | 1 << 8),          // Back + right stick press
    kPadHotkeyDefaultSaveStateMenu = 1000 + (1 << 4 | 1 << 10),  // Back + right shoulder
    kPadHotkeyDefaultFastForward = 1000 + (1 << 4 | 1 << 9),     // Back + left shoulder
    kPadHotkeyDefaultFastForwardToggle = 0,
};
// The player's and the game's choices the frame acts on. Pad hotkeys: one code per pad action
// (0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward toggle); bit i of the
// direct-shortcut set lets action i use a lone button. Start-up replaces the codes with the
// settings' or clears them for a game without them.
typedef struct HostFrameSettings {
    int low_latency_input;
    int pad_hotkeys[4];
    uint32_t direct_shortcut_allowed;
    uint8_t mouse_capture_wanted;  // the capture hotkey flips it
} HostFrameSettings;
const HostFrameSettings* host_frame_settings(void);
void host_frame_set_low_latency_input(int on);
void host_frame_set_pad_hotkey(int action, int code);
void host_frame_set_direct_shortcuts(uint32_t mask);
void host_frame_set_mouse_capture_wanted(int on);

// The held state of the player's gamepad that the pad hotkeys read: buttons 0..25 as bits, the
// six axes, and whether a gamepad is open at all.
typedef struct HostPadView {
    int open;
    uint32_t buttons;
    int16_t axes[6];
} HostPadView;

int sdl_vblank_present(void);
HostFrameResult* sdl_vblank_present_body(HostFrameResult* result);
int drain_host_events(void);
// The FPS readout of the frame (off unless PSX_FPS_TELEMETRY or the DisplayPerf hotkey turns it on).
void host_frame_fps_readout(void);
// The readout measures afresh from the next frame (after a load the frame count jumps).
void host_frame_fps_restart(void);
// Handles one key press as the event drain does (tests feed keys through SDL_PushEvent too).
void host_frame_handle_key(int32_t keycode, int32_t scancode, uint32_t modifiers, int repeat);
// The start-up step that lets the environment override the frame's settings (each variable once).
void host_frame_apply_env_overrides(void);
// 1 when the pad hotkey code of `action` is held in `pad` (rules of the pad hotkey codes).
int host_frame_hotkey_code_held(int action, int code, const HostPadView* pad);
// The same on the player's gamepad now.
int hotkey_shortcut_down(int action, int code);
// Claims of the frame: the lone buttons that direct shortcuts own, latched while held.
void host_frame_hotkey_claims(const HostPadView* pad);
// The menu chord (Back with the left stick pressed on the player's gamepad), the one place that
// decides it: on the press that makes it held, with the window focused (or none) and neither the
// slot panel nor the rewind strip open, it toggles the attached in-game menu, or opens the
// runtime disc menu without one. `held` is the chord's state now; returns 1 when it acted.
int host_frame_menu_chord(int held);
// The chord on the menu's input path (pause loops included): a pad button event of Back or the
// left stick updates the player's chord through host_frame_menu_chord; 1 when the event completes the
// chord on any pad, which the menu then must not see (it would decide the chord by itself).
int host_frame_menu_chord_event(const void* sdl_event);
// The menu chord, controller recovery, pad toggles and fast-forward toggle of one frame;
// `turbo_key_down` is the keyboard's Turbo action held with the window focused.
void host_frame_pad_polling(const HostPadView* pad, int turbo_key_down);
void mouse_capture_sync(void);
// The adaptive view aspect of one frame for a window of w x h pixels.
void host_frame_adaptive_view_aspect(int w, int h);
// Process exit used by window close; tests replace it to observe the exit code.
void host_frame_set_exit(void (*exit_fn)(int code));
// Turns the wall-clock pacer off (benchmarks and headless-fast runs).
void host_frame_set_pacing(int on);
void host_frame_reset(void);

#ifdef __cplusplus
}
#endif
