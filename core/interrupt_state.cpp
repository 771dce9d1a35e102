// Interrupt state records: start-up, the resync after a load, and the records the comparison
// clocks (video_compare_clock.cpp) travel in. Every reader validates a whole record before it
// keeps any of it, so a refused record leaves the running clock as it was.
#include "core/interrupt_state.h"
#include "core/interrupt_state_internal.h"

#include "core/interrupts.h"
#include "core/psx_assert.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/state_record.h"
#include "core/video_compare_clock_internal.h"

#include <stdio.h>
#include <string.h>

// Holds the interrupt timing fields and moves them, together with the comparison clocks, between
// memory and fixed-size little-endian records. The raster record is checked on a decoded copy
// before it replaces the live one in g_video_compare, and raster_held then marks it as accepted.
// The snapshot record wraps that raster record and exists only while the raster clock is active.
// After a load, interrupts_note_state_load checks the kept raster and has the VBlank deadline
// worked out again. The perturb and cosim functions serve comparisons of two runs.
PsxIrqTimingFields g_irq_timing;
IrqCheckState g_irq_check = {~0ull};
static InterruptsHooks s_hooks = {};

namespace {

// Whether the raster record holds one a wire read accepted (the load's consistency check).
struct InterruptState {
    uint32_t raster_held;
};
InterruptState s{};
// What the last state load said about the raster section; the next load says it again.
struct InterruptLoadScratch {
    int loaded_raster_present;
};
InterruptLoadScratch s_load{};

// Least significant byte first whatever the host's order, and the caller's pointer moves on by
// four: 0x31525349 is stored as 49 53 52 31.
void put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t*& p, uint64_t v) {
    for (int i = 0; i < 8; ++i) *p++ = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t*& p) {
    uint32_t v = 0;
    // The cast comes before the shift, since a byte of 0x80 or more moved up by 24 would not fit a
    // signed int.
    for (int i = 0; i < 4; ++i) v |= (uint32_t)*p++ << (8 * i);
    return v;
}
uint64_t get64(const uint8_t*& p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= (uint64_t)*p++ << (8 * i);
    return v;
}

PsxRasterState& raster() { return g_video_compare.input_route_raster; }
// Treats the 16 words from `fraction` to the end of the record as an array, so their order in
// PsxRasterState is the wire order. Reordering them changes the format without tripping the size
// assertion below.
uint32_t* raster_words(PsxRasterState& r) { return &r.fraction; }
constexpr int kRasterWords = 16;

// `p` is taken by value, so the caller's pointer stays at the start of the raster bytes.
void raster_decode(const uint8_t* p, PsxRasterState& r) {
    r.cycle = get64(p);
    r.rise_cycle = get64(p);
    uint32_t* w = raster_words(r);
    for (int i = 0; i < kRasterWords; ++i) w[i] = get32(p);
}

// The fraction follows from the cycle alone: cycle 1 gives 38360, cycle 2 gives 207792 mod 65536 =
// 11184. Overflow of the 64-bit product does no harm, as only the low 16 bits are kept.
uint32_t expected_fraction(uint64_t cycle) { return (uint32_t)((cycle * 103896ull) & 0xFFFFu); }

bool raster_valid(const PsxRasterState& r) {
    uint32_t want = expected_fraction(r.cycle);
    if (r.fraction != want) {
        fprintf(stderr, "[raster-wire] refusing raster state: fraction %u inconsistent with cycle %llu (want %u)\n",
                r.fraction, (unsigned long long)r.cycle, want);
        return false;
    }
    // Zero is refused as well as anything above 3213; a record in the tail may have at most 200
    // remaining.
    if (r.remaining == 0 || r.remaining > 3213) return false;
    if (r.in_tail > 1 || (r.in_tail == 1 && r.remaining > 200)) return false;
    if (r.parity > 1) return false;
    if ((r.lines != 262 && r.lines != 263) || r.line >= r.lines) return false;
    if (r.field > 1) return false;
    // Bits 0 to 2 and 4 to 7 may be set; bit 3 and everything from bit 8 up refuse the record.
    if (r.display_mode & ~0xF7u) return false;
    if (r.vdisp_start >= 1024 || r.vdisp_end >= 1024) return false;
    if (r.in_vblank > 1) return false;
    if (r.display_y >= 512 || r.line_counter >= 512 || r.display_line >= 512) return false;
    if (r.odd_field > 1) return false;
    return r.cycle >= r.rise_cycle;
}

} // namespace

// Two 64-bit cycles and 16 words make 80 bytes, so the assertion fails if a field is added or
// padding appears.
static_assert(sizeof(PsxRasterState) == 80, "raster record is its 80-byte wire form");

// The table is copied, so the caller need not keep it; null clears every hook. Each hook is tested
// before its call and may be left unset.
void interrupts_set_hooks(const InterruptsHooks* hooks) { s_hooks = hooks ? *hooks : InterruptsHooks{}; }

void interrupts_init(void) {
    g_interrupts.i_stat = 0;
    g_interrupts.i_mask = 0;
    g_interrupts_scratch.in_exception = 0;
    psx_irq_refresh_cause_ip2();
    psx_record_reset(g_irq_timing);
    psx_record_reset(g_irq_check);
    // All ones marks that no check has run, which zero could not do because it is also a cycle
    // number.
    g_irq_check.last_check_cycle = ~0ull;
    psx_record_reset(s);
    psx_record_reset(s_load);
    video_compare_init();
    if (s_hooks.delivery_init) s_hooks.delivery_init();
    psx_video_timing_reset_clock();
}

void interrupts_resync_after_restore(void) {
    if (s_hooks.delivery_resync_after_restore) s_hooks.delivery_resync_after_restore();
    g_video_timing.g_vblank_dispatch_count = 0;
    psx_video_timing_reread_sio_marks();
    if (s_hooks.display_resync_after_restore) s_hooks.display_resync_after_restore();
}

void interrupts_note_state_load(int raster_present) {
    // The loader reaches here only after the raster section's read accepted it; a raster clock
    // started from a record the validity rules refuse would walk to a wrong VBlank.
    PSX_ASSERT(!raster_present || (s.raster_held && raster_valid(raster())),
               "state load reports a raster section but the kept raster record (held %u, lines %u, line %u) "
               "breaks the validity rules",
               s.raster_held, raster().lines, raster().line);
    s_load.loaded_raster_present = raster_present ? 1 : 0;
    // This runs whether or not the load carried a raster section: the old deadline belongs to the
    // state before the load, and the clock must be told that its VBlank source moved.
    if (interrupts_raster_clock_active()) {
        video_compare_raster_deadline();
        psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
    }
}

int interrupts_loaded_raster_present(void) { return s_load.loaded_raster_present; }

int interrupts_raster_comparison_active(void) { return interrupts_raster_clock_active(); }

uint32_t interrupts_raster_wire_bytes(void) { return 80; }

uint8_t* interrupts_raster_wire_write(uint8_t* out) {
    put64(out, raster().cycle);
    put64(out, raster().rise_cycle);
    const uint32_t* w = raster_words(raster());
    for (int i = 0; i < kRasterWords; ++i) put32(out, w[i]);
    return out;
}

// A refused record leaves the kept one as it was: what the raster clock holds always passed.
int interrupts_raster_wire_read(const uint8_t* in, size_t size) {
    // The bytes are decoded twice, first into a local for the check and then into the live record,
    // so a refusal touches neither the raster nor raster_held.
    if (!interrupts_raster_wire_valid(in, size)) return 0;
    raster_decode(in, raster());
    s.raster_held = 1;
    return 1;
}

int interrupts_raster_wire_valid(const uint8_t* in, size_t size) {
    if (size != 80 || !in) return 0;
    PsxRasterState r{};
    raster_decode(in, r);
    return raster_valid(r) ? 1 : 0;
}

// Six words (24), two 64-bit cycles (16) and six more words (24) make 64.
uint32_t interrupts_timing_wire_bytes(void) { return 64; }

uint8_t* interrupts_timing_wire_write(uint8_t* out) {
    const PsxFieldClock& fc = g_video_compare.input_route_field_clock;
    put32(out, fc.fraction);
    put32(out, fc.half_carry);
    put32(out, fc.odd);
    put32(out, fc.period);
    put32(out, g_video_compare.input_route_raster_pending);
    put32(out, psx_video_timing_last_sio_seq());
    put64(out, psx_video_timing_last_sio_progress_cycle());
    put64(out, g_irq_timing.cooldown_end);
    put32(out, g_irq_timing.slot_pc);
    put32(out, g_irq_timing.slot_cop0_6);
    put32(out, g_irq_timing.slot_cause);
    put32(out, g_irq_timing.switch_from);
    put32(out, g_irq_timing.switch_target);
    put32(out, g_irq_timing.switch_pending ? 1u : 0u);
    return out;
}

// The field order must mirror interrupts_timing_wire_write. A wrong size or a null pointer returns
// 0 before the first field is stored.
int interrupts_timing_wire_read(const uint8_t* in, size_t size) {
    if (size != 64 || !in) return 0;
    const uint8_t* p = in;
    PsxFieldClock& fc = g_video_compare.input_route_field_clock;
    fc.fraction = get32(p);
    fc.half_carry = get32(p);
    fc.odd = get32(p);
    fc.period = get32(p);
    g_video_compare.input_route_raster_pending = get32(p);
    // The sequence and the cycle are gathered first because the setter takes both marks together.
    uint32_t seq = get32(p);
    uint64_t cyc = get64(p);
    psx_video_timing_set_sio_marks(seq, cyc);
    g_irq_timing.cooldown_end = get64(p);
    g_irq_timing.slot_pc = get32(p);
    g_irq_timing.slot_cop0_6 = get32(p);
    g_irq_timing.slot_cause = get32(p);
    g_irq_timing.switch_from = get32(p);
    g_irq_timing.switch_target = get32(p);
    g_irq_timing.switch_pending = get32(p) ? 1u : 0u;
    return 1;
}

constexpr uint32_t kIsr1Magic = 0x31525349u;  // "ISR1"
// Three header words and the 80-byte raster record.
constexpr uint32_t kIsr1Bytes = 92;

// The kind records whether input_route_source_gpu_status was set, and a reader under the other
// setting refuses the snapshot.
uint32_t isr1_kind() { return g_video_compare.input_route_source_gpu_status ? 3u : 1u; }

uint32_t interrupts_source_snapshot_bytes(void) { return interrupts_raster_clock_active() ? kIsr1Bytes : 0; }

uint8_t* interrupts_source_snapshot_write(uint8_t* out) {
    if (!interrupts_raster_clock_active()) return out;
    put32(out, kIsr1Magic);
    put32(out, isr1_kind());
    put32(out, g_video_compare.input_route_raster_pending);
    return interrupts_raster_wire_write(out);
}

// Without the raster clock only the empty record is acceptable; with it, the whole record is
// checked before anything is kept.
int interrupts_source_snapshot_read(const uint8_t* in, size_t size, int apply) {
    if (!interrupts_raster_clock_active()) return size == 0 ? 1 : 0;
    if (size != kIsr1Bytes || !in) return 0;
    const uint8_t* p = in;
    // Declarators in one declaration are evaluated left to right, so these three reads follow the
    // order of the writer.
    const uint32_t magic = get32(p), kind = get32(p), pending = get32(p);
    if (magic != kIsr1Magic || kind != isr1_kind() || pending > 1) return 0;
    if (!interrupts_raster_wire_valid(p, 80)) return 0;
    // With `apply` zero the call is a dry run that gives the verdict and changes nothing.
    if (!apply) return 1;
    g_video_compare.input_route_raster_pending = pending;
    raster_decode(p, raster());
    s.raster_held = 1;
    // The deadline still reflects the replaced raster, so it is worked out again before the clock
    // hears of the change.
    video_compare_raster_deadline();
    psx_clock_note_changed(PSX_CLOCK_SOURCE_VBLANK);
    return 1;
}

// The slot counts as empty only when all three words are zero.
int interrupts_source_irq_slot_live(void) {
    return (g_irq_timing.slot_pc | g_irq_timing.slot_cop0_6 | g_irq_timing.slot_cause) != 0;
}

// Adding one to the fraction or the cycle of a valid record breaks the tie expected_fraction
// checks, so raster_valid then refuses it. `rises` is under no such rule, and a record with it
// changed still passes.
int interrupts_raster_perturb(const char* name) {
    if (!name) return 0;
    if (strcmp(name, "raster_fraction") == 0) {
        ++raster().fraction;
        fprintf(stderr, "[tas-stateio] negative control: raster.fraction -> %u\n", raster().fraction);
    } else if (strcmp(name, "raster_cycle") == 0) {
        ++raster().cycle;
        fprintf(stderr, "[tas-stateio] negative control: raster.cycle -> %llu\n", (unsigned long long)raster().cycle);
    } else if (strcmp(name, "raster_rises") == 0) {
        ++raster().rises;
        fprintf(stderr, "[tas-stateio] negative control: raster.rises -> %u\n", raster().rises);
    } else {
        return 0;
    }
    return 1;
}

int interrupts_timing_perturb(const char* name) {
    if (!name || strcmp(name, "irq_cooldown") != 0) return 0;
    // Counted from the present cycle, so a second call moves the end later instead of undoing the
    // first.
    g_irq_timing.cooldown_end = psx_get_cycle_count() + 1000000u;
    return 1;
}

// FNV-1a steps over 13 bytes, low byte first: 4 of cycles since VBlank, 8 of SIO progress and 1 of
// the exception flag. The seed takes the place of the usual starting value, so hashes can be
// chained; changing the order or a width changes the result.
uint64_t interrupts_cosim_hash(uint64_t seed) {
    // Lagging clocks are settled before anything is read, so that the hash does not depend on how
    // far they had been left behind.
    psx_clock_settle_lagging();
    uint64_t h = seed;
    auto mix = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h ^= (uint8_t)(v >> (8 * i));
            h *= 0x100000001B3ull;
        }
    };
    mix(interrupts_get_cycles_since_vblank(), 4);
    mix(psx_video_timing_last_sio_progress_cycle(), 8);
    mix((uint64_t)(psx_get_in_exception() ? 1 : 0), 1);
    return h;
}

// Either pointer may be null, but the clocks are settled in any case, so the call can advance
// state.
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exception) {
    psx_clock_settle_lagging();
    if (cycles_since_vblank) *cycles_since_vblank = interrupts_get_cycles_since_vblank();
    if (in_exception) *in_exception = (uint32_t)psx_get_in_exception();
}

// This is the live record, not a copy: a later wire read or perturbation shows through the
// pointer.
const PsxRasterState* interrupts_raster_state(void) { return &raster(); }

// raster_held and the compare clocks that contain the raster are both guest state; they belong
// together, since the flag vouches for that record.
const PsxStateRecord* interrupt_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("interrupts.timing", g_irq_timing, PSX_STATE_GUEST),
        PSX_STATE_RECORD("interrupts.raster", s, PSX_STATE_GUEST),
        PSX_STATE_RECORD("interrupts.compare_clocks", g_video_compare, PSX_STATE_GUEST),
        PSX_STATE_RECORD("interrupts.check", g_irq_check, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("interrupts.load", s_load, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("interrupts.hooks", s_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint64_t interrupt_state_last_check_cycle(void) { return g_irq_check.last_check_cycle; }
void interrupt_state_set_last_check_cycle(uint64_t cycle) { g_irq_check.last_check_cycle = cycle; }
