// Shadow comparison of native code: a selected native function's call is first interpreted for
// real with every memory access recorded, then the native function runs on a copy of the CPU
// record against that recording, and the two records and cycle counts are compared. The
// interpreter's result stands; 32 agreements prove a function, one divergence disables it.
// Also the fingerprint ring of guest calls. Emulation thread only.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cop/gte_precision.h"
#include "core/crc32.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"
#include "exec/lockstep.h"
#include "exec/overlay_internal.h"
#include "exec/psx_bios_backend.h"
#include "exec/text_out.h"
#include "exec/scheduler_internal.h"

namespace ovl {

int g_shadow_active = 0;

namespace {

// One divergence as the JSON dump shows it. Only the first differing field is kept, and the cycle
// fields are durations counted from the start of the call.
struct DivRecord {
    uint64_t seq;
    uint32_t addr;
    // Kinds 1 to 14 name the CPU field as numbered in compare, 15 is a different cycle count, 16 a
    // replay that could not start or did not hold, and 18 a thread switch during the native run.
    // index and reg are -1 where they do not apply.
    int kind, index, reg;
    uint32_t reg_native, reg_interp;
    int hi, lo;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops;
    int trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
};

struct FpRecord {
    uint64_t seq = 0, cycle = 0;
    uint32_t addr = 0, in = 0, out = 0;
    int32_t native = 0;
    // General registers 0 to 31, then hi and lo, as overlay_regs_snap lays them out.
    uint32_t in_regs[34] = {}, out_regs[34] = {};
};

struct Shadow {
    // calls counts each shadowed call that got through its interpreted run, including those also
    // counted as skipped because no comparison was possible.
    uint64_t calls = 0, divergences = 0, skipped = 0;
    uint32_t escapes = 0, escapes_native = 0;
    std::vector<DivRecord> records;
    // The cap fields hold the registers of the first divergence only; later ones do not overwrite
    // them.
    int captured = 0;
    uint32_t cap_addr = 0, cap_native[32] = {}, cap_interp[32] = {}, cap_hi[2] = {}, cap_lo[2] = {};
    // Index of the candidate while its native code runs, otherwise -1. The escape and
    // thread-switch handlers use it to tell the native run from the interpreted one.
    int cand = -1;
    uint64_t epoch = 0;
    int sched_bail = 0;
    int saved_native_exec = 0, saved_irq_suppress = 0, saved_phase = 0, saved_bail = 0;
    std::vector<FpRecord> fp;
    uint64_t fp_seq = 0;
};
Shadow s;

// Undoes the set-up of run_shadow_diff. Each way out has to pass through here, escapes included,
// or native execution would stay off and interrupts suppressed.
void restore_saved() {
    Loader& g = L();
    g.native_exec = s.saved_native_exec;
    g.irq_suppress = s.saved_irq_suppress;
    g_shadow_active = 0;
    s.cand = -1;
}

void diverge(int ci, const DivRecord& rec, const CPUState& native, const CPUState& interp) {
    Loader& g = L();
    OverlayCandidate& c = g.cands[size_t(ci)];
    ++s.divergences;
    // The count of agreements starts again from 0, so earlier passes do not carry over a
    // divergence.
    c.diff_passes = 0;
    c.device_touch = 1;
    // The state test keeps a function that is already blacklisted from being taken off valid_now
    // twice.
    if (s.sched_bail && c.state != 2) {
        c.state = 2;
        if (g.valid_now > 0) --g.valid_now;
        log("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    if (!s.captured) {
        s.captured = 1;
        s.cap_addr = c.entry;
        std::memcpy(s.cap_native, native.gpr, sizeof s.cap_native);
        std::memcpy(s.cap_interp, interp.gpr, sizeof s.cap_interp);
        s.cap_hi[0] = native.hi, s.cap_hi[1] = interp.hi, s.cap_lo[0] = native.lo, s.cap_lo[1] = interp.lo;
    }
    int same = 0;
    for (const DivRecord& r : s.records) same += r.addr == c.entry;
    // At most 16 records per entry address and 512 in all, so one bad function cannot crowd out
    // the others. The divergences counter goes on regardless.
    if (s.records.size() < 512 && same < 16) s.records.push_back(rec);
}

// The first field that differs, in the order of the kind table; 0 when all agree.
template <typename T>
bool diff_array(const T* a, const T* b, int n, int kind, DivRecord* r) {
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) {
            // The comparison uses the full width of the type, but the record keeps only the low 32
            // bits of each value.
            r->kind = kind, r->index = i, r->reg_native = uint32_t(a[i]), r->reg_interp = uint32_t(b[i]);
            r->reg = kind == 2 ? i : -1;
            return true;
        }
    return false;
}
template <typename T>
bool diff_one(T a, T b, int kind, DivRecord* r) {
    if (a == b) return false;
    r->kind = kind, r->index = -1, r->reg_native = uint32_t(a), r->reg_interp = uint32_t(b);
    r->hi = kind == 3, r->lo = kind == 4;
    return true;
}
bool compare(const CPUState& n, const CPUState& i, DivRecord* r) {
    // The chain stops at the first difference, so r describes one field even if many differ. The
    // ready cycles and load state are compared as well, so code with the right results but other
    // timing still diverges.
    return diff_one(n.pc, i.pc, 1, r) || diff_array(n.gpr, i.gpr, 32, 2, r) || diff_one(n.hi, i.hi, 3, r) || diff_one(n.lo, i.lo, 4, r) ||
           diff_array(n.cop0, i.cop0, 32, 5, r) || diff_array(n.gte_data, i.gte_data, 32, 6, r) ||
           diff_array(n.gte_ctrl, i.gte_ctrl, 32, 7, r) || diff_one(n.muldiv_ready_cycle, i.muldiv_ready_cycle, 8, r) ||
           diff_one(n.gte_ready_cycle, i.gte_ready_cycle, 9, r) || diff_array(n.load_ready, i.load_ready, 33, 10, r) ||
           diff_one(n.load_wait_reg, i.load_wait_reg, 11, r) || diff_one(n.load_last_reg, i.load_last_reg, 12, r) ||
           diff_one(n.load_issue_reg, i.load_issue_reg, 13, r) || diff_one(n.load_issue_cycles, i.load_issue_cycles, 14, r);
}


}  // namespace

// With no address set, every candidate is selected. Otherwise it must start at the address,
// contain it, or overlap a candidate found on the chain for that address. A range at 0x10000 of
// length 0x100 is selected by 0x80010040, which masks to 0x10040.
int cand_selected_for_diff(int ci) {
    const Loader& g = L();
    if (!g.diff_addr) return 1;
    const uint32_t a = g.diff_addr & 0x1FFFFFFFu;
    const OverlayCandidate& c = g.cands[size_t(ci)];
    if (c.entry == a) return 1;
    for (int i = 0; i < c.nranges; ++i)
        if (a >= c.start[i] && a < c.start[i] + c.length[i]) return 1;
    for (int k = find_candidate_chain(a); k >= 0; k = g.cands[size_t(k)].next) {
        const OverlayCandidate& o = g.cands[size_t(k)];
        for (int i = 0; i < c.nranges; ++i)
            for (int j = 0; j < o.nranges; ++j)
                if (c.start[i] < o.start[j] + o.length[j] && o.start[j] < c.start[i] + c.length[i]) return 1;
    }
    return 0;
}

// Returns 1 on every path, because the interpreter has by then carried out the guest call on cpu,
// whatever the comparison says.
int run_shadow_diff(CPUState* cpu, int ci, uint32_t pc) {
    Loader& g = L();
    g_shadow_active = 1;
    s.epoch = psx_exception_setjmp_epoch();
    s.saved_native_exec = g.native_exec;
    s.saved_irq_suppress = g.irq_suppress;
    // This and native_exec = 0 hold through both runs and are put back by restore_saved.
    g.irq_suppress = 1;
    g.native_exec = 0;
    s.sched_bail = 0;
    // Taken before the interpreter changes anything; the native run has to start from the same
    // registers. ra is read early for the same reason, as the call may overwrite register 31.
    const CPUState before = *cpu;
    const uint32_t ra = cpu->gpr[31];
    const uint64_t c0 = psx_get_cycle_count();
    // Without a recording there is nothing to replay against, but the guest still needs the call
    // done, so it is interpreted and counted as skipped.
    if (!ls_shadow_record_begin()) {
        dirty_ram_dispatch(cpu, pc, ra);
        ++s.calls, ++s.skipped;
        restore_saved();
        return 1;
    }
    dirty_ram_dispatch(cpu, pc, ra);
    int n = 0, saw = 0;
    const int replayable = ls_shadow_record_end(&n, &saw);
    ++s.calls;
    // From here on cpu is left alone; the native run works on its own copy.
    const CPUState interp = *cpu;
    const uint64_t c1 = psx_get_cycle_count();
    if (!replayable || saw) {
        ++s.skipped;
        restore_saved();
        return 1;
    }
    CPUState native = before;
    DivRecord rec{};
    rec.seq = s.calls, rec.addr = g.cands[size_t(ci)].entry, rec.index = -1, rec.reg = -1;
    rec.cycle_interp = c1 - c0, rec.trace_ops = uint32_t(n);
    if (!ls_shadow_replay_begin()) {
        rec.kind = 16;
        diverge(ci, rec, native, interp);
        restore_saved();
        return 1;
    }
    // Restarts the replay clock at c0, so ready cycles, which are absolute, can be compared
    // directly between the two runs.
    psx_cycle_replay_begin(c0);
    // The interpreted run already left its GTE precision notes; the replay must add none.
    const int gte_sandboxed = gte_replay_side_effects_begin();
    const int saved_bail = g_scheduler.g_psx_call_bail;
    OverlayCandidate& c = g.cands[size_t(ci)];
    s.cand = ci;
    void (*const outer)(void) = memory_overlay_flush();
    if (outer) outer();
    // The flush hook has to belong to the module about to run. Its cycles are flushed after the
    // call while this hook is still set, and only then is the outer one put back.
    memory_set_overlay_flush(c.owner < kOwnerCap ? g.owners[size_t(c.owner)] : nullptr);
    const int phase = cpu_exec_phase();
    cpu_set_exec_phase(2);
    c.native(&native);
    memory_flush_overlay_cycles();
    memory_set_overlay_flush(outer);
    // Native code can leave with pc at another guest address instead of returning. Dispatch goes
    // on from there until pc is 0 or ra, a bail is raised, or 8192 rounds have passed.
    for (int round = 0; round < 8192 && native.pc != 0 && native.pc != ra && !g_scheduler.g_psx_call_bail; ++round) {
        const uint32_t at = native.pc;
        // Cleared first, so that a pc still 0 after the dispatch means there is nowhere left to
        // go.
        native.pc = 0;
        cpu_set_exec_phase(3);
        psx_dispatch_call(&native, at, ra);
    }
    cpu_set_exec_phase(phase);
    s.cand = -1;
    if (gte_sandboxed) gte_replay_side_effects_end();
    const uint64_t c2 = psx_cycle_replay_end();
    int replayed = 0, tkind = 0;
    uint32_t tpc = 0, taddr = 0, texp = 0, tact = 0;
    const int ok = ls_shadow_replay_end(&replayed, &tkind, &tpc, &taddr, &texp, &tact);
    ls_shadow_abort();
    // The native run may have raised the bail flag; that must not leak into the real run.
    g_scheduler.g_psx_call_bail = saved_bail;
    rec.cycle_native = c2 - c0, rec.replay_ops = uint32_t(replayed);
    rec.trace_kind = tkind, rec.trace_pc = tpc, rec.trace_addr = taddr, rec.trace_expected = texp, rec.trace_actual = tact;
    // Both sides may leave pc at 0 or at ra after a plain return; that is one outcome.
    CPUState nat = native, itp = interp;
    if (nat.pc == ra) nat.pc = 0;
    if (itp.pc == ra) itp.pc = 0;
    // Tested before the registers, since a replay that strayed from the recording makes their
    // values meaningless.
    if (!ok || !gte_sandboxed) {
        rec.kind = 16;
        diverge(ci, rec, native, interp);
    } else if (compare(nat, itp, &rec)) {
        diverge(ci, rec, native, interp);
    } else if (c2 - c0 != c1 - c0) {
        // With c0 = 1000, c1 = 1060 and c2 = 1058 the record shows 58 native against 60
        // interpreted cycles.
        rec.kind = 15, rec.reg_native = uint32_t(c2 - c0), rec.reg_interp = uint32_t(c1 - c0);
        diverge(ci, rec, native, interp);
    } else if (s.sched_bail) {
        // Everything agreed, yet the run was cut short by a thread switch; diverge then blacklists
        // the function.
        rec.kind = 18;
        diverge(ci, rec, native, interp);
    } else if (c.diff_passes < 32) {
        ++c.diff_passes;
    }
    restore_saved();
    return 1;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

int psx_overlay_shadow_diff_active(void) { return g_shadow_active; }

// Returns 0 during the interpreted run, where a thread switch is real. During the native run it
// raises the bail flag, which ends the dispatch loop in run_shadow_diff, and notes the event for
// the verdict.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!g_shadow_active || s.cand < 0) return 0;
    s.sched_bail = 1;
    g_scheduler.g_psx_call_bail = 1;
    return 1;
}

// Stands in for the end of run_shadow_diff when control leaves it without returning. An escape
// from the native run costs the function its passes but is not counted as a divergence.
static void shadow_escape_cleanup() {
    Loader& g = L();
    if (s.cand >= 0) {
        g.cands[size_t(s.cand)].diff_passes = 0;
        g.cands[size_t(s.cand)].device_touch = 1;
        ++s.escapes_native;
        gte_precision_speculative_end();
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    ls_shadow_abort();
    ++s.escapes;
    restore_saved();
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    if (void (*f)(void) = memory_overlay_flush()) {
        // The hook is removed before it is called, so the same flush cannot run again, and it runs
        // before the cleanup closes the cycle replay.
        memory_set_overlay_flush(nullptr);
        f();
    }
    // Only a shadow begun at or after the given epoch has been abandoned. One begun at epoch 5 is
    // cleaned up for an escape to 4 but kept for an escape to 6.
    if (g_shadow_active && s.epoch >= epoch) shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (void (*f)(void) = memory_overlay_flush()) {
        memory_set_overlay_flush(nullptr);
        f();
    }
    // There is no epoch test here: a scheduler escape ends whichever shadow is active.
    if (g_shadow_active) shadow_escape_cleanup();
}

int overlay_loader_set_diff_mode(int on) { return L().diff_mode = on ? 1 : 0; }

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_addr) {
    if (calls) *calls = s.calls;
    if (divergences) *divergences = s.divergences;
    if (first_addr) *first_addr = s.captured ? s.cap_addr : 0;
}

int overlay_loader_dump_shadow(char* buf, int size) {
    const Loader& g = L();
    typedef unsigned long long ull;
    TextOut o(buf, size);
    o.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,\"in_shadow\":%d,"
          "\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
          g.diff_mode, ull(s.calls), ull(s.divergences), ull(s.skipped), ull(g.shadow_interior_gated), g_shadow_active, g.native_exec,
          s.escapes, s.escapes_native);
    bool first = true;
    for (const DivRecord& r : s.records) {
        if (o.left() < 200) break;
        // The three ram fields are constants, as DivRecord holds no memory difference.
        o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\","
              "\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,"
              "\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              first ? "" : ",", ull(r.seq), r.addr, r.kind, r.index, r.reg, r.reg_native, r.reg_interp, r.hi, r.lo, -1LL, 0u, 0u,
              ull(r.cycle_native), ull(r.cycle_interp), r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc, r.trace_addr, r.trace_expected,
              r.trace_actual);
        first = false;
    }
    o.add("]}");
    return o.len;
}

int overlay_loader_dump_shadow_detail(char* buf, int size) {
    static const char* kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                     "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    TextOut o(buf, size);
    o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s.captured, s.cap_addr);
    bool first = true;
    for (int r = 0; r < 32; ++r) {
        if (s.cap_native[r] == s.cap_interp[r]) continue;
        o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r, kNames[r], s.cap_native[r],
              s.cap_interp[r]);
        first = false;
    }
    o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}", s.cap_hi[0], s.cap_hi[1],
          s.cap_lo[0], s.cap_lo[1]);
    return o.len;
}

int overlay_fp_enabled(void) {
    static const int v = [] {
        const char* e = std::getenv("PSX_OVERLAY_FP_LOG");
        // Read once, at the first call. Unset, empty or starting with 0 means off; anything else
        // means on.
        return e && *e && *e != '0';
    }();
    return v;
}

void overlay_regs_snap(uint32_t out[34], const CPUState* cpu) {
    std::memcpy(out, cpu->gpr, 32 * 4);
    out[32] = cpu->hi, out[33] = cpu->lo;
}

// Covers words 1 to 33, leaving out register 0. The bytes are laid out low byte first by hand, so
// the CRC does not depend on the host's byte order.
static uint32_t regs_words_crc(const uint32_t w[34]) {
    uint8_t b[33 * 4];
    for (int i = 0; i < 33; ++i) {
        const uint32_t v = w[i + 1];
        b[i * 4] = uint8_t(v), b[i * 4 + 1] = uint8_t(v >> 8), b[i * 4 + 2] = uint8_t(v >> 16), b[i * 4 + 3] = uint8_t(v >> 24);
    }
    return crc32_compute(b, sizeof b);
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    uint32_t w[34];
    overlay_regs_snap(w, cpu);
    return regs_words_crc(w);
}

// The caller passes the registers as they were before the call; those after it are read from cpu
// here. The ring is allocated at the first record.
uint32_t overlay_fp_log(uint32_t addr, const uint32_t in[34], const CPUState* cpu, int native) {
    if (s.fp.empty()) s.fp.resize(65536);
    const uint64_t seq = ++s.fp_seq;
    // The mask has to match the ring size of 65536. Numbering starts at 1, so record 65536 goes to
    // slot 0 and 65537 overwrites record 1.
    FpRecord& r = s.fp[seq & 0xFFFFu];
    r.seq = seq, r.cycle = psx_get_cycle_count(), r.addr = addr & 0x1FFFFFFFu, r.native = native;
    std::memcpy(r.in_regs, in, sizeof r.in_regs);
    overlay_regs_snap(r.out_regs, cpu);
    r.in = regs_words_crc(r.in_regs);
    r.out = regs_words_crc(r.out_regs);
    return r.out;
}

int overlay_loader_write_fp_file(FILE* f) {
    if (!f) return -1;
    int count = 0;
    bool okw = std::fputs("[", f) >= 0;
    // Oldest record still in the ring: with fp_seq at 70000 that is 4465, which gives 65536
    // records. An empty log writes an empty array and returns 0.
    const uint64_t first = s.fp_seq > 65536 ? s.fp_seq - 65535 : 1;
    for (uint64_t q = first; q <= s.fp_seq && okw; ++q) {
        const FpRecord& r = s.fp[q & 0xFFFFu];
        okw = std::fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
                           count ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.in, r.out, r.native) > 0;
        for (int i = 0; i < 34 && okw; ++i) okw = std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]) > 0;
        okw = okw && std::fputs("],\"out_regs\":[", f) >= 0;
        for (int i = 0; i < 34 && okw; ++i) okw = std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]) > 0;
        okw = okw && std::fputs("]}", f) >= 0;
        ++count;
    }
    okw = okw && std::fputs("]\n", f) >= 0;
    return okw ? count : -1;
}

// Also zeroes the flags saved for restore_saved, so it must not be called while a shadow is
// running.
void overlay_shadow_forget(void) { s = Shadow{}; }

}  // extern "C"

namespace ovl {

void shadow_attach_escape_hooks() {
    // Starts from the hooks now installed, so the ones not named here are kept.
    IrqServiceHooks h = irq_service_hooks;
    h.shadow_escape_fixup = overlay_loader_shadow_escape_fixup;
    h.shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
    h.shadow_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
    irq_service_set_hooks(&h);
}

}  // namespace ovl
