// Comparison models of root counters 1 and 2 (see the header). Counting k ticks follows one rule
// for both: the span reaches the target, wraps past 0xFFFF, or neither; counter 2's deadline is
// chosen so that no flag or interrupt falls inside an unapplied stretch.
#include "core/timers_source.h"
#include "core/timers_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/interrupts.h"
#include "core/psx_assert.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "core/trace_hooks.h"

// Both models keep their whole state here, and it is saved as a guest record by
// timers_state_records.
TimersSourceState g_timers_source;

namespace {

constexpr uint32_t kT0 = 0x1F801100u, kT1 = 0x1F801110u, kT2 = 0x1F801120u;
// Longest stretch of cycles counter 2 may leave unapplied; wire records with a larger deadline are
// refused.
constexpr uint32_t kDeadlineMax = 1024;
const char kModel[] = "quartzline-2.2.2";

SourceTimer1& t1() { return g_timers_source.source_timer1; }
SourceTimer2& t2() { return g_timers_source.source_timer2; }

[[noreturn]] void stop(const char* message) {
    fputs(message, stderr);
    fflush(stderr);
    exit(4);
}

// Both can be true for one span: without reset at the target, a count may pass the target and then
// wrap.
struct Counted {
    bool reached, wrapped;
};

// k ticks on count c with target t; mode bits 11 and 12 as the span sets them.
Counted count_ticks(uint32_t& c, uint32_t t, uint32_t& mode, uint64_t k) {
    // Past 16 bits the distances below underflow and the flags fall at the wrong tick.
    PSX_ASSERT(c <= 0xFFFFu && t <= 0xFFFFu, "comparison counter at 0x%X with target 0x%X past 16 bits", c, t);
    Counted r{false, false};
    const bool reset = mode & 0x08u;
    // From at or above the target the count must wrap first: from 0xFFF0 to target 0x10 takes 0x20
    // ticks.
    const bool reach = (c < t && k >= uint64_t(t - c)) || (c >= t && k >= uint64_t(t) + 0x10000u - c);
    const uint64_t sum = uint64_t(c) + k;
    if (reset && c == t) {
        c = t ? uint32_t(sum % t) : 0;  // sitting on the target: no flag, no interrupt
        return r;
    }
    if (reach) {
        r.reached = true;
        mode |= 0x800u;
        if (reset) {
            // The remainder folds several periods into one step: count 8, target 10 and 5 ticks
            // give 13 % 10 = 3. A target of 0 would divide by zero, so the count stays 0.
            c = t ? uint32_t(sum % t) : 0;
        } else {
            c = uint32_t(sum & 0xFFFFu);
            if (sum > 0xFFFFu) mode |= 0x1000u, r.wrapped = true;
        }
        return r;
    }
    c = uint32_t(sum & 0xFFFFu);
    if (sum > 0xFFFFu) mode |= 0x1000u, r.wrapped = true;
    return r;
}

void raise_timer2() {
    ++g_timers_counts.irq_fired[2];
    psx_irq_raise(6, 2);
    event_ring_record_aux(EVENT_RING_DEQ, 26u, t2().counter);
}

// One-shot mode raises once until the latch is cleared; repeat mode every time.
void timer2_interrupt() {
    SourceTimer2& t = t2();
    // With bit 6 clear the latch blocks further interrupts until a store to the counter or the
    // mode clears it; a new target alone does not.
    if (!(t.mode & 0x40u)) {
        if (t.irq_latch) return;
        t.irq_latch = 1;
    }
    raise_timer2();
}

// Picks how many cycles may pass before the next flush. It runs with the elapsed cycles at 0,
// after a flush or after a store that flushed first.
void timer2_deadline() {
    const SourceTimer2& t = t2();
    uint32_t d = kDeadlineMax;
    // Reset at the target with only the wrap interrupt enabled, and the count resting on the
    // target: flush again after a single cycle.
    if ((t.mode & 0x38u) == 0x28u && t.counter == t.target) {
        d = 1;
    } else if (t.counting && !(t.mode & 1u) && (t.mode & 0x30u)) {
        // The target is the next stop if it interrupts, or if the reset there would keep the count
        // from reaching the wrap.
        const bool to_target = t.counter < t.target && ((t.mode & 0x10u) || ((t.mode & 0x28u) == 0x28u));
        const uint32_t distance = to_target ? t.target - t.counter : 0x10000u - t.counter;
        // The prescaler already holds part of the first tick: 10 ticks away with 3 cycles held is
        // 10 * 8 - 3 = 77 cycles.
        const uint64_t cycles = (t.mode & 0x200u) ? uint64_t(distance) * 8 - t.prescaler : distance;
        if (cycles < kDeadlineMax) d = uint32_t(cycles);
    }
    // The clock stops at deadline - elapsed: a deadline not ahead of the applied cycles would be
    // crossed by the next advance.
    PSX_ASSERT(g_timers_source.source_timer2_elapsed < d,
               "counter 2's model deadline %u not ahead of its %u elapsed cycles (count 0x%X, prescaler %u)", d,
               g_timers_source.source_timer2_elapsed, t.counter, t.prescaler);
    g_timers_source.source_timer2_deadline = d;
}

// Applies the cycles gathered by timers_source_advance in one step, then picks a new deadline. It
// has to run before a register is read or changed, as the stored count lags by the elapsed cycles.
void timer2_flush() {
    SourceTimer2& t = t2();
    const uint32_t e = g_timers_source.source_timer2_elapsed;
    if (!(t.mode & 0x100u) && t.counting) {
        uint64_t k = e;
        // A prescaler of 5 plus 20 cycles gives 25: 3 ticks, with 1 cycle kept.
        if (t.mode & 0x200u) k = (uint64_t(t.prescaler) + e) >> 3;
        // The phase moves on in the undivided mode and under sync too, and a mode store does not
        // restart it.
        t.prescaler = (t.prescaler + e) & 7u;
        if (t.mode & 1u) k = 0;
        // In repeat mode the latch only stops a second target store from raising again while the
        // count has not moved, so passing ticks release it. A count resting on its target with
        // reset enabled keeps it.
        if ((t.mode & 0x40u) && k > 0 && !((t.mode & 0x08u) && t.counter == t.target)) t.irq_latch = 0;
        if (k > 0) {
            const Counted r = count_ticks(t.counter, t.target, t.mode, k);
            if ((r.reached && (t.mode & 0x10u)) || (r.wrapped && (t.mode & 0x20u))) timer2_interrupt();
        }
    }
    // Cleared before the new deadline is chosen, which must lie ahead of the elapsed cycles.
    g_timers_source.source_timer2_elapsed = 0;
    timer2_deadline();
}

// Counter 1's system-clock ticks up to `cycle`.
void timer1_count_to(uint64_t cycle) {
    // Calls must come in clock order; an earlier cycle, or a gap of 2^32 or more, ends the
    // program.
    uint64_t& at = g_timers_source.source_timer1_cycle;
    if (cycle < at || cycle - at >= (1ull << 32)) stop("[timer1-source-clock] invalid ordered clock interval\n");
    const uint64_t k = cycle - at;
    // Time moves on even while the gate is shut, so a pause is not counted once it opens.
    at = cycle;
    SourceTimer1& t = t1();
    // Gate 0 is shut and -1 still waits for VBlank; neither counts. With bit 8 set, ticks come
    // from raster events instead. The result is dropped because timer1_write refuses modes with
    // interrupts enabled.
    if (k && t.gate > 0 && !(t.mode & 0x100u)) count_ticks(t.counter, t.target, t.mode, k);
}

void timer1_vblank(uint32_t v) {
    SourceTimer1& t = t1();
    const uint32_t o = t.vblank_level;
    // The level is kept with sync off as well, since a later mode store derives its gate from it.
    t.vblank_level = v;
    if (!(t.mode & 1u)) return;
    switch ((t.mode >> 1) & 3u) {
    case 0: t.gate = v == 0 ? 1 : 0; break;
    case 1:
    case 2:
        // The count restarts as VBlank ends. No tick carries it onto a target of 0, so the flag is
        // set by hand.
        if (v == 0 && o == 1) {
            t.counter = 0;
            if (t.target == 0) t.mode |= 0x800u;
        }
        t.gate = ((t.mode >> 1) & 3u) == 1 ? 1 : int32_t(v);
        break;
    default:
        // Sync mode 3 goes from -1 to 0 when VBlank begins and to 1 when it ends, then runs free
        // until the next mode store.
        if (t.gate == -1 && v == 1 && o == 0) t.gate = 0;
        else if (t.gate == 0 && v == 0 && o == 1) t.gate = 1;
        break;
    }
}

// After a store: a count on the target flags it (and restarts with reset on target).
bool settle_on_target(uint32_t& counter, uint32_t target, uint32_t& mode) {
    if (counter != target) return false;
    mode |= 0x800u;
    if (mode & 0x08u) counter = 0;
    return true;
}

uint32_t read_mode(uint32_t& mode, uint32_t counter, uint32_t target) {
    // The reader gets the flags as they were before clearing. The wrap flag always goes, but the
    // target flag stays while the count still rests on the target.
    const uint32_t m = mode;
    mode &= ~0x1000u;
    if (counter != target) mode &= ~0x800u;
    return m;
}

uint32_t counter_read(uint32_t reg, uint32_t& mode, uint32_t counter, uint32_t target) {
    switch (reg) {
    case 0: return counter;
    case 4: return read_mode(mode, counter, target);
    case 8: return target;
    default: return 0;
    }
}

void timer1_write(uint32_t reg, uint32_t value) {
    SourceTimer1& t = t1();
    if (reg == 0) {
        t.counter = value & 0xFFFFu;
    } else if (reg == 8) {
        t.target = value & 0xFFFFu;
    } else if (reg == 4 && !(value & 0x30u)) {
        t.counter = 0;
        // Flags 11 and 12 survive a mode store: old mode 0x0908 and value 0x0408 give 0x0808.
        t.mode = (t.mode & 0x1800u) | (value & 0x3FFu);
        if (!(t.mode & 1u)) {
            t.gate = 1;
        } else {
            switch ((t.mode >> 1) & 3u) {
            case 0: t.gate = t.vblank_level ? 0 : 1; break;  // paused during VBlank
            case 1: t.gate = 1; break;
            case 2: t.gate = int32_t(t.vblank_level); break;  // counts during VBlank only
            default: t.gate = -1; break;                      // waits for the next VBlank
            }
        }
    } else {
        char msg[96];
        snprintf(msg, sizeof msg, "[timer1-source-clock] IRQ-enabled mode 0x%04X unsupported\n", value);
        stop(msg);
    }
    settle_on_target(t.counter, t.target, t.mode);
}

// The caller has flushed, so the count is current and no cycles are pending when the deadline is
// chosen anew.
void timer2_write(uint32_t reg, uint32_t value) {
    SourceTimer2& t = t2();
    switch (reg) {
    case 0:
        t.counter = value & 0xFFFFu;
        t.irq_latch = 0;
        break;
    case 4:
        t.counter = 0;
        t.mode = (t.mode & 0x1800u) | (value & 0x3FFu);
        t.irq_latch = 0;
        t.counting = 1;
        break;
    case 8: t.target = value & 0xFFFFu; break;
    default: return;
    }
    // Landing on the target by a store raises at once, without waiting for a tick. The latch then
    // keeps another target store from raising it again.
    if (settle_on_target(t.counter, t.target, t.mode) && (t.mode & 0x10u) && !t.irq_latch) {
        raise_timer2();
        t.irq_latch = 1;
    }
    // The store may have moved the next event closer, so the old deadline no longer holds.
    timer2_deadline();
}

// Least significant byte first. The caller's pointer moves on, so the order of the calls is the
// record's layout.
void put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
}
// Checks no bounds; timers_source_wire_read compares the size before the first call.
uint32_t get32(const uint8_t*& p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
}

}  // namespace

extern "C" {

// Returns null with the choices set, or a message with both choices 0. An unset or empty name
// leaves that model off.
const char* timers_source_check(const char* timer1, const char* timer2, const char* route_file,
                                const char* field_model, int* timer1_on, int* timer2_on) {
    const bool want1 = timer1 && *timer1, want2 = timer2 && *timer2;
    *timer1_on = *timer2_on = 0;
    if (want1) {
        // The counter counts only between raster events: the raster clock's selection is required.
        if (strcmp(timer1, kModel) != 0 || !route_file || !*route_file || !field_model ||
            strcmp(field_model, "quartzline-2.2.2-ntsc-raster") != 0)
            return "[timer1-source-clock] requires named model, file route and NTSC raster clock\n";
        *timer1_on = 1;
    }
    if (want2) {
        // Counter 2's model depends on counter 1's, so the first selection must be settled before
        // this test.
        if (strcmp(timer2, kModel) != 0 || !*timer1_on) {
            *timer1_on = 0;
            return "[timer2-source-clock] requires named model and source timer1 profile\n";
        }
        *timer2_on = 1;
    }
    return nullptr;
}

// The record is cleared first, because that would wipe the values set below.
void timers_source_reset(int timer1_on, int timer2_on) {
    psx_record_reset(g_timers_source);
    t1().vblank_level = 1;
    // Starting from the present clock keeps the cycles before the reset out of the first interval.
    g_timers_source.source_timer1_cycle = g_cycles.psx_cycle_count;
    g_timers_source.source_timer2_deadline = kDeadlineMax;
    g_timers_source.source_timer1_enabled = timer1_on ? 1 : 0;
    g_timers_source.source_timer2_enabled = timer2_on ? 1 : 0;
}

int timers_source_active(void) { return g_timers_source.source_timer1_enabled || g_timers_source.source_timer2_enabled; }
int timers_source_raster_enabled(void) { return g_timers_source.source_timer1_enabled != 0; }

void timers_source_raster_event(uint64_t cycle, int kind, uint32_t level) {
    if (!g_timers_source.source_timer1_enabled) return;
    // Cycles up to the edge count under the old gate; only then does the event change it.
    timer1_count_to(cycle);
    SourceTimer1& t = t1();
    if (kind == 1) {
        if ((t.mode & 0x100u) && t.gate > 0) count_ticks(t.counter, t.target, t.mode, 1);
    } else if (kind == 2) {
        timer1_vblank(level ? 1 : 0);
    }
}

// Brings counter 1 up to date without an event. Reading its registers does not do this, so a read
// shows the count as of the last event or the last call here.
void timers_source_raster_finish(uint64_t cycle) {
    if (g_timers_source.source_timer1_enabled) timer1_count_to(cycle);
}

// Counter 0 has no model, so its addresses answer 0.
int timers_source_owns(uint32_t address) {
    if (address >= kT1 && address < kT1 + 16) return g_timers_source.source_timer1_enabled != 0;
    if (address >= kT2 && address < kT2 + 16) return g_timers_source.source_timer2_enabled != 0;
    return 0;
}

void timers_source_touch(void) {
    if (g_timers_source.source_timer2_enabled) timer2_flush();
}

// Call only for an address timers_source_owns accepts: anything below counter 2's block is taken
// as counter 1.
uint32_t timers_source_read(uint32_t address) {
    timers_source_touch();
    if (address >= kT2) return counter_read(address & 0xFu, t2().mode, t2().counter, t2().target);
    return counter_read(address & 0xFu, t1().mode, t1().counter, t1().target);
}

void timers_source_write(uint32_t address, uint32_t value) {
    timers_source_touch();
    if (address >= kT2) timer2_write(address & 0xFu, value);
    else timer1_write(address & 0xFu, value);
}

void timers_source_check_timer0_mode(uint32_t value) {
    if (g_timers_source.source_timer2_enabled && (value & 0x30u))
        stop("[timer2-source-clock] timer0 IRQ modes unsupported in combined source profile\n");
}

void timers_source_advance(uint32_t cycles) {
    if (!g_timers_source.source_timer2_enabled || cycles == 0) return;
    uint32_t& e = g_timers_source.source_timer2_elapsed;
    // Landing exactly on the deadline flushes; passing it would apply an interrupt late. With
    // deadline 77 and 70 elapsed, 7 cycles are accepted and 8 end the program.
    if (uint64_t(e) + cycles > g_timers_source.source_timer2_deadline)
        stop("[timer2-source-clock] scheduler crossed timer deadline\n");
    e += cycles;
    if (e == g_timers_source.source_timer2_deadline) timer2_flush();
}

uint32_t timers_source_cycles_to_deadline(void) {
    // The largest value, so the minimum taken in timers_cycles_to_irq is left to the native
    // counters.
    if (!g_timers_source.source_timer2_enabled) return 0xFFFFFFFFu;
    return g_timers_source.source_timer2_deadline - g_timers_source.source_timer2_elapsed;
}

// Writes fifteen 32-bit words, 60 bytes, in the order timers_source_wire_read takes them. Which
// models are enabled is not part of the record.
uint8_t* timers_source_wire_write(uint8_t* out) {
    const SourceTimer1& a = t1();
    const SourceTimer2& b = t2();
    put32(out, a.mode);
    put32(out, a.counter);
    put32(out, a.target);
    put32(out, uint32_t(a.gate));
    put32(out, a.vblank_level);
    put32(out, uint32_t(g_timers_source.source_timer1_cycle));
    put32(out, uint32_t(g_timers_source.source_timer1_cycle >> 32));
    for (uint32_t v : {b.counter, b.mode, b.target, b.prescaler, b.irq_latch, b.counting,
                       g_timers_source.source_timer2_elapsed, g_timers_source.source_timer2_deadline})
        put32(out, v);
    return out;
}

int timers_source_wire_bytes(void) { return int(TIMERS_SOURCE_WIRE_BYTES); }

int timers_source_wire_read(const uint8_t* in, size_t size) {
    if (!in || size != TIMERS_SOURCE_WIRE_BYTES) return 0;
    // Everything is read into locals and checked first, so a refused record leaves the running
    // models unchanged.
    SourceTimer1 a;
    SourceTimer2 b;
    a.mode = get32(in);
    a.counter = get32(in);
    a.target = get32(in);
    a.gate = int32_t(get32(in));
    a.vblank_level = get32(in);
    // The low word needs its own statement: C++ does not fix the order in which the two operands
    // of | would read.
    const uint64_t lo = get32(in);
    const uint64_t cycle = lo | uint64_t(get32(in)) << 32;
    uint32_t elapsed, deadline;
    for (uint32_t* f : {&b.counter, &b.mode, &b.target, &b.prescaler, &b.irq_latch, &b.counting, &elapsed, &deadline})
        *f = get32(in);
    // Counts and targets past 16 bits, a prescaler of 8 or more, or a deadline the applied cycles
    // already reach are values no model holds: counting on from them would break the models'
    // invariants, so such a record is refused like one of the wrong size.
    if ((a.counter | a.target | b.counter | b.target) > 0xFFFFu || b.prescaler > 7u || deadline > kDeadlineMax ||
        elapsed >= deadline)
        return 0;
    t1() = a;
    t2() = b;
    g_timers_source.source_timer1_cycle = cycle;
    g_timers_source.source_timer2_elapsed = elapsed;
    g_timers_source.source_timer2_deadline = deadline;
    return 1;
}

int timers_source_perturb(const char* name) {
    if (!name || strcmp(name, "timer2_counter") != 0) return 0;
    // Flipping the lowest bit keeps the count within 16 bits.
    t2().counter ^= 1u;
    return 1;
}

// Answers 1 only for the counter register of an enabled counter 1 model that counts scanlines
// (mode bit 8).
uint32_t timers_source_hblank_counter_read(uint32_t address) {
    if (!g_timers_source.source_timer1_enabled || address < kT1 || address > kT1 + 3) return 0;
    return (t1().mode >> 8) & 1u;
}

}  // extern "C"

// The read and write dispatch tells the counters apart by comparing with kT2 alone, which needs
// adjoining blocks.
static_assert(kT0 + 0x10 == kT1 && kT1 + 0x10 == kT2, "the counters sit 16 bytes apart");
