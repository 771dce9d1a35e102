// Video timing, VBlank and the SPU sample event. In the plain clock the period is fixed by the
// standard; several overdue edges fire in one service so a long uncaught stretch loses no frame.
// A memory-card transfer that keeps making progress holds the edge back (the BIOS card driver
// misbehaves when VBlank lands mid-transaction); one stalled for ten periods no longer does.
#include "core/psx_video_timing.h"

#include "core/interrupts.h"
#include "core/trace_hooks.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"

#include <string.h>

#include "core/state_record.h"

VideoTimingValues g_video_timing = {PSX_NTSC_VBLANK_CYCLES, 2146, 263, 0, {nullptr, 0}};
VideoTimingCounts g_video_timing_counts;

namespace {

// The frame clock as the console has it: the standard, the phase, the last card progress.
struct VideoTimingState {
    uint32_t pal = 0;
    uint32_t cycles_since_vblank = 0;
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
    psx_record_reset(g_video_timing);
    g_video_timing.g_psx_vblank_cycles = PSX_NTSC_VBLANK_CYCLES;
    g_video_timing.g_psx_hblank_cycles = 2146;
    g_video_timing.g_psx_lines_per_frame = 263;
    psx_record_reset(g_video_timing_counts);
}

uint32_t no_sio_seq(void) { return 0; }
int no_card_protocol(void) { return 0; }
uint32_t no_spu_ctrl(void) { return 0; }

const PsxVideoTimingProbes k_least_probes = {no_sio_seq, no_card_protocol, no_spu_ctrl, nullptr, nullptr};
PsxVideoTimingProbes s_registered = k_least_probes;
PsxVideoTimingProbes s_probes = k_least_probes;

void use_probes(const PsxVideoTimingProbes& probes) {
    s_probes = probes;
    g_video_timing.g_psx_vt_sio_marks.seq_word = probes.sio_seq_word;
}

int spu_events_enabled() {
    if (s_run.spu_events_enabled < 0) {
        const char* v = psx_env_raw("PSX_SPU_SAMPLE_EVENTS");
        s_run.spu_events_enabled = (v && strcmp(v, "0") == 0) ? 0 : 1;
    }
    return s_run.spu_events_enabled;
}

bool held_off() {
    if (!s_probes.sio_card_protocol_active()) return false;
    uint64_t now = psx_get_cycle_count();
    uint64_t elapsed = now > s.last_sio_progress_cycle ? now - s.last_sio_progress_cycle : 0;
    return elapsed < 10ull * g_video_timing.g_psx_vblank_cycles;
}

void fire_vblank_edge() {
    s.cycles_since_vblank -= g_video_timing.g_psx_vblank_cycles;
    g_video_timing.g_vblank_dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(10, 16, (uint32_t)now);
    event_ring_record_aux(9, 16, (uint32_t)(now + g_video_timing.g_psx_vblank_cycles));
    g_interrupts.i_stat |= 1u;
    psx_irq_refresh_cause_ip2();
    device_trace_note(0, 0);
    ++g_video_timing_counts.g_vblank_raise_count;
    event_ring_record(3, 0);
    if (s_probes.display_vblank) s_probes.display_vblank();
    psx_guest_cycle_scale_vblank();
    if (s_run.midframe_audio_pump) s_run.midframe_audio_pump();
}

} // namespace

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
    interrupts_service_scheduled_events();
}

void interrupts_service_scheduled_events(void) {
    ++g_cycles_scratch.g_psx_device_gen;
    PsxVideoTimingSioMarks& marks = g_video_timing.g_psx_vt_sio_marks;
    const uint32_t seq = marks.seq_word ? *marks.seq_word : s_probes.sio_get_seq();
    if (seq != marks.seq_seen) {
        marks.seq_seen = seq;
        s.last_sio_progress_cycle = psx_get_cycle_count();
    }
    while (s.cycles_since_vblank >= g_video_timing.g_psx_vblank_cycles) {
        if (held_off()) break;
        fire_vblank_edge();
    }
}

uint32_t interrupts_cycles_to_vblank(void) {
    const uint32_t period = g_video_timing.g_psx_vblank_cycles;
    return s.cycles_since_vblank >= period ? 0 : period - s.cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) { return s.cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t value) {
    s.cycles_since_vblank = value;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
}
void psx_set_midframe_audio_pump(void (*fn)(void)) {
    s_run.midframe_audio_pump = fn;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_SPU_SAMPLE);
}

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

void interrupts_raster_gp1(uint32_t) {}
int interrupts_raster_gpu_status(uint32_t*) { return 0; }
int interrupts_raster_clock_active(void) { return 0; }

void interrupts_observer_field_state(uint32_t out[3]) {
    out[0] = s.cycles_since_vblank;
    out[1] = g_video_timing.g_psx_vblank_cycles;
    out[2] = 0xFFFFFFFFu;
}

void psx_video_timing_reset_clock(void) {
    s.cycles_since_vblank = 0;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
    g_video_timing.g_vblank_dispatch_count = 0;
    g_video_timing_counts.g_vblank_raise_count = 0;
    psx_video_timing_reread_sio_marks();
}

void psx_video_timing_reread_sio_marks(void) {
    g_video_timing.g_psx_vt_sio_marks.seq_seen = s_probes.sio_get_seq();
    s.last_sio_progress_cycle = psx_get_cycle_count();
}

int psx_video_timing_sio_marks_stale_probed(void) {
    return s_probes.sio_get_seq() != g_video_timing.g_psx_vt_sio_marks.seq_seen;
}

uint64_t psx_video_timing_last_sio_progress_cycle(void) { return s.last_sio_progress_cycle; }
uint32_t psx_video_timing_last_sio_seq(void) { return g_video_timing.g_psx_vt_sio_marks.seq_seen; }
void psx_video_timing_set_sio_marks(uint32_t seq, uint64_t cycle) {
    g_video_timing.g_psx_vt_sio_marks.seq_seen = seq;
    s.last_sio_progress_cycle = cycle;
}

void psx_video_timing_reset_all(void) {
    psx_record_reset(s);
    psx_record_reset(s_run);
    reset_exported();
    use_probes(s_registered);
    psx_video_timing_reread_sio_marks();
}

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
