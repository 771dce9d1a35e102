// Function-entry trace and game-start latch (see the header). The latch itself lives in the core
// (core/game_phase.h), which every layer reads; this module sets it.
#include "diag/function_trace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "diag/guest_traces.h"
#include "exec/dirty_ram_interp.h"
#include "platform/lazy_memory.h"

uint64_t g_fntrace_seq = 0;
uint64_t g_disp_tail_seq = 0;
uint64_t g_spdom_seq = 0;
void (*g_fntrace_game_entry_hook)(void) = nullptr;

namespace {

constexpr uint64_t kTail = 128, kDomains = 512, kRing = 4194304;
DispTailEntry s_tail[kTail];
StackDomainEntry s_domains[kDomains];
PsxLazyArray<FnTraceEntry, kRing> s_ring;
uint32_t s_prev_sp = 0, s_entry_phys = 0;
uint32_t s_arm[32];
int s_arm_count = 0;
bool s_arm_all = false;
int s_env_all = -1;  // PSX_FNTRACE_ALL, read on the first capture decision

uint32_t read_cb(void* user, uint32_t address) {
    CPUState* cpu = static_cast<CPUState*>(user);
    return cpu && cpu->read_word ? cpu->read_word(address) : 0;
}

bool captured(uint32_t target) {
    if (s_env_all < 0) {
        const char* v = std::getenv("PSX_FNTRACE_ALL");
        s_env_all = v && v[0] && v[0] != '0';
    }
    if (s_env_all || s_arm_all) return true;
    for (int i = 0; i < s_arm_count; ++i)
        if (s_arm[i] == target) return true;
    return false;
}

}  // namespace

extern "C" {

void fntrace_record(CPUState* cpu, uint32_t target) {
    if (!cpu) return;
    const uint32_t ra = cpu->gpr[31], sp = cpu->gpr[29];
    s_tail[g_disp_tail_seq++ % kTail] = DispTailEntry{psx_get_cycle_count(), target, ra, sp};
    if ((s_prev_sp ^ sp) > 0xFFFFu) {
        if (s_prev_sp) {
            const uint32_t ptr = read_cb(cpu, 0x108);
            s_domains[g_spdom_seq % kDomains] = StackDomainEntry{g_spdom_seq, psx_get_cycle_count(), s_prev_sp, sp, target,
                                                                 ra, ptr ? read_cb(cpu, ptr) : 0, uint32_t(s_frame_count)};
            ++g_spdom_seq;
        }
        s_prev_sp = sp;
    }
    if (parity_trace_is_armed()) parity_trace_record(0, target, ra, sp, target, read_cb, cpu);
    if (!fntrace_is_game_started() && s_entry_phys) fntrace_game_start_check(cpu, target);
    if (!captured(target)) return;
    s_ring.slot(g_fntrace_seq % kRing) = FnTraceEntry{uint32_t(s_frame_count), target, ra, cpu->gpr[4], cpu->gpr[5],
                                                      cpu->gpr[6], cpu->gpr[7], cpu->gpr[19], sp};
    ++g_fntrace_seq;
}

void fntrace_set_game_range(uint32_t entry) {
    fntrace_restore_game_started(0);
    s_entry_phys = entry & 0x1FFFFFFFu;
}

void fntrace_game_start_check(CPUState*, uint32_t target) {
    if (fntrace_is_game_started() || !s_entry_phys || (target & 0x1FFFFFFFu) != s_entry_phys) return;
    fntrace_restore_game_started(1);
    if (g_fntrace_game_entry_hook) g_fntrace_game_entry_hook();
    memory_note_game_entry();
    dirty_ram_pc_table_game_load();
}

void fntrace_arm(uint32_t value) {
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == 0xFFFFFFFFu) {
        s_arm_all = true;
        return;
    }
    for (int i = 0; i < s_arm_count; ++i)
        if (s_arm[i] == value) return;
    if (s_arm_count < 32) s_arm[s_arm_count++] = value;
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_all = false;
}
int fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(int index) { return index >= 0 && index < s_arm_count ? s_arm[index] : 0; }
void fntrace_clear(void) { g_fntrace_seq = 0; }

void fntrace_arm_from_env(const char* name) {
    const char* p = name ? std::getenv(name) : nullptr;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; };
    while (p && *p) {
        while (*p && sep(*p)) ++p;
        if (!*p) break;
        if (strncasecmp(p, "all", 3) == 0 && (!p[3] || sep(p[3]))) {
            s_arm_all = true;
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
const DispTailEntry* fntrace_disp_tail(void) { return s_tail; }
const StackDomainEntry* fntrace_stack_domains(void) { return s_domains; }

}  // extern "C"
