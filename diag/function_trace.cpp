// Function-entry trace and game-start latch (see the header). The latch itself lives in the core
// (core/game_phase.h), which every layer reads; this module sets it.
#include "diag/function_trace.h"
#include "diag/function_trace_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/state_contents.h"
#include "cdrom/cdrom.h"
#include "core/cpu_state.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "diag/guest_traces.h"
#include "exec/dirty_ram_interp.h"
#include "platform/lazy_memory.h"

void (*g_fntrace_game_entry_hook)(void) = nullptr;

void fntrace_set_game_entry_hook(void (*hook)(void)) { g_fntrace_game_entry_hook = hook; }

namespace {

uint64_t g_fntrace_seq = 0;
uint64_t g_disp_tail_seq = 0;
uint64_t g_spdom_seq = 0;

constexpr uint64_t kTail = 128, kDomains = 512, kRing = 4194304;
// What the trace saw (the sequences are the module's exported words).
struct Trace {
    DispTailEntry tail[kTail];
    StackDomainEntry domains[kDomains];
    uint32_t prev_sp;
};
Trace s_trace;
// Allocated on its first record and never freed (readers may hold it): a reset clears it in place.
PsxLazyArray<FnTraceEntry, kRing> s_ring;
// What to trace: the armed targets, from start-up and the debug client.
struct Settings {
    uint32_t arm[32] = {};
    int arm_count = 0;
    bool arm_all = false;
};
Settings s_set;
// The booted program's entry point, whose first call starts the game; a reset forgets it with
// the program.
struct Program {
    uint32_t entry_phys = 0;
};
Program s_program;
// PSX_FNTRACE_ALL, read on the first capture decision after a reset.
struct Switches {
    int env_all = -1;
};
Switches s_sw;

uint32_t parity_rw_cb(void* user, uint32_t address) {
    CPUState* cpu = static_cast<CPUState*>(user);
    return cpu && cpu->read_word ? cpu->read_word(address) : 0;
}

bool captured(uint32_t target) {
    if (s_sw.env_all < 0) {
        const char* v = std::getenv("PSX_FNTRACE_ALL");
        s_sw.env_all = v && v[0] && v[0] != '0';
    }
    if (s_sw.env_all || s_set.arm_all) return true;
    for (int i = 0; i < s_set.arm_count; ++i)
        if (s_set.arm[i] == target) return true;
    return false;
}

}  // namespace

extern "C" {

void fntrace_record(CPUState* cpu, uint32_t target) {
    if (!cpu) return;
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    s_trace.tail[g_disp_tail_seq++ % kTail] = DispTailEntry{psx_get_cycle_count(), target, ra, sp};
    if ((s_trace.prev_sp ^ sp) > 0xFFFFu) {
        if (s_trace.prev_sp) {
            const uint32_t ptr = parity_rw_cb(cpu, 0x108);
            s_trace.domains[g_spdom_seq % kDomains] =
                StackDomainEntry{g_spdom_seq, psx_get_cycle_count(), s_trace.prev_sp, sp, target, ra,
                                 ptr ? parity_rw_cb(cpu, ptr) : 0, uint32_t(psx_video_timing_frame_count())};
            ++g_spdom_seq;
        }
        s_trace.prev_sp = sp;
    }
    if (parity_trace_is_armed()) parity_trace_record(0, target, ra, sp, target, parity_rw_cb, cpu);
    if (!fntrace_is_game_started() && s_program.entry_phys) fntrace_game_start_check(cpu, target);
    // A dispatch to address 0 or its neighbours ends the useful history: the instruction log
    // freezes there, and entries after a freeze are not captured.
    const bool was_frozen = interp_counts().g_insn_log_frozen != 0;
    if ((target & 0x1FFFFFFFu) < 0x40u) interp_set_insn_log_frozen(1);
    if (was_frozen || !captured(target)) return;
    s_ring.slot(g_fntrace_seq % kRing) = FnTraceEntry{uint32_t(psx_video_timing_frame_count()), target, ra, cpu->gpr[4], cpu->gpr[5],
                                                      cpu->gpr[6], cpu->gpr[7], cpu->gpr[19], sp};
    ++g_fntrace_seq;
}

void fntrace_set_game_range(uint32_t entry) {
    fntrace_restore_game_started(0);
    s_program.entry_phys = entry & 0x1FFFFFFFu;
}

void fntrace_game_start_check(CPUState* cpu, uint32_t target) {
    // No compiled game text exists in this build, so only the entry point starts the game.
    if (fntrace_is_game_started() || !s_program.entry_phys || (target & 0x1FFFFFFFu) != s_program.entry_phys) return;
    fntrace_mark_game_started(cpu);
}

void fntrace_mark_game_started(CPUState*) {
    if (fntrace_is_game_started()) return;
    fntrace_restore_game_started(1);
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    // The text image's clean baseline is left out: it lets compiled game text run instead of the
    // interpreter, and this build has none (its text image only guards the interpreted text), so
    // clean pages would have no code to dispatch to and no safe point for a save state.
    memory_note_game_entry();
    dirty_ram_pc_table_game_load();
    // The BIOS boot ran at the console's speed; the game's own disc speed applies from here.
    cdrom_notify_game_started();
}

void fntrace_arm(uint32_t value) {
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == 0xFFFFFFFFu) {
        s_set.arm_all = true;
        return;
    }
    for (int i = 0; i < s_set.arm_count; ++i)
        if (s_set.arm[i] == value) return;
    if (s_set.arm_count < 32) s_set.arm[s_set.arm_count++] = value;
}

void fntrace_arm_clear(void) {
    s_set.arm_count = 0;
    s_set.arm_all = false;
}
int fntrace_arm_count(void) { return s_set.arm_count; }
uint32_t fntrace_arm_get(int index) { return index >= 0 && index < s_set.arm_count ? s_set.arm[index] : 0; }
void fntrace_clear(void) { g_fntrace_seq = 0; }
uint64_t function_trace_seq(void) { return g_fntrace_seq; }
uint64_t function_trace_disp_tail_seq(void) { return g_disp_tail_seq; }
uint64_t function_trace_spdom_seq(void) { return g_spdom_seq; }

void fntrace_arm_from_env(const char* name) {
    const char* p = name ? std::getenv(name) : nullptr;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; };
    while (p && *p) {
        while (*p && sep(*p)) ++p;
        if (!*p) break;
        if (strncasecmp(p, "all", 3) == 0 && (!p[3] || sep(p[3]))) {
            s_set.arm_all = true;
            p += 3;
            continue;
        }
        char* end = nullptr;
        const unsigned long v = std::isdigit((unsigned char)*p) ? std::strtoul(p, &end, 0) : 0;
        if (end && end != p && (!*end || sep(*end))) {
            fntrace_arm(uint32_t(v));
            p = end;
        } else {
            while (*p && !sep(*p)) ++p;  // not a number: skipped
        }
    }
}

const FnTraceEntry* fntrace_ring(void) { return s_ring.data(); }
const DispTailEntry* fntrace_disp_tail(void) { return s_trace.tail; }
const StackDomainEntry* fntrace_stack_domains(void) { return s_trace.domains; }

void fntrace_reset(void) {
    s_ring.clear();
    psx_record_reset(s_trace);
    psx_record_reset(s_program);
    psx_record_reset(s_sw);
    g_fntrace_seq = g_disp_tail_seq = g_spdom_seq = 0;
}

const PsxStateRecord* fntrace_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("function_trace", s_trace, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("function_trace.ring", s_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("function_trace.seq", g_fntrace_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("function_trace.tail_seq", g_disp_tail_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("function_trace.domain_seq", g_spdom_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("function_trace.settings", s_set, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("function_trace.program", s_program, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("function_trace.switches", s_sw, PSX_STATE_CACHE),
        PSX_STATE_RECORD("function_trace.entry_hook", g_fntrace_game_entry_hook, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
