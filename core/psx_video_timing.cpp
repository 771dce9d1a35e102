// Video timing, VBlank and the SPU sample event. In the plain clock the period is fixed by the
// standard; several overdue edges fire in one service so a long uncaught stretch loses no frame.
// A memory-card transfer that keeps making progress holds the edge back (the BIOS card driver
// misbehaves when VBlank lands mid-transaction); one stalled for ten periods no longer does.
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"

#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/video_compare_clock_internal.h"
#include "core/trace_hooks.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/state_record.h"

// Turns elapsed CPU cycles into VBlank edges and decides when the SPU sample event pumps audio.
// Cycles pile up in the phase, the service compares it with the current period, and each edge
// takes that period off again, so an overshoot carries into the next frame. The period comes from
// one of three clocks: plain, field or raster. The SIO, SPU and display are reached through a
// swappable probe table. Code that changes the standard, the phase or the pump also calls
// psx_clock_note_changed, naming the sources it affects.
VideoTimingValues g_video_timing = {PSX_NTSC_VBLANK_CYCLES, 2146, 263, 0, {nullptr, 0}};
VideoTimingCounts g_video_timing_counts;

namespace {

// The frame clock as the console has it: the standard, the phase, the last card progress.
struct VideoTimingState {
    uint32_t pal = 0;
    uint32_t cycles_since_vblank = 0;
    // Start of the ten-period grace in held_off; moved whenever the SIO sequence changes, and also
    // by resets and restores.
    uint64_t last_sio_progress_cycle = 0;
};
VideoTimingState s;
// The runtime's side: the standard's generation, the audio pump and the cached switch.
struct VideoTimingRun {
    uint32_t generation = 0;
    void (*midframe_audio_pump)(void) = nullptr;
    int spu_events_enabled = -1;  // -1 not read yet
};
VideoTimingRun s_run;

// The exported values as a fresh machine has them: the NTSC periods, no marks noted.
void reset_exported() {
    // The record has no default initialisers, so this leaves zeros and the periods must be written
    // again below. It also nulls seq_word, which use_probes has to put back.
    psx_record_reset(g_video_timing);
    g_video_timing.g_psx_vblank_cycles = PSX_NTSC_VBLANK_CYCLES;
    g_video_timing.g_psx_hblank_cycles = 2146;
    g_video_timing.g_psx_lines_per_frame = 263;
    psx_record_reset(g_video_timing_counts);
}

uint32_t no_sio_seq(void) { return 0; }
int no_card_protocol(void) { return 0; }
uint32_t no_spu_ctrl(void) { return 0; }

// The first three probes are called without a null check, so a table must fill them; the last
// three may be null.
const PsxVideoTimingProbes k_least_probes = {no_sio_seq, no_card_protocol, no_spu_ctrl, nullptr, nullptr, nullptr};
// The registered table is what a null or a full reset returns to; s_probes is the one in use and
// may be a temporary replacement.
PsxVideoTimingProbes s_registered = k_least_probes;
PsxVideoTimingProbes s_probes = k_least_probes;

// The word pointer is copied out because the inline stale test reads it there; changing s_probes
// alone would leave that test on the previous table's word.
void use_probes(const PsxVideoTimingProbes& probes) {
    s_probes = probes;
    g_video_timing.g_psx_vt_sio_marks.seq_word = probes.sio_seq_word;
}

// Only the exact text "0" turns the event off; unset or "00" leaves it on. The answer is kept
// until psx_video_timing_reset_all puts -1 back.
int spu_events_enabled() {
    if (s_run.spu_events_enabled < 0) {
        const char* v = psx_env_raw("PSX_SPU_SAMPLE_EVENTS");
        s_run.spu_events_enabled = (v && strcmp(v, "0") == 0) ? 0 : 1;
    }
    return s_run.spu_events_enabled;
}

// Raster mode is tested before field mode throughout, so it wins when both flags are set.
bool raster_mode() { return g_video_compare.input_route_source_raster != 0; }
bool field_mode() { return g_video_compare.input_route_source_fields != 0; }

// The period the edge waits for: the plain one, the field clock's, or in raster mode the span
// from the last rise to the next (all ones without a deadline).
uint64_t current_period() {
    if (raster_mode()) {
        const VideoCompareState& v = g_video_compare;
        return v.input_route_raster_deadline == VIDEO_COMPARE_NO_DEADLINE
                   ? 0xFFFFFFFFull
                   : v.input_route_raster_deadline - v.input_route_raster.rise_cycle;
    }
    if (field_mode()) return g_video_compare.input_route_field_clock.period;
    return g_video_timing.g_psx_vblank_cycles;
}

bool held_off() {
    if (!s_probes.sio_card_protocol_active()) return false;
    uint64_t now = psx_get_cycle_count();
    // A mark ahead of the clock counts as zero elapsed; a plain unsigned subtraction would wrap
    // and end the hold at once. On plain NTSC the hold lasts while elapsed is below 5,644,800
    // cycles.
    uint64_t elapsed = now > s.last_sio_progress_cycle ? now - s.last_sio_progress_cycle : 0;
    return elapsed < 10ull * current_period();
}

void rebase_at_edge() {
    VideoCompareState& v = g_video_compare;
    if (raster_mode()) {
        --v.input_route_raster_pending;
        // The raster phase is measured afresh from the last rise, not reduced by a period.
        s.cycles_since_vblank = (uint32_t)(v.input_route_raster.cycle - v.input_route_raster.rise_cycle);
    } else if (field_mode()) {
        // Taken off before video_compare_field_next runs, so the amount is the period this edge
        // waited for.
        s.cycles_since_vblank -= v.input_route_field_clock.period;
        video_compare_field_next(s_probes.display_interlaced ? s_probes.display_interlaced() : 0, (int)s.pal);
    } else {
        s.cycles_since_vblank -= g_video_timing.g_psx_vblank_cycles;
    }
}

// The phase is rebased first, so the display hook and the audio pump already see the new frame's
// position. The interrupt bit is ORed in before the cause refresh, which needs it; a VBlank still
// unacknowledged simply merges with this one.
void fire_vblank_edge() {
    rebase_at_edge();
    g_video_timing.g_vblank_dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(EVENT_RING_DEQ, 16, (uint32_t)now);
    event_ring_record_aux(EVENT_RING_ENQ, 16, (uint32_t)(now + g_video_timing.g_psx_vblank_cycles));
    g_interrupts.i_stat |= 1u;
    psx_irq_refresh_cause_ip2();
    device_trace_note(DEVICE_TRACE_VBLANK, 0);
    ++g_video_timing_counts.g_vblank_raise_count;
    event_ring_record(EVENT_RING_ISTAT_RAISE, 0);
    if (s_probes.display_vblank) s_probes.display_vblank();
    psx_guest_cycle_scale_vblank();
    if (s_run.midframe_audio_pump) s_run.midframe_audio_pump();
}

} // namespace

// Any non-zero value means PAL, and 1 is returned only on a real change. The phase is kept: going
// from PAL to NTSC at 600,000 makes the plain edge due at the next service, which leaves 35,520.
int psx_video_timing_set_pal(int pal) {
    uint32_t p = pal ? 1u : 0u;
    if (p == s.pal) return 0;
    s.pal = p;
    ++s_run.generation;
    g_video_timing.g_psx_vblank_cycles = p ? PSX_PAL_VBLANK_CYCLES : PSX_NTSC_VBLANK_CYCLES;
    g_video_timing.g_psx_hblank_cycles = p ? 2157u : 2146u;
    g_video_timing.g_psx_lines_per_frame = p ? 314u : 263u;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK | PSX_CLOCK_SOURCE_TIMERS);
    return 1;
}

int psx_video_timing_is_pal(void) { return (int)s.pal; }
uint32_t psx_video_timing_generation(void) { return s_run.generation; }

void interrupts_advance_cycles(uint32_t cycles) {
    s.cycles_since_vblank += cycles;
    if (raster_mode()) video_compare_raster_advance(cycles);
    interrupts_service_scheduled_events();
}

// Progress is noted before the hold is tested, so a transfer that has just moved gets its full
// grace in this same call.
void interrupts_service_scheduled_events(void) {
    ++g_cycles_scratch.g_psx_device_gen;
    PsxVideoTimingSioMarks& marks = g_video_timing.g_psx_vt_sio_marks;
    const uint32_t seq = marks.seq_word ? *marks.seq_word : s_probes.sio_get_seq();
    if (seq != marks.seq_seen) {
        marks.seq_seen = seq;
        s.last_sio_progress_cycle = psx_get_cycle_count();
    }
    if (raster_mode()) {
        // At most one raster edge fires per service; a held one stays pending for a later call.
        if (g_video_compare.input_route_raster_pending && !held_off()) fire_vblank_edge();
        return;
    }
    // The plain clock between its edges, the serve of nearly every device step.
    if (!field_mode() && s.cycles_since_vblank < g_video_timing.g_psx_vblank_cycles) return;
    // At 1,200,000 plain NTSC cycles two edges fire and 71,040 remain. The period is asked for
    // again on each turn because the field clock is stepped at every edge.
    while (s.cycles_since_vblank >= current_period()) {
        // Nothing is subtracted here, so the overdue edge stays due and is tried again at the next
        // service.
        if (held_off()) break;
        fire_vblank_edge();
    }
}

// Answers 0 for an edge that is due, even while a card transfer holds it back. On plain NTSC a
// phase of 500,000 gives 64,480.
uint32_t interrupts_cycles_to_vblank(void) {
    if (raster_mode()) {
        const VideoCompareState& v = g_video_compare;
        if (v.input_route_raster_pending) return 0;
        if (v.input_route_raster_deadline == VIDEO_COMPARE_NO_DEADLINE) return 0xFFFFFFFFu;
        const uint64_t at = v.input_route_raster.cycle;
        if (v.input_route_raster_deadline <= at) return 0;
        const uint64_t d = v.input_route_raster_deadline - at;
        // Capped one below all ones, since that value means no deadline.
        return d >= 0xFFFFFFFFull ? 0xFFFFFFFEu : (uint32_t)d;
    }
    const uint32_t period = (uint32_t)current_period();
    return s.cycles_since_vblank >= period ? 0 : period - s.cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return s.cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t value) {
    // A comparison clock restored from a state without its raster record would run from a start
    // position that has nothing to do with the loaded frame.
    if ((raster_mode() || field_mode()) && !interrupts_loaded_raster_present()) {
        fputs("[input-field-clock] refuse: comparison profile restore without BS_SEC_RASTER (raster clock would be a "
              "stub)\n",
              stderr);
        fflush(stderr);
        exit(4);
    }
    s.cycles_since_vblank = value;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
}
void psx_set_midframe_audio_pump(void (*fn)(void)) {
    s_run.midframe_audio_pump = fn;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_SPU_SAMPLE);
}

// Each query ends in one of three rejects or in the enabled count, so those four add up to the
// queries. All ones means no event.
uint32_t psx_spu_sample_event_cycles_to_next(void) {
    ++g_video_timing_counts.g_spu_sample_deadline_queries;
    if (!spu_events_enabled()) {
        ++g_video_timing_counts.g_spu_sample_mode_rejects;
        return 0xFFFFFFFFu;
    }
    if (!s_run.midframe_audio_pump) {
        ++g_video_timing_counts.g_spu_sample_pump_null_rejects;
        return 0xFFFFFFFFu;
    }
    if (!(s_probes.spu_ctrl_read() & 0x40u)) {
        ++g_video_timing_counts.g_spu_sample_ctrl_rejects;
        return 0xFFFFFFFFu;
    }
    ++g_video_timing_counts.g_spu_sample_enabled_queries;
    uint32_t phase = (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD);
    // Ranges from 1 to 768: on a boundary it is the whole period, never 0. At cycle 1000 the phase
    // is 232 and the distance 536.
    uint32_t delta = PSX_SPU_SAMPLE_PERIOD - phase;
    g_video_timing_counts.g_spu_sample_last_query_phase = phase;
    g_video_timing_counts.g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    ++g_video_timing_counts.g_spu_sample_service_checks;
    if (!spu_events_enabled() || !s_run.midframe_audio_pump) return;
    bool irq_on = (s_probes.spu_ctrl_read() & 0x40u) != 0;
    uint32_t raw_phase = (uint32_t)(g_cycles.psx_cycle_count % PSX_SPU_SAMPLE_PERIOD);
    // The pump follows the full count, not the raw one. With raw 1536 and full 1540, a raw
    // boundary and a mismatch are counted but nothing is pumped. The full count must land exactly
    // on a multiple of 768.
    bool full_on = psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD == 0;
    if (irq_on) {
        ++g_video_timing_counts.g_spu_sample_enabled_services;
        g_video_timing_counts.g_spu_sample_last_service_phase = raw_phase;
    }
    if (raw_phase == 0) {
        ++g_video_timing_counts.g_spu_sample_raw_boundaries;
        if (!full_on) ++g_video_timing_counts.g_spu_sample_deferred_mismatches;
    }
    if (irq_on && full_on) {
        ++g_video_timing_counts.g_spu_sample_service_pumps;
        s_run.midframe_audio_pump();
    }
}

void interrupts_observer_field_state(uint32_t out[3]) {
    out[0] = s.cycles_since_vblank;
    out[1] = (uint32_t)current_period();
    out[2] = raster_mode() ? g_video_compare.input_route_raster.field
             : field_mode() ? g_video_compare.input_route_field_clock.odd
                            : 0xFFFFFFFFu;
}

// Restarts the phase but keeps the standard, its generation, the frame count, the pump and the
// probes.
void psx_video_timing_reset_clock(void) {
    s.cycles_since_vblank = 0;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
    g_video_timing.g_vblank_dispatch_count = 0;
    g_video_timing_counts.g_vblank_raise_count = 0;
    psx_video_timing_reread_sio_marks();
}

// Takes the present sequence as already seen and stamps it now, so an active transfer starts a
// fresh ten-period grace.
void psx_video_timing_reread_sio_marks(void) {
    g_video_timing.g_psx_vt_sio_marks.seq_seen = s_probes.sio_get_seq();
    s.last_sio_progress_cycle = psx_get_cycle_count();
}

int psx_video_timing_sio_marks_stale_probed(void) {
    return s_probes.sio_get_seq() != g_video_timing.g_psx_vt_sio_marks.seq_seen;
}

uint64_t psx_video_timing_last_sio_progress_cycle(void) { return s.last_sio_progress_cycle; }
uint32_t psx_video_timing_last_sio_seq(void) { return g_video_timing.g_psx_vt_sio_marks.seq_seen; }
// Sets both marks as given; if the sequence differs from the live one, the next service replaces
// both.
void psx_video_timing_set_sio_marks(uint32_t seq, uint64_t cycle) {
    g_video_timing.g_psx_vt_sio_marks.seq_seen = seq;
    s.last_sio_progress_cycle = cycle;
}

void psx_video_timing_reset_all(void) {
    psx_record_reset(s);
    psx_record_reset(s_run);
    reset_exported();
    // Must follow reset_exported, which cleared the word pointer, and precede the re-read, which
    // asks the table in use.
    use_probes(s_registered);
    psx_video_timing_reread_sio_marks();
}

// Also replaces any table set by psx_video_timing_set_probes.
void psx_video_timing_register_probes(const PsxVideoTimingProbes* probes) {
    s_registered = probes ? *probes : k_least_probes;
    use_probes(s_registered);
}

void psx_video_timing_set_probes(const PsxVideoTimingProbes* probes) {
    use_probes(probes ? *probes : s_registered);
}

const PsxStateRecord* psx_video_timing_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("video_timing", s, PSX_STATE_GUEST),
        PSX_STATE_RECORD("video_timing.run", s_run, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("video_timing.values", g_video_timing, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("video_timing.counts", g_video_timing_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("video_timing.probes", s_probes, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("video_timing.registered_probes", s_registered, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint64_t psx_video_timing_frame_count(void) { return g_video_timing_counts.s_frame_count; }
uint64_t psx_video_timing_advance_frame(void) { return ++g_video_timing_counts.s_frame_count; }
void psx_video_timing_set_frame_count(uint64_t n) { g_video_timing_counts.s_frame_count = n; }
uint64_t* psx_video_timing_frame_count_word(void) { return &g_video_timing_counts.s_frame_count; }
uint64_t psx_video_timing_vblank_raises(void) { return g_video_timing_counts.g_vblank_raise_count; }
void psx_video_timing_set_vblank_raises(uint64_t n) { g_video_timing_counts.g_vblank_raise_count = n; }
