// Scheduler main loop and escapes (see scheduler.h). Each turn picks the resume PC (pending
// escape, else the BIOS's current thread, else cpu.pc), dispatches through the active backend and,
// when that returns, switches back to a suspended thread, recovers or ends.
#include "exec/scheduler.h"
#include "exec/scheduler_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/irq_delivery.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/traps.h"

// Every escape takes two steps that must stay in order: the caller fills g_sched_escape, then
// long-jumps to the buffer set by psx_scheduler_run, and the loop learns what to do from that
// record alone. The buffer is usable only while the frame of psx_scheduler_run is live, which
// g_in_scheduler_run tells callers. Host calls cut off by the jump never unwind, so the loop
// clears their counters before it goes on. The thread helpers read and write the BIOS words in
// guest RAM, so a switch is made there first and picked up by the next turn.
SchedulerState g_scheduler;
SchedulerCounts g_scheduler_counts;

namespace {

// Kept apart from SchedulerSwitches because psx_scheduler_reset clears the cached mode but must
// leave this choice standing.
struct SchedulerSettings {
    int hle_sched_default = 1;  // the start-up's choice while the environment says nothing
};
SchedulerSettings s_settings;
struct SchedulerSwitches {
    int mode = -1;  // -1: not decided yet
};
SchedulerSwitches s_switches;

uint32_t word(CPUState* cpu, uint32_t a) { return cpu->read_word(a); }

// Nested execution abandoned by a long jump leaves these behind; the pending cycles of the
// local accumulator and the batch are dropped, not charged.
void reset_nesting_state() {
    psx_snapshot_host_call_reset();
    const PsxModEntryContext none{};
    irq_service_hooks.mod_entry_restore(&none);
    irq_service_hooks.shadow_scheduler_escape_fixup();
    g_scheduler.g_psx_call_bail = 0;
    // The calls counted here are gone from the host stack and will not count themselves down, so
    // the depth goes straight to zero.
    g_scheduler.g_psx_dispatch_depth = 0;
    g_interp.g_precise_mode = 0;
    psx_cycles_escape();
    g_interp.g_dirty_interp_active = 0;
    cpu_set_exec_phase(0);
}

}  // namespace

// Rejects just these two values; alignment and address range are not checked here.
int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

int psx_sched_tcb_valid(CPUState* cpu, uint32_t t) {
    uint32_t b = word(cpu, 0x110), s = word(cpu, 0x114);
    if (b == 0 || s == 0) return 0;
    // Unsigned subtraction covers both ends of the table. With base 0x1000 and size 0x300 (four
    // blocks), 0x10C0 gives 192 and passes, 0x10C4 fails the remainder test, and 0xF40 wraps to
    // 0xFFFFFF40 and fails the size test.
    uint32_t d = t - b;
    return d < s && d % PSX_TCB_SIZE == 0;
}

// Word 0x108 points to a word that holds the current TCB, hence two reads; a null pointer gives 0.
uint32_t psx_sched_current_tcb(CPUState* cpu) {
    uint32_t p = word(cpu, 0x108);
    return p ? word(cpu, p) : 0;
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t t) {
    uint32_t p = word(cpu, 0x108);
    if (p) cpu->write_word(p, t);
}

void psx_sched_escape_ring_push(CPUState* cpu, uint32_t kind, uint32_t current, uint32_t target,
                                uint32_t resume_pc) {
    // The sequence number keeps growing and only the index wraps: entry 300 overwrites slot 44. A
    // null cpu is allowed and leaves pc, ra and sp as 0.
    SchedEscapeRingEntry& e = g_scheduler_counts.g_sched_escape_ring[g_scheduler_counts.g_sched_escape_seq % 256];
    e = SchedEscapeRingEntry{uint32_t(g_scheduler_counts.g_sched_escape_seq),
                             uint32_t(psx_video_timing_frame_count()), kind, current, target, resume_pc,
                             cpu ? cpu->pc : 0, cpu ? cpu->gpr[31] : 0, cpu ? cpu->gpr[29] : 0};
    ++g_scheduler_counts.g_sched_escape_seq;
}

void psx_sched_escape_longjmp(void) { longjmp(g_scheduler.g_scheduler_jmpbuf, 1); }

int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }

// Returns 0 when a dispatch comes back with no thread to return to, or 3 or 4 when that escape was
// recorded. Clearing kind on entry drops an escape recorded before the run.
int psx_scheduler_run(CPUState* cpu) {
    g_scheduler.g_in_scheduler_run = 1;
    g_scheduler.g_sched_escape.kind = 0;
    // volatile: read after a long jump back into this frame.
    volatile int turn_by_jump = setjmp(g_scheduler.g_scheduler_jmpbuf);
    for (;;) {
        // Zero on the first pass, non-zero after a long jump. Cleared again so that turns reached
        // by continue skip the clean-up.
        if (turn_by_jump) {
            reset_nesting_state();
            turn_by_jump = 0;
        }
        const uint32_t k = g_scheduler.g_sched_escape.kind;
        uint32_t pc;
        if (k == 3 || k == 4) {
            // Cleared before the return because the jump buffer dies with this frame.
            g_scheduler.g_in_scheduler_run = 0;
            return int(k);
        }
        if (k == 5) {
            g_scheduler.g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        // A kind 2 record with pc 0 does not match and takes the current-thread path below.
        if (k == 2 && g_scheduler.g_sched_escape.pc != 0) {
            pc = g_scheduler.g_sched_escape.pc;
            // Consumed before the dispatch, otherwise the next turn would resume at the same PC
            // again.
            g_scheduler.g_sched_escape.kind = 0;
            cpu->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            // psx_scheduler_resume_at sets this flag, while psx_scheduler_rfe_resume uses the same
            // kind without it and goes straight to dispatch. It is cleared first so that one
            // request gives one check.
            if (g_scheduler.g_sched_restore_edge_check) {
                g_scheduler.g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(cpu, pc);
            }
        } else {
            // Kinds 0 and 1 both land here. A thread switch needs no PC in its record: the target
            // is already current in guest RAM, and restoring its context yields the PC. Without a
            // valid TCB, cpu->pc is used as it stands.
            uint32_t t = psx_sched_current_tcb(cpu);
            if (psx_sched_tcb_valid(cpu, t)) {
                uint32_t r = psx_restore_context_from_tcb(cpu, t);
                if (!psx_is_dispatchable(r)) {
                    char msg[96];
                    std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, r);
                    trap_crash(msg);
                }
                g_scheduler.g_sched_escape.kind = 0;
                cpu->pc = r;
            } else {
                g_scheduler.g_sched_escape.kind = 0;
            }
            pc = cpu->pc;
        }
        psx_dispatch(cpu, pc);

        uint32_t r = g_scheduler.g_sched_return_tcb;
        if (psx_sched_tcb_valid(cpu, r) && r != psx_sched_current_tcb(cpu)) {
            g_scheduler.g_sched_return_tcb = 0;
            // Must happen before continue, since the next turn restores whichever thread guest RAM
            // names and does not read the TCB in the escape record.
            psx_sched_set_current_tcb(cpu, r);
            g_scheduler.g_sched_escape = {1, r, 0};
            psx_sched_escape_ring_push(cpu, 1, psx_sched_current_tcb(cpu), r, 0);
            continue;
        }
        uint32_t rpc = 0;
        if (psx_netplay_rb_recover_null_pc(cpu, &rpc) && rpc) {
            g_scheduler.g_sched_escape = {2, 0, rpc};
            continue;
        }
        g_scheduler.g_sched_escape.kind = 3;
        g_scheduler.g_in_scheduler_run = 0;
        return 0;
    }
}

// Never returns to its caller. It needs a live scheduler frame to jump to, which
// psx_scheduler_can_resume_at tests beforehand.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
    }
    g_scheduler.g_sched_escape = {2, 0, pc};
    g_scheduler.g_sched_top_level_resume = 1;
    g_scheduler.g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_sched_escape_longjmp();
}

int psx_scheduler_can_resume_at(uint32_t pc) {
    return g_scheduler.g_in_scheduler_run && psx_hle_scheduler_enabled() && psx_is_dispatchable(pc);
}

void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t note) {
    uint32_t p = 0, tcb = 0;
    if (psx_peek_word(0x108, &p) && p) {
        // The mask drops the segment bits, so 0x80001234 is peeked at 0x1234. The TCB is wanted
        // only for the ring entry: a failed peek records 0 and the resume still goes ahead.
        if (!psx_peek_word(p & 0x1FFFFFFFu, &tcb)) tcb = 0;
    }
    psx_publish_note(PUBLISH_SITE_RFE, pc, note);
    psx_sched_escape_ring_push(cpu, 2, tcb, 0, pc);
    g_scheduler.g_sched_escape = {2, 0, pc};
    psx_sched_escape_longjmp();
}

int psx_scheduler_top_level_resume_active(void) { return g_scheduler.g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_scheduler.g_sched_top_level_resume = 0; }

// Outside a run this only raises the flag, for the caller to poll with
// psx_return_to_lobby_requested. Inside a run it leaves by long jump, and the flag stays set until
// it is cleared explicitly or by a reset.
void psx_request_return_to_lobby(void) {
    g_scheduler.g_return_to_lobby_req = 1;
    if (!g_scheduler.g_in_scheduler_run) return;
    g_scheduler.g_sched_escape = {4, 0, 0};
    // The jump buffer lives on the main fiber's stack: a request made on a BIOS thread fiber
    // moves there first, as the exception escapes do.
    psx_fiber_run_on_main(psx_sched_escape_longjmp);
    // Reached only when the main fiber was already current, as the call above returns in no other
    // case.
    psx_sched_escape_longjmp();
}
int psx_return_to_lobby_requested(void) { return g_scheduler.g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_scheduler.g_return_to_lobby_req = 0; }

void psx_hle_scheduler_set_default(int flag) { s_settings.hle_sched_default = flag ? 1 : 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_switches.mode < 0) {
        const char* v = std::getenv("PSX_HLE_SCHEDULER");
        // Only the first character counts: "0" turns it off, "off" turns it on, and an empty value
        // falls back to the default. The answer is cached, so a later
        // psx_hle_scheduler_set_default has no effect until a reset.
        s_switches.mode = (v && *v) ? (v[0] != '0') : s_settings.hle_sched_default;
    }
    return s_switches.mode;
}

void psx_scheduler_snapshot_write(uint8_t* buf, int size) {
    if (!buf || size != 16) return;
    std::memset(buf, 0, 16);
    // Little-endian whatever the host: 0x8000E0C0 is stored as C0 E0 00 80. The other twelve bytes
    // stay zero, and snapshot_parse insists on that.
    for (int i = 0; i < 4; ++i) buf[i] = uint8_t(g_scheduler.g_sched_return_tcb >> (8 * i));
}

namespace {
int snapshot_parse(const uint8_t* buf, const CPUState* cpu, uint32_t* tcb) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = uint32_t(buf[4 * i]) | uint32_t(buf[4 * i + 1]) << 8 | uint32_t(buf[4 * i + 2]) << 16 |
               uint32_t(buf[4 * i + 3]) << 24;
    if (w[1] || w[2] || w[3]) return 0;
    *tcb = w[0];
    // Zero means no thread to return to. Any other value is checked against the thread table in
    // guest RAM, so RAM has to hold the loaded state before this runs.
    return w[0] == 0 || psx_sched_tcb_valid(const_cast<CPUState*>(cpu), w[0]);
}
}  // namespace

int psx_scheduler_snapshot_validate(const uint8_t* buf, int size, const CPUState* cpu) {
    uint32_t t;
    if (!buf || !cpu || size != 16) return 0;
    return snapshot_parse(buf, cpu, &t);
}

int psx_scheduler_snapshot_read(const uint8_t* buf, int size, CPUState* cpu) {
    uint32_t t;
    // Parsing comes before the first write, so a rejected snapshot leaves the scheduler as it was.
    if (!cpu || !buf || size != 16 || !snapshot_parse(buf, cpu, &t)) return 0;
    g_scheduler.g_sched_escape = {0, 0, 0};
    g_scheduler.g_sched_return_tcb = t;
    g_scheduler.g_sched_top_level_resume = 0;
    return 1;
}

void psx_scheduler_reset(void) {
    psx_record_reset(g_scheduler);
    psx_record_reset(g_scheduler_counts);
    psx_record_reset(s_switches);
}

const PsxStateRecord* psx_scheduler_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("scheduler", g_scheduler, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("scheduler.counts", g_scheduler_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("scheduler.switches", s_switches, PSX_STATE_CACHE),
        PSX_STATE_RECORD("scheduler.settings", s_settings, PSX_STATE_SETTINGS),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

int scheduler_dispatch_depth() { return g_scheduler.g_psx_dispatch_depth; }
const SchedulerCounts& scheduler_counts() { return g_scheduler_counts; }
