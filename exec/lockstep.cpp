// Lockstep comparison (see lockstep.h): the shared access trace, the memory hooks that record
// and replay it, the shadow operations, block and function lockstep and their JSON verdicts.
#include "exec/lockstep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery_internal.h"
#include "exec/text_out.h"

namespace {

// Checks one execution of guest code against another by their memory accesses. While the memory
// mode is 1 the hooks append accesses to a single trace; while it is 2 they answer reads from that
// trace and compare writes with it. The shadow operations bracket a recording and a replay driven
// by the caller, whereas block and function lockstep record between leaders or between enter and
// exit and then replay through the interpreter. The three share one trace, one cursor and one set
// of mismatch fields, so starting one during another would destroy its record. The first
// divergence found is kept and ends further comparison of its kind until a reset.
constexpr size_t kTraceCap = 65536;
constexpr size_t kDivergenceTrace = 48;

// A verdict: the first divergence of its kind, with the trace entries that led to it.
struct Divergence {
    // The kind is an index into the name table of the JSON function that prints the verdict, and
    // the block and function tables number their kinds differently.
    int found = 0, kind = 0;
    uint64_t frame = 0;
    // Expected comes from the replaying interpreter and actual from the recorded run; for an
    // address mismatch both hold addresses, not data.
    uint32_t block = 0, pc = 0, addr = 0, expected = 0, actual = 0;
    int reg = 0;
    // Runs that were only recorded count here too, so a rising number does not by itself prove
    // that replays took place.
    uint64_t checked = 0;
    uint64_t skipped_irq = 0, skipped_overflow = 0, skipped_unhandled = 0, skipped_conflict = 0, skipped_disabled = 0;
    uint32_t trace_ops = 0, replay_ops = 0, steps = 0, div_idx = 0;
    uint32_t trace_n = 0;
    LsTraceEntry trace[kDivergenceTrace] = {};
};

// The shared access trace, 768 KiB: a fresh process never touches its pages, and the reset clears
// only those a run wrote.
struct LockstepTrace {
    // An entry takes 12 bytes with padding, so 65536 entries give 786432 bytes.
    LsTraceEntry e[kTraceCap];
};

// Recording and replay in progress, and the snapshots they replay from.
struct Lockstep {
    // n counts recorded entries and idx is the next one to replay. A replay has used the whole
    // trace when idx equals n.
    size_t n = 0, idx = 0;
    // replay_done means the replay asked for an access beyond the end of the trace, not that it
    // succeeded. m_kind is 1 for a read that does not line up, 2 for such a write and 3 for a
    // differing written value.
    int overflow = 0, replay_done = 0, mismatch = 0, m_kind = 0;
    uint32_t m_pc = 0, m_addr = 0, m_exp = 0, m_act = 0, cur_pc = 0;
    // The owner is 0 when idle, 1 while shadow recording and 2 while shadow replaying; each end
    // function accepts just its own number.
    int shadow_owner = 0, shadow_saw_exception = 0, unreplayable = 0;
    uint64_t exc_entries_at_begin = 0;
    // Block lockstep.
    int prev_valid = 0;
    // Held as a physical address, with the segment bits masked off; the replay adds 0x80000000
    // back.
    uint32_t block = 0;
    CPUState r0{};
    // Function lockstep.
    int factive = 0, frecording = 0, fsaw_irq = 0;
    // The first is the entry given at enter and is matched again at exit. The second is where the
    // replay starts, and the first leader reached after enter overwrites it.
    uint32_t fdispatch_entry = 0, fentry = 0;
    uint64_t fframe = 0;
    CPUState fr0{};
};

// What the debug client configured: the frame windows and record-only modes. They hold until the
// client sets them again, across machine resets.
struct LockstepWindows {
    // An upper bound of zero switches the comparison off; otherwise both bounds are inclusive
    // frame numbers.
    uint32_t lo = 0, hi = 0;
    int record_only = 0;
    uint32_t flo = 0, fhi = 0;
    int frecord_only = 0;
};

struct LockstepVerdicts {
    Divergence div, fdiv;
};

Lockstep s;
LockstepTrace s_trace;
LockstepWindows s_win;
LockstepVerdicts s_verdicts;

uint64_t frame_count() { return psx_video_timing_frame_count(); }

void append(uint8_t kind, int size, uint32_t addr, uint32_t value) {
    // A full trace drops later accesses and leaves the flag up, which makes the shadow and
    // function paths refuse the recording.
    if (s.n >= kTraceCap) {
        s.overflow = 1;
        return;
    }
    s_trace.e[s.n++] = {kind, uint8_t(size), addr, value};
}

void record_mismatch(int kind, uint32_t addr, uint32_t exp, uint32_t act) {
    // Later mismatches are usually consequences of the first, so the first one's details are kept
    // until the flag is cleared.
    if (s.mismatch) return;
    s.mismatch = 1;
    s.m_kind = kind, s.m_pc = s.cur_pc, s.m_addr = addr, s.m_exp = exp, s.m_act = act;
}

void clear_trace() {
    s.n = s.idx = 0;
    s.overflow = s.mismatch = s.m_kind = s.replay_done = 0;
}

void install_hooks() {
    MemoryHooks h{};
    h.lockstep_read = ls_read_hook;
    h.lockstep_write = ls_write_hook;
    h.lockstep_record_unreplayable = ls_shadow_record_unreplayable;
    memory_hooks_fill(&h);
}

// Steps the interpreter on a scratch record against the trace until `done` says stop.
template <typename Done>
uint32_t replay(CPUState& cpu, uint32_t pc, uint32_t cap, Done&& done, bool* unsupported) {
    // Rewinds the cursor and the outcome but leaves n and the entries alone, since they are the
    // recording about to be checked.
    s.idx = 0;
    s.mismatch = 0;
    s.m_kind = 0;
    s.replay_done = 0;
    // Replayed stores can move the last-store PC, so it is saved here and put back at the end to
    // hide the replay from the live machine.
    const uint32_t saved_store_pc = memory_last_store_pc();
    psx_cycles_set_replay_active(1);
    memory_set_ls_mode(2);
    cpu.pc = pc;
    uint32_t steps = 0;
    *unsupported = false;
    while (steps < cap) {
        // Noted before the instruction runs, so that a mismatch raised by the hooks inside it
        // carries its address.
        s.cur_pc = cpu.pc;
        uint32_t next = 0;
        const uint32_t p = cpu.pc;
        // Accepts word-aligned addresses in the first 8 MiB of a segment. For example 0x80012340
        // leaves no masked bits and passes, while 0xBFC00000 leaves 0x1F800000 and ends the replay
        // as unsupported.
        if ((p & 0x1F800000u) || (p & 3)) {
            *unsupported = true;
            break;
        }
        uint32_t w;
        // The instruction word is read straight from RAM, not through the read hook, so fetching
        // consumes no trace entry.
        std::memcpy(&w, psx_ram_storage() + (p & psx_ram_mask()), 4);
        const int r = exec_one_fetched_context(&cpu, p, w, &next, 0, 0, 0);
        ++steps;
        // Zero means execution goes on at next, and a negative result means the instruction could
        // not be handled. After a positive result cpu.pc stays as the call left it.
        if (r == 0) cpu.pc = next;
        else if (r < 0) {
            *unsupported = true;
            break;
        }
        // Tested after the step, so a block that branches back to its own leader still runs once
        // before its end address is recognised.
        if (s.mismatch || s.replay_done || done(cpu, steps)) break;
    }
    memory_set_ls_mode(0);
    psx_cycles_set_replay_active(0);
    memory_set_last_store_pc(saved_store_pc);
    return steps;
}

void copy_trace(Divergence& d) {
    // Copies from the start of the trace: 10 recorded entries give 10, and 100 give the first 48.
    // div_idx counts from the same start and may lie beyond the copied part.
    d.trace_n = uint32_t(std::min(s.n, kDivergenceTrace));
    std::memcpy(d.trace, s_trace.e, d.trace_n * sizeof d.trace[0]);
}

// Translates a hook mismatch into the block name table: 1 becomes read-addr, 2 write-addr and 3
// write-val.
int kind_from_mismatch(int m) { return m == 1 ? 5 : m == 2 ? 6 : m == 3 ? 4 : 7; }

// Replays the block recorded from its leader up to the leader now entered.
void block_replay(uint32_t next_leader) {
    // The replay works on a copy, so neither the snapshot nor the live registers change.
    CPUState cpu = s.r0;
    bool unsupported;
    // A physical leader such as 0x00012340 is replayed at 0x80012340, for at most 512
    // instructions. Both sides of the end test are masked, so the segment of the next leader does
    // not matter.
    replay(cpu, s.block | 0x80000000u, 512,
           [&](CPUState& c, uint32_t) { return (c.pc & 0x1FFFFFFFu) == (next_leader & 0x1FFFFFFFu); }, &unsupported);
    ++s_verdicts.div.checked;
    // Only a mismatched access makes a block verdict. Registers are not compared here, and a
    // replay that stopped for another reason leaves the verdict alone.
    if (!s.mismatch) return;
    Divergence& d = s_verdicts.div;
    d.found = 1, d.kind = kind_from_mismatch(s.m_kind), d.frame = frame_count(), d.block = s.block, d.pc = s.m_pc, d.addr = s.m_addr;
    d.expected = s.m_exp, d.actual = s.m_act, d.reg = 0, d.div_idx = uint32_t(s.idx);
    copy_trace(d);
}

void func_replay(CPUState* live) {
    CPUState cpu = s.fr0;
    bool unsupported;
    const uint32_t live_pc = live->pc;
    // Arriving at the live PC is not enough to stop: the whole trace must be used too, because a
    // loop or a nested call may pass that address earlier.
    const uint32_t steps = replay(cpu, s.fentry, 250000,
                                  [&](CPUState& c, uint32_t) { return live_pc != 0 && c.pc == live_pc && s.idx == s.n; }, &unsupported);
    Divergence& d = s_verdicts.fdiv;
    ++d.checked;
    auto found = [&](int kind, uint32_t exp, uint32_t act, int reg) {
        d.found = 1, d.kind = kind, d.frame = s.fframe, d.block = s.fentry, d.pc = s.cur_pc, d.addr = s.m_addr;
        d.expected = exp, d.actual = act, d.reg = reg;
        d.trace_ops = uint32_t(s.n), d.replay_ops = uint32_t(s.idx), d.steps = steps, d.div_idx = uint32_t(s.idx);
        copy_trace(d);
    };
    // The tests run from the broadest cause to the narrowest, because a replay that was cut short
    // would also show leftover entries and wrong registers. The first that applies becomes the
    // verdict.
    if (unsupported) return found(11, 0, 0, 0);
    // With a live PC of zero the end test cannot succeed, so that case is reported like a replay
    // that used up its step limit.
    if (live_pc == 0 || steps >= 250000) return found(10, 0, 0, 0);
    // The function table has an extra pc name at 4, so the same hook mismatches sit one place
    // higher than in the block table.
    if (s.mismatch) return found(s.m_kind == 1 ? 6 : s.m_kind == 2 ? 7 : s.m_kind == 3 ? 5 : 8, s.m_exp, s.m_act, 0);
    if (s.replay_done) return found(8, 0, 0, 0);
    // The replay stopped with recorded accesses still unused, so the recorded run did more memory
    // work than the interpreter.
    if (s.idx != s.n) return found(9, 0, 0, 0);
    if (cpu.pc != live->pc) return found(4, cpu.pc, live->pc, 0);
    // Registers are compared once the accesses agree, and the lowest-numbered difference is the
    // one reported.
    for (int r = 0; r < 32; ++r)
        if (cpu.gpr[r] != live->gpr[r]) return found(1, cpu.gpr[r], live->gpr[r], r);
    if (cpu.hi != live->hi) return found(2, cpu.hi, live->hi, 0);
    if (cpu.lo != live->lo) return found(3, cpu.lo, live->lo, 0);
}


void trace_json(TextOut& o, const Divergence& d) {
    o.add("\"trace\":[");
    // One entry with its comma takes 23 characters for a one-digit size, so stopping below 48 left
    // keeps room for the closing brackets. They also close the object the caller opened.
    for (size_t i = 0; i < d.trace_n && o.left() >= 48; ++i)
        o.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", d.trace[i].kind ? 'W' : 'R', d.trace[i].size, d.trace[i].addr, d.trace[i].value);
    o.add("]}");
}

}  // namespace

extern "C" {

uint32_t ls_read_hook(uint32_t addr, int size, uint32_t value) {
    if (memory_ls_mode() == 1) {
        append(0, size, addr, value);
        return value;
    }
    if (memory_ls_mode() != 2) return value;
    // Running out of entries is flagged apart from a mismatch. Zero is returned just to let the
    // instruction finish, as the replay loop stops after it.
    if (s.idx >= s.n) {
        s.replay_done = 1;
        return 0;
    }
    const LsTraceEntry& e = s_trace.e[s.idx];
    // The size must match as well as the address, so a byte read does not satisfy a recorded word
    // read at the same place.
    if (e.kind == 0 && e.size == size && e.addr == addr) {
        ++s.idx;
        return e.value;
    }
    // The cursor stays on the entry that failed to match, so div_idx points at it.
    record_mismatch(1, addr, addr, e.addr);
    return 0;
}

void ls_write_hook(uint32_t addr, int size, uint32_t value) {
    if (memory_ls_mode() == 1) return append(1, size, addr, value);
    if (memory_ls_mode() != 2) return;
    if (s.idx >= s.n) {
        s.replay_done = 1;
        return;
    }
    const LsTraceEntry& e = s_trace.e[s.idx];
    if (e.kind == 1 && e.size == size && e.addr == addr) {
        // The access itself lined up, so the cursor still moves on and ends one past the differing
        // entry. If the replay writes 5 where 7 was recorded, expected is 5 and actual is 7.
        if (e.value != value) record_mismatch(3, addr, value, e.value);
        ++s.idx;
        return;
    }
    record_mismatch(2, addr, addr, e.addr);
}

int ls_shadow_record_begin(void) {
    // A nonzero prev_valid means block lockstep has a recording open in the same trace, which
    // clearing it here would destroy.
    if (s.shadow_owner || memory_ls_mode() || psx_cycles_replay_active() || s.factive || s.prev_valid) return 0;
    install_hooks();
    clear_trace();
    s.unreplayable = s.shadow_saw_exception = 0;
    // Sampled so that the end can detect exception entries by a changed total, even if nobody
    // called the note function.
    s.exc_entries_at_begin = g_irq_delivery_counts.exception_entries_total;
    s.shadow_owner = 1;
    memory_set_ls_mode(1);
    return 1;
}

// Returns 1 only for a trace that can be replayed. The count and the exception flag are written
// even when an overflow or an unreplayable access makes the result 0.
int ls_shadow_record_end(int* count, int* saw_exception) {
    if (s.shadow_owner != 1) return 0;
    memory_set_ls_mode(0);
    s.shadow_owner = 0;
    if (g_irq_delivery_counts.exception_entries_total != s.exc_entries_at_begin) s.shadow_saw_exception = 1;
    if (count) *count = int(s.n);
    if (saw_exception) *saw_exception = s.shadow_saw_exception;
    return !s.overflow && !s.unreplayable;
}

void ls_shadow_record_unreplayable(void) {
    if (s.shadow_owner == 1) s.unreplayable = 1;
}

int ls_shadow_replay_begin(void) {
    // A trace that overflowed or was marked unreplayable is refused. A good one can be replayed
    // repeatedly, since beginning rewinds the cursor and keeps the entries.
    if (s.shadow_owner || memory_ls_mode() || psx_cycles_replay_active() || s.overflow || s.unreplayable) return 0;
    install_hooks();
    s.idx = 0;
    s.mismatch = s.m_kind = s.replay_done = 0;
    s.shadow_owner = 2;
    psx_cycles_set_replay_active(1);
    memory_set_ls_mode(2);
    return 1;
}

int ls_shadow_replay_end(int* replayed, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected, uint32_t* actual) {
    if (s.shadow_owner != 2) return 0;
    // A replay that made fewer accesses than were recorded fails too, even though no single access
    // mismatched.
    const int ok = !s.mismatch && !s.replay_done && s.idx == s.n;
    memory_set_ls_mode(0);
    psx_cycles_set_replay_active(0);
    s.shadow_owner = 0;
    if (replayed) *replayed = int(s.idx);
    // When the kind is 0 the PC, address and values below describe no mismatch of this replay,
    // because beginning one does not clear them.
    if (kind) *kind = s.m_kind;
    if (pc) *pc = s.m_pc;
    if (addr) *addr = s.m_addr;
    if (expected) *expected = s.m_exp;
    if (actual) *actual = s.m_act;
    return ok;
}

// Drops a recording or a replay without a result and restores normal memory access; the recorded
// entries stay until the next clear.
void ls_shadow_abort(void) {
    memory_set_ls_mode(0);
    psx_cycles_set_replay_active(0);
    s.shadow_owner = 0;
    s.shadow_saw_exception = 0;
}

void ls_note_exception_entry(void) {
    // An exception handler's accesses land in the trace but are not part of the function, so the
    // exit discards such a recording.
    if (s.factive) s.fsaw_irq = 1;
    if (s.shadow_owner == 1) s.shadow_saw_exception = 1;
}

void ls_set_replay_pc(uint32_t pc) { s.cur_pc = pc; }

void ls_suppress_begin(void) { memory_ls_suppress_enter(); }
void ls_suppress_end(void) { memory_ls_suppress_leave(); }

// The casts turn -1 into 4294967295, which as an upper bound leaves the window open-ended.
void ls_set_window(int lo, int hi) { s_win.lo = uint32_t(lo), s_win.hi = uint32_t(hi); }
void ls_set_record_only(int on) { s_win.record_only = on; }
void ls_func_set_window(int lo, int hi) { s_win.flo = uint32_t(lo), s_win.fhi = uint32_t(hi); }
void ls_func_set_record_only(int on) { s_win.frecord_only = on; }

void ls_at_leader(uint32_t block, CPUState* cpu) {
    install_hooks();
    if (s.factive) {
        // The first leader after ls_func_enter starts the recording from the registers as they
        // stand there. Later leaders inside the function fall through to the return and leave it
        // running.
        if (cpu && !s.frecording && !s_verdicts.fdiv.found && memory_ls_mode() == 0) {
            s.fr0 = *cpu;
            clear_trace();
            s.fentry = block | 0x80000000u;
            s.frecording = 1;
            memory_set_ls_mode(1);
        }
        return;
    }
    if (!s_win.hi || s_verdicts.div.found || !cpu || memory_ls_mode() == 2) return;
    const uint64_t f = frame_count();
    if (f < s_win.lo || f > s_win.hi) {
        // Leaving the window abandons the open recording without checking it.
        if (memory_ls_mode() == 1) memory_set_ls_mode(0);
        s.prev_valid = 0;
        return;
    }
    // A block has no end call of its own: entering the next leader closes it. The mode goes to 0
    // first so that the replay can set its own.
    if (s.prev_valid && memory_ls_mode() == 1) {
        memory_set_ls_mode(0);
        if (s_win.record_only) ++s_verdicts.div.checked;
        else block_replay(block);
        if (s_verdicts.div.found) {
            s.prev_valid = 0;
            return;
        }
    }
    s.prev_valid = 0;
    // Leaders in the lowest 64 KiB or beyond RAM are not recorded: 0x8000FF00 is passed over,
    // while 0x80010000 is taken.
    if ((block & 0x1FFFFFFFu) <= 0xFFFFu || (block & 0x1FFFFFFFu) >= psx_ram_size()) return;
    // The snapshot and the clear must follow the replay above, which still needs the previous
    // block's registers and trace.
    s.r0 = *cpu;
    clear_trace();
    s.block = block & 0x1FFFFFFFu;
    s.prev_valid = 1;
    memory_set_ls_mode(1);
}

void ls_func_enter(uint32_t entry, int enabled) {
    if (!s_win.fhi || s_verdicts.fdiv.found || !enabled) return;
    // One function is followed at a time, so a nested call is counted as a conflict instead of
    // starting its own recording.
    if (psx_cycles_replay_active() || s.frecording || s.factive) {
        ++s_verdicts.fdiv.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_verdicts.fdiv.skipped_irq;
        return;
    }
    const uint64_t f = frame_count();
    if (f < s_win.flo || f > s_win.fhi) {
        ++s_verdicts.fdiv.skipped_disabled;
        return;
    }
    if ((entry & 0x1FFF0000u) && (entry & 0x1FFFFFFFu) < psx_ram_size()) {
        s.fdispatch_entry = s.fentry = entry;
        s.fframe = f;
        s.fsaw_irq = 0;
        // Active but not yet recording: the registers are not known here, so ls_at_leader takes
        // the snapshot and starts the trace.
        s.factive = 1;
        s.frecording = 0;
    }
}

void ls_func_exit(uint32_t entry, CPUState* cpu, int enabled) {
    if (!s.factive) return;
    // Recording stops before any test, so whichever way the exit leaves, later accesses are not
    // appended.
    memory_set_ls_mode(0);
    s.factive = 0;
    const int recorded = s.frecording;
    s.frecording = 0;
    // A callee's exit arrives here with another entry and ends the outer attempt as a conflict.
    // Each way out from here on adds to one counter.
    if (entry != s.fdispatch_entry) return void(++s_verdicts.fdiv.skipped_conflict);
    if (!recorded || !cpu || !enabled) return void(++s_verdicts.fdiv.skipped_unhandled);
    if (s.fsaw_irq) return void(++s_verdicts.fdiv.skipped_irq);
    if (s.overflow) return void(++s_verdicts.fdiv.skipped_overflow);
    if (s_win.frecord_only) return void(++s_verdicts.fdiv.checked);
    func_replay(cpu);
}

int ls_get_diverge_json(char* buf, size_t size) {
    static const char* kNames[] = {"none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr", "trace-exhausted", "compiled-extra-ops", "path-cap"};
    const Divergence& d = s_verdicts.div;
    TextOut o(buf, int(size));
    o.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%llu,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%u,",
          d.found, d.kind >= 0 && d.kind <= 9 ? kNames[d.kind] : "none", (unsigned long long)d.frame, d.block, d.pc, d.addr, d.expected,
          d.actual, d.reg, (unsigned long long)d.checked, s_win.lo, s_win.hi, d.div_idx);
    trace_json(o, d);
    return o.len;
}

int ls_get_func_json(char* buf, size_t size) {
    static const char* kNames[] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr", "trace-exhausted",
                                   "trace-leftover", "path-cap", "unsupported"};
    const Divergence& d = s_verdicts.fdiv;
    typedef unsigned long long ull;
    TextOut o(buf, int(size));
    o.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%llu,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,"
          "\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,\"window\":[%u,%u],"
          "\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%u,",
          d.found, d.kind >= 0 && d.kind <= 11 ? kNames[d.kind] : "none", ull(d.frame), d.block, d.pc, d.addr, d.expected, d.actual, d.reg,
          ull(d.checked), ull(d.skipped_irq), ull(d.skipped_overflow), ull(d.skipped_unhandled), ull(d.skipped_conflict),
          ull(d.skipped_disabled), s_win.flo, s_win.fhi, d.trace_ops, d.replay_ops, d.steps, d.div_idx);
    trace_json(o, d);
    return o.len;
}

void ls_reset(void) {
    // Clearing the windows is the one difference from the machine reset, which leaves the client's
    // settings standing.
    psx_record_reset(s_win);
    ls_machine_reset();
}

void ls_machine_reset(void) {
    psx_record_reset(s);
    psx_record_reset_untouched(s_trace);
    psx_record_reset(s_verdicts);
    memory_set_ls_mode(0);
    psx_cycles_set_replay_active(0);
}

const PsxStateRecord* ls_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("lockstep", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("lockstep.trace", s_trace, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("lockstep.windows", s_win, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("lockstep.verdicts", s_verdicts, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
