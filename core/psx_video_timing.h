// Video timing: the guest's frame clock. Counts CPU cycles since the last VBlank, fires the VBlank
// edge (line 0, the GPU's VBlank tick, the cycle-scale hook, the audio pump) when a field period
// has passed, tells the guest clock how far the next VBlank is, and runs the SPU sample event.
// The guest clock's catch-up drives it; emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The records behind the inline readers below; other folders name only the readers.
#include "core/psx_video_timing_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NTSC_VBLANK_CYCLES 564480u
#define PSX_PAL_VBLANK_CYCLES 677376u
#define PSX_SPU_SAMPLE_PERIOD 768u

// The frame count moves with each host frame (the frame loop, or the GPU's VBlank when no loop
// runs); tests and a new session set it.
uint64_t psx_video_timing_frame_count(void);
uint64_t psx_video_timing_advance_frame(void);
void psx_video_timing_set_frame_count(uint64_t n);
uint64_t* psx_video_timing_frame_count_word(void);  // for generated code
uint64_t psx_video_timing_vblank_raises(void);
void psx_video_timing_set_vblank_raises(uint64_t n);
// The standard's periods and the dispatches since the last VBlank edge (interrupt delivery
// counts them; a load's resync and the edge clear them).
static inline uint32_t psx_video_timing_vblank_cycles(void) { return g_video_timing.g_psx_vblank_cycles; }
static inline uint32_t psx_video_timing_hblank_cycles(void) { return g_video_timing.g_psx_hblank_cycles; }
static inline uint32_t psx_video_timing_lines_per_frame(void) { return g_video_timing.g_psx_lines_per_frame; }
static inline uint32_t psx_video_timing_vblank_dispatches(void) { return g_video_timing.g_vblank_dispatch_count; }
static inline void psx_video_timing_note_vblank_dispatch(void) { ++g_video_timing.g_vblank_dispatch_count; }
static inline void psx_video_timing_clear_vblank_dispatches(void) { g_video_timing.g_vblank_dispatch_count = 0; }

int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

void interrupts_advance_cycles(uint32_t cycles);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t value);
void psx_set_midframe_audio_pump(void (*fn)(void));
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
// The comparison clocks (video_compare_clock.cpp): every GP1 write, so the raster clock follows the
// display's lines; GPUSTAT bits 13 and 31 from the raster clock with the status model (0: the GPU
// keeps its own); whether the raster clock runs.
void interrupts_raster_gp1(uint32_t word);
int interrupts_raster_gpu_status(uint32_t* out);
int interrupts_raster_clock_active(void);
void interrupts_observer_field_state(uint32_t out[3]);

// Called by interrupts_init: VBlank clock, dispatch count and SIO marks back to their start.
void psx_video_timing_reset_clock(void);
// SIO marks re-read (state restores).
void psx_video_timing_reread_sio_marks(void);
// The SIO progress sequence moved since the last serve noted it (the next serve takes its mark).
// Every partial sync asks, so the test is inline.
int psx_video_timing_sio_marks_stale_probed(void);
static inline int psx_video_timing_sio_marks_stale(void) {
    const PsxVideoTimingSioMarks* m = &g_video_timing.g_psx_vt_sio_marks;
    return m->seq_word ? *m->seq_word != m->seq_seen : psx_video_timing_sio_marks_stale_probed();
}
uint64_t psx_video_timing_last_sio_progress_cycle(void);
uint32_t psx_video_timing_last_sio_seq(void);
void psx_video_timing_set_sio_marks(uint32_t seq, uint64_t cycle);
// Everything back to a fresh machine: the clock, the standard, the cached switch, the pump, the
// exported counters (the host frame count included) and the registered probes.
void psx_video_timing_reset_all(void);
// The frame clock (guest), its run-time side, the exported values and counters, the probes.
const struct PsxStateRecord* psx_video_timing_state_records(size_t* count);

// What the frame clock asks of its neighbours and tells the display at each VBlank edge.
// machine_init registers the real SIO, SPU and GPU; unregistered, no card transfer ever runs,
// the SPU control word reads 0 and nobody hears the edge. Tests script them with
// psx_video_timing_set_probes; null (and psx_video_timing_reset_all) restores the registered ones.
typedef struct PsxVideoTimingProbes {
    uint32_t (*sio_get_seq)(void);
    int (*sio_card_protocol_active)(void);
    uint32_t (*spu_ctrl_read)(void);
    void (*display_vblank)(void);  // may be null
    // The word sio_get_seq answers, read directly by the per-read marks test; null: ask sio_get_seq.
    const uint32_t* sio_seq_word;
    int (*display_interlaced)(void);  // the field clock's line count; null: never interlaced
} PsxVideoTimingProbes;
void psx_video_timing_register_probes(const PsxVideoTimingProbes* probes);
void psx_video_timing_set_probes(const PsxVideoTimingProbes* probes);

#ifdef __cplusplus
}
#endif
