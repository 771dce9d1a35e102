// Host pause stack and the blocking loops of the host frame: while an entry is held (or the
// runtime disc menu is open) the frame blocks at its VBlank, keeping the window alive, and
// returns with the pacer and audio resynchronised.
#pragma once

extern "C" {
// 1 when pushed; 0 when the refuse probe says no or 8 entries are held. A null reason is "host".
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
const char* psx_host_pause_reason(void);
void psx_host_pause_set_refuse_probe(int (*probe)(const char* reason));
int host_pause_refuse_netplay(const char* reason);

// Each blocks while its reason holds. `passes` > 0 bounds the passes (tests); 0 means no bound.
void host_pause_loop(int passes);
void runtime_menu_host_loop(int passes);
void host_pause_reset(void);

// Every loop that holds the guest on purpose (these two, the save-state panel and rewind strip)
// brackets itself with a hold, so the freeze watchdog does not take the stopped frames for a
// hang. Holds nest; the watchdog is paused while any is open.
void host_frame_freeze_hold_begin(void);
void host_frame_freeze_hold_end(void);
}
