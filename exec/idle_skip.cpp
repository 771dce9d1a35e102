// Idle skip. A loop is skipped only after four identical measured iterations (same cycle cost,
// same register pattern, no stores but an audited countdown word, no I/O), and one skip never
// covers more than 1,200,000 cycles so devices are caught up in bounded chunks. Loops that touch
// I/O are never skipped: their exit may depend on a device the horizon does not model.
#include "exec/idle_skip.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "cdrom/cdrom.h"
#include "exec/dirty_ram_interp.h"
#include "core/memory_hooks.h"
#include "sio/sio.h"
#include "core/session_switches.h"
#include "exec/scheduler.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "platform/env_switch.h"

#include <string.h>

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
int g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

namespace {

// The host's self-check mode forbids skipping (its replays must see every loop); unset, it never runs.
int (*s_selfcheck_enabled)(void) = nullptr;

constexpr int kNoPattern = -2;
constexpr uint32_t kNoAddr = 0xFFFFFFFFu;
constexpr uint32_t kMaxQuantum = 0x8000u;
constexpr uint64_t kMaxSkip = 1200000u;

uint32_t s_dummy_enable = 0, s_dummy_addr = kNoAddr, s_dummy_val = 0;
uint32_t* s_track = &s_dummy_enable;
uint32_t* s_last_addr = &s_dummy_addr;
uint32_t* s_last_val = &s_dummy_val;
void (*s_idle_host_write)(uint32_t, uint32_t) = nullptr;
int s_idle_audited_only = 0;
uint32_t s_idle_sites[16];
int s_idle_site_count = 0;

uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0, s_idle_last_stores = 0, s_idle_last_mmio = 0;
uint32_t s_idle_quantum = 0;
int32_t s_idle_progress_reg = kNoPattern;
int32_t s_idle_progress_delta = 0;
bool s_idle_mem_progress = false;
uint32_t s_idle_store_addr = kNoAddr, s_idle_store_val = 0;
uint32_t s_idle_edges = 0, s_idle_iter_edges = 0;
uint32_t s_idle_streak = 0;

bool real_tracker() { return s_track != &s_dummy_enable; }
void clear_enable_if_audited() {
    if (s_idle_audited_only && *s_track) *s_track = 0;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s_idle_site_count; ++i)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

void forget() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = false;
    s_idle_edges = 0;
}

void take_marks() {
    s_idle_last_cycle = psx_get_cycle_count();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void clear_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kNoPattern;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = false;
}

void restart(uint32_t pc) {
    s_idle_pc = pc;
    clear_pattern();
    s_idle_have_snap = false;
    s_idle_store_addr = kNoAddr;
    s_idle_edges = 0;
    take_marks();
}

void snapshot(const CPUState* cpu, uint32_t addr, uint32_t val) {
    memcpy(s_idle_gpr, cpu->gpr, sizeof s_idle_gpr);
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_store_addr = addr;
    s_idle_store_val = val;
    s_idle_iter_edges = s_idle_edges;
    s_idle_edges = 0;
    take_marks();
    s_idle_have_snap = true;
}

bool counter_address(uint32_t a) {
    if (a & 3u) return false;
    uint32_t p = a & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) return true;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

} // namespace

int psx_idle_skip_is_enabled(void) {
    if (psx_netplay_active() || (s_selfcheck_enabled && s_selfcheck_enabled())) return 0;
    if (g_idle_skip_enabled < 0) g_idle_skip_enabled = psx_env_first_is_1("PSX_IDLE_SKIP") ? 1 : 0;
    return g_idle_skip_enabled;
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (!psx_idle_skip_is_enabled()) {
        clear_enable_if_audited();
        return;
    }
    if (s_idle_audited_only && !is_site(pc)) {
        forget();
        clear_pattern();
        *s_track = 0;
        return;
    }
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode == 1) {
        forget();
        clear_enable_if_audited();
        return;
    }
    if (g_idle_skip_ext < 0) g_idle_skip_ext = psx_env_first_is_1("PSX_IDLE_SKIP_EXT") ? 1 : 0;
    bool counters = false;
    if (g_idle_skip_ext == 1 && s_idle_host_write && real_tracker()) {
        *s_track = 1;
        counters = is_site(s_idle_pc ? s_idle_pc : pc);
    } else {
        *s_track = 0;
    }
    bool io = g_mmio_access_count != s_idle_last_mmio;
    if (counters && s_idle_pc && pc != s_idle_pc && s_idle_edges < 8 && !io) {
        ++s_idle_edges;
        return;
    }
    bool candidate = false;
    uint32_t e = kNoAddr, d = 0;
    uint64_t stores = g_guest_store_count - s_idle_last_stores;
    if (stores != 0) {
        if (stores == 1 && counters && pc == s_idle_pc && counter_address(*s_last_addr)) {
            candidate = true;
            e = *s_last_addr;
            d = *s_last_val;
        } else {
            restart(pc);
            return;
        }
    }
    if (pc != s_idle_pc || io) {
        restart(pc);
        return;
    }
    if (!s_idle_have_snap) {
        clear_pattern();
        snapshot(cpu, e, d);
        return;
    }
    // Register pattern of this iteration.
    int32_t pattern = -1, delta = 0;
    if (cpu->hi != s_idle_hi || cpu->lo != s_idle_lo) {
        pattern = kNoPattern;
    } else {
        int changed = 0, reg = 0;
        for (int r = 1; r < 32; ++r)
            if (cpu->gpr[r] != s_idle_gpr[r]) {
                ++changed;
                reg = r;
            }
        if (changed >= 2) pattern = kNoPattern;
        else if (changed == 1) {
            if (cpu->gpr[reg] == s_idle_gpr[reg] - 1u) {
                pattern = reg;
                delta = -1;
            } else {
                pattern = kNoPattern;
            }
        }
    }
    bool mem = false;
    if (candidate) {
        bool ok = e == s_idle_store_addr && s_idle_store_val == d + 1u && (int32_t)d >= 2 &&
                  (pattern < 1 || cpu->gpr[pattern] == d);
        if (ok) mem = true;
        else pattern = kNoPattern;
    } else if (s_idle_store_addr != kNoAddr) {
        pattern = kNoPattern;
    }
    uint32_t q = (uint32_t)(psx_get_cycle_count() - s_idle_last_cycle);
    if (q == 0 || q > kMaxQuantum || pattern == kNoPattern) {
        clear_pattern();
    } else if (q == s_idle_quantum && pattern == s_idle_progress_reg && delta == s_idle_progress_delta &&
               mem == s_idle_mem_progress && s_idle_edges == s_idle_iter_edges) {
        if (s_idle_streak < 1000000u) ++s_idle_streak;
    } else {
        s_idle_quantum = q;
        s_idle_progress_reg = pattern;
        s_idle_progress_delta = delta;
        s_idle_mem_progress = mem;
        s_idle_streak = 1;
    }
    uint32_t edges = s_idle_edges;
    snapshot(cpu, e, d);
    if (s_idle_streak <= 3) return;
    if (edges && !mem) return;

    uint64_t h = psx_idle_cycles_to_next_observable_event();
    uint64_t k;
    if (!mem) {
        if (q >= h) return;
        k = ceil_div(h, q);
    } else {
        uint64_t now = psx_get_cycle_count(), synced = psx_cycles_synced_cycle();
        uint64_t lag = now > synced ? now - synced : 0;
        if (lag >= h) return;
        uint64_t h2 = h - lag;
        if (!edges) {
            if (q >= h2) return;
            k = ceil_div(h2, q);
        } else {
            k = (h2 - 1) / q;
        }
    }
    if (pattern >= 1) {
        uint32_t v = cpu->gpr[pattern];
        uint64_t lim = v ? v - 1u : 0u;
        if (k > lim) k = lim;
    }
    if (mem) {
        if ((int32_t)d <= 1) return;
        if (k > (uint64_t)d - 1u) k = d - 1u;
    }
    if (k == 0 || (uint64_t)q * k > kMaxSkip) return;

    if (pattern >= 1) cpu->gpr[pattern] -= (uint32_t)k;
    if (mem) s_idle_host_write(e, d - (uint32_t)k);
    g_idle_skip_last_pc = pc;
    ++g_idle_skip_count;
    g_idle_skip_cycles += (uint64_t)q * k;
    g_idle_skip_last_quantum = q;
    psx_advance_cycles((uint32_t)(q * k));
    s_idle_streak = 0;
    snapshot(cpu, e, d);
    s_idle_store_val -= (uint32_t)k;
}

void psx_idle_skip_set_host_writer(void (*writer)(uint32_t, uint32_t)) { s_idle_host_write = writer; }

void psx_idle_skip_set_store_tracker(uint32_t* enable, uint32_t* last_addr, uint32_t* last_value) {
    s_track = enable ? enable : &s_dummy_enable;
    s_last_addr = last_addr ? last_addr : &s_dummy_addr;
    s_last_val = last_value ? last_value : &s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count) {
    if (!sites || count < 0) {
        s_idle_site_count = 0;
        return;
    }
    s_idle_site_count = count > 16 ? 16 : count;
    memcpy(s_idle_sites, sites, (size_t)s_idle_site_count * sizeof(uint32_t));
}

void psx_idle_skip_set_audited_only(int on) {
    forget();
    clear_pattern();
    s_idle_audited_only = on ? 1 : 0;
    if (on) *s_track = 0;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    psx_clock_settle_lagging();
    uint32_t h = interrupts_cycles_to_vblank();
    auto take = [&h](uint32_t v) {
        if (v < h) h = v;
    };
    take(timers_cycles_to_irq(i_mask));
    take(cdrom_cycles_to_irq(i_mask));
    take(dma_cycles_to_deliverable_irq(i_mask));
    take(sio_cycles_to_irq(i_mask));
    if (i_mask & 0x200u) take(psx_spu_sample_event_cycles_to_next());
    return h ? h : 1u;
}

void psx_idle_skip_set_selfcheck_probe(int (*enabled)(void)) { s_selfcheck_enabled = enabled; }

void psx_idle_skip_resync_after_restore(uint64_t count) {
    forget();
    clear_pattern();
    take_marks();
    s_idle_last_cycle = count;
}

void psx_idle_skip_reset_all(void) {
    g_idle_skip_enabled = -1;
    g_idle_skip_ext = -1;
    g_idle_note_suppress = 0;
    s_idle_audited_only = 0;
    s_idle_site_count = 0;
    s_idle_host_write = nullptr;
    psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
    s_dummy_enable = 0;
    s_dummy_addr = kNoAddr;
    s_dummy_val = 0;
    forget();
    clear_pattern();
    s_idle_store_addr = kNoAddr;
    take_marks();
}
