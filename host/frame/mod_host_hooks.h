// Host functions through which mods change host behaviour (frame hooks, title blocks, movie
// skipping, load acceleration, disc speed), the per-session reset of everything a previous
// session's mods may have changed, and the small state readers diagnostics use. Main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "mods/mod_plugin_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// A session's mod requests; -1 is no request.
typedef struct ModHostRequests {
    int disc_speed_divisor;    // 1..1024, 0 when the instant budget is used
    int disc_instant_rate;     // sectors per frame, 1..256
    int load_wall_multiplier;  // 0 uncapped, else 1..1024
    int load_release_frames;   // 0..60
} ModHostRequests;
const ModHostRequests* host_frame_mod_host_requests(void);
// Forgets every request (the session reset; tests).
void host_frame_mod_host_requests_clear(void);

// mod_register_frame_hook (mods/mod_plugin_api.h): plug-ins register frame hooks too.
// Once per host frame: every registered hook in registration order.
void host_frame_mod_run_hooks(void);
// Hooks stay registered for the whole process; tests start from an empty list with this.
void host_frame_mod_hooks_reset(void);

// Lets pad hotkey `index` (0..3) claim a single pad button.
int psx_mod_allow_direct_shortcut(uint32_t index);
// psx_mod_set_rewind_blocked and psx_mod_set_savestate_blocked are declared for plug-ins in
// mods/mod_plugin_api.h.
int psx_mod_set_auto_skip_fmv(int value);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);

void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id, int* no_xa_hold,
                          const char** config_path);
// The game configuration file in use, shown by debug_get_fmv_config; the text is copied.
void host_frame_mod_host_set_config_path(const char* path);

// Stack use sampled by the host frame every 128 frames into a 512-sample ring.
void stack_profile_sample(uint32_t frame);
size_t stack_profile_json(char* buffer, size_t size);
// Test seam: records a sample as the host frame would.
void stack_profile_record(uint32_t frame, uint32_t kb);
void stack_profile_reset(void);

int psx_debug_toggle_key(const char* name, char* buffer, size_t size);
size_t psx_debug_menu_host_json(char* buffer, size_t size);

// The mod layer's part of a session start: clears the previous session's requests and restores
// the host values a mod may have overridden (captured at the first session). 1 when the session
// may start.
int begin_mod_session(int netplay);
// After the plug-ins ran: a load-acceleration request turns turbo loads on, and the notice start-up
// left for the player (a mod that cannot apply) goes on screen.
void host_frame_mod_session_apply_requests(void);
// The notice shown when the session starts; the text is copied, null or "" clears it.
void host_frame_mod_host_set_start_notice(const char* text);

#ifdef __cplusplus
}
#endif
