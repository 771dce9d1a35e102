// System calls and guest traps (see traps.h).
#include "exec/traps.h"
#include "exec/traps_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal_stop.h"
#include "gpu/source_gpu_runtime.h"
#include "exec/irq_delivery.h"
#include "core/psx_video_timing.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler.h"

// Handles the points where guest code leaves its normal flow: SYSCALL, BREAK, arithmetic and
// address faults, and jumps handed to psx_unknown_dispatch. Each is either emulated on the host
// with cpu->pc set to where execution goes next, sent into the guest's own exception vector, or
// turned into a text for trap_crash. A cpu->pc of 0 means there is no next address, and
// g_pc0_reason records the cause on several of those paths. Environment switches are cached in s,
// while d gathers diagnostics that do not steer the emulation.
TrapsState g_traps;

namespace {

// Switches read from the environment on first use (-1: not read yet).
struct TrapsSwitches {
    int syscall_model = -1;  // 1 = guest-exception
    int crit_model = -1;     // 1 = exception
    int fail_fast = -1;
};
TrapsSwitches s;

// One ledger slot, keyed by site_ra and wild_pc together. The two stack pointers and the frame are
// those of the first sighting and are not updated by later ones.
struct BailEntry {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
};
// Diagnostics: BREAK counts, the bail ledger and the first wild return it saw.
struct TrapsDiag {
    BailEntry s_bail_ledger[1024] = {};
    uint32_t break_count = 0, break_first_pc = 0, break_first_code = 0;
    uint32_t bail_unique = 0;
    bool bail_first_latched = false;
    uint32_t bail_first_wild_pc = 0, bail_first_site_ra = 0, bail_first_site_sp = 0, bail_first_guest_sp = 0;
    uint32_t bail_first_frame = 0, bail_first_in_exc = 0;
    uint32_t ra_tw_latched = 0, ra_tw_site = 0, ra_tw_prev_ra = 0, ra_tw_pc = 0, ra_tw_frame = 0, ra_tw_in_exc = 0,
             ra_tw_sp = 0;
};
TrapsDiag d;

// Only an exact match of the whole text gives 1; an unset variable or any other text gives 0. The
// result stays in the slot until traps_reset puts it back to -1.
int cached_text_switch(int& slot, const char* name, const char* value) {
    if (slot < 0) {
        const char* v = std::getenv(name);
        slot = v && std::strcmp(v, value) == 0;
    }
    return slot;
}

int fail_fast() {
    if (s.fail_fast < 0) {
        const char* v = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        // On by default: only a value starting with '0' turns it off, so unset and empty both
        // leave it on.
        s.fail_fast = !(v && v[0] == '0');
    }
    return s.fail_fast;
}

// The misalignment report: registers, the tail of the crash trace's dispatch ring, and every RAM
// word that holds the target (or its aligned form), which is how a corrupted pointer is usually
// traced back to the table it came from. The text is capped at 16,384 bytes.
struct Report {
    static constexpr size_t kCap = 16384;
    char text[kCap];
    size_t len = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= kCap - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(text + len, kCap - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, so the sum is clamped. At len
        // 16000, a 500-character text stores 383 characters and len becomes 16383, after which
        // further calls do nothing.
        if (n > 0) len = std::min(kCap - 1, len + size_t(n));
    }
};
Report rep;  // 16 KiB: kept off the guest-sized fiber stacks

[[noreturn]] void misaligned_dispatch_fatal(CPUState* cpu, uint32_t target, uint32_t phys) {
    // The report object is shared and not cleared by traps_reset, so each report starts by
    // emptying it.
    rep.len = 0;
    rep.text[0] = 0;
    const uint32_t* g = cpu->gpr;
    rep.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
            "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
            "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
            "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
            target, target & ~3u, phys, cpu->pc, g[31], g[25], g[2], g[4], g[5], g[6], g[7],
            cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    const uint64_t seq = crash_trace_dispatch_seq_get();
    // With 100 dispatches so far, n is 32 and the loop prints entries 68 to 99, oldest first; with
    // 5 it prints entries 0 to 4. The length test stops the list while a whole line still fits.
    const int n = seq < 32 ? int(seq) : 32;
    rep.add("\n  dispatch_tail (last %d of %llu):\n", n, (unsigned long long)seq);
    for (int i = 0; i < n && rep.len <= 16335; ++i)
        rep.add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(uint16_t((seq - uint64_t(n) + uint64_t(i)) & 0xFFFFu)));
    const uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t value : {target, target & ~3u}) {
        rep.add("\n  RAM scan for 0x%08X:\n", value);
        int found = 0;
        // The size test comes before the subtraction, which would wrap for a RAM smaller than one
        // word. A null RAM pointer skips the scan and ends in the "not found" line.
        for (uint32_t off = 0; ram && psx_ram_size() >= 4 && off <= psx_ram_size() - 4; off += 4) {
            uint32_t word;
            std::memcpy(&word, ram + off, 4);
            if (word != value) continue;
            rep.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, word);
            // At most 16 hits for each value, so a common word cannot crowd out the scan for the
            // aligned form.
            if (++found == 16 || rep.len > 16319) break;
        }
        if (!found) rep.add("    (not found in live PSX RAM)\n");
    }
    // Written and flushed first, so that the text is out before trap_crash stops the process.
    std::fputs(rep.text, stderr);
    std::fflush(stderr);
    trap_crash(rep.text);
}

// Synchronous entry into the guest vector. The interpreter's exception entry is the one place
// that knows whether the instruction runs in a branch delay slot: a SYSCALL or BREAK there reports
// the branch with BD (and BT when taken), as the hardware does, and the branch does not complete.
void enter_vector(CPUState* cpu, uint32_t code, uint32_t pc) { interp_raise_exception(cpu, code, pc, 0, 0); }

}  // namespace

int psx_guest_syscalls_active(void) { return cached_text_switch(s.syscall_model, "PSX_SYSCALL_MODEL", "guest-exception"); }

// The function number comes from $a0, and the second parameter is unused. A result of 1 means the
// guest vector was entered; functions 1 and 2 done on the host give 0, and function 3 passes on
// the result of psx_change_thread.
int psx_syscall(CPUState* cpu, uint32_t) {
    // A load just before the SYSCALL may still be pending, possibly into $a0, so it is committed
    // before the register is read.
    cpu_commit_load_delay(cpu);
    const uint32_t f = cpu->gpr[4], pc = cpu->pc;
    const bool crit = f == 1 || f == 2;
    // The first switch sends every function through the guest vector; the second sends only 1 and
    // 2, leaving thread changes and the rest to the switch below.
    if (psx_guest_syscalls_active() ||
        (crit && cached_text_switch(s.crit_model, "PSX_CRITICAL_SECTION_MODEL", "exception"))) {
        if (psx_get_in_exception()) {
            std::fprintf(stderr, "Guest syscall exception model: nested synchronous IRQ entry unsupported at %08X\n", pc);
            std::exit(1);
        }
        // Taken before enter_vector, which sets Cause for the new exception. The line for the
        // reference timing needs the old bits 8 to 15 and joins them to exception code 8, shifted
        // left by two to give 0x20.
        const uint32_t cause = cpu->cop0[PSX_COP0_CAUSE];
        enter_vector(cpu, 8, pc);
        // The reference GPU timing keeps only the pending-interrupt bits, as its source core does.
        if (source_gpu_runtime_active()) cpu->cop0[PSX_COP0_CAUSE] = (cause & 0x0000FF00u) | 0x20u;
        return 1;
    }
    switch (f) {
    case 1:
        // Returns the old interrupt-enable bit in $v0 before clearing it, so the guest can tell
        // whether interrupts were on.
        cpu->gpr[2] = cpu->cop0[PSX_COP0_SR] & 1;
        cpu->cop0[PSX_COP0_SR] &= ~1u;
        g_traps.g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    case 2:
        // Sets the global interrupt enable (bit 0) and the mask bit of the hardware interrupt line
        // (bit 10); either one clear would keep interrupts out. $v0 is left alone.
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
        g_traps.g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    case 3:
        return psx_change_thread(cpu);
    default: {
        // A zero word is a NOP on MIPS, so an empty vector would run on into whatever follows.
        // Stopping here names the call instead.
        if (cpu->read_word(0x80000080u) == 0) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", f, pc);
            trap_crash(msg);
        }
        enter_vector(cpu, 8, pc);
        // The handler runs nested inside this call, unlike the exception models above, which
        // return without dispatching.
        psx_dispatch(cpu, cpu->pc);
        return 1;
    }
    }
}

// Takes the BREAK only if the vector holds a plain jump stub: LUI, then ORI or ADDIU, then JR, all
// on the same register. Returns 0 otherwise, having changed nothing but the committed load delay,
// so the caller can still treat the BREAK as fatal.
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc) {
    cpu_commit_load_delay(cpu);
    // Refused inside an exception, and while SR.BEV (bit 22) is set, because the vector in use
    // would not be the one in RAM examined below.
    if (psx_get_in_exception() || (cpu->cop0[PSX_COP0_SR] & 0x400000u)) return 0;
    const uint32_t w0 = cpu->read_word(0x80000080u), w1 = cpu->read_word(0x80000084u),
                   w2 = cpu->read_word(0x80000088u);
    if ((w0 >> 26) != 0x0F) return 0;
    const uint32_t k = (w0 >> 16) & 31, op1 = w1 >> 26;
    if ((op1 != 0x0D && op1 != 0x09) || ((w1 >> 21) & 31) != k || ((w1 >> 16) & 31) != k) return 0;
    if ((w2 & 0xFC1FFFFFu) != 0x00000008u || ((w2 >> 21) & 31) != k) return 0;
    const uint32_t hi = (w0 & 0xFFFF) << 16, lo = w1 & 0xFFFF;
    // ADDIU sign-extends its immediate and ORI does not. LUI 0x8002 with low half 0x9000 gives
    // 0x80029000 for ORI but 0x80019000 for ADDIU.
    const uint32_t target = op1 == 0x0D ? (hi | lo) : hi + uint32_t(int32_t(int16_t(lo)));
    const uint32_t phys = target & 0x1FFFFFFFu;
    // The handler must lie in the 2 MiB of main RAM above the first 64 KiB; a stub that leads
    // anywhere else is not taken as a handler.
    if (phys < 0x10000u || phys > 0x1FFFFFu) return 0;
    enter_vector(cpu, 9, pc);  // SR.BEV is clear here: the vector is 0x80000080
    if (d.break_count == 0) {
        d.break_first_pc = pc;
        // The BREAK code is the 20-bit field from bit 6 of the instruction, so it is read back
        // from guest memory at pc.
        d.break_first_code = (cpu->read_word(pc) >> 6) & 0xFFFFF;
    }
    // Stops at the maximum: wrapping to 0 would make the next BREAK overwrite the record of the
    // first.
    if (d.break_count != 0xFFFFFFFFu) ++d.break_count;
    return 1;
}

// Tries the guest's handler unless no_guest_vector is set, and returns 1 if it was entered. Every
// other case ends in the fatal stop of psx_break.
int psx_game_break(CPUState* cpu, uint32_t code, uint32_t pc, int no_guest_vector) {
    psx_cycles_settle();
    if (!no_guest_vector && psx_break_enter_guest_vector(cpu, pc)) return 1;
    psx_break(cpu, code, pc);
}

uint32_t psx_break_guest_vector_stats(uint32_t* out) {
    if (out) {
        out[0] = d.break_count;
        out[1] = d.break_first_pc;
        out[2] = d.break_first_code;
    }
    return d.break_first_code;
}

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    cpu_commit_load_delay(cpu);
    char text[64];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(text);
}

void psx_arith_overflow(CPUState* cpu) {
    char text[48];
    std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(text);
}

void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc) {
    char buf[1024];
    const uint32_t* g = cpu->gpr;
    int n = std::snprintf(buf, sizeof buf,
                          "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                          "  Callback table at 0x800DFEE0:",
                          addr, pc, g[31], g[2], g[4], g[25], 1);
    // snprintf returns the wanted length, so n can pass the end of buf once text is cut. Testing
    // it before each append keeps buf + n inside the buffer and the remaining size from wrapping.
    for (int i = 0; i < 11 && n > 0 && size_t(n) < sizeof buf; ++i)
        n += std::snprintf(buf + n, sizeof buf - size_t(n), " [%d]=0x%08X", i, cpu->read_word(0x800DFEE0u + 4u * uint32_t(i)));
    if (n > 0 && size_t(n) < sizeof buf)
        std::snprintf(buf + n, sizeof buf - size_t(n), "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      cpu->read_word(0x800DFF0Cu), g[16], g[17], g[18]);
    trap_crash(buf);
}

// Resolves what it can by reading the instructions at target and working out where they would
// jump. On return cpu->pc is the next address to run, or 0 when there is none.
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t phys) {
    uint32_t* g = cpu->gpr;
    if (target == 0) {
        g_traps.g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    // The sentinel marks the return from an exception handler. Inside an exception, control leaves
    // by psx_exception_longjmp; outside one, execution goes on at the recorded asynchronous resume
    // PC if there is one, and otherwise falls through to the checks below.
    if (target == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        ++g_interp_counts.g_sentinel_reach_traps;
        g_interp_counts.g_sentinel_reach_async = g_traps.g_async_rfe_resume_pc;
        if (g_traps.g_async_rfe_resume_pc) {
            ++g_interp_counts.g_async_rfe_fire_count;
            cpu->pc = g_traps.g_async_rfe_resume_pc;
            return;
        }
        if (phys == 0xE10u) {
            cpu->pc = 0;
            return;
        }
    } else if (phys == 0xE10u) {
        cpu->pc = 0;
        return;
    }
    // Has to come before the reads below, which fetch whole instruction words from target.
    if (target & 3) misaligned_dispatch_fatal(cpu, target, phys);
    const uint32_t w0 = cpu->read_word(target), w1 = cpu->read_word(target + 4), w2 = cpu->read_word(target + 8);
    const uint32_t op0 = w0 >> 26, rt0 = (w0 >> 16) & 31;
    auto sx = [](uint32_t v) { return uint32_t(int32_t(int16_t(v & 0xFFFF))); };
    if (op0 == 2) {
        // J keeps the top four bits of its own address. The word 0x08004000 at 0x80001000 gives
        // 0x80010000.
        cpu->pc = (target & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
        return;
    }
    if (op0 == 0 && (w0 & 63) == 8) {
        cpu->pc = g[w0 >> 21 & 31];
        return;
    }
    // Matches a BIOS call stub: load a small constant, jump to it, and load a second constant in
    // the delay slot. For 0x240A00B0, 0x01400008, 0x24090017, $t1 becomes 0x17 and execution goes
    // on at 0xB0.
    if ((w0 & 0xFFE00000u) == 0x24000000u && (w1 & 0xFC1FFFFFu) == 8 && ((w1 >> 21) & 31) == rt0) {
        if ((w2 & 0xFFE00000u) == 0x24000000u) {
            uint32_t rt2 = (w2 >> 16) & 31;
            // Register 0 is hard-wired to zero on MIPS, so a write to it has to be dropped.
            if (rt2) g[rt2] = sx(w2);
        }
        cpu->pc = sx(w0);
        return;
    }
    const uint32_t op1 = w1 >> 26;
    if (op0 == 0x0F && (op1 == 0x09 || op1 == 0x0D) && ((w1 >> 21) & 31) == rt0 && ((w1 >> 16) & 31) == rt0) {
        // The address built by the LUI pair: the jump target itself if JR follows at once, or the
        // base of a jump table if the longer pattern below matches.
        const uint32_t m = op1 == 0x0D ? ((w0 << 16) | (w1 & 0xFFFF)) : (w0 << 16) + sx(w1);
        if ((w2 & 0xFC1FFFFFu) == 8) {
            if (((w2 >> 21) & 31) == rt0) {
                cpu->pc = m;
                return;
            }
        } else {
            const uint32_t w3 = cpu->read_word(target + 12), w4 = cpu->read_word(target + 16);
            uint32_t w5 = cpu->read_word(target + 20);
            const uint32_t rd2 = (w2 >> 11) & 31, rt2 = (w2 >> 16) & 31;
            // The load delay slot may hold a NOP, in which case the JR sits one word later.
            if (w5 == 0) w5 = cpu->read_word(target + 24);
            if ((w2 & 0xFC0007FFu) == 0x80 && (w3 & 0xFC0007FEu) == 0x20 && ((w3 >> 16) & 31) == rd2 &&
                ((w3 >> 21) & 31) == rt0 && ((w3 >> 11) & 31) == rt0 &&
                (w4 & 0xFFFF0000u) == (0x8C000000u | rt0 << 21 | rt0 << 16) &&
                (w5 & 0xFC1FFFFFu) == 8 && ((w5 >> 21) & 31) == rt0) {
                // The index register is scaled by four and added to the table base, and the word
                // found there is the target. Base 0x80010000 with index 3 reads 0x8001000C.
                cpu->pc = cpu->read_word(m + g[rt2] * 4);
                return;
            }
        }
    }
    // Placed after all the patterns, so that only targets none of them resolved are recorded.
    psx_unknown_dispatch_record(target, phys, g[31], g[4], g[5]);
    if (fail_fast()) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xe2\x80\x94 see psx_last_run_report.json\n"
                      "(recompiler discovery gap: if addr is BIOS ROM, seed it \xe2\x80\x94 recompiler/seeds/ \xe2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                      target, phys, g[31], g[4], g[5]);
        trap_crash(msg);
    }
    // With fail-fast off, an unresolved target ends the same way as a null one: reason 4 and no
    // next address.
    g_traps.g_pc0_reason = 4;
    cpu->pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    // The very first bail is kept outside the table, so later traffic in the ledger cannot alter
    // it.
    if (!d.bail_first_latched) {
        d.bail_first_latched = true;
        d.bail_first_site_ra = site_ra;
        d.bail_first_site_sp = site_sp;
        d.bail_first_wild_pc = wild_pc;
        d.bail_first_guest_sp = guest_sp;
        d.bail_first_frame = uint32_t(psx_video_timing_frame_count());
        d.bail_first_in_exc = uint32_t(psx_get_in_exception());
    }
    const uint32_t h = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) % 1024u;
    // Looks through up to 16 neighbouring slots and wraps at the end: from 1020 it tries 1020 to
    // 1023, then 0 to 11. Slots are not freed between resets, so the first unused one shows the
    // pair is new.
    for (uint32_t i = 0; i < 16; ++i) {
        BailEntry& e = d.s_bail_ledger[(h + i) % 1024u];
        if (!e.used) {
            e = BailEntry{site_ra, wild_pc, site_sp, guest_sp, 1, uint32_t(psx_video_timing_frame_count()), 1};
            ++d.bail_unique;
            return;
        }
        if (e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
    }
    // All 16 slots hold other pairs. The hit is added to the first slot, so the sum of counts
    // stays right, though that entry then covers more than its own pair and bail_unique does not
    // rise.
    ++d.s_bail_ledger[h].count;
}

// Picks the entry with the highest count, and on a tie the one in the lower slot. An empty ledger
// gives zeros, and any output pointer may be null.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique) {
    const BailEntry* best = nullptr;
    for (const BailEntry& e : d.s_bail_ledger)
        if (e.used && (!best || e.count > best->count)) best = &e;
    BailEntry z{};
    if (!best) best = &z;
    if (site_ra) *site_ra = best->site_ra;
    if (wild_pc) *wild_pc = best->wild_pc;
    if (site_sp) *site_sp = best->site_sp;
    if (guest_sp) *guest_sp = best->guest_sp;
    if (count) *count = best->count;
    if (unique) *unique = d.bail_unique;
}

uint32_t psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    // Fires once, when $ra has become 1 from some other value. The latch keeps that first record
    // until traps_reset.
    if (!d.ra_tw_latched && cpu->gpr[31] == 1 && prev_ra != 1) {
        d.ra_tw_latched = 1;
        d.ra_tw_site = site;
        d.ra_tw_prev_ra = prev_ra;
        d.ra_tw_pc = pc;
        d.ra_tw_frame = uint32_t(psx_video_timing_frame_count());
        d.ra_tw_in_exc = uint32_t(psx_get_in_exception());
        d.ra_tw_sp = cpu->gpr[29];
        return cpu->gpr[29];
    }
    return d.ra_tw_latched;
}

void psx_bail_first_get(PsxBailFirst* out) {
    *out = PsxBailFirst{d.bail_first_site_ra, d.bail_first_wild_pc, d.bail_first_frame, d.bail_first_in_exc};
}

void psx_ra_tripwire_get(PsxRaTripwire* out) {
    *out = PsxRaTripwire{d.ra_tw_latched, d.ra_tw_site, d.ra_tw_pc, d.ra_tw_prev_ra, d.ra_tw_frame, d.ra_tw_in_exc, d.ra_tw_sp};
}

void trap_crash(const char* msg) { psx_fatal_stop(msg); }

uint32_t traps_parity_rw(CPUState* cpu, uint32_t addr) { return cpu->read_word(addr); }

void traps_reset(void) {
    // Puts the switches back to -1, so the environment is read again on next use.
    psx_record_reset(s);
    psx_record_reset(d);
    psx_record_reset(g_traps);
}

const PsxStateRecord* traps_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("traps", g_traps, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("traps.switches", s, PSX_STATE_CACHE),
        PSX_STATE_RECORD("traps.diag", d, PSX_STATE_DIAGNOSTIC),
        // The text of a fatal report, written just before the process stops.
        PSX_STATE_RECORD("traps.report", rep, PSX_STATE_SCRATCH),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint32_t traps_async_rfe_resume_pc() { return g_traps.g_async_rfe_resume_pc; }
