// Host pause stack and blocking loops. Reasons are borrowed strings, never copied.
#include "host/frame/host_pause.h"
#include "host/frame/frame_state.h"
#include "host/video/dynamic_resolution_host.h"

#include <SDL.h>

#include <cstdlib>

#include "core/netplay_probe.h"
#include "diag/crash_trace.h"
#include "diag/freeze_heartbeat.h"
#include "exec/exec_hooks.h"
#include "host/audio/audio_output.h"
#include "host/disc/disc_tray.h"
#include "host/video/frame_pacing.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_ui_slots.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/video/present_sdl.h"
#include "host/frame/session_teardown.h"
#include "host/video/video_startup.h"
#include "config/runtime_paths.h"

namespace {
// Holds the guest at its VBlank while pause reasons are stacked or the runtime disc menu is open,
// and puts audio, mouse and presentation back in order afterwards. Pushing and popping only change
// the stack below; the two loops do the blocking by testing it, or the menu, once a pass. Slots
// under the depth hold non-null reasons and slots from the depth up are null. The freeze holds are
// counted apart from the stack, because loops outside it take holds too.
constexpr int kMaxDepth = 8;
const char* s_pause_reason[kMaxDepth] = {};
int s_pause_depth = 0;
// Asked before each push; a nonzero answer refuses it, and null means nothing is refused.
int (*s_pause_refuse)(const char*) = nullptr;
int s_freeze_holds = 0;

// The key or button that closed a loop must not reach the game.
void set_input_guard() {
    input_pad_sampling_arm_guard();
}

// Does not return, because exit ends the process. The exit origin is recorded first so that it is
// already set while the runtime shuts down.
void window_closed() {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    exit(0);
}

// On removal the player's device is closed before the refresh, so the refresh runs with nothing
// left open from the lost pad.
void device_event(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) refresh_player_devices();
    if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        input_player_close();
        refresh_player_devices();
    }
}

// Shows the held picture again so the menus drawn over it stay live.
void present_held() {
    if (!runtime_paths_headless()) video_present_submit(0);
}

// Keeps the blocking loops from spinning a core: 8 ms a pass is at most about 125 passes a second,
// and 1 ms keeps headless runs short.
void loop_sleep() { SDL_Delay(runtime_paths_headless() ? 1 : 8); }

}  // namespace

extern "C" {

// The null reason is replaced before the probe runs, so a probe is not handed null. A refused push
// leaves the stack as it was, so pop only after a 1: a stray pop would drop somebody else's entry.
int psx_host_pause_push(const char* reason) {
    if (!reason) reason = "host";
    if (s_pause_refuse && s_pause_refuse(reason)) return 0;
    if (s_pause_depth >= kMaxDepth) return 0;
    s_pause_reason[s_pause_depth++] = reason;
    return 1;
}

// Removes the newest entry, whoever pushed it; on an empty stack it does nothing.
void psx_host_pause_pop(void) {
    if (s_pause_depth > 0) s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_pause_depth; }
const char* psx_host_pause_reason(void) { return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr; }
void psx_host_pause_set_refuse_probe(int (*probe)(const char*)) { s_pause_refuse = probe; }
// Has the probe's signature so it can be installed as one. It ignores the reason: while netplay is
// active every push is refused.
int host_pause_refuse_netplay(const char*) { return psx_netplay_active() ? 1 : 0; }

// The loop does not pop anything itself. It ends when something it calls, such as the input sink,
// the debug server or the menu service, empties the stack, or when the passes run out. With
// nothing held it returns before touching audio, mouse or input guard.
void host_pause_loop(int passes) {
    if (psx_host_pause_depth() <= 0) return;
    psx_local_mouse_reset();
    psx_sdl_audio_set_paused(audio_output().device, 1);
    host_frame_freeze_hold_begin();
    // Fixed before the loop because passes is counted down: 3 gives three passes and then stops at
    // 0, which must not turn into "no bound" halfway.
    const bool bounded = passes > 0;
    while (psx_host_pause_depth() > 0 && (!bounded || passes-- > 0)) {
        psx_crash_trace_soft_exit_poll();
        // A debug client that paused the run must be able to resume it: requests are served here.
        debug_server_poll();
        if (!runtime_paths_headless()) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                // The sink sees each event first, and an event it takes is not handled here.
                if (psx_host_input_sink_dispatch(&e)) continue;
                if (e.type == SDL_QUIT) window_closed();
                device_event(e);
            }
        }
        // Serviced after the events and before the picture, so a key pressed in this pass can show
        // in the same pass.
        host_ui_menu_service();
        present_held();
        loop_sleep();
    }
    host_frame_freeze_hold_end();
    psx_sdl_audio_set_paused(audio_output().device, 0);
    video_dynres_request_hold(DYNRES_PAUSE_HOLD_S);
    // The paused time must not be caught up by the pacer, nor the sound made before the pause
    // be played after it.
    frame_pacing_set_frame_pacer(0);
    audio_output_set_fadein_left(0);
    audio_output_set_cycle_resync(1);
    present_session_reset();
    psx_local_mouse_reset();
    set_input_guard();
}

// The same blocking scheme, tied to the menu being open instead of the stack. Keys are translated
// to menu codes here, and events are not offered to the input sink.
void runtime_menu_host_loop(int passes) {
    if (!psx_runtime_menu_is_open()) return;
    psx_local_mouse_reset();
    psx_sdl_audio_set_paused(audio_output().device, 1);
    host_frame_freeze_hold_begin();
    const bool bounded = passes > 0;
    while (psx_runtime_menu_is_open() && (!bounded || passes-- > 0)) {
        psx_crash_trace_soft_exit_poll();
        // A debug client that paused the run must be able to resume it: requests are served here.
        debug_server_poll();
        if (!runtime_paths_headless()) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) {
                    psx_runtime_menu_close();
                    window_closed();
                }
                device_event(e);
                if (e.type != SDL_KEYDOWN) continue;
                const SDL_Keysym& k = e.key.keysym;
                // Repeats are left out so that the key that opened the menu, if still held, does
                // not close it at once.
                if (!e.key.repeat && (host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, k.sym, k.scancode, k.mod) ||
                                      host_keymap_match_event(HOST_KEY_RUNTIME_MENU, k.sym, k.scancode, k.mod))) {
                    psx_runtime_menu_close();
                    continue;
                }
                // Stays -1 for a key the menu has no code for, and such a key is dropped.
                int code = -1;
                switch (k.sym) {
                case SDLK_ESCAPE:
                case SDLK_BACKSPACE: code = 1; break;
                case SDLK_UP: code = 2; break;
                case SDLK_DOWN: code = 3; break;
                case SDLK_LEFT: code = 4; break;
                case SDLK_RIGHT: code = 5; break;
                case SDLK_RETURN:
                case SDLK_SPACE: code = 6; break;
                default: break;
                }
                if (code >= 0) psx_runtime_menu_input(code, e.key.repeat);
            }
        }
        present_held();
        loop_sleep();
    }
    host_frame_freeze_hold_end();
    psx_sdl_audio_set_paused(audio_output().device, 0);
    video_dynres_request_hold(DYNRES_PAUSE_HOLD_S);
    present_session_reset();
    audio_output_set_cycle_resync(1);
    psx_local_mouse_reset();
    set_input_guard();
}

// Two nested begins raise the count to 2; the first end leaves 1 and the watchdog stays paused,
// the second reaches 0 and it runs again.
void host_frame_freeze_hold_begin(void) { freeze_heartbeat_set_paused(++s_freeze_holds > 0); }

void host_frame_freeze_hold_end(void) {
    // An end without a begin is ignored, as a negative count would make the next begin fail to
    // pause the watchdog.
    if (s_freeze_holds > 0) s_freeze_holds--;
    freeze_heartbeat_set_paused(s_freeze_holds > 0);
}

void host_pause_reset(void) {
    s_freeze_holds = 0;
    freeze_heartbeat_set_paused(0);
    for (auto& r : s_pause_reason) r = nullptr;
    s_pause_depth = 0;
    s_pause_refuse = nullptr;
}

}  // extern "C"

// The pauses and freezes held: a reset lets go of them; the refusal probe is start-up's.
void host_pause_state_reset(void) {
    // The full reset below clears the probe as well, so it is saved and put back around the call.
    int (*refuse)(const char*) = s_pause_refuse;
    host_pause_reset();
    s_pause_refuse = refuse;
}

const PsxStateRecord* host_pause_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_pause.reasons", s_pause_reason, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_pause.depth", s_pause_depth, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_pause.freeze_holds", s_freeze_holds, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_pause.refuse", s_pause_refuse, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
