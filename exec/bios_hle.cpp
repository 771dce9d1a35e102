// BIOS HLE hook, kernel-call ring and plan (see bios_hle.h). Every guest access goes through the
// CPU record's accessors, uncached (0xA0000000 alias), so the guest sees the same writes its
// own BIOS code would have made.
#include "exec/bios_hle.h"
#include "exec/bios_hle_internal.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/bios_image.h"
#include "core/game_phase.h"
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/psx_bios_backend.h"
#include "exec/dirty_ram_interp.h"

// Answers a handful of BIOS event calls in host code and leaves the rest to the BIOS itself. The
// dispatcher returns 1 when it has served a call and 0 when the BIOS must run it; only the B0
// vector is served, besides a one-time skip of the shell entry. Served calls work directly on the
// guest's own event table, so no copy of event state exists here and both paths can be mixed.
// Configuration must run first, since it installs the hook. Calls through the three kernel vectors
// also land in a ring kept for reports.
BiosHleState g_bios_hle;

namespace {

// The call ring, for reports.
struct BiosHleRing {
    // Counts entries written, not calls: a call folded into an earlier entry leaves it unchanged.
    uint64_t ring_seq = 0;
    PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE] = {};
};
BiosHleRing s_ring_rec;

constexpr uint32_t kEvcbSize = 28;
constexpr uint32_t kUncached = 0xA0000000u;

uint32_t rd(CPUState* cpu, uint32_t a) { return cpu->read_word(kUncached | (a & 0x1FFFFFFFu)); }
void wr(CPUState* cpu, uint32_t a, uint32_t v) { cpu->write_word(kUncached | (a & 0x1FFFFFFFu), v); }

// Follows two pointers: the word at 0x108 points to a word holding the result. A null or
// out-of-RAM first pointer gives 0 instead of a stray read.
uint32_t current_tcb(CPUState* cpu) {
    uint32_t p = cpu->read_word(0xA0000108u);
    if (p == 0 || (p & 0x1FFFFFFFu) >= psx_ram_size()) return 0;
    return rd(cpu, p);
}

void record(CPUState* cpu, uint32_t vector, uint32_t function, uint32_t result, uint8_t outcome) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t tcb = current_tcb(cpu);
    const uint8_t in_exc = uint8_t(psx_get_in_exception() ? 1 : 0);
    const uint32_t* g = cpu->gpr;
    // Looks back over at most eight entries, so a guest polling the same event in a loop raises
    // one entry's count rather than flushing the ring. A differing argument, return address,
    // result or thread makes a new entry.
    uint64_t back = s_ring_rec.ring_seq < 8 ? s_ring_rec.ring_seq : 8;
    for (uint64_t i = 1; i <= back; ++i) {
        PsxHleRingEntry& e = s_ring_rec.s_ring[(s_ring_rec.ring_seq - i) % PSX_HLE_RING_SIZE];
        if (e.vector == vector && e.function == function && e.outcome == outcome && e.a0 == g[4] &&
            e.a1 == g[5] && e.a2 == g[6] && e.a3 == g[7] && e.ra == g[31] && e.result == result &&
            e.tcb == tcb && e.in_exception == in_exc) {
            ++e.count;
            e.last_cycle = now;
            return;
        }
    }
    PsxHleRingEntry& e = s_ring_rec.s_ring[s_ring_rec.ring_seq % PSX_HLE_RING_SIZE];
    e = PsxHleRingEntry{s_ring_rec.ring_seq, now, now, vector, function, g[4], g[5], g[6], g[7], g[31],
                        result, 1, tcb, outcome, in_exc};
    ++s_ring_rec.ring_seq;
}

// Handles index the table by their low 16 bits; an index outside the table is refused rather
// than letting the guest's handle select RAM beyond it.
bool block_of(uint32_t table, uint32_t n, uint32_t handle, uint32_t* addr) {
    // Handle 0xF1000002 gives index 2, hence table + 56; the upper half is not checked.
    uint32_t i = handle & 0xFFFFu;
    if (i >= n) return false;
    *addr = table + i * kEvcbSize;
    return true;
}

// The word at +4 of an entry is its state: 0 free, 0x1000 disabled, 0x2000 enabled, 0x4000
// delivered and not yet tested.
uint32_t serve(CPUState* cpu, uint32_t fn, uint32_t table, uint32_t n, uint32_t* cycles) {
    uint32_t* g = cpu->gpr;
    uint32_t b;
    switch (fn) {
    case 7: {  // DeliverEvent
        const uint32_t ret = (*bios_image_selected()).deliver_event_ret;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t a = table + i * kEvcbSize;
            // Only enabled entries match, so an event already delivered but untested is not
            // delivered twice.
            if (rd(cpu, a + 4) != 0x2000u || rd(cpu, a) != g[4] || rd(cpu, a + 8) != g[5]) continue;
            uint32_t mode = rd(cpu, a + 12), func = rd(cpu, a + 16);
            if (mode == 0x2000u) {
                wr(cpu, a + 4, 0x4000u);
            } else if (mode == 0x1000u && func && ret) {
                // The handler must return to the BIOS image's own return address, so register 31
                // is swapped for the call; without the restore the guest would lose its way back
                // to its caller.
                uint32_t saved_ra = g[31];
                int saved_phase = cpu_exec_phase();
                g[31] = ret;
                cpu_set_exec_phase(3);
                psx_dispatch_call(cpu, func, ret);
                cpu_set_exec_phase(saved_phase);
                g[31] = saved_ra;
            }
        }
        *cycles = 36 + 12 * n;
        return 0;
    }
    case 8: {  // OpenEvent
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t a = table + i * kEvcbSize;
            if (rd(cpu, a + 4) != 0) continue;
            wr(cpu, a, g[4]);
            wr(cpu, a + 8, g[5]);
            wr(cpu, a + 12, g[6]);
            wr(cpu, a + 16, g[7]);
            // The state goes in last, once the other fields are filled. A new event starts
            // disabled and needs function 12 before it can be delivered.
            wr(cpu, a + 4, 0x1000u);
            *cycles = 46 + 6 * i;
            return 0xF1000000u | i;
        }
        *cycles = 40 + 6 * n;
        return 0xFFFFFFFFu;
    }
    case 9:  // CloseEvent
        *cycles = 36;
        if (!block_of(table, n, g[4], &b)) return 0;
        wr(cpu, b + 4, 0);
        return 1;
    case 11:  // TestEvent
        *cycles = 40;
        if (!block_of(table, n, g[4], &b)) return 0;
        // Testing consumes the delivery: the entry returns to enabled, so a second test gives 0
        // until the next one.
        if (rd(cpu, b + 4) == 0x4000u) {
            wr(cpu, b + 4, 0x2000u);
            return 1;
        }
        return 0;
    case 12:  // EnableEvent
    case 13:  // DisableEvent
        *cycles = 40;
        if (!block_of(table, n, g[4], &b)) return 0;
        // A free entry stays free, as a nonzero state would make it look taken to OpenEvent; the
        // call still returns 1.
        if (rd(cpu, b + 4) != 0) wr(cpu, b + 4, fn == 12 ? 0x2000u : 0x1000u);
        return 1;
    }
    return 0;
}

}  // namespace

int bios_hle_dispatch(CPUState* cpu, uint32_t vector, ...) {
    const uint32_t fn = cpu->gpr[9];
    if (vector == 0xA0u || vector == 0xC0u) {
        record(cpu, vector, fn, 0, 0);
        return 0;
    }
    if (vector != 0xB0u) {
        // The skip happens once, before the game starts; later arrivals return 0 and run normally.
        if ((*bios_image_selected()).shell_entry_phys && (*bios_image_selected()).shell_entry_phys == vector &&
            g_bios_hle.boot_skip_on && !g_bios_hle.shell_skipped && !fntrace_is_game_started()) {
            g_bios_hle.shell_skipped = true;
            cpu->gpr[2] = 0;
            record(cpu, vector, 0, 0, 2);
            return 1;
        }
        return 0;
    }
    if (!g_bios_hle.call_hle_on) {
        record(cpu, 0xB0u, fn, 0, 0);
        return 0;
    }
    const uint32_t table = cpu->read_word(0xA0000120u);
    // The word at 0x124 is the table's size in bytes: 448 gives 16 entries.
    const uint32_t n = cpu->read_word(0xA0000124u) / kEvcbSize;
    const bool known = fn == 7 || fn == 8 || fn == 9 || fn == 11 || fn == 12 || fn == 13;
    if (table == 0 || n < 1 || n > 4096 || !known) {
        record(cpu, 0xB0u, fn, 0, 0);
        return 0;
    }
    uint32_t cycles = 0;
    cpu->gpr[2] = serve(cpu, fn, table, n, &cycles);
    // Charged before recording, so the entry's cycle stamp includes the call's cost.
    if (cycles) psx_cyc_charge(cycles);
    record(cpu, 0xB0u, fn, cpu->gpr[2], 1);
    return 1;
}

void psx_bios_hle_configure(int call_hle, int boot_skip) {
    const bool can_skip = boot_skip && (*bios_image_selected()).shell_entry_phys;
    // Without a return address for handlers, call serving stays off even when requested; the shell
    // skip is decided separately and can keep the hook installed alone.
    if (call_hle && (*bios_image_selected()).deliver_event_ret) {
        g_bios_hle.call_hle_on = true;
        g_bios_hle.boot_skip_on = can_skip;
        g_bios_hle.g_psx_bios_hle_hook = bios_hle_dispatch;
    } else {
        g_bios_hle.call_hle_on = false;
        g_bios_hle.boot_skip_on = can_skip;
        g_bios_hle.g_psx_bios_hle_hook = can_skip ? bios_hle_dispatch : nullptr;
    }
    g_bios_hle.shell_skipped = false;
}

int psx_bios_hle_enabled(void) { return g_bios_hle.call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return g_bios_hle.boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return g_bios_hle.boot_skip_on && !fntrace_is_game_started(); }
const char* psx_bios_hle_backend_name(void) {
    return g_bios_hle.call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
uint64_t psx_hle_ring_seq(void) { return s_ring_rec.ring_seq; }
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    // Refuses numbers not yet written and those already overwritten, whose slot now holds a newer
    // entry.
    if (seq >= s_ring_rec.ring_seq || s_ring_rec.ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring_rec.s_ring[seq % PSX_HLE_RING_SIZE];
}

void psx_bios_hle_reset(void) {
    psx_record_reset(g_bios_hle);
    psx_record_reset(s_ring_rec);
}

const PsxStateRecord* psx_bios_hle_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("bios_hle", g_bios_hle, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("bios_hle.ring", s_ring_rec, PSX_STATE_DIAGNOSTIC),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
