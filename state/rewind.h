// Rewind: a short history of raw machine states taken every few frames, kept in a snapshot ring
// keyed by frame number with one 128 x 96 thumbnail each, and the strip the player opens to pick
// one and resume from it. The host frame counts frames and feeds navigation; the interrupt path
// captures and loads at safe points; presenters draw the 640 x 176 strip image. Emulation thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Mirrors psx_rewind_enabled() for the host frame's cheap test.
int psx_rewind_enabled_cached(void);

// What rewind asks of the host: on-screen notices, the front end's after-load work, and the
// label of the hotkey that opens the strip. The host fills this at start-up; unset does nothing.
typedef struct RewindHostHooks {
    void (*notice)(const char* text, int duration_ms);
    void (*loaded)(void);
    const char* (*menu_key_label)(char* buffer, size_t size);
} RewindHostHooks;
void psx_rewind_set_host_hooks(const RewindHostHooks* hooks);

void psx_rewind_set_enabled(int on);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_depth(int snapshots);
int psx_rewind_interval(void);
int psx_rewind_fmv_interval(void);
int psx_rewind_depth(void);
void psx_rewind_configure(uint32_t bios, uint32_t entry);
int psx_rewind_enabled(void);
void psx_rewind_shutdown(void);
// Settings and state back to a fresh process (tests).
void psx_rewind_reset(void);
// Machine reset: the history is emptied; the settings and the configured game stay.
void psx_rewind_machine_reset(void);
const PsxStateRecord* psx_rewind_state_records(size_t* count);
// Bytes the history holds now: the ring's image buffers, the thumbnail list, the strip image.
size_t psx_rewind_held_bytes(void);
int psx_rewind_discard_history(void);
void psx_rewind_note_frame(void);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
void psx_rewind_move(int delta);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
int psx_rewind_needs_present(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
int psx_rewind_selected(void);
uint32_t psx_rewind_snap_tick(int index);
uint32_t psx_rewind_frame(void);
int psx_rewind_capture_due(void);
// A capture or load waits for the next check point (the interrupt path is asked to run it).
int psx_rewind_wants_poll(void);
int psx_rewind_title_blocked(void);
void psx_rewind_set_title_blocked(int on);

// One raw image of the machine into the ring slot of `tick` (buffers reused in the steady state).
struct RbeSnapRing;
int psx_capture_ring_save(struct RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios, uint32_t entry);

#ifdef __cplusplus
}
#endif
