// Comparison frame clocks (NTSC only). Guest cycles become video ticks at 103,896/65,536 ticks
// per cycle in 16.16 fixed point; a point inside a span is the first cycle whose tick position has
// reached it, so a deadline computed by the walk is exactly the cycle the advance meets the rise
// at. The raster advance processes whole line segments (a long one and a 200-tick tail per line),
// never single ticks, so a catch-up step costs two iterations per scanline crossed.
#include "core/video_compare_clock.h"
#include "core/video_compare_clock_internal.h"

#include "core/psx_cycles.h"
#include "core/state_record.h"
#include "core/timers_source.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

VideoCompareState g_video_compare;

namespace {

constexpr uint32_t kTicksPerCycle = 103896;  // in 1/65,536 ticks
constexpr uint32_t kTail = 200;
constexpr uint32_t kLong = 3213;
constexpr int kWalkSegments = 1056;  // two fields of 264 lines, two segments each

[[noreturn]] void stop(const char* message) {
    fputs(message, stderr);
    fflush(stderr);
    exit(4);
}

bool interlaced_480(const PsxRasterState& r) { return (r.display_mode & 0x24u) == 0x24u; }

// A line starts at `point`: the VBlank window opens at vdisp_end and closes at vdisp_start.
// Returns whether this is a VBlank rise.
bool line_start(PsxRasterState& r, uint64_t point, bool events) {
    bool rise = false;
    if (r.line == r.vdisp_end) {
        if (!r.in_vblank) {
            r.in_vblank = 1;
            r.line_counter = 0;
            r.odd_field = interlaced_480(r) ? (r.field ^ 1u) : 0u;
            if (r.line != r.vdisp_start) {
                rise = true;
                ++r.rises;
                r.rise_cycle = point;
                if (events) timers_source_raster_event(point, 2, 1);
            }
        }
        if (r.line == r.vdisp_start) r.in_vblank = 0;  // an empty window: the line is displayed
    } else if (r.line == r.vdisp_start && r.in_vblank) {
        r.in_vblank = 0;
        if (events) timers_source_raster_event(point, 2, 0);
    }
    if (!r.in_vblank) {
        const uint32_t n = interlaced_480(r) ? 2u * r.line_counter + r.odd_field : r.line_counter;
        r.display_line = (n + r.display_y) & 0x1FFu;
        r.line_counter = (r.line_counter + 1u) & 0x1FFu;
    } else {
        r.display_line = r.display_y;
    }
    return rise;
}

// The current segment ends at `point`; returns whether a VBlank rise happened there.
bool segment_end(PsxRasterState& r, uint64_t point, bool events) {
    if (!r.in_tail) {
        r.remaining = kTail;
        r.in_tail = 1;
        if (events) timers_source_raster_event(point, 1, r.in_vblank);
        return false;
    }
    r.in_tail = 0;
    r.parity ^= 1u;
    r.remaining = kLong - r.parity;
    ++r.line;
    if (r.line + 1u == r.lines) r.field = (r.display_mode & 0x20u) ? (r.field ^ 1u) : 0u;
    if (r.line >= r.lines) {
        r.line = 0;
        r.lines = 263u - r.field;
    }
    return line_start(r, point, events);
}

void raster_gp1_stop() { stop("[input-raster-clock] unsynchronized GP1 or unsupported PAL mode\n"); }

// A GPU port access syncs only the GPU's own clock source; the raster clock is the frame clock's,
// so it is brought to the access's cycle here before the check that it stands there.
bool raster_at_now() {
    const PsxRasterState& r = g_video_compare.input_route_raster;
    if (r.cycle == psx_get_cycle_count()) return true;
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_VBLANK);
    return r.cycle == psx_get_cycle_count();
}

}  // namespace

extern "C" {

const char* video_compare_check(const char* field_model, const char* route_file, const char* status_model,
                                VideoCompareState* out) {
    psx_record_reset(*out);
    const bool routed = route_file && *route_file;
    if (field_model && *field_model) {
        if (routed && !strcmp(field_model, "quartzline-2.2.2-ntsc-fields")) out->input_route_source_fields = 1;
        else if (routed && !strcmp(field_model, "quartzline-2.2.2-ntsc-raster")) out->input_route_source_raster = 1;
        else return "[input-field-clock] invalid model or missing input route\n";
    }
    if (status_model && *status_model) {
        if (strcmp(status_model, "quartzline-2.2.2-raster") != 0 || !out->input_route_source_raster) {
            psx_record_reset(*out);
            return "[input-raster-status] invalid model or missing NTSC raster clock\n";
        }
        out->input_route_source_gpu_status = 1;
    }
    return nullptr;
}

void video_compare_reset(void) {
    psx_record_reset(g_video_compare);
    g_video_compare.input_route_raster_deadline = VIDEO_COMPARE_NO_DEADLINE;
}

void video_compare_init(void) {
    VideoCompareState sel;
    if (const char* bad = video_compare_check(getenv("PSX_INPUT_ROUTE_FIELD_MODEL"), getenv("PSX_INPUT_ROUTE_FILE"),
                                              getenv("PSX_GPU_STATUS_MODEL"), &sel))
        stop(bad);
    g_video_compare = sel;
    g_video_compare.input_route_raster_deadline = VIDEO_COMPARE_NO_DEADLINE;
    if (sel.input_route_source_fields) {
        g_video_compare.input_route_field_clock = PsxFieldClock{103280, 1, 0, 566122};
        fprintf(stderr, "[input-field-clock] experimental cold-boot NTSC field durations; first=%u, ratio=103896/65536\n",
                566122u);
    }
    if (sel.input_route_source_raster) {
        PsxRasterState& r = g_video_compare.input_route_raster;
        r = PsxRasterState{};
        r.remaining = kLong - 1;
        r.lines = 263;
        r.vdisp_start = 16;
        r.vdisp_end = 256;
        r.in_vblank = 1;
        video_compare_raster_deadline();
        fprintf(stderr,
                "[input-raster-clock] experimental NTSC raster VBlank deadlines; first=%llu; native IRQ "
                "deferral/GPUSTAT/timers retained\n",
                (unsigned long long)g_video_compare.input_route_raster_deadline);
    }
    if (sel.input_route_source_gpu_status)
        fputs("[input-raster-status] experimental source GPUSTAT31/13; native readiness and rendering retained\n",
              stderr);
    fflush(stderr);
}

uint64_t video_compare_ticks_to_cycles(uint64_t ticks, uint32_t fraction) {
    if (ticks > (0x195D7FFFFFFFFull >> 16) + 1) return VIDEO_COMPARE_NO_DEADLINE;
    const uint64_t num = ticks * 65536u - fraction + (kTicksPerCycle - 1);
    if (num > 0x195D7FFFFFFFFull) return VIDEO_COMPARE_NO_DEADLINE;
    const uint64_t q = (num >> 3) / 12987u;
    return q == 0xFFFFFFFFull ? VIDEO_COMPARE_NO_DEADLINE : q;
}

void video_compare_raster_advance(uint32_t cycles) {
    VideoCompareState& v = g_video_compare;
    PsxRasterState& r = v.input_route_raster;
    const bool events = timers_source_raster_enabled() != 0;
    const uint64_t start = r.cycle;
    const uint32_t f0 = r.fraction;
    const uint64_t pos = (uint64_t)f0 + (uint64_t)cycles * kTicksPerCycle;
    const uint64_t ticks = pos >> 16;
    const uint32_t rises_before = r.rises;
    uint64_t consumed = 0;
    while (ticks - consumed >= r.remaining) {
        consumed += r.remaining;
        segment_end(r, start + video_compare_ticks_to_cycles(consumed, f0), events);
    }
    r.remaining -= (uint32_t)(ticks - consumed);
    r.fraction = (uint32_t)(pos & 0xFFFFu);
    r.cycle = start + cycles;
    if (events) timers_source_raster_finish(r.cycle);
    if (r.rises != rises_before) {
        v.input_route_raster_pending += r.rises - rises_before;
        if (v.input_route_raster_pending > 1)
            stop("[input-raster-clock] more than one undelivered VBlank; comparison unsupported\n");
        video_compare_raster_deadline();
    }
}

void video_compare_raster_deadline(void) {
    VideoCompareState& v = g_video_compare;
    PsxRasterState w = v.input_route_raster;
    uint64_t ticks = 0;
    v.input_route_raster_deadline = VIDEO_COMPARE_NO_DEADLINE;
    for (int i = 0; i < kWalkSegments; ++i) {
        ticks += w.remaining;
        if (segment_end(w, 0, false)) {
            const uint64_t span = video_compare_ticks_to_cycles(ticks, v.input_route_raster.fraction);
            if (span != VIDEO_COMPARE_NO_DEADLINE) v.input_route_raster_deadline = v.input_route_raster.cycle + span;
            return;
        }
    }
}

void video_compare_field_next(int interlaced, int pal) {
    if (pal) stop("[input-field-clock] NTSC comparison profile cannot run PAL display mode\n");
    PsxFieldClock& fc = g_video_compare.input_route_field_clock;
    uint32_t lines = 263;
    if (interlaced) {
        lines = fc.odd ? 263u : 262u;
        fc.odd ^= 1u;
    } else {
        fc.odd = 0;
    }
    const uint64_t ticks = (uint64_t)lines * 3412u + (lines + fc.half_carry) / 2u;
    fc.half_carry = (lines + fc.half_carry) & 1u;
    const uint64_t period = video_compare_ticks_to_cycles(ticks, fc.fraction);
    fc.fraction = (uint32_t)(period * kTicksPerCycle - (ticks * 65536u - fc.fraction));
    fc.period = (uint32_t)period;
}

// GP1 writes reach the raster clock only while it runs; the GPU core passes every one.
void interrupts_raster_gp1(uint32_t word) {
    VideoCompareState& v = g_video_compare;
    if (!v.input_route_source_raster) return;
    PsxRasterState& r = v.input_route_raster;
    if (!raster_at_now()) raster_gp1_stop();
    switch ((word >> 24) & 0x3Fu) {
    case 0x00:
        r.display_mode = 0;
        r.vdisp_start = 16;
        r.vdisp_end = 256;
        r.display_y = 0;
        break;
    case 0x05: r.display_y = (word >> 10) & 0x1FFu; return;
    case 0x07:
        r.vdisp_start = word & 0x3FFu;
        r.vdisp_end = (word >> 10) & 0x3FFu;
        break;
    case 0x08:
        if (word & 0x8u) raster_gp1_stop();
        r.display_mode = word & 0xFFu;
        break;
    default: return;
    }
    video_compare_raster_deadline();
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
}

int interrupts_raster_gpu_status(uint32_t* out) {
    const VideoCompareState& v = g_video_compare;
    if (!v.input_route_source_gpu_status) return 0;
    const PsxRasterState& r = v.input_route_raster;
    if (!raster_at_now()) stop("[input-raster-status] unsynchronized GPUSTAT read\n");
    if (out) *out = ((r.field ^ 1u) << 13) | ((r.display_line & 1u) << 31);
    return 1;
}

int interrupts_raster_clock_active(void) { return g_video_compare.input_route_source_raster ? 1 : 0; }

}  // extern "C"
