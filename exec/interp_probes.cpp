// Boundary probes and execution diagnostics of interpreted code: re-entry probes of two guest
// functions, the interpreted/compiled crossing probe with its optional fatal trip, the JALR
// call/return window, the boundary watch printout and the instruction-log marker. Read by the run
// report and the debug server on the emulation thread; none changes guest behaviour but the trip.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/leastform_interp_irq.h"
#include "exec/leastform_interp_spine.h"

uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
CallRetEntry g_callret_ring[64];
int g_mixed_depth = 0;

namespace {

struct ReentryProbe {
    uint32_t cur_frame = 0xFFFFFFFFu, cur_count = 0, max = 0;
    uint64_t written = 0;
    struct { uint32_t f, n; uint64_t cyc; } hist[32];
};
ReentryProbe s_probe_interp_954, s_probe_954, s_probe_6264;

void probe_update(ReentryProbe& p) {
    uint32_t f = s_frame_count;
    if (f == p.cur_frame) { ++p.cur_count; return; }
    if (p.cur_frame != 0xFFFFFFFFu) {
        p.hist[p.written % 32] = {p.cur_frame, p.cur_count, psx_get_cycle_count()};
        ++p.written;
        if (p.cur_count > p.max) p.max = p.cur_count;
    }
    p.cur_frame = f;
    p.cur_count = 1;
}

int probe_json(char* b, int size, int pos, const char* name, const ReentryProbe& p) {
    auto put = [&](const char* fmt, auto... a) {
        if (pos < size) {
            int k = std::snprintf(b + pos, size_t(size - pos), fmt, a...);
            pos += k > 0 ? k : 0;
            if (pos > size) pos = size;
        }
    };
    put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [", name,
        p.max, p.cur_frame, p.cur_count);
    uint64_t count = p.written < 32 ? p.written : 32;
    for (uint64_t i = 0; i < count; ++i) {
        if (size - pos < 96) break;
        const auto& h = p.hist[(p.written - count + i) % 32];
        put("%s{\"f\": %u, \"n\": %u, \"cyc\": %llu}", i ? ", " : "", h.f, h.n, (unsigned long long)h.cyc);
    }
    put("]},\n");
    return pos;
}

// Crossing probe state.
bool s_watch_explicit = false, s_watch_env_read = false, s_thresholds_read = false;
uint32_t s_watch[32];
int s_watch_n = 0;
int s_frame_trip = 0, s_stk_kb_trip = 0, s_warmup = 0, s_tripped = 0;
uint32_t s_x_frame = 0xFFFFFFFFu, s_x_cross = 0, s_x_a954 = 0;
int s_x_dmax = 0;
uint64_t s_x_cycle0 = 0;
uint32_t s_x_stk_max = 0;
int s_first_depth_frame_latched = 0;

void parse_watch(const char* text) {
    s_watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p && s_watch_n < 32) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_watch[s_watch_n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

int read_int_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::atoi(v) : fallback;
}

uint32_t host_stack_kib() {
    static uintptr_t top = 0;
    char here;
    if (!top) {
        pthread_attr_t a;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &a) == 0) {
            pthread_attr_getstack(&a, &addr, &size);
            pthread_attr_destroy(&a);
            top = uintptr_t(addr) + size;
        } else {
            top = uintptr_t(&here);
        }
    }
    return uint32_t((top - uintptr_t(&here)) / 1024);
}

int s_sd_watch_read = 0, s_sd_watch_lines = 0;
uint32_t s_sd_watch_pc = 0;
bool s_sd_watch_on = false;

}  // namespace

void dirty_ram_reentry_probe_note(uint32_t target) {
    if (target == 0x8001A954u) { probe_update(s_probe_954); probe_update(s_probe_interp_954); }
    else if (target == 0x80046264u) probe_update(s_probe_6264);
}

int dirty_ram_re954_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    int pos = probe_json(buffer, size, 0, "reentry_interp_8001A954", s_probe_interp_954);
    pos = probe_json(buffer, size, pos, "dispatch_8001A954", s_probe_954);
    pos = probe_json(buffer, size, pos, "dispatch_80046264", s_probe_6264);
    return pos;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    s_watch_explicit = true;
    parse_watch(text);
}
int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    if (index < 0 || index >= s_watch_n) return 0;
    if (out) *out = s_watch[index];
    return 1;
}
int dirty_ram_xprobe_watch_count(void) { return s_watch_n; }

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb_trip, int warmup) {
    s_tripped = 0;
    s_frame_trip = frame_trip;
    s_stk_kb_trip = stk_kb_trip;
    s_warmup = warmup;
    s_thresholds_read = true;
}

void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, int site) {
    (void)ret;
    (void)cpu;
    if (!s_watch_explicit && !s_watch_env_read) {
        s_watch_env_read = true;
        const char* v = std::getenv("PSX_XPROBE_WATCH");
        if (v && *v) parse_watch(v);
    }
    if (!s_thresholds_read) {
        s_thresholds_read = true;
        s_frame_trip = read_int_env("PSX_XPROBE_FRAME_TRIP", 0);
        s_stk_kb_trip = read_int_env("PSX_XPROBE_STK_KB", 0);
        s_warmup = read_int_env("PSX_XPROBE_WARMUP", 0);
    }
    uint32_t phys = target & 0x1FFFFFFFu;
    bool watched = false;
    for (int i = 0; i < s_watch_n && !watched; ++i) watched = s_watch[i] == phys;
    if (!watched) return;
    uint32_t f = s_frame_count;
    bool a954 = phys == 0x0001A954u;
    if (f == s_x_frame) {
        ++s_x_cross;
        if (a954) ++s_x_a954;
        if (g_mixed_depth > s_x_dmax) s_x_dmax = g_mixed_depth;
        if (g_mixed_depth > 0) s_first_depth_frame_latched = 1;
    } else {
        s_x_frame = f;
        s_x_cycle0 = psx_get_cycle_count();
        s_x_dmax = 0;
        s_x_stk_max = 0;
        g_mixed_depth = 0;
        s_x_cross = 1;
        s_x_a954 = a954 ? 1 : 0;
    }
    uint32_t kib = host_stack_kib();
    if (kib > s_x_stk_max) s_x_stk_max = kib;
    (void)site;
    if (s_tripped || int(f) < s_warmup) return;
    if ((s_frame_trip > 0 && s_x_cross > uint32_t(s_frame_trip)) ||
        (s_stk_kb_trip > 0 && kib > uint32_t(s_stk_kb_trip))) {
        s_tripped = 1;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
            "threshold \xe2\x80\x94 see xprobe rings)");
    }
}

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

void interp_callret_begin(uint32_t pc, uint32_t target, uint32_t ret, uint32_t sp) {
    CallRetEntry& e = g_callret_ring[g_callret_seq % 64];
    e = {pc, target, ret, sp, 0, 0, 0};
    ++g_callret_seq;
}

void interp_callret_end(uint32_t pc, uint32_t sp, uint32_t code) {
    if (!callret_armed() || g_callret_seq == 0) return;
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p < g_callret_lo || p >= g_callret_hi) return;
    CallRetEntry& e = g_callret_ring[(g_callret_seq - 1) % 64];
    e.end_pc = pc;
    e.sp_after = sp;
    e.code = code;
}

void sd_watch(const char* name, CPUState* cpu, uint32_t pc, int result) {
    if (!s_sd_watch_read) {
        s_sd_watch_read = 1;
        const char* v = std::getenv("SD_WATCH_PC");
        if (v && *v) {
            s_sd_watch_pc = uint32_t(std::strtoul(v, nullptr, 16));
            s_sd_watch_on = true;
        }
    }
    if (!s_sd_watch_on || pc != s_sd_watch_pc || s_sd_watch_lines >= 8) return;
    ++s_sd_watch_lines;
    std::fprintf(stderr,
                 "[sd-watch] %s pc=%08X cycle=%llu precise=%d istat=%08X imask=%08X sr=%08X inexc=%d "
                 "cooldown=%d result=%d\n",
                 name, pc, (unsigned long long)psx_get_cycle_count(), g_precise_mode, i_stat, i_mask,
                 cpu->cop0[PSX_COP0_SR], psx_get_in_exception(), psx_interrupt_cooldown_active(), result);
}

// The single-record instruction log (debug server).
uint64_t g_dirty_ram_insn_log_seq = 0;
int g_insn_log_frozen = 0;
struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, word, next, target;
    uint32_t rest[24];
    uint8_t transferred;
} g_dirty_ram_insn_log;

void dirty_ram_log_marker(uint32_t pc, uint32_t target, int kind) {
    if (g_insn_log_frozen) return;
    std::memset(&g_dirty_ram_insn_log, 0, sizeof g_dirty_ram_insn_log);
    g_dirty_ram_insn_log.seq = g_dirty_ram_insn_log_seq++;
    g_dirty_ram_insn_log.pc = pc;
    g_dirty_ram_insn_log.target = target;
    g_dirty_ram_insn_log.rest[18] = s_frame_count;
    g_dirty_ram_insn_log.transferred = uint8_t(kind - 56);
}

void dirty_ram_probes_reset(void) {
    s_probe_interp_954 = s_probe_954 = s_probe_6264 = ReentryProbe{};
    s_watch_explicit = s_watch_env_read = s_thresholds_read = false;
    s_watch_n = 0;
    s_frame_trip = s_stk_kb_trip = s_warmup = s_tripped = 0;
    s_x_frame = 0xFFFFFFFFu;
    s_x_cross = s_x_a954 = 0;
    g_mixed_depth = 0;
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    s_sd_watch_read = s_sd_watch_lines = 0;
    s_sd_watch_on = false;
}
