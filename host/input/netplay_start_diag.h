// Start-input diagnostics: switches (PSX_START_*, on only for the exact value "1") that trace
// how the Start button travels from the host to the console, used by controller sampling and
// the netplay barrier. Each switch is read once; its message is printed when first read.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);

// One Start sample along the path; the four samples print "na" when negative.
void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim);
// Offline frame counter from 1 while the consumer trace is on, else 0.
uint32_t psx_start_consumer_offline_frame(void);
// The Start bit (bit 3 of the active-low word) the console sees for `slot` at tick `sim`.
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons);

// 1 while player 0's Start is held on its gamepad, or on the keyboard while the game window has
// the keyboard focus (or there is no window); 0 for any other player.
int netplay_sdl_start_held(int player);

// Forgets the cached switches and counters (tests).
void psx_start_diag_reset(void);

#ifdef __cplusplus
}
#endif
