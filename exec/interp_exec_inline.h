/* The interpreter's decode-and-execute core as inline code, shared by the single-instruction
 * entry points (interp_cpu.cpp) and the dispatcher's run loop (interp_run_loop.cpp) so the hot
 * loop pays no call per instruction. Private to exec/. */
#ifndef PSX_EXEC_INTERP_EXEC_INLINE_H
#define PSX_EXEC_INTERP_EXEC_INLINE_H

#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cpu_unit_timing.h"
#include "core/dirty_ram.h"
#include "core/fatal_stop.h"
#include "exec/irq_delivery.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_video_timing.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/load_accel.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "cop/gte.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/interp_hooks.h"
#include "exec/interp_internal.h"
#include "exec/overlay_loader.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "exec/traps.h"

#define INTERP_INLINE inline __attribute__((always_inline))

// Set while the instruction in a delay slot raised an exception, so its branch does not complete.

void interp_raise_address_error(CPUState* c, uint32_t code, uint32_t pc, uint32_t addr);
int interp_nested_call(CPUState* c, uint32_t pc, uint32_t target, uint32_t* next, int is_jalr);
void interp_pgxp_report(CPUState* c, uint32_t w, uint32_t a, uint32_t b);
int interp_faithful_boundary(CPUState* c, uint32_t pc, uint32_t w, int in_slot, uint32_t target, int taken);
// A mod's look at the instruction at pc; 1 when it moved the PC and the run resumes there.
int interp_mod_instruction(CPUState* c, uint32_t pc, uint32_t w, int in_slot);

namespace {

template <bool H>
INTERP_INLINE int interp_delay_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken);

constexpr uint32_t kReadableCop0 = (1u << 3) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) |
                                   (1u << 9) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) |
                                   (1u << 15);
// SPECIAL function codes that never raise an exception or end a run.
constexpr uint64_t kSlotCannotRaise =
    (1ull << 0x00) | (1ull << 0x02) | (1ull << 0x03) | (1ull << 0x04) | (1ull << 0x06) |
    (1ull << 0x07) | (0xFull << 0x10) | (0xFull << 0x18) | (0xFFull << 0x20) | (1ull << 0x2A) |
    (1ull << 0x2B);



// A site rule's value for the instruction's result (or branch decision); the caller has checked
// the site gate. a, b: rs and rt as the instruction read them.
INTERP_INLINE uint32_t interp_site(CPUState* c, uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    return g_interp_hook_settings.g_interp_hooks.site_result ? g_interp_hook_settings.g_interp_hooks.site_result(c, pc, w, a, b, v) : v;
}
#define INTERP_SITES(H) __builtin_expect((H) && g_interp_hook_settings.g_interp_sites_live, 0)

INTERP_INLINE uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
INTERP_INLINE uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
INTERP_INLINE uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
INTERP_INLINE uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
// A load's load-timing register set: its base register, none for r0 (a decode record's named).
INTERP_INLINE uint32_t load_named_of(uint32_t w) { return rs_of(w) ? 1u << rs_of(w) : 0; }

// The previous instruction's issued load starts its countdown. With none issued (the sink slot),
// the wait register and the issue slot keep their values, so only two fields are written.
INTERP_INLINE void interp_handover(CPUState* c) {
    const uint8_t is = c->load_issue_reg;
    c->load_ready[is] = uint8_t(c->load_issue_cycles);
    c->load_last_reg = is;
    if (__builtin_expect(is != PSX_LOAD_REG_NONE, 0)) {
        c->load_wait_reg |= uint8_t(is & 31);
        c->load_issue_reg = PSX_LOAD_REG_NONE;
        g_interp.g_interp_sb_mask |= (1u << (is & 31)) & ~1u;
    }
}

// The instruction's own cycle, unless the countdown it waits on absorbs it (which then may reach
// zero and leave the scoreboard's mask).
template <bool H>
INTERP_INLINE void interp_step_cycle(CPUState* c) {
    const uint32_t wr = c->load_wait_reg;
    uint8_t& ready = c->load_ready[wr];
    if (ready) {
        if (--ready == 0 && wr) g_interp.g_interp_sb_mask &= ~(1u << (wr & 31));
    } else if (!H || !g_cycles_scratch.g_ls_replay_active) {
        ++g_interp.g_interp_pending_cycles;
    }
}

// The mask after other code had the record (bit 0 set: unknown): every register whose countdown
// is non-zero.
INTERP_INLINE void interp_sb_rescan(const CPUState* c) {
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->load_ready));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->load_ready + 16));
    const uint32_t zero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, z))) |
                          (uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, z))) << 16);
    g_interp.g_interp_sb_mask = ~zero & ~1u;
#else
    uint32_t m = 0;
    for (uint32_t r = 1; r < 32; ++r) m |= uint32_t(c->load_ready[r] != 0) << r;
    g_interp.g_interp_sb_mask = m;
#endif
}

// Named registers stop waiting: only those in the mask can hold a countdown, and r0 never does.
INTERP_INLINE void interp_step_clear(CPUState* c, uint32_t named) {
    uint32_t hit = named & g_interp.g_interp_sb_mask & ~1u;
    if (__builtin_expect(hit != 0, 0)) {
        g_interp.g_interp_sb_mask &= ~hit;
        do {
            c->load_ready[__builtin_ctz(hit)] = 0;
            hit &= hit - 1;
        } while (hit);
    }
}

// The load-use scoreboard step: one cycle unless an outstanding load's wait absorbs it, then the
// instruction's registers stop waiting and the previous instruction's issued load is handed over.
// The scoreboard itself is read only where the mask says a countdown may run, so an instruction
// with no load in flight touches one byte of it and never stalls on the previous one's stores.
template <bool H>
INTERP_INLINE void interp_step(CPUState* c, uint32_t w, uint32_t op) {
    interp_step_cycle<H>(c);
    if (__builtin_expect(g_interp.g_interp_sb_mask != 0, 0)) {
        if (__builtin_expect(g_interp.g_interp_sb_mask & 1u, 0)) interp_sb_rescan(c);
        const uint8_t roles = op ? op_roles[op] : special_roles[w & 63];
        uint32_t named = 0;
        if (roles & 1) named |= 1u << rs_of(w);
        if (roles & 2) named |= 1u << rt_of(w);
        if (roles & 4) named |= 1u << rd_of(w);
        if (roles & 8) named |= 1u << 31;
        interp_step_clear(c, named);
    }
    interp_handover(c);
}

// The load paths below take the instruction as its word or as anything else rs_of and rt_of
// accept (the run loop's decode record), so a record's fields need no word read.
// Step of a load instruction: its only named register is the base.
template <class R>
INTERP_INLINE void interp_step_load(CPUState* c, R w) {
    interp_step_cycle<false>(c);
    interp_step_clear(c, 1u << rs_of(w));
    interp_handover(c);
}

// No switch under which a main-RAM load leaves its inline way: lockstep, memoised-call
// recording, the read watch (one word, kept by their setters).
// A plain read (the word may be set from another thread: a later load sees it).
INTERP_INLINE bool ram_read_modes_clear() { return g_memory_load_modes.bits == 0; }
// The same without the read watch (the cold ways make its call), read afresh: the inline way then
// keeps no register for the switches.
INTERP_INLINE bool ram_read_modes_clear_again() {
    const volatile MemoryLoadModes& m = g_memory_load_modes;
    return (m.bits & ~uint32_t(PSX_LOAD_MODE_READ_WATCH)) == 0;
}

// A timed load retires the previous instruction's load instead of handing it over: a load that
// follows a load waits for it, so the earlier one's remaining overlap (and the wait) is dropped.
// A load into the register the previous load targets retires it through slot 0.
template <class R>
INTERP_INLINE void interp_step_load_retire(CPUState* c, R w) {
    interp_step_cycle<false>(c);
    interp_step_clear(c, 1u << rs_of(w));
    const uint32_t q = c->load_issue_reg;
    const uint32_t slot = q == rt_of(w) ? 0u : q;
    c->load_ready[slot] = uint8_t(c->load_issue_cycles);
    c->load_last_reg = uint8_t(slot);
    c->load_issue_reg = PSX_LOAD_REG_NONE;
    if (slot - 1u < 31u) g_interp.g_interp_sb_mask |= 1u << slot;
    const uint32_t z = c->load_wait_reg | (slot & 31u);
    c->load_ready[z] = 0;
    g_interp.g_interp_sb_mask &= ~(1u << (z & 31u)) | 1u;
    c->load_wait_reg = 0;
}

// The two caches a main-RAM load reads, the RAM pointer and the load-delay switch, filled. Out
// of line, with the load taken again after it, so no value of the load lives across the call;
// the fast loop fills them before it starts and its loads skip the test.
__attribute__((noinline)) inline void interp_fill_load_caches() {
    interp_ram();
    if (g_interp_cache.g_interp_load_delay_on < 0) {
        const uint32_t proof = psx_cyc_poll_proof_cycles();
        g_interp_cache.g_interp_poll_proof = proof;
        g_interp_cache.g_interp_load_delay_on = !psx_load_delay_enabled() ? 0 : proof ? 2 : 1;
    }
}
INTERP_INLINE bool interp_load_caches_filled() {
    return g_interp_cache.g_interp_ram != nullptr && g_interp_cache.g_interp_load_delay_on >= 0;
}

// Main-RAM load with the load-timing model inline; the base register is the step's register set.
// I: the load-use step is idle (g_interp_sb_idle), where the retire finds no countdown, no load
// issued and the hand-over slots as a hand-over of no load leaves them: of the record only the
// waited register moves, and the load, following no load, costs 7 cycles after its own.
// P: the poll-proof cycles are added (outside a replay).
// Busy, a decode record's load (the hook-free handlers, whose next step reads the state) leaves
// the loaded state where the retire left the mask exactly 0: the retire always leaves the waited
// register 0 and its own issue pending with a count of 5, so the record is then as the idle
// state's load leaves it (a load after a load or during a countdown: the retire drops the
// earlier one's). A mask with bit 0 (unknown) stays busy. The general decoder's loads leave busy
// (its step keeps no state).
template <bool I, bool P, class R>
INTERP_INLINE void fast_load_timing_on(CPUState* c, R w) {
    uint32_t cycles;
    if constexpr (I) {
        c->load_wait_reg = 0;
        cycles = 1 + 7;
    } else {
        interp_step_load_retire(c, w);
        cycles = 5 + (c->load_last_reg == PSX_LOAD_REG_NONE ? 2 : 0);
    }
    if (P && !g_cycles_scratch.g_ls_replay_active) cycles += g_interp_cache.g_interp_poll_proof;
    g_interp.g_interp_pending_cycles += cycles;
    c->load_issue_reg = uint8_t(rt_of(w));
    c->load_issue_cycles = 5;
    if constexpr (I || std::is_same_v<R, uint32_t>) {
        // A store of the constant itself (else it goes through a register).
        *static_cast<volatile uint8_t*>(&g_interp.g_interp_sb_idle) = I ? kInterpSbLoaded : kInterpSbBusy;
    } else {
        g_interp.g_interp_sb_idle = g_interp.g_interp_sb_mask == 0 ? kInterpSbLoaded : kInterpSbBusy;
    }
}
template <bool I = false, class R>
INTERP_INLINE void fast_load_timing(CPUState* c, R w) {
    // The switch is read before the record's byte stores, which the compiler must assume may
    // alias it; the idle state is written last for the same reason. Both caches are filled.
    // 1: on, without the poll-proof cycles (the common case, one test); 2: on, with them.
    const int on = g_interp_cache.g_interp_load_delay_on;
    if (__builtin_expect(on == 1, 1)) {
        fast_load_timing_on<I, false>(c, w);
    } else if (on) {
        fast_load_timing_on<I, true>(c, w);
    } else {
        if constexpr (I) ++g_interp.g_interp_pending_cycles;
        else interp_step_load(c, w);
        g_interp.g_interp_sb_idle = kInterpSbBusy;
    }
}

// The pending marks written, and their run kept for the test below where its bits and its
// page's bit are set after the write. Out of line: a poll finds its run written on every pass
// but the first.
__attribute__((noinline)) inline void interp_flush_marks_and_keep_run() {
    const InterpPendingMarks m = g_dirty_ram_marks.g_interp_marks;
    auto& f = g_interp_cache.g_interp_flushed;
    dirty_ram_flush_interp_marks();
    const uint32_t lo = (m.from >> 2) & 1023u, hi = (m.to >> 2) & 1023u;
    const uint32_t mask = (0xFFFFFFFFu >> (31 - (hi & 31))) & (0xFFFFFFFFu << (lo & 31));
    // None kept: an empty run, which the test below, where it matches, leaves empty as the write
    // would.
    f = kInterpFlushedNone;
    if (m.page < 2048u && m.from != m.to + 4u && (lo >> 5) == (hi >> 5) && mask != 0 &&
        (g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(m.page << 5) | (lo >> 5)] & mask) == mask &&
        (g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[m.page >> 5] & (1u << (m.page & 31))))
        f = {m.page, m.from, m.to, g_dirty_ram_marks.g_dirty_ram_marks_drops};
}
// The pending marks written before a timed load's settle. A device poll settles at the same
// instruction on every pass, over the same run of marks; while that run's bits and its page's bit
// are still set (no marks have left the bitmaps since they were: every way out bumps the drop
// count, and a reset of the count resets this cache), the write would change nothing but the
// run's start (the settle then drops the page it set). The run's fields are compared one by
// one: the transfer before the load has just stored them one by one, and a wider load over
// those stores would wait for them.
INTERP_INLINE void interp_flush_marks_before_timed_load() {
    InterpPendingMarks& m = g_dirty_ram_marks.g_interp_marks;
    auto& f = g_interp_cache.g_interp_flushed;
    if (__builtin_expect(g_dirty_ram_marks.g_dirty_ram_marks_drops == f.drops && m.to == f.to && m.from == f.from && m.page == f.page,
                         1)) {
        m.from = m.to + 4u;
        return;
    }
    interp_flush_marks_and_keep_run();
}

// After a timed load issued while idle (a device register's): the mask the next step's rescan
// would find, and when that leaves the load retired as the idle state's RAM load does (no
// countdown in 1..31, the waited register 0, its own issue pending with a non-zero count), the
// loaded state, so the two steps after it take their short ways. A load delay switched off, the
// reference model or anything else leaves the busy state. t is never 0 (those loads take the
// general path).
// The rescan's mask is 0 exactly where the countdowns of registers 1..31 are all 0: tested as
// four words first, scanned only where one is not.
// polled: the device's polled way ran, which found no load issued and wrote nothing but zeros
// into countdowns 1..31 (idle, they were all 0 before), so the loaded state holds without
// reading them: those eight-byte reads would wait for its fresh byte stores.
INTERP_INLINE void interp_sb_after_timed_load(CPUState* c, uint32_t t, uint32_t polled = 0) {
    if (__builtin_expect(polled != 0, 1)) {
        g_interp.g_interp_sb_mask = 0;
        g_interp.g_interp_sb_idle = kInterpSbLoaded;
        return;
    }
    uint64_t q0, q1, q2, q3;
    std::memcpy(&q0, c->load_ready, 8);
    std::memcpy(&q1, c->load_ready + 8, 8);
    std::memcpy(&q2, c->load_ready + 16, 8);
    std::memcpy(&q3, c->load_ready + 24, 8);
    if (__builtin_expect(((q0 & ~uint64_t(0xFF)) | q1 | q2 | q3) != 0, 0)) {
        interp_sb_rescan(c);
        return;
    }
    g_interp.g_interp_sb_mask = 0;
    if (__builtin_expect(c->load_wait_reg == 0 && c->load_issue_reg == t && uint8_t(c->load_issue_cycles) != 0, 1))
        g_interp.g_interp_sb_idle = kInterpSbLoaded;
}

// An interrupt status read (timed, by a word load) can run nothing but the clock's own
// bookkeeping now: its device code does nothing and nothing on the read's way reaches a hook (a
// render pass's, the read trace, the accessor of a recording or lockstep mode). These change
// only where g_dirty_ram_marks.g_interp_settle_seq moves (the serial port's idle words: at its
// register writes, its steps and its ticks, all inside settles).
INTERP_INLINE bool interp_status_read_can_be_quiet() {
    return (g_cycles_scratch.g_psx_render_pass_active | g_memory_hooks.g_mmio_read_traced | g_memory_modes.g_ls_mode |
            g_memory_modes.g_ds_recording) == 0 &&
           io_istat_read_runs_nothing();
}
// The timed word load after its settle. An interrupt status read that took its quiet way (which
// ran nothing, so the count is still its settle's) marks that settle with the clock's room it
// left; the mark holds while the count stays. Where interp_status_read_can_be_quiet held before
// the read, only the clock and what the interrupt check reads can differ after a marked read,
// and the clock by the room it reports. I: the load-use step is idle, so no countdown of 1..31
// runs and the load names no register to stop waiting.
template <bool I, class R>
INTERP_INLINE uint64_t timed_load_word(CPUState* c, uint32_t a, R w, uint32_t owed) {
    const uint64_t r = psx_cyc_load_word_owed_polled(c, a, rt_of(w), I ? 0u : load_named_of(w), owed);
    if (const uint32_t room = uint32_t(r >> 32)) {
        g_dirty_ram_marks.g_interp_quiet_read = g_dirty_ram_marks.g_interp_settle_seq;
        // Stored alone: a pair with the mark went through vector registers.
        *static_cast<volatile uint32_t*>(&g_dirty_ram_marks.g_interp_quiet_room) = room;
    }
    return r;
}

template <bool I, class R> uint32_t load_word_cold(CPUState* c, uint32_t addr, R w);
template <bool I, class R> uint32_t load_half_cold(CPUState* c, uint32_t addr, R w);
template <bool I, class R> uint32_t load_byte_cold(CPUState* c, uint32_t addr, R w);

// A main-RAM load's RAM way, where the region and the switches allow it and both caches are
// filled: the value is read before the load timing's stores (which cannot reach guest RAM), so
// its address needs no second read of the RAM pointer and mask. W: the width (2 or 4). U: no
// read watch is armed (the caller tested it).
template <uint32_t W, bool I, bool U, class R>
INTERP_INLINE uint32_t load_ram(CPUState* c, uint32_t addr, R w) {
    using T = std::conditional_t<W == 4, uint32_t, uint16_t>;
    uint8_t* const ram = g_interp_cache.g_interp_ram;
    const uint32_t off = (addr & (0x1FFFFFFFu & ~(W - 1))) & g_ram_geometry.g_psx_ram_mask;
    T v;
    std::memcpy(&v, ram + off, W);
    fast_load_timing<I>(c, w);
    if (!U && __builtin_expect(g_memory_hooks.g_ram_read_watch_active, 0)) g_memory_hooks.hooks.ram_read_watch(off, v);
    return v;
}

// The loads: the region first, so a device load pays one test before its timed way. With no
// switch set the RAM way runs inline; an unfilled cache or an armed read watch takes the cold
// way (which fills and calls the watch).
template <bool I = false, class R = uint32_t>
INTERP_INLINE uint32_t load_word(CPUState* c, uint32_t addr, R w, bool filled = false) {
    if (interp_is_ram(addr)) {
        if (__builtin_expect(ram_read_modes_clear(), 1) &&
            (filled || __builtin_expect(interp_load_caches_filled(), 1)))
            return load_ram<4, I, true, R>(c, addr, w);
        if (ram_read_modes_clear_again()) return load_word_cold<I, R>(c, addr, w);
    }
    interp_flush_marks_before_timed_load();
    const uint32_t owed = interp_settle_owed_flushed();
    const uint64_t r = timed_load_word<I>(c, addr & ~3u, w, owed);
    if constexpr (I) interp_sb_after_timed_load(c, rt_of(w), uint32_t(r >> 32));
    return uint32_t(r);
}

template <bool I = false, class R = uint32_t>
INTERP_INLINE uint32_t load_byte(CPUState* c, uint32_t addr, R w, bool filled = false) {
    if (interp_is_ram(addr) && ram_read_modes_clear()) {
        if (!filled && __builtin_expect(!interp_load_caches_filled(), 0)) return load_byte_cold<I, R>(c, addr, w);
        uint8_t* const ram = g_interp_cache.g_interp_ram;
        const uint32_t v = ram[(addr & 0x1FFFFFFFu) & g_ram_geometry.g_psx_ram_mask];
        fast_load_timing<I>(c, w);
        return v;
    }
    interp_flush_marks_before_timed_load();
    const uint32_t owed = interp_settle_owed_flushed();
    const uint32_t v = psx_cyc_load_byte_owed(c, addr, rt_of(w), load_named_of(w), owed);
    if constexpr (I) interp_sb_after_timed_load(c, rt_of(w));
    return v;
}

template <bool I = false, class R = uint32_t>
INTERP_INLINE uint32_t load_half(CPUState* c, uint32_t addr, R w, bool filled = false) {
    if (interp_is_ram(addr)) {
        if (__builtin_expect(ram_read_modes_clear(), 1) &&
            (filled || __builtin_expect(interp_load_caches_filled(), 1)))
            return load_ram<2, I, true, R>(c, addr, w);
        if (ram_read_modes_clear_again()) return load_half_cold<I, R>(c, addr, w);
    }
    interp_flush_marks_before_timed_load();
    const uint32_t owed = interp_settle_owed_flushed();
    const uint32_t v = psx_cyc_load_half_owed(c, addr, rt_of(w), load_named_of(w), owed);
    if constexpr (I) interp_sb_after_timed_load(c, rt_of(w));
    return v;
}

// A load that found a cache unfilled or a read watch armed: filled, then the RAM way with the
// watch's test. filled: the caller knows both caches filled (the fast loop fills them before it
// starts; only a reset clears them).
template <bool I, class R>
__attribute__((noinline)) uint32_t load_word_cold(CPUState* c, uint32_t addr, R w) {
    interp_fill_load_caches();
    return load_ram<4, I, false, R>(c, addr, w);
}
template <bool I, class R>
__attribute__((noinline)) uint32_t load_half_cold(CPUState* c, uint32_t addr, R w) {
    interp_fill_load_caches();
    return load_ram<2, I, false, R>(c, addr, w);
}
template <bool I, class R>
__attribute__((noinline)) uint32_t load_byte_cold(CPUState* c, uint32_t addr, R w) {
    interp_fill_load_caches();
    return load_byte<I, R>(c, addr, w);
}

INTERP_INLINE void store_begin(uint32_t pc, uint32_t addr) {
    g_memory_scratch.g_debug_last_store_pc = pc;
    if (!interp_is_ram(addr)) interp_settle_cycles();
}

// A store through the CPU record's accessor; the standard accessor's common case runs inline.
// F as for psx_store_ram_quick: false where the store's PC is known to lie outside the kernel area.
template <uint32_t W, bool F = true>
INTERP_INLINE void interp_store(PsxWriteFn write, PsxWriteFn standard,
                                uint32_t addr, uint32_t value) {
    if (__builtin_expect(write == standard, 1) && psx_store_ram_quick<W, F>(addr, value)) return;
    write(addr, value);
}

INTERP_INLINE int calls_nest(uint32_t pc) {
    return !g_interp.g_precise_mode && !g_cycles_scratch.g_ls_replay_active && !(g_interp.s_span_hi && interp_in_span(pc & 0x1FFFFFFFu));
}

// A physical page's execution bit, unless that page was marked last and nothing since could have
// cleared it.
INTERP_INLINE void interp_mark_page(uint32_t page_phys) {
    if (page_phys != g_dirty_ram_marks.g_interp_exec_page_set) {
        g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[page_phys >> 5] |= 1u << (page_phys & 31);
        g_dirty_ram_marks.g_interp_exec_page_set = page_phys;
    }
}

// The execution bitmaps' marks for the instruction at pc: its own bit and its page's.
INTERP_INLINE void interp_mark_executed(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < g_ram_geometry.g_psx_ram_size && !(pc & 3)) {
        g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
        interp_mark_page(phys >> 12);
    }
}

// The instruction cache's hit test: one compare, so it stays on the hook-free path too; only a
// miss leaves for the refill. A replay leaves the cache alone. The tag is read first: a hit (the
// common case with the cache on) then needs no other test.
// before: run ahead of a refill (the fast loop writes the end of its run of marks there).
// True where it took the refill's way (which leaves the load-use step not idle).
// off: pc & 0xFFC, where the caller keeps it.
INTERP_INLINE bool interp_icache_tag_test_at(CPUState* c, uint32_t pc, size_t off, bool replay,
                                             void (*before)(uint32_t) = nullptr) {
    uint32_t tag;
    std::memcpy(&tag, reinterpret_cast<const uint8_t*>(g_psx_icache_tv) + off, 4);
    if (__builtin_expect(tag != pc, 0) && g_psx_icache_active > 0 && !replay) {
        if (before) before(pc);
        g_interp.g_interp_sb_idle = 0;  // the refill ends the load wait
        ++g_dirty_ram_marks.g_interp_settle_seq;  // and moves the clock
        psx_icache_fetch_miss(c, pc);
        return true;
    }
    return false;
}
INTERP_INLINE bool interp_icache_tag_test(CPUState* c, uint32_t pc, bool replay, void (*before)(uint32_t) = nullptr) {
    return interp_icache_tag_test_at(c, pc, pc & 0xFFCu, replay, before);
}

// interp_nested_call through a local, so the caller's next-PC never has its address taken.
INTERP_INLINE int interp_nested_call_local(CPUState* c, uint32_t pc, uint32_t target, uint32_t* next, int is_jalr) {
    uint32_t nx = pc + 4;
    const int res = interp_nested_call(c, pc, target, &nx, is_jalr);
    *next = nx;
    return res;
}

// A branch or jump with its decision taken: one place runs the delay slot and completes it. In a
// delay slot's own instantiation (S) control transfers were refused before decoding.
#define INTERP_BRANCH(T, TAKEN, KIND)      \
    do {                                   \
        if constexpr (S) {                 \
            __builtin_unreachable();       \
        } else {                           \
            btarget = (T);                 \
            btaken = (TAKEN);              \
            bkind = (KIND);                \
            goto branch;                   \
        }                                  \
    } while (0)
enum : int { kBranchPlain = 0, kBranchJal = 1, kBranchJalrNest = 2 };

// Decode and execute. Returns 0 (continue at *next) or 1 (next PC in cpu->pc). M: the caller has
// already done the fetch's bookkeeping, the execution marks and the cache tag test (the run loop
// does them per page and per fetch). S: the instruction is in a delay slot.
template <bool H, bool M = false, bool S = false>
INTERP_INLINE int interp_inner(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next, uint32_t unpatched) {
    uint32_t* r = c->gpr;
    uint32_t op = w >> 26;
    uint32_t btarget = 0;
    int btaken = 0, bkind = kBranchPlain;
    if (!M) interp_mark_executed(pc);
    *next = pc + 4;
    if (H && g_psx_icache_hooks.g_psx_cpu_step_boundary_callback != nullptr &&
        !g_interp_hook_settings.g_faithful_gpu_timing)
        psx_cpu_step_boundary_fn(c, pc);
    if (H && g_psx_icache_hooks.g_input_instruction_histogram_active) input_instruction_histogram_sample(pc);
    if (!M) interp_icache_tag_test(c, pc, H && g_cycles_scratch.g_ls_replay_active);
    if (op < 0x20 || op > 0x26) interp_step<H>(c, w, op);

    if (INTERP_SITES(H) && g_interp_hook_settings.g_interp_hooks.site_exec && g_interp_hook_settings.g_interp_hooks.site_exec(c, pc, w)) {
        c->gpr[0] = 0;
        return 0;
    }
    const uint32_t s = rs_of(w), t = rt_of(w);
    const bool shadow = H && g_interp_hook_settings.g_interp_pgxp_live;
    uint32_t pa = 0, pb = 0;
    if (shadow) {
        pa = r[s];
        pb = r[t];
    }
    int res = 0;
    switch (op) {
    case 0x00: {
        const uint32_t d = rd_of(w);  // decoded where used: most instructions never need it
        switch (w & 63) {
        case 0x00: r[d] = r[t] << ((w >> 6) & 31); break;
        case 0x02: r[d] = r[t] >> ((w >> 6) & 31); break;
        case 0x03: r[d] = uint32_t(int32_t(r[t]) >> ((w >> 6) & 31)); break;
        case 0x04: r[d] = r[t] << (r[s] & 31); break;
        case 0x06: r[d] = r[t] >> (r[s] & 31); break;
        case 0x07: r[d] = uint32_t(int32_t(r[t]) >> (r[s] & 31)); break;
        case 0x08: {
            uint32_t target = r[s];
            if (target & 3) { interp_raise_address_error(c, 4, pc, target); res = 1; break; }
            INTERP_BRANCH(target, 1, kBranchPlain);
        }
        case 0x09: {
            uint32_t target = r[s];
            if (target & 3) { interp_raise_address_error(c, 4, pc, target); res = 1; break; }
            if (d) r[d] = pc + 8;
            int nest = d == 31 && calls_nest(pc);
            if (d == 31 && callret_armed()) {
                uint32_t p = pc & 0x1FFFFFFFu;
                if (p >= g_interp_counts.g_callret_lo && p < g_interp_counts.g_callret_hi) interp_callret_begin(c, pc, target);
                if (!calls_nest(pc)) interp_callret_end(c, pc, 1);
            }
            INTERP_BRANCH(target, 1, nest ? kBranchJalrNest : kBranchPlain);
        }
        case 0x0C:
            c->pc = pc;
            interp_settle_cycles();
            res = psx_syscall(c, w >> 6) ? 1 : 0;
            break;
        case 0x0D:
            interp_settle_cycles();
            // The guest's own vector takes a BREAK in a delay slot as well, so its EPC and BD
            // say where it happened (the branch is not completed).
            if (!psx_break_enter_guest_vector(c, pc)) psx_break(c, (w >> 6) & 0xFFFFF, pc);
            res = 1;
            break;
        case 0x10: interp_muldiv_stall(c); r[d] = c->hi; break;
        case 0x12: interp_muldiv_stall(c); r[d] = c->lo; break;
        case 0x11: c->hi = r[s]; break;
        case 0x13: c->lo = r[s]; break;
        case 0x18: {
            int64_t p = int64_t(int32_t(r[s])) * int64_t(int32_t(r[t]));
            interp_muldiv_set(c, psx_mult_latency_s_inline(int32_t(r[s])));
            c->lo = uint32_t(p);
            c->hi = uint32_t(uint64_t(p) >> 32);
            break;
        }
        case 0x19: {
            uint64_t p = uint64_t(r[s]) * uint64_t(r[t]);
            interp_muldiv_set(c, psx_mult_latency_u_inline(r[s]));
            c->lo = uint32_t(p);
            c->hi = uint32_t(p >> 32);
            break;
        }
        case 0x1A: {
            int32_t n = int32_t(r[s]), m = int32_t(r[t]);
            if (m == 0) { c->lo = n < 0 ? 1u : 0xFFFFFFFFu; c->hi = uint32_t(n); }
            else if (uint32_t(n) == 0x80000000u && m == -1) { c->lo = 0x80000000u; c->hi = 0; }
            else { c->lo = uint32_t(n / m); c->hi = uint32_t(n % m); }
            interp_muldiv_set(c, 37);
            break;
        }
        case 0x1B: {
            uint32_t n = r[s], m = r[t];
            if (m == 0) { c->lo = 0xFFFFFFFFu; c->hi = n; }
            else { c->lo = n / m; c->hi = n % m; }
            interp_muldiv_set(c, 37);
            break;
        }
        case 0x20: case 0x21: r[d] = r[s] + r[t]; break;
        case 0x22: case 0x23: {
            uint32_t v = r[s] - r[t];
            if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
            r[d] = v;
            break;
        }
        case 0x24: {
            uint32_t v = r[s] & r[t];
            if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
            r[d] = v;
            break;
        }
        case 0x25: r[d] = r[s] | r[t]; break;
        case 0x26: r[d] = r[s] ^ r[t]; break;
        case 0x27: r[d] = ~(r[s] | r[t]); break;
        case 0x2A: case 0x2B: {
            uint32_t v = (w & 63) == 0x2A ? uint32_t(int32_t(r[s]) < int32_t(r[t])) : uint32_t(r[s] < r[t]);
            if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
            r[d] = v;
            break;
        }
        default: break;  // the remaining function codes execute as no operation
        }
        break;
    }
    case 0x01: {
        uint32_t v = r[s];
        uint32_t target = pc + 4 + (simm(w) << 2);
        int taken;
        switch (t) {
        case 0: taken = int32_t(v) < 0; break;
        case 1: taken = int32_t(v) >= 0; break;
        case 16: case 17:
            taken = t == 16 ? int32_t(v) < 0 : int32_t(v) >= 0;
            r[31] = pc + 8;
            break;
        default: interp_unsupported(pc, w, "REGIMM rt"); return 1;
        }
        if (INTERP_SITES(H)) taken = int(interp_site(c, pc, w, v, r[t], uint32_t(taken)));
        INTERP_BRANCH(target, taken, kBranchPlain);
    }
    case 0x02: case 0x03: {
        uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (op == 0x03) r[31] = pc + 8;
        INTERP_BRANCH(target, 1, op == 0x03 ? kBranchJal : kBranchPlain);
    }
    case 0x04: case 0x05: case 0x06: case 0x07: {
        uint32_t target = pc + 4 + (simm(w) << 2);
        int taken;
        uint32_t v = r[s];
        if (op == 0x04) taken = v == r[t];
        else if (op == 0x05) taken = v != r[t];
        else taken = op == 0x06 ? int32_t(v) <= 0 : int32_t(v) > 0;
        if (INTERP_SITES(H)) taken = int(interp_site(c, pc, w, v, r[t], uint32_t(taken)));
        INTERP_BRANCH(target, taken, kBranchPlain);
    }
    case 0x08: case 0x09: {
        uint32_t v = r[s] + simm(w);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x0A: {
        uint32_t v = int32_t(r[s]) < int32_t(simm(w));
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x0B: {
        uint32_t v = r[s] < simm(w);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x0C: r[t] = r[s] & (w & 0xFFFF); break;
    case 0x0D: {
        uint32_t v = r[s] | (w & 0xFFFF);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x0E: r[t] = r[s] ^ (w & 0xFFFF); break;
    case 0x0F: {
        uint32_t v = w << 16;
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x10: {
        const uint32_t d = rd_of(w);
        switch (s) {
        case 0: case 2: r[t] = c->cop0[d]; break;
        case 4: case 6: {
            ++g_dirty_ram_marks.g_interp_settle_seq;  // SR and Cause feed the run loop's interrupt test
            uint32_t v = r[t];
            if (d == PSX_COP0_CAUSE) c->cop0[d] = (c->cop0[d] & ~0x300u) | (v & 0x300u);
            else c->cop0[d] = v;
            if (d == PSX_COP0_SR || d == PSX_COP0_CAUSE) {
                uint32_t sr = c->cop0[PSX_COP0_SR], cause = c->cop0[PSX_COP0_CAUSE];
                if (((cause >> 8) & (sr >> 8) & 3) && (sr & 1)) {
                    c->pc = pc + 4;
                    uint32_t saved = g_interp.g_dirty_safe_resume_pc;
                    g_interp.g_dirty_safe_resume_pc = pc + 4;
                    interp_settle_cycles();
                    psx_check_interrupts(c);
                    g_interp.g_dirty_safe_resume_pc = saved;
                    res = c->pc != pc + 4 ? 1 : 0;
                }
            }
            break;
        }
        case 16:
            if ((w & 63) == 16) {
                c->cop0[PSX_COP0_SR] = cpu_sr_pop(c->cop0[PSX_COP0_SR]);
                ++g_dirty_ram_marks.g_interp_settle_seq;
                psx_rfe_mark_escape();
                break;
            }
            interp_unsupported(pc, w, "COP0 op");
            return 1;
        default: interp_unsupported(pc, w, "COP0 op"); return 1;
        }
        break;
    }
    case 0x12: {
        const uint32_t d = rd_of(w);
        if (w & (1u << 25)) { interp_settle_cycles(); gte_execute(c, w & 0x1FFFFFFu); break; }
        interp_settle_cycles();
        switch (s) {
        case 0: psx_gte_read(c, uint8_t(t)); r[t] = gte_read_data(c, d); break;
        case 2: psx_gte_read(c, uint8_t(t)); r[t] = gte_read_ctrl(c, d); break;
        case 4: psx_gte_stall(c); gte_write_data(c, d, r[t]); break;
        case 6: psx_gte_stall(c); gte_write_ctrl(c, d, r[t]); break;
        default: interp_unsupported(pc, w, "COP2 op"); return 1;
        }
        break;
    }
    case 0x20: case 0x24: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        const uint32_t v = load_byte(c, a, w);
        r[t] = op == 0x20 ? uint32_t(int32_t(int8_t(v))) : (v & 0xFF);
        break;
    }
    case 0x21: case 0x25: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        if (a & 1) { interp_raise_address_error(c, 4, pc, a); return 1; }
        uint32_t v = load_half(c, a, w);
        v = op == 0x21 ? uint32_t(int32_t(int16_t(v))) : (v & 0xFFFF);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x22: case 0x26: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        uint32_t m = load_word(c, a, w);
        uint32_t old = (c->delay_reg == t && t) ? c->delay_value : r[t];
        uint32_t sh = (a & 3) * 8;
        if (op == 0x22) r[t] = (old & (0x00FFFFFFu >> sh)) | (m << (24 - sh));
        else r[t] = (old & ~(0xFFFFFFFFu >> sh)) | (m >> sh);
        break;
    }
    case 0x23: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        if (a & 3) { interp_raise_address_error(c, 4, pc, a); return 1; }
        uint32_t v = load_word(c, a, w);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        break;
    }
    case 0x28: case 0x29: case 0x2B: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        if ((op == 0x29 && (a & 1)) || (op == 0x2B && (a & 3))) {
            interp_raise_address_error(c, 5, pc, a);
            return 1;
        }
        store_begin(pc, a);
        if (op == 0x28) interp_store<1>(c->write_byte, psx_write_byte, a, r[t] & 0xFF);
        else if (op == 0x29) {
            uint32_t v = r[t] & 0xFFFF;
            if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
            interp_store<2>(c->write_half, psx_write_half, a, v);
        }
        else interp_store<4>(c->write_word, psx_write_word, a, r[t]);
        break;
    }
    case 0x2A: case 0x2E: {
        uint32_t a = r[s] + simm(w);
        if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
        store_begin(pc, a);
        uint32_t al = a & ~3u;
        uint32_t m = c->read_word(al);
        uint32_t sh = (a & 3) * 8;
        if (op == 0x2A) m = (m & ~(0xFFFFFFFFu >> (24 - sh))) | (r[t] >> (24 - sh));
        else m = (m & (0x00FFFFFFu >> (24 - sh))) | (r[t] << sh);
        c->write_word(al, m);
        break;
    }
    case 0x32: {
        uint32_t a = r[s] + simm(w);
        interp_settle_cycles();
        psx_gte_stall(c);
        gte_write_data(c, t, psx_cyc_lwc2_read(c, a));
        break;
    }
    case 0x3A: {
        uint32_t a = r[s] + simm(w);
        interp_settle_cycles();
        psx_gte_stall(c);
        uint32_t v = gte_read_data(c, t);
        g_memory_scratch.g_debug_last_store_pc = pc;
        g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
        c->write_word(a, v);
        gte_precision_store_word(a, t);
        break;
    }
    default: interp_unsupported(pc, w, "primary opcode"); return 1;
    }
    if (false) {
    branch: __attribute__((unused));
        // The slot runs first; a slot that took an interrupt or raised an exception leaves the
        // branch incomplete. JAL decides whether to nest only after its slot ran.
        if constexpr (!S) {
            if (int sr = interp_delay_slot<H>(c, pc + 4, btarget, btaken)) {
                res = sr;
            } else if (bkind == kBranchPlain || (bkind == kBranchJal && !calls_nest(pc))) {
                c->pc = btaken ? btarget : pc + 8;
                res = 1;
            } else {
                res = interp_nested_call_local(c, pc, btarget, next, bkind == kBranchJalrNest);
            }
        }
    }
    r[0] = 0;
    if (shadow) interp_pgxp_report(c, w, pa, pb);
    return res;
}
#undef INTERP_BRANCH

// Which register a non-delayed instruction writes (for cancelling a pending load), or 0.
// Signed overflow of ADD, SUB and ADDI leaves the load in place (the load then wins).
INTERP_INLINE uint32_t written_reg(const CPUState* c, uint32_t w) {
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t f = w & 63;
        switch (f) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x10: case 0x12:
        case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
            return rd_of(w);
        case 0x20: {
            uint32_t a = c->gpr[rs_of(w)], b = c->gpr[rt_of(w)], s = a + b;
            return ((~(a ^ b) & (a ^ s)) >> 31) ? 0 : rd_of(w);
        }
        case 0x22: {
            uint32_t a = c->gpr[rs_of(w)], b = c->gpr[rt_of(w)], s = a - b;
            return (((a ^ b) & (a ^ s)) >> 31) ? 0 : rd_of(w);
        }
        case 0x09: return (c->gpr[rs_of(w)] & 3) ? 0 : rd_of(w);
        default: return 0;
        }
    }
    if (op == 0x08) {
        uint32_t a = c->gpr[rs_of(w)], b = simm(w), s = a + b;
        return ((~(a ^ b) & (a ^ s)) >> 31) ? 0 : rt_of(w);
    }
    if (op >= 0x09 && op <= 0x0F) return rt_of(w);
    if (op == 0x03) return 31;
    if (op == 0x01 && (rt_of(w) == 16 || rt_of(w) == 17)) return 31;
    return 0;
}

// The instruction's result is held back one instruction (load delay): loads, MFC0 of a readable
// register, MFC2/CFC2 while CU2 is set.
// Primary opcodes that can be delayed: bit 0x20 to 0x26 (loads), 0x10 (COP0), 0x12 (COP2).
constexpr uint64_t kMaybeDelayed = (0x7Full << 0x20) | (1ull << 0x10) | (1ull << 0x12);
INTERP_INLINE int is_delayed(const CPUState* c, uint32_t w) {
    uint32_t op = w >> 26;
    if (__builtin_expect(!((kMaybeDelayed >> op) & 1), 1)) return 0;
    if (op >= 0x20) return rt_of(w) != 0;
    if (op == 0x10) return rs_of(w) == 0 && rd_of(w) < 16 && ((kReadableCop0 >> rd_of(w)) & 1) && rt_of(w);
    return (rs_of(w) == 0 || rs_of(w) == 2) && (c->cop0[PSX_COP0_SR] & 0x40000000u) && rt_of(w);
}


// Any per-instruction hook live (faithful mode, mod hooks, step callback, histogram, replay,
// precision shadow, site rules)? The instruction cache's tag test runs on both paths.
// The run loop picks the hook-free instantiation while none is.
INTERP_INLINE bool interp_hooks_live() {
    return g_interp_hook_settings.g_faithful_gpu_timing | (g_interp_hook_settings.g_interp_hooks.mod_instruction != nullptr) |
           (g_interp_hook_settings.g_interp_hooks.mod_immediate_patch != nullptr) | (g_interp_hook_settings.g_interp_hooks.mod_memory_address != nullptr) |
           (g_psx_icache_hooks.g_psx_cpu_step_boundary_callback != nullptr) |
           g_psx_icache_hooks.g_input_instruction_histogram_active |
           g_cycles_scratch.g_ls_replay_active | g_interp_hook_settings.g_interp_pgxp_live | g_interp_hook_settings.g_interp_sites_live;
}

// One instruction with its load-delay bookkeeping (see exec_one_fetched_context).
template <bool H, bool M = false, bool S = false>
INTERP_INLINE int interp_context(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next, int in_slot,
                                 uint32_t target, int taken) {
    if (H && g_interp_hook_settings.g_faithful_gpu_timing && interp_faithful_boundary(c, pc, w, in_slot, target, taken))
        return 1;
    if (c->delay_reg) {
        if (c->delay_aged) cpu_commit_load_delay(c);
        else c->delay_aged = 1;
    }
    uint32_t unpatched = w;
    if (H && g_interp_hook_settings.g_interp_hooks.mod_instruction && interp_mod_instruction(c, pc, w, in_slot)) return 1;
    if (H && g_interp_hook_settings.g_interp_hooks.mod_immediate_patch) w = g_interp_hook_settings.g_interp_hooks.mod_immediate_patch(pc, w);

    if (__builtin_expect(is_delayed(c, w), 0)) {
        uint32_t t = rt_of(w);
        uint32_t saved = c->gpr[t];
        int res = interp_inner<H, M, S>(c, pc, w, next, unpatched);
        if (res) return 1;
        uint32_t value = c->gpr[t];
        c->gpr[t] = saved;
        if (c->delay_reg && c->delay_reg != t) c->gpr[c->delay_reg] = c->delay_value;
        c->gpr[0] = 0;
        c->delay_reg = t;
        c->delay_value = value;
        c->delay_aged = 0;
        return 0;
    }
    if (c->delay_reg) {
        uint32_t wr = written_reg(c, w);
        if (wr && wr == c->delay_reg) {
            c->delay_reg = 0;
            c->delay_aged = 0;
        }
    }
    return interp_inner<H, M, S>(c, pc, w, next, unpatched);
}

// The instruction in a branch delay slot (see exec_delay_slot).
// Loads and stores whose address is main RAM and aligned for their width: nothing they do can
// raise an exception or leave the interpreter.
INTERP_INLINE bool slot_ram_access_cannot_raise(const CPUState* c, uint32_t w, uint32_t op) {
    if (op < 0x20 || op > 0x2E || op == 0x27 || op == 0x2C || op == 0x2D) return false;
    const uint32_t a = c->gpr[rs_of(w)] + simm(w);
    const uint32_t width = op & 3;  // 0 byte, 1 half, 2 word-merging, 3 word
    if ((width == 1 && (a & 1)) || (width == 3 && (a & 3))) return false;
    return interp_is_ram(a);
}

template <bool H>
INTERP_INLINE int interp_delay_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    uint32_t w = interp_fetch(c, slot_pc);
    if (H && g_interp_hook_settings.g_faithful_gpu_timing && precise_irq_deliverable(c) && psx_irq_opcode_eligible(slot_pc)) {
        if (psx_check_interrupts_delay_slot(c, slot_pc, target, taken, w)) {
            ++g_interp_counts.g_slice_irq_taken;
            return 1;
        }
    }
    uint32_t op = w >> 26;
    if ((op >= 0x01 && op <= 0x07) || (op == 0 && ((w & 63) == 0x08 || (w & 63) == 0x09))) {
        interp_unsupported(slot_pc, w, "control-transfer in delay slot");
        return 0;
    }
    // The slot record is read only by exception entry: a slot instruction that cannot raise
    // (immediate and register ALU, shifts, HI/LO, multiply and divide, a main-RAM access at an
    // address its width allows) runs without it.
    const bool quiet = !H && ((op >= 0x08 && op <= 0x0F) || (op == 0 && ((kSlotCannotRaise >> (w & 63)) & 1)) ||
                              slot_ram_access_cannot_raise(c, w, op));
    InterpDelaySlot saved;
    if (!quiet) {
        saved = g_interp.cop0_slot;
        g_interp.cop0_slot = {slot_pc, target, uint32_t(taken ? 1 : 0), 1};
        g_interp.g_interp_slot_exception = 0;
    }
    uint32_t next;
    interp_context<H, false, true>(c, slot_pc, w, &next, 1, target, taken);
    ++g_interp_counts.g_dirty_ram_insns_run;
    if (quiet) return 0;
    g_interp.cop0_slot = saved;
    if (g_interp.g_interp_slot_exception) {
        g_interp.g_interp_slot_exception = 0;
        return 1;
    }
    return 0;
}

}  // namespace

#endif
