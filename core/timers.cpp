// Root counters. Counting happens in chunks that end at the target, at the wrap or at the end of
// the budget, so a catch-up over many cycles costs a few iterations. Timer 0's dot clock follows
// the GPU's current horizontal resolution, read at each advance (the I/O dispatch catches the
// counters up before a GP1 write changes it). With sync enabled, counters 0 and 1 follow the
// raster's HBlank and VBlank and counter 2 stops or runs by its sync mode. The comparison models
// of counters 1 and 2 (timers_source.cpp) answer for their counters while the environment selects
// them.
#include "core/timers.h"
#include "core/timers_internal.h"

#include <stdio.h>
#include <stdlib.h>

#include "core/timers_source.h"

#include "core/interrupts.h"
#include "core/psx_assert.h"
#include "core/trace_hooks.h"
#include "core/psx_video_timing.h"
#include "core/psx_cycles.h"

#include <string.h>

TimersState g_timers;
TimersCounts g_timers_counts;

const PsxTimer* timers_timer(int i) { return &g_timers.timers[i]; }

namespace {

constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F801130u;
// A mode write keeps bits 0-9 and sets 10; counting sets 10-12. Nothing sets a higher bit.
constexpr uint32_t kModeBits = 0x1FFFu;

uint32_t scanline_period() { return g_video_timing.g_psx_hblank_cycles ? g_video_timing.g_psx_hblank_cycles : 1u; }

// The dot clock is the video clock (CPU x 11/7) over the dot divider of the display width, so one
// dot is 7 x divider elevenths of a CPU cycle. Timer 0's remainder counts elevenths in dot mode,
// which keeps every fraction of a cycle across advances.
constexpr uint32_t kDotCycleParts = 11u;

uint32_t dot_parts_per_tick() { return 7u * timers_dot_divider(); }

uint32_t frame_period() { return g_video_timing.g_psx_vblank_cycles ? g_video_timing.g_psx_vblank_cycles : 1u; }

// What the counters keep beyond their registers. Where the raster stands for the counters that
// synchronise to it: the frame clock's phase is taken at every register access (the I/O dispatch
// has brought the clock up to it) and counted on by the advances while a counter follows it, so
// the counters need not ask the frame clock between accesses. And the ticks a counter that
// reached its target still owes its reset.
struct TimersEdges {
    uint32_t frame_phase;    // cycles since the last VBlank edge
    uint32_t blank_seen[2];  // sync mode 3 of counters 0 and 1: a blank began since the mode write
    uint32_t reset_owed[3];  // ticks of 0 still to come after the target (system clock only)
    uint32_t dot_hold;       // counter 0 on the dot clock shows its target until a cycle has passed
    uint32_t fired_once[3];  // a one-shot counter has taken its interrupt since its mode write
};
TimersEdges g_timers_edges;

// One-shot (bit 6 clear) interrupts once per mode write; the console's mode register keeps its
// interrupt enables all the same (its dumps read 0x0518 after the target of mode 0x0118 | 0x10).
void fire(int i) {
    PsxTimer& t = g_timers.timers[i];
    // Bit 10 and the toggle steer which fire raises the line: a stray bit or toggle would raise
    // on the wrong one and leave a mode no save state can hold.
    PSX_ASSERT(timers_snapshot_sound(t.mode, t.toggle), "root counter %d fires with mode 0x%X, toggle %u", i, t.mode,
               t.toggle);
    if (!(t.mode & 0x40u)) {
        if (g_timers_edges.fired_once[i]) return;
        g_timers_edges.fired_once[i] = 1;
    }
    ++g_timers_counts.irq_fired[i];
    if (t.mode & 0x80u) {
        uint32_t was = t.toggle;
        t.toggle ^= 1u;
        if (was) {
            t.mode |= 0x400u;
        } else {
            t.mode &= ~0x400u;
            psx_irq_raise((int)timer_irq[i], i);
        }
    } else {
        t.mode &= ~0x400u;
        psx_irq_raise((int)timer_irq[i], i);
        t.mode |= 0x400u;
    }
    event_ring_record_aux(EVENT_RING_DEQ, 24u + (uint32_t)i, t.counter);
}

// On the system clock a counter that resets at its target shows the target for a tick, then 0
// for two: the console's counter 2 with target 10 repeats every 12 cycles (its log's histogram of
// 10,000 reads holds 0 twice as often as each of 1 to 10). The divided clocks keep the reset at
// the target itself, except counter 0's dot clock: its dumps at every dot edge show the target
// at the edge that reaches it and 0 soon after, without another edge (counter 0 held at its
// target by an outside clock reads 4 once and then 0), so it shows the target for one CPU cycle
// and counts 1 at the next dot.
bool owes_reset_ticks(int i) {
    const uint32_t mode = g_timers.timers[i].mode;
    return !(mode & (i == 2 ? 0x200u : 0x100u));
}
bool on_dot_clock(int i) { return i == 0 && (g_timers.timers[0].mode & 0x100u); }

// The held target ends one cycle (11 elevenths) after the dot that reached it.
void settle_dot_hold() {
    if (g_timers_edges.dot_hold && g_timers.timer_frac[0] >= kDotCycleParts) {
        g_timers.timers[0].counter = 0;
        g_timers_edges.dot_hold = 0;
    }
}

void count(int i, uint64_t n) {
    PsxTimer& t = g_timers.timers[i];
    uint32_t& owed = g_timers_edges.reset_owed[i];
    if (i == 0 && g_timers_edges.dot_hold && n != 0) {
        t.counter = 0;  // the next dot comes long after the held cycle
        g_timers_edges.dot_hold = 0;
    }
    while (n != 0) {
        if (owed != 0) {
            const uint32_t k = n < owed ? (uint32_t)n : owed;
            t.counter = 0;
            owed -= k;
            n -= k;
            continue;
        }
        uint32_t c = t.counter;
        uint32_t h = (c == t.target) ? 0x10000u : ((uint32_t)t.target - c) & 0xFFFFu;
        uint32_t g = 0x10000u - c;
        uint64_t k = n;
        if (h < k) k = h;
        if (g < k) k = g;
        t.counter = (uint16_t)((c + k) & 0xFFFFu);
        n -= k;
        if (k == h) {
            t.mode |= 0x800u;
            if (t.mode & 0x10u) fire(i);
            if (t.mode & 0x08u) {
                if (owes_reset_ticks(i)) owed = 2;
                else if (on_dot_clock(i) && n == 0) g_timers_edges.dot_hold = 1;
                else t.counter = 0;
            }
        }
        if (c + k >= 0x10000u) {
            t.mode |= 0x1000u;
            if (t.mode & 0x20u) fire(i);
        }
    }
}

// Prescaled ticks: the remainder keeps the cycles that did not fill a tick.
uint64_t prescale(int i, uint32_t cycles, uint32_t div) {
    uint64_t sum = (uint64_t)g_timers.timer_frac[i] + cycles;
    g_timers.timer_frac[i] = (uint32_t)(sum % div);
    return sum / div;
}

// The ticks `cycles` CPU cycles give counter i from its clock source.
uint64_t source_ticks(int i, uint32_t cycles) {
    const uint32_t mode = g_timers.timers[i].mode;
    if (i == 0 && (mode & 0x100u)) {
        const uint64_t parts = (uint64_t)g_timers.timer_frac[0] + (uint64_t)cycles * kDotCycleParts;
        const uint32_t per_tick = dot_parts_per_tick();
        g_timers.timer_frac[0] = (uint32_t)(parts % per_tick);
        return parts / per_tick;
    }
    if (i == 1 && (mode & 0x100u)) return prescale(1, cycles, scanline_period());
    if (i == 2 && (mode & 0x200u)) return prescale(2, cycles, 8);
    return cycles;
}

// A register read brings only the counters up to now and may leave the frame clock behind, so
// the frame clock is brought up first.
void take_raster() {
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_VBLANK);
    g_timers_edges.frame_phase = interrupts_get_cycles_since_vblank() % frame_period();
}
bool follows_raster() { return ((g_timers.timers[0].mode | g_timers.timers[1].mode) & 1u) != 0; }

// Counter 2's sync modes 0 and 3 stop it; 1 and 2 let it run.
bool stopped_by_sync(int i) {
    const uint32_t mode = g_timers.timers[i].mode;
    return i == 2 && (mode & 1u) && (((mode >> 1) & 3u) == 0 || ((mode >> 1) & 3u) == 3);
}

// The blank a synchronised counter follows: HBlank for counter 0, VBlank for counter 1 (the
// scanlines of a field past the standard 240 or 288 displayed). `period` and `blank` in CPU
// cycles, the blank at the start of each period. The console's counter 0 pauses 543 to 545 cycles
// in each HBlank at 256, 320, 512 and 640 pixels (about the 853 video clocks outside the standard
// display range), but only 459 to 476 at 368 pixels; the HBlank is that long whatever the
// scanline's length.
constexpr uint32_t kHblankCycles = 544u, kHblankCycles368 = 467u;
struct Blank {
    uint32_t period, blank;
};
Blank blank_of(int i) {
    const uint32_t line = scanline_period();
    if (i == 0) {
        const uint32_t blank = timers_dot_divider() == 7u ? kHblankCycles368 : kHblankCycles;
        return {line, blank < line ? blank : line - 1u};
    }
    const uint32_t lines = g_video_timing.g_psx_lines_per_frame;
    const uint32_t shown = psx_video_timing_is_pal() ? 288u : 240u;
    return {frame_period(), lines > shown ? (lines - shown) * line : 0u};
}

// Counter 0 or 1 with sync enabled, over `cycles` from the raster's current phase: mode 0 pauses
// in the blank; 1 resets the counter at the blank's start; 2 counts only in the blank, from 0 at its
// start, and holds 0 outside it (the console's rows read 0 once a blank is over); 3 waits for a
// blank to begin, then runs free.
void advance_synced(int i, uint32_t cycles) {
    const Blank b = blank_of(i);
    // The raster's blank lies inside its period (video timing keeps lines x scanline = field): a
    // longer one would carry the phase past the period's end, where the steps below miscount.
    PSX_ASSERT(b.blank < b.period, "root counter %d follows a blank of %u cycles in a period of %u", i, b.blank,
               b.period);
    const uint32_t sync = (g_timers.timers[i].mode >> 1) & 3u;
    uint32_t p = g_timers_edges.frame_phase % b.period;
    while (cycles != 0) {
        const bool in_blank = p < b.blank;
        const uint32_t edge = in_blank ? b.blank - p : b.period - p;
        const uint32_t k = cycles < edge ? cycles : edge;
        const bool counts = sync == 0 ? !in_blank : sync == 1 ? true : sync == 2 ? in_blank : g_timers_edges.blank_seen[i] != 0;
        if (counts) count(i, source_ticks(i, k));
        p += k;
        cycles -= k;
        if (p == b.blank && sync == 2) g_timers.timers[i].counter = 0;
        if (p == b.period) {
            p = 0;
            if (sync == 1 || sync == 2) g_timers.timers[i].counter = 0;
            if (sync == 3) g_timers_edges.blank_seen[i] = 1;
        }
    }
}

} // namespace

void timers_init(void) {
    psx_record_reset(g_timers);
    psx_record_reset(g_timers_counts);
    int on1 = 0, on2 = 0;
    if (const char* bad = timers_source_check(getenv("PSX_TIMER1_MODEL"), getenv("PSX_TIMER2_MODEL"),
                                              getenv("PSX_INPUT_ROUTE_FILE"), getenv("PSX_INPUT_ROUTE_FIELD_MODEL"),
                                              &on1, &on2)) {
        fputs(bad, stderr);
        fflush(stderr);
        exit(4);
    }
    if (on1)
        fputs("[timer1-source-clock] experimental source-profile timer1; IRQ-enabled modes and restore unsupported; "
              "timer2 has a separate option\n",
              stderr);
    if (on2) fputs("[timer2-source-clock] experimental source-profile timer2; timer0 IRQ modes and restore unsupported\n", stderr);
    timers_source_reset(on1, on2);
    psx_record_reset(g_timers_edges);
    psx_clock_note_changed(PSX_CLOCK_SOURCE_TIMERS);
}

uint32_t timers_read(uint32_t address) {
    if (address < kBase || address >= kEnd) return 0;
    if (timers_source_owns(address)) return timers_source_read(address);
    timers_source_touch();
    // Between accesses the advances count the raster on for the counters that follow it.
    if (follows_raster()) take_raster();
    PsxTimer& t = g_timers.timers[(address - kBase) >> 4];
    switch (address & 0xFu) {
    case 0: return t.counter;
    case 4: {
        uint32_t m = t.mode;
        t.mode &= ~0x1800u;
        return m;
    }
    case 8: return t.target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < kBase || address >= kEnd) return;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_TIMERS);
    if (timers_source_owns(address)) {
        timers_source_write(address, value);
        return;
    }
    timers_source_touch();
    take_raster();
    if (address == kBase + 4) timers_source_check_timer0_mode(value);
    int i = (int)((address - kBase) >> 4);
    PsxTimer& t = g_timers.timers[i];
    switch (address & 0xFu) {
    case 0:
        t.counter = (uint16_t)value;
        g_timers_edges.reset_owed[i] = 0;
        if (i == 0) g_timers_edges.dot_hold = 0;
        break;
    case 4:
        t.mode = (value & 0x3FFu) | 0x400u;
        t.counter = 0;
        // Counter 1's scanline clock ticks at the raster's HBlanks, not a scanline after the write:
        // its remainder starts at where the write falls in the scanline.
        g_timers.timer_frac[i] = i == 1 ? g_timers_edges.frame_phase % scanline_period() : 0;
        t.toggle = 0;
        if (i < 2) g_timers_edges.blank_seen[i] = 0;
        g_timers_edges.reset_owed[i] = 0;
        g_timers_edges.fired_once[i] = 0;
        if (i == 0) g_timers_edges.dot_hold = 0;
        event_ring_record_aux(EVENT_RING_ENQ, 24u + (uint32_t)i, t.target);
        break;
    case 8: t.target = (uint16_t)value; break;
    default: break;
    }
}

static TimersDisplayModeProbe s_display_mode = nullptr;

void timers_set_display_mode_probe(TimersDisplayModeProbe probe) {
    s_display_mode = probe;
    psx_clock_note_changed(PSX_CLOCK_SOURCE_TIMERS);
}

const PsxStateRecord* timers_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("timers", g_timers, PSX_STATE_GUEST),
        PSX_STATE_RECORD("timers.source", g_timers_source, PSX_STATE_GUEST),
        PSX_STATE_RECORD("timers.edges", g_timers_edges, PSX_STATE_GUEST),
        PSX_STATE_RECORD("timers.counts", g_timers_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("timers.display_probe", s_display_mode, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint32_t timers_dot_divider(void) {
    uint32_t hres1 = 1, hres2 = 0;
    if (s_display_mode) s_display_mode(&hres1, &hres2);
    if (hres2 & 1u) return 7u;  // 368 wide
    static const uint8_t kDivider[4] = {10, 8, 5, 4};  // 256, 320, 512, 640 wide
    return kDivider[hres1 & 3u];
}

void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    timers_source_advance(cycles);
    for (int i = 0; i < 3; ++i) {
        if (!(g_timers.timers[i].mode & 1u)) count(i, source_ticks(i, cycles));
        else if (i < 2) advance_synced(i, cycles);
        else if (!stopped_by_sync(i)) count(i, source_ticks(i, cycles));
    }
    settle_dot_hold();
    if ((g_timers.timers[0].mode | g_timers.timers[1].mode) & 1u)
        g_timers_edges.frame_phase = (uint32_t)(((uint64_t)g_timers_edges.frame_phase + cycles) % frame_period());
}

int timers_snapshot_sound(uint32_t mode, uint32_t toggle) { return (mode & ~kModeBits) == 0 && toggle <= 1; }

uint32_t timers_cycles_to_irq(uint32_t mask) {
    // Counter 2's model must be flushed exactly at its deadline, wanted interrupt or not.
    uint64_t best = timers_source_cycles_to_deadline();
    for (int i = 0; i < 3; ++i) {
        if (timers_source_owns(kBase + 16u * (uint32_t)i)) continue;
        const PsxTimer& t = g_timers.timers[i];
        if (!(mask & (1u << timer_irq[i])) || !(t.mode & 0x30u) || stopped_by_sync(i)) continue;
        if (!(t.mode & 0x40u) && g_timers_edges.fired_once[i]) continue;
        // A synchronised counter 0 or 1 pauses or restarts, never runs faster: the free count's
        // cycles are the earliest it can interrupt.
        // A reset still owed comes first; the count starts from 0 after it.
        const uint32_t owed = g_timers_edges.reset_owed[i];
        const bool held = i == 0 && g_timers_edges.dot_hold;
        uint64_t d = owed                     ? owed + (t.target ? t.target : 0x10000u)
                     : held                   ? (t.target ? t.target : 0x10000u)
                     : t.counter == t.target ? 0x10000u
                                              : (((uint32_t)t.target - t.counter) & 0xFFFFu);
        uint64_t v = owed || held ? owed + 0x10000u : 0x10000u - t.counter;
        uint64_t ticks;
        if (t.mode & 0x10u) ticks = ((t.mode & 0x20u) && d >= v) ? v : d;
        else ticks = v;
        uint64_t cyc;
        if (i == 0 && (t.mode & 0x100u)) {
            // Whole cycles until the elevenths reach the tick count: rounded up.
            const uint64_t parts = ticks * dot_parts_per_tick();
            cyc = parts > g_timers.timer_frac[0] ? (parts - g_timers.timer_frac[0] + kDotCycleParts - 1) / kDotCycleParts : 0;
        } else {
            uint64_t mult = 1;
            if (i == 1 && (t.mode & 0x100u)) mult = scanline_period();
            else if (i == 2 && (t.mode & 0x200u)) mult = 8;
            cyc = ticks * mult;
            // Only a divided clock's remainder is cycles toward its next tick: counter 1 keeps its
            // scanline phase from the mode write on the system clock too, where no cycle of it
            // counts, and taking it off there put the interrupt in the past.
            if (mult > 1) cyc = cyc > g_timers.timer_frac[i] ? cyc - g_timers.timer_frac[i] : 0;
        }
        if (cyc >= 0x100000000ull) continue;
        if (cyc < best) best = cyc;
    }
    return (uint32_t)best;
}

void timers_get_debug(int index, uint16_t* counter, uint16_t* target, uint32_t* mode, uint64_t* fired) {
    if (index < 0 || index > 2) return;
    if (counter) *counter = g_timers.timers[index].counter;
    if (target) *target = g_timers.timers[index].target;
    if (mode) *mode = g_timers.timers[index].mode;
    if (fired) *fired = g_timers_counts.irq_fired[index];
}

void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]) {
    psx_clock_settle_lagging();
    for (int i = 0; i < 3; ++i) {
        counters[i] = g_timers.timers[i].counter;
        modes[i] = g_timers.timers[i].mode;
        targets[i] = g_timers.timers[i].target;
        toggles[i] = g_timers.timers[i].toggle;
        remainders[i] = g_timers.timer_frac[i];
    }
}

void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]) {
    for (int i = 0; i < 3; ++i) {
        // Writes and counting never set a higher mode bit or another toggle, so only a restore can
        // bring one; the state loader refuses such a record before it gets here.
        PSX_ASSERT(timers_snapshot_sound(modes[i], toggles[i]), "root counter %d restored with mode 0x%X, toggle %u", i,
                   modes[i], toggles[i]);
        g_timers.timers[i].counter = counters[i];
        g_timers.timers[i].mode = modes[i];
        g_timers.timers[i].target = targets[i];
        g_timers.timers[i].toggle = toggles[i];
        g_timers.timer_frac[i] = remainders[i];
    }
    psx_clock_note_changed(PSX_CLOCK_SOURCE_TIMERS);
}

void timers_tick(uint32_t cycles) {
    count(0, cycles);
    count(1, (g_timers.timers[1].mode & 0x100u) ? g_video_timing.g_psx_lines_per_frame : cycles);
    count(2, (g_timers.timers[2].mode & 0x200u) ? cycles / 8u : cycles);
}
