/* The interpreter's load-use scoreboard and memory ways as inline code: the per-instruction
 * cycle step, main-RAM loads with the load-timing model in line, timed device loads and stores.
 * The general decoder (interp_exec_inline.h) and the decoded handlers (interp_threaded.h) build
 * on it. Private to exec/. */
#ifndef PSX_EXEC_INTERP_MEMORY_INLINE_H
#define PSX_EXEC_INTERP_MEMORY_INLINE_H

#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cpu_unit_timing.h"
#include "core/dirty_ram.h"
#include "core/load_accel.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_internal.h"

#ifndef INTERP_INLINE
#define INTERP_INLINE inline __attribute__((always_inline))
#endif

namespace {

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
    } else if (!H || !psx_cycles_replay_active()) {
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
INTERP_INLINE bool ram_read_modes_clear() { return memory_load_modes()->bits == 0; }
// The same without the read watch (the cold ways make its call), read afresh: the inline way then
// keeps no register for the switches.
INTERP_INLINE bool ram_read_modes_clear_again() {
    const volatile MemoryLoadModes& m = *memory_load_modes();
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
// The caches filled, and the load-delay switch on without the poll-proof cycles (fixed once
// filled, until the interpreter's reset, which no run spans): the fast loop runs only then, so its
// loads skip the switch's test.
inline bool interp_fast_loads_plain() {
    if (!interp_load_caches_filled()) interp_fill_load_caches();
    return g_interp_cache.g_interp_load_delay_on == 1;
}

// Main-RAM load with the load-timing model inline; the base register is the step's register set.
// I: the load-use step is idle (g_interp_sb_idle), where the retire finds no countdown, no load
// issued and the hand-over slots as a hand-over of no load leaves them: of the record only the
// waited register moves, and the load, following no load, costs PSX_RAM_READ_CYCLES + 2 after
// its own.
// P: the poll-proof cycles are added (outside a replay).
// Busy, a decode record's load (the hook-free handlers, whose next step reads the state) leaves
// the loaded state where the retire left the mask exactly 0: the retire always leaves the waited
// register 0 and its own issue pending with a count of PSX_RAM_READ_CYCLES, so the record is
// then as the idle state's load leaves it (a load after a load or during a countdown: the retire drops the
// earlier one's). A mask with bit 0 (unknown) stays busy. The general decoder's loads leave busy
// (its step keeps no state).
template <bool I, bool P, class R>
INTERP_INLINE void fast_load_timing_on(CPUState* c, R w) {
    uint32_t cycles;
    if constexpr (I) {
        c->load_wait_reg = 0;
        cycles = 1 + PSX_RAM_READ_CYCLES + 2;
    } else {
        interp_step_load_retire(c, w);
        cycles = PSX_RAM_READ_CYCLES + (c->load_last_reg == PSX_LOAD_REG_NONE ? 2 : 0);
    }
    if (P && !psx_cycles_replay_active()) cycles += g_interp_cache.g_interp_poll_proof;
    g_interp.g_interp_pending_cycles += cycles;
    c->load_issue_reg = uint8_t(rt_of(w));
    c->load_issue_cycles = PSX_RAM_READ_CYCLES;
    if constexpr (I || std::is_same_v<R, uint32_t>) {
        // A store of the constant itself (else it goes through a register).
        *static_cast<volatile uint8_t*>(&g_interp.g_interp_sb_idle) = I ? kInterpSbLoaded : kInterpSbBusy;
    } else {
        g_interp.g_interp_sb_idle = g_interp.g_interp_sb_mask == 0 ? kInterpSbLoaded : kInterpSbBusy;
    }
}
// plain: the caller knows the switch is 1 (the fast loop runs only then, see
// interp_fast_loads_plain).
template <bool I = false, class R>
INTERP_INLINE void fast_load_timing(CPUState* c, R w, bool plain = false) {
    // The switch is read before the record's byte stores, which the compiler must assume may
    // alias it; the idle state is written last for the same reason. Both caches are filled.
    // 1: on, without the poll-proof cycles (the common case, one test); 2: on, with them.
    const int on = plain ? 1 : g_interp_cache.g_interp_load_delay_on;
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
    const InterpPendingMarks m = dirty_ram_interp_marks();
    auto& f = g_interp_cache.g_interp_flushed;
    dirty_ram_flush_interp_marks();
    const uint32_t lo = (m.from >> 2) & 1023u, hi = (m.to >> 2) & 1023u;
    const uint32_t mask = (0xFFFFFFFFu >> (31 - (hi & 31))) & (0xFFFFFFFFu << (lo & 31));
    // None kept: an empty run, which the test below, where it matches, leaves empty as the write
    // would.
    f = kInterpFlushedNone;
    if (m.page < 2048u && m.from != m.to + 4u && (lo >> 5) == (hi >> 5) && mask != 0 &&
        (dirty_ram_exec_pc_bitmap()[(m.page << 5) | (lo >> 5)] & mask) == mask &&
        (dirty_ram_exec_page_bitmap()[m.page >> 5] & (1u << (m.page & 31))))
        f = {m.page, m.from, m.to, dirty_ram_marks_drops()};
}
// The pending marks written before a timed load's settle. A device poll settles at the same
// instruction on every pass, over the same run of marks; while that run's bits and its page's bit
// are still set (no marks have left the bitmaps since they were: every way out bumps the drop
// count, and a reset of the count resets this cache), the write would change nothing but the
// run's start (the settle then drops the page it set). The run's fields are compared one by
// one: the transfer before the load has just stored them one by one, and a wider load over
// those stores would wait for them.
INTERP_INLINE void interp_flush_marks_before_timed_load() {
    InterpPendingMarks& m = dirty_ram_interp_marks();
    auto& f = g_interp_cache.g_interp_flushed;
    if (__builtin_expect(dirty_ram_marks_drops() == f.drops && m.to == f.to && m.from == f.from && m.page == f.page,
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
// only where dirty_ram_settle_seq() moves (the serial port's idle words: at its
// register writes, its steps and its ticks, all inside settles).
INTERP_INLINE bool interp_status_read_can_be_quiet() {
    return (psx_cycles_render_pass_active() | memory_mmio_read_traced() | memory_ls_mode() |
            memory_ds_recording()) == 0 &&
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
    const uint64_t r = I ? psx_cyc_load_word_owed_polled_idle(c, a, rt_of(w), owed)
                         : psx_cyc_load_word_owed_polled(c, a, rt_of(w), load_named_of(w), owed);
    if (const uint32_t room = uint32_t(r >> 32)) {
        // The room is stored alone: a pair with the mark went through vector registers.
        dirty_ram_note_quiet_read(room);
    }
    return r;
}

template <bool I, class R> uint32_t load_word_cold(CPUState* c, uint32_t addr, R w);
template <bool I, class R> uint32_t load_half_cold(CPUState* c, uint32_t addr, R w);
template <bool I, class R> uint32_t load_byte_cold(CPUState* c, uint32_t addr, R w);

// A main-RAM load's RAM way, where the region and the switches allow it and both caches are
// filled: the value is read before the load timing's stores (which cannot reach guest RAM), so
// its address needs no second read of the RAM pointer and mask. W: the width (2 or 4). U: no
// read watch is armed (the caller tested it). plain as for fast_load_timing.
template <uint32_t W, bool I, bool U, class R>
INTERP_INLINE uint32_t load_ram(CPUState* c, uint32_t addr, R w, bool plain = false) {
    using T = std::conditional_t<W == 4, uint32_t, uint16_t>;
    uint8_t* const ram = g_interp_cache.g_interp_ram;
    // The RAM mask (2 or 8 MiB less one) keeps no bit above 22. A decode record's loads (LW, LH,
    // LHU: records hold no LWL or LWR) tested their alignment already: the mask alone is then
    // the offset.
    constexpr uint32_t kAlign = std::is_same_v<R, uint32_t> ? ~(W - 1) : ~0u;
    const uint32_t off = (addr & kAlign) & psx_ram_mask();
    T v;
    std::memcpy(&v, ram + off, W);
    fast_load_timing<I>(c, w, plain);
    if (!U && __builtin_expect(memory_ram_read_watch_active(), 0)) memory_hooks()->ram_read_watch(off, v);
    return v;
}

// The loads: the region first, so a device load pays one test before its timed way. With no
// switch set the RAM way runs inline; an unfilled cache or an armed read watch takes the cold
// way (which fills and calls the watch). filled: the fast loop's load, whose caches are filled and
// whose load-delay switch is plain (interp_fast_loads_plain).
template <bool I = false, class R = uint32_t>
INTERP_INLINE uint32_t load_word(CPUState* c, uint32_t addr, R w, bool filled = false) {
    if (interp_is_ram(addr)) {
        if (__builtin_expect(ram_read_modes_clear(), 1) &&
            (filled || __builtin_expect(interp_load_caches_filled(), 1)))
            return load_ram<4, I, true, R>(c, addr, w, filled);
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
        const uint32_t v = ram[addr & psx_ram_mask()];  // (the mask keeps no bit above 22)
        fast_load_timing<I>(c, w, filled);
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
            return load_ram<2, I, true, R>(c, addr, w, filled);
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
    *memory_last_store_pc_word() = pc;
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

}  // namespace

#endif
