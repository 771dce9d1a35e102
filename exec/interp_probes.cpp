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
#include "exec/irq_delivery_internal.h"
#include "exec/traps.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "exec/interp_debug_logs.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"


namespace {

}  // namespace
// Hits per video frame for one guest function. A cur_frame of 0xFFFFFFFF means no frame has been
// opened; written counts the closed frames without wrapping, and its remainder by 32 picks the
// history slot.
struct ReentryProbe {
    uint32_t cur_frame = 0xFFFFFFFFu, cur_count = 0, max = 0;
    uint64_t written = 0;
    struct { uint32_t f, n; uint64_t cyc; } hist[32];
};
namespace {

// A frame is closed by the first hit in a different frame, not by the frame's end. Three hits in
// frame 10 and then one in frame 14 store {10, 3, cycle of the later hit} and open frame 14 with
// count 1; frames 11 to 13 leave no entry.
void probe_update(ReentryProbe& p) {
    uint32_t f = psx_video_timing_frame_count();
    if (f == p.cur_frame) { ++p.cur_count; return; }
    if (p.cur_frame != 0xFFFFFFFFu) {
        p.hist[p.written % 32] = {p.cur_frame, p.cur_count, psx_get_cycle_count()};
        ++p.written;
        // The maximum covers closed frames; the open one is reported separately as cur_count.
        if (p.cur_count > p.max) p.max = p.cur_count;
    }
    p.cur_frame = f;
    p.cur_count = 1;
}

// Appends one named member at pos and returns the new pos, so calls can be chained on one buffer.
// The text ends in a comma and is not a JSON document by itself.
int probe_json(char* b, int size, int pos, const char* name, const ReentryProbe& p) {
    auto put = [&](const char* fmt, auto... a) {
        if (pos < size) {
            int k = std::snprintf(b + pos, size_t(size - pos), fmt, a...);
            // snprintf returns the length it wanted, not what it wrote, so pos is held at size;
            // after that, further puts do nothing.
            pos += k > 0 ? k : 0;
            if (pos > size) pos = size;
        }
    };
    put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [", name,
        p.max, p.cur_frame, p.cur_count);
    uint64_t count = p.written < 32 ? p.written : 32;
    for (uint64_t i = 0; i < count; ++i) {
        // Stops while there is still room for an entire entry, so the history is shortened instead
        // of cut inside a number.
        if (size - pos < 96) break;
        // Oldest first. With 40 frames written, count is 32 and i = 0 reads slot 8, the oldest one
        // not yet overwritten.
        const auto& h = p.hist[(p.written - count + i) % 32];
        put("%s{\"f\": %u, \"n\": %u, \"cyc\": %llu}", i ? ", " : "", h.f, h.n, (unsigned long long)h.cyc);
    }
    put("]},\n");
    return pos;
}

// Crossing probe and watch state (all diagnostics). The rings below stay outside: their
// sequence numbers say how much of them is valid.
struct ProbeState {
    // These flags make the environment a one-time default: it is read at the first crossing noted,
    // unless a watch list or thresholds were set by call before that.
    bool watch_explicit = false, watch_env_read = false, thresholds_read = false;
    uint32_t watch[32] = {};
    int watch_n = 0;
    // A trip value of zero or less disables that trip. The tripped flag latches, so the halt is
    // requested once until the probe is armed again.
    int frame_trip = 0, stk_kb_trip = 0, warmup = 0, tripped = 0;
    uint32_t x_frame = 0xFFFFFFFFu, x_cross = 0, x_a954 = 0;
    int x_dmax = 0;
    uint64_t x_cycle0 = 0;
    uint32_t x_stk_max = 0;
    // Latched at the first crossing seen with a positive depth; -1 means none yet.
    int32_t xf_first_depth_frame = -1;
    uint64_t xf_first_depth_cycle = 0;
    uint64_t xf_first_det_seq = 0;  // first detail record of the open frame
    int sd_watch_read = 0, sd_watch_lines = 0;
    uint32_t sd_watch_pc = 0;
    bool sd_watch_on = false;
    ReentryProbe g_site_interp, g_site_dd954, g_site_dd264;
};
ProbeState s;

struct XSum {
    uint32_t frame, crossings, a954;
    int32_t dmax;
    uint32_t stk;
    uint64_t cycles;
};
struct XDet {
    uint32_t frame;
    uint64_t cycle;
    uint32_t ret, target, value, sp, ra, stk, istat, imask;
    uint16_t depth;
    uint8_t op, site;
};
constexpr uint32_t kXSum = 512, kXDet = 16384;
// The crossing rings, for reports. All zero at first, so a fresh process finds them in zero
// pages instead of clearing a megabyte at start-up (the re-entry probes, which start at frame
// ~0, live in ProbeState; g_site_interp is reported with its initial contents: no code updates
// it).
struct ProbeRings {
    XSum g_xsum[kXSum] = {};
    // Sequence numbers keep growing and the slot is the number modulo the ring size, so a reader
    // can tell both how many records are valid and which is the oldest.
    uint64_t g_xsum_seq = 0;
    XDet g_xdet[kXDet] = {};
    uint64_t g_xdet_seq = 0;
};
ProbeRings s_rings;
// Indexed by XDet::op. The crossing records made here carry 6, "RES".
const char* const kXOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Appends the totals of the open frame, with cycles counted from its first crossing up to now. It
// does not close the frame: the report calls it too, so that the current frame shows up, and the
// frame gets another row when a later one begins.
void xsum_store() {
    s_rings.g_xsum[s_rings.g_xsum_seq % kXSum] = {s.x_frame, s.x_cross, s.x_a954, s.x_dmax, s.x_stk_max,
                                   psx_get_cycle_count() - s.x_cycle0};
    ++s_rings.g_xsum_seq;
}

// Replaces the list; null text empties it. Parsing ends at 32 entries or at the first word that is
// not a number. Base 0 accepts hex with 0x, octal with a leading 0, and decimal.
void parse_watch(const char* text) {
    s.watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p && s.watch_n < 32) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        // Segment bits are dropped so that mirrors of an address match: 0x8001A954 is kept as
        // 0x0001A954.
        s.watch[s.watch_n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

// An unset or empty variable gives the fallback; text that is not a number gives 0 through atoi.
int read_int_env(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::atoi(v) : fallback;
}

// Host stack in use, in KiB, as the distance from the stack's top to a local variable, since the
// stack grows downwards. The top is found once, on the first calling thread, so results make sense
// on that thread.
uint32_t host_stack_kib() {
    static uintptr_t top = 0;  // a fact of the host thread, not guest state: no reset
    char here;
    if (!top) {
        pthread_attr_t a;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &a) == 0) {
            pthread_attr_getstack(&a, &addr, &size);
            pthread_attr_destroy(&a);
            // pthread_attr_getstack gives the lowest address, so the top is that plus the size.
            top = uintptr_t(addr) + size;
        } else {
            // Without the attributes the present depth serves as zero, and later results are
            // growth since this call.
            top = uintptr_t(&here);
        }
    }
    return uint32_t((top - uintptr_t(&here)) / 1024);
}


}  // namespace

// Compares the full address, segment bits included, unlike the crossing probe, which masks them.
void dirty_ram_reentry_probe_note(uint32_t target) {
    if (target == 0x8001A954u) probe_update(s.g_site_dd954);
    else if (target == 0x80046264u) probe_update(s.g_site_dd264);
}

int dirty_ram_re954_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    int pos = probe_json(buffer, size, 0, "reentry_interp_8001A954", s.g_site_interp);
    pos = probe_json(buffer, size, pos, "dispatch_8001A954", s.g_site_dd954);
    pos = probe_json(buffer, size, pos, "dispatch_80046264", s.g_site_dd264);
    return pos;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    // Set even for null text, so an explicitly emptied list is not refilled from the environment.
    s.watch_explicit = true;
    parse_watch(text);
}
int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    if (index < 0 || index >= s.watch_n) return 0;
    if (out) *out = s.watch[index];
    return 1;
}
int dirty_ram_xprobe_watch_count(void) { return s.watch_n; }

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb_trip, int warmup) {
    s.tripped = 0;
    s.frame_trip = frame_trip;
    s.stk_kb_trip = stk_kb_trip;
    s.warmup = warmup;
    // Marks the thresholds as known; otherwise the next crossing would overwrite them from the
    // environment.
    s.thresholds_read = true;
}

// Notes one crossing. Unwatched targets return early and leave no trace. For the others the frame
// totals are updated first, then the detail record is stored, and the trip is tested last, so the
// rings already hold the crossing that caused a halt.
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, int site) {
    if (!s.watch_explicit && !s.watch_env_read) {
        s.watch_env_read = true;
        const char* v = std::getenv("PSX_XPROBE_WATCH");
        if (v && *v) parse_watch(v);
    }
    if (!s.thresholds_read) {
        s.thresholds_read = true;
        s.frame_trip = read_int_env("PSX_XPROBE_FRAME_TRIP", 0);
        s.stk_kb_trip = read_int_env("PSX_XPROBE_STK_KB", 0);
        s.warmup = read_int_env("PSX_XPROBE_WARMUP", 0);
    }
    uint32_t phys = target & 0x1FFFFFFFu;
    bool watched = false;
    for (int i = 0; i < s.watch_n && !watched; ++i) watched = s.watch[i] == phys;
    if (!watched) return;
    uint32_t f = psx_video_timing_frame_count();
    bool a954 = phys == 0x0001A954u;
    if (f == s.x_frame) {
        ++s.x_cross;
        if (a954) ++s.x_a954;
        if (g_interp.g_mixed_depth > s.x_dmax) s.x_dmax = g_interp.g_mixed_depth;
        if (g_interp.g_mixed_depth > 0 && s.xf_first_depth_frame < 0) {
            s.xf_first_depth_frame = int32_t(f);
            s.xf_first_depth_cycle = psx_get_cycle_count();
        }
    } else {
        // The old totals must be stored before the fields below are reused for the new frame.
        if (s.x_frame != 0xFFFFFFFFu) xsum_store();
        // This is the number the record stored further down will get, which lets the report find
        // where the open frame begins.
        s.xf_first_det_seq = s_rings.g_xdet_seq;
        s.x_frame = f;
        s.x_cycle0 = psx_get_cycle_count();
        s.x_dmax = 0;
        s.x_stk_max = 0;
        // Depth starts from zero again at a frame's first watched crossing, so a leftover count
        // does not carry into the new frame's maximum.
        g_interp.g_mixed_depth = 0;
        s.x_cross = 1;
        s.x_a954 = a954 ? 1 : 0;
    }
    uint32_t kib = host_stack_kib();
    if (kib > s.x_stk_max) s.x_stk_max = kib;
    // The value is register 2, the return value, when site is nonzero, and register 4, the first
    // argument, when it is zero. Depth is clamped to 0..65535 to fit its 16 bits.
    s_rings.g_xdet[s_rings.g_xdet_seq % kXDet] = {f, psx_get_cycle_count(), ret, target, site ? cpu->gpr[2] : cpu->gpr[4],
                                   cpu->gpr[29], cpu->gpr[31], kib, interrupts_stat(), interrupts_mask(),
                                   uint16_t(g_interp.g_mixed_depth > 0xFFFF ? 0xFFFF : (g_interp.g_mixed_depth < 0 ? 0 : g_interp.g_mixed_depth)),
                                   6, uint8_t(site + 20)};
    ++s_rings.g_xdet_seq;
    if (s.tripped || int(f) < s.warmup) return;
    // Both limits are exclusive: with frame_trip 100, the 101st watched crossing of a frame trips.
    if ((s.frame_trip > 0 && s.x_cross > uint32_t(s.frame_trip)) ||
        (s.stk_kb_trip > 0 && kib > uint32_t(s.stk_kb_trip))) {
        s.tripped = 1;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
            "threshold \xe2\x80\x94 see xprobe rings)");
    }
}

// Writes the report into b and returns its length. The three lists share the buffer in order, so a
// long watched list leaves less room for the summary and the detail.
int dirty_ram_xprobe_json(char* b, int size) {
    if (!b || size <= 0) return 0;
    int pos = 0;
    auto put = [&](const char* fmt, auto... a) {
        if (pos < size) {
            int k = std::snprintf(b + pos, size_t(size - pos), fmt, a...);
            pos += k > 0 ? k : 0;
            if (pos > size) pos = size;
        }
    };
    b[0] = 0;
    if (s.x_frame != 0xFFFFFFFFu) xsum_store();
    put("{\"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d, \"first_depth_frame\": %u, "
        "\"first_depth_cycle\": %llu, \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d",
        s.tripped, s.x_frame, g_interp.g_mixed_depth, uint32_t(s.xf_first_depth_frame),
        (unsigned long long)s.xf_first_depth_cycle, s.frame_trip, s.stk_kb_trip, s.warmup);
    auto det = [&](const XDet& d, bool full) {
        put("{\"f\": %u, \"cyc\": %llu, \"op\": \"%s\", \"site\": %u, \"src\": \"0x%08X\", \"tgt\": \"0x%08X\", "
            "\"ds\": \"0x%08X\", \"sp\": \"0x%08X\", \"ra\": \"0x%08X\", \"d\": %u, \"stk\": %u",
            d.frame, (unsigned long long)d.cycle, d.op < 7 ? kXOpNames[d.op] : "?", d.site, d.ret, d.target,
            d.value, d.sp, d.ra, d.depth, d.stk);
        if (full) put(", \"ist\": \"0x%X\", \"imk\": \"0x%X\"", d.istat, d.imask);
        put("}");
    };
    // Oldest record still held. After 20000 records it is 20000 - 16384 = 3616.
    uint64_t first = s_rings.g_xdet_seq > kXDet ? s_rings.g_xdet_seq - kXDet : 0;
    put(", \"watched\": [");
    for (uint64_t i = first, k = 0; i < s_rings.g_xdet_seq && size - pos >= 240; ++i, ++k) {
        if (k) put(", ");
        det(s_rings.g_xdet[i % kXDet], false);
    }
    put("], \"summary\": [");
    uint64_t sfirst = s_rings.g_xsum_seq > kXSum ? s_rings.g_xsum_seq - kXSum : 0;
    for (uint64_t i = sfirst; i < s_rings.g_xsum_seq && size - pos >= 160; ++i) {
        const XSum& x = s_rings.g_xsum[i % kXSum];
        put("%s{\"f\": %u, \"cr\": %u, \"a954\": %u, \"dmax\": %d, \"stk\": %u, \"cyc\": %llu}",
            i > sfirst ? ", " : "", x.frame, x.crossings, x.a954, x.dmax, x.stk, (unsigned long long)x.cycles);
    }
    put("], \"detail\": [");
    // Detail starts 24 records before the open frame's first one, to show what led up to it: a
    // first record of 1000 gives 976. The start is then kept at or above 0 and at or above the
    // oldest record held.
    uint64_t dfirst = s.xf_first_det_seq < s_rings.g_xdet_seq ? s.xf_first_det_seq : s_rings.g_xdet_seq;
    dfirst = dfirst > 24 ? dfirst - 24 : 0;
    if (dfirst < first) dfirst = first;
    for (uint64_t i = dfirst; i < s_rings.g_xdet_seq && size - pos >= 240; ++i) {
        if (i > dfirst) put(", ");
        det(s_rings.g_xdet[i % kXDet], true);
    }
    put("]}");
    return pos;
}

// The window is half open in effect: equal bounds, as after a reset, mean disarmed.
int callret_armed(void) { return g_interp_counts.g_callret_lo < g_interp_counts.g_callret_hi; }

// Opens a ring entry with the state before the call: words 0 to 8, and the block count in word 21.
// Words 9 to 19 belong to interp_callret_end. The entry is zeroed first, so a call that has not
// returned shows zeros there instead of an older call's values.
void interp_callret_begin(const CPUState* cpu, uint32_t pc, uint32_t target) {
    uint32_t* e = g_interp_counts.g_callret_ring[g_interp_counts.g_callret_seq % 64];
    std::memset(e, 0, 24 * sizeof(uint32_t));
    uint64_t cyc = psx_get_cycle_count();
    e[0] = uint32_t(cyc);
    e[1] = uint32_t(cyc >> 32);
    e[2] = psx_video_timing_frame_count();
    e[3] = pc;
    e[4] = target;
    e[5] = cpu->gpr[29];
    e[6] = cpu->gpr[31];
    e[7] = cpu->gpr[16];
    e[8] = cpu->gpr[19];
    e[21] = uint32_t(g_interp_counts.g_dirty_ram_blocks_run);
    ++g_interp_counts.g_callret_seq;
}

void interp_callret_end(const CPUState* cpu, uint32_t pc, uint32_t code) {
    if (!callret_armed() || g_interp_counts.g_callret_seq == 0) return;
    uint32_t* e = g_interp_counts.g_callret_ring[(g_interp_counts.g_callret_seq - 1) % 64];
    // The newest entry is the one that can be completed. If another call was opened in the
    // meantime from a different pc, this return does not match it and is dropped.
    if (e[3] != pc) return;
    e[9] = code;
    e[10] = cpu->pc;
    e[11] = cpu->gpr[31];
    e[12] = cpu->gpr[29];
    e[13] = cpu->gpr[16];
    e[14] = cpu->gpr[19];
    e[15] = cpu->gpr[2];
    e[16] = uint32_t(g_scheduler.g_psx_call_bail);
    e[17] = uint32_t(g_irq_delivery.g_rfe_escape_pending);
    e[19] = uint32_t(psx_get_in_exception());
    // Turns the block count at the start into the number of blocks run during the call. Unsigned
    // arithmetic survives a wrap: from 0xFFFFFFFE to 3 gives 5.
    e[21] = uint32_t(g_interp_counts.g_dirty_ram_blocks_run) - e[21];
}

// Prints the interrupt state when pc equals the address in SD_WATCH_PC, which is read once and as
// hex with or without 0x. Output stops after 8 lines so that a hot address cannot flood stderr.
void sd_watch(const char* name, CPUState* cpu, uint32_t pc, int result) {
    if (!s.sd_watch_read) {
        s.sd_watch_read = 1;
        const char* v = std::getenv("SD_WATCH_PC");
        if (v && *v) {
            s.sd_watch_pc = uint32_t(std::strtoul(v, nullptr, 16));
            s.sd_watch_on = true;
        }
    }
    if (!s.sd_watch_on || pc != s.sd_watch_pc || s.sd_watch_lines >= 8) return;
    ++s.sd_watch_lines;
    std::fprintf(stderr,
                 "[sd-watch] %s pc=%08X cycle=%llu precise=%d istat=%08X imask=%08X sr=%08X inexc=%d "
                 "cooldown=%d result=%d\n",
                 name, pc, (unsigned long long)psx_get_cycle_count(), g_interp.g_precise_mode, interrupts_stat(), interrupts_mask(),
                 cpu->cop0[PSX_COP0_SR], psx_get_in_exception(), psx_interrupt_cooldown_active(), result);
}

// Into the one instruction log the debug server reports (its record is the debug logs').
void dirty_ram_log_marker(uint32_t pc, uint32_t target, int kind) {
    // Leaves before the sequence number advances, so a frozen log keeps both its record and its
    // number.
    if (g_interp_counts.g_insn_log_frozen) return;
    DirtyRamInsnLog& log = g_interp_debug.g_dirty_ram_insn_log;
    std::memset(&log, 0, sizeof log);
    log.seq = g_interp_counts.g_dirty_ram_insn_log_seq++;
    log.pc = pc;
    log.target = target;
    log.frame = psx_video_timing_frame_count();
    // The kind is stored less 56 and cut to a byte, so kind 57 is logged as 1.
    log.transferred = uint8_t(kind - 56);
}

// Index 0 names the probe state; other values give the rings.
PsxStateRecord interp_probes_record(int which) {
    switch (which) {
    case 0: return PSX_STATE_RECORD("interp.probes", s, PSX_STATE_DIAGNOSTIC);
    default: return PSX_STATE_RECORD("interp.probe_rings", s_rings, PSX_STATE_DIAGNOSTIC);
    }
}

void dirty_ram_probes_reset(void) {
    psx_record_reset(s);
    psx_record_reset(s_rings);
    // The fields from here on live in the interpreter's shared records, outside the two reset
    // above, so they are cleared by hand. Zero bounds disarm the call/return window, and clearing
    // the frozen flag lets markers be logged again.
    g_interp.g_mixed_depth = 0;
    g_interp_counts.g_callret_lo = g_interp_counts.g_callret_hi = 0;
    g_interp_counts.g_callret_seq = 0;
    g_interp_counts.g_dirty_ram_insn_log_seq = 0;
    g_interp_counts.g_insn_log_frozen = 0;
}
