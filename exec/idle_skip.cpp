// Idle skip. A loop is skipped only after four identical measured iterations (same cycle cost,
// same register pattern, no stores but an audited countdown word, no I/O), and one skip never
// covers more than 1,200,000 cycles so devices are caught up in bounded chunks. A loop that reads
// I/O is skipped only as a poll loop (poll_note): whole iterations evaluated here, each ending
// before the next device event, so every read in them sees what it would have seen.
#include "exec/idle_skip.h"
#include "exec/idle_skip_internal.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "cdrom/cdrom.h"
#include "exec/dirty_ram_interp.h"
#include "core/memory_hooks.h"
#include "sio/sio.h"
#include "core/netplay_probe.h"
#include "exec/scheduler_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_clock_due.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "platform/env_switch.h"

#include <string.h>

#include <algorithm>

IdleSkipSwitches g_idle_skip_switches;
IdleSkipCounts g_idle_skip_counts;

int32_t psx_idle_skip_switch() { return g_idle_skip_switches.g_idle_skip_enabled; }
void psx_idle_skip_set_switch(int32_t on) { g_idle_skip_switches.g_idle_skip_enabled = on; }
int32_t psx_idle_skip_store_counters_switch() { return g_idle_skip_switches.g_idle_skip_ext; }
void psx_idle_skip_set_store_counters_switch(int32_t on) { g_idle_skip_switches.g_idle_skip_ext = on; }
void psx_poll_skip_set_switch(int32_t on) { g_idle_skip_switches.g_poll_skip_enabled = on; }
const IdleSkipCounts& psx_idle_skip_counts() { return g_idle_skip_counts; }
void psx_idle_skip_clear_counts() { psx_record_reset(g_idle_skip_counts); }

namespace {

// The host's self-check mode forbids skipping (its replays must see every loop); unset, it never
// runs. Installed by start-up, so a machine reset keeps it.
struct IdleSkipSettings {
    int (*s_selfcheck_enabled)(void) = nullptr;
};
IdleSkipSettings s_settings;

constexpr int kNoPattern = -2;
constexpr uint32_t kNoAddr = 0xFFFFFFFFu;
constexpr uint32_t kMaxQuantum = 0x8000u;
constexpr uint64_t kMaxSkip = 1200000u;

// Poll-loop measurements (see poll_note): validated iterations in a row, their cycles, path
// signature and I/O reads.
struct PollTrack {
    uint32_t streak = 0, q = 0, sig = 0;
    uint64_t io = 0;
    // A root counter loop's last read: its cycle (the devices were synced for it) and value.
    uint64_t read_cycle = 0;
    uint32_t read_value = 0;
};
// The detector: the store tracker it reads (its own dummies until memory installs one), the
// audited sites, the loop under watch and the poll-loop measurements. Relearned from execution, so
// a reset or a state load forgets it.
struct IdleDetector {
    uint32_t s_dummy_enable = 0, s_dummy_addr = kNoAddr, s_dummy_val = 0;
    uint32_t* s_track = &s_dummy_enable;
    uint32_t* s_last_addr = &s_dummy_addr;
    uint32_t* s_last_val = &s_dummy_val;
    void (*s_idle_host_write)(uint32_t, uint32_t) = nullptr;
    int s_idle_audited_only = 0;
    uint32_t s_idle_sites[16] = {};
    int s_idle_site_count = 0;
    int g_idle_note_suppress = 0;

    uint32_t s_idle_pc = 0;
    bool s_idle_have_snap = false;
    uint32_t s_idle_gpr[32] = {};
    uint32_t s_idle_hi = 0, s_idle_lo = 0;
    uint64_t s_idle_last_cycle = 0, s_idle_last_stores = 0, s_idle_last_mmio = 0;
    uint32_t s_idle_quantum = 0;
    int32_t s_idle_progress_reg = kNoPattern;
    int32_t s_idle_progress_delta = 0;
    bool s_idle_mem_progress = false;
    uint32_t s_idle_store_addr = kNoAddr, s_idle_store_val = 0;
    uint32_t s_idle_edges = 0, s_idle_iter_edges = 0;
    uint32_t s_idle_streak = 0;
    PollTrack s_poll;
};
IdleDetector s;

bool real_tracker() { return s.s_track != &s.s_dummy_enable; }
void set_track(uint32_t on) {
    *s.s_track = on;
    memory_store_track_refresh();
}
void clear_enable_if_audited() {
    if (s.s_idle_audited_only && *s.s_track) set_track(0);
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s.s_idle_site_count; ++i)
        if (s.s_idle_sites[i] == pc) return true;
    return false;
}

void forget() {
    s.s_poll = PollTrack{};
    s.s_idle_pc = 0;
    s.s_idle_streak = 0;
    s.s_idle_have_snap = false;
    s.s_idle_edges = 0;
}

void take_marks() {
    s.s_idle_last_cycle = psx_get_cycle_count();
    s.s_idle_last_stores = memory_guest_store_count();
    s.s_idle_last_mmio = io_dispatch_access_count();
}

void clear_pattern() {
    s.s_idle_streak = 0;
    s.s_idle_quantum = 0;
    s.s_idle_progress_reg = kNoPattern;
    s.s_idle_progress_delta = 0;
    s.s_idle_mem_progress = false;
}

void restart(uint32_t pc) {
    s.s_poll = PollTrack{};
    s.s_idle_pc = pc;
    clear_pattern();
    s.s_idle_have_snap = false;
    s.s_idle_store_addr = kNoAddr;
    s.s_idle_edges = 0;
    take_marks();
}

void snapshot(const CPUState* cpu, uint32_t addr, uint32_t val) {
    memcpy(s.s_idle_gpr, cpu->gpr, sizeof s.s_idle_gpr);
    s.s_idle_hi = cpu->hi;
    s.s_idle_lo = cpu->lo;
    s.s_idle_store_addr = addr;
    s.s_idle_store_val = val;
    s.s_idle_iter_edges = s.s_idle_edges;
    s.s_idle_edges = 0;
    take_marks();
    s.s_idle_have_snap = true;
}

bool counter_address(uint32_t a) {
    if (a & 3u) return false;
    uint32_t p = a & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) return true;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// ---- Poll loops ----
// A loop that reads only registers whose value cannot change before the next device event
// (I_STAT, I_MASK, GPUSTAT, a DMA channel's CHCR, DPCR) and RAM is run here instead, one
// iteration at a time on a register copy, up to the cycle before that event; a root counter
// read is predicted from the value the last iteration read, one count per cycle. Each loop is
// first checked against what the interpreter did: one measured iteration, evaluated from the
// registers before it, must give the registers after it, with the same I/O read count.

constexpr uint32_t kPollMaxInsns = 32;
constexpr uint32_t kPollWindow = 128;  // bytes after the head that still belong to the loop

// Register values as functions of the iteration number j of a run: b + c * j (mod 2^32). A
// single iteration is the case c = 0 everywhere. Every branch and comparison of the path must
// keep its outcome for j in [0, limit); an operation that is not affine in j sets `bail`.
struct Aff {
    uint32_t b = 0, c = 0;
};
struct AffRun {
    uint64_t limit = ~0ull;
    bool bail = false;
};

struct PollValues {
    uint32_t istat = 0, imask = 0, gpustat = 0, dpcr = 0;
    bool gpustat_ok = false;
    uint32_t chcr[7] = {};
    // Root counter loads read the last measured value plus `step` counts (0 when validating),
    // and `rate` more in each further iteration of an affine run.
    uint32_t timer_last = 0, step = 0, rate = 0;
};

struct PollPath {
    uint32_t insns = 0, sig = 0, io_reads = 0, gpustat_reads = 0;
    int timer = -1;  // the one root counter read, -1 none
    bool istat = false;
};

// Everything one evaluation read: the registers its instructions name (as source or
// destination), the words it fetched from RAM (code and data) and what each I/O load gave.
struct PollInputs {
    uint32_t regs;
    uint32_t words, ios;
    bool full;  // more than the lists hold (not kept)
    uint32_t word_addr[2 * kPollMaxInsns], word_val[2 * kPollMaxInsns];
    struct Io {
        uint32_t addr, width;
        Aff out;
    } io[kPollMaxInsns];
    void note_word(uint32_t a, uint32_t w) {
        if (words == 2 * kPollMaxInsns) {
            full = true;
            return;
        }
        word_addr[words] = a;
        word_val[words++] = w;
    }
};

uint32_t fetch_ram_word(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    uint32_t w;
    if ((p & 0x1F800000u) == 0) memcpy(&w, memory_get_ram_ptr() + (p & psx_ram_mask()), 4);
    else if (p >= 0x1F800000u && p <= 0x1F8003FCu) memcpy(&w, memory_get_scratchpad_ptr() + (p & 0x3FFu), 4);
    else return 0;
    return w;
}

bool ram_or_scratch(uint32_t a) {
    const uint32_t p = a & 0x1FFFFFFFu;
    return (p & 0x1F800000u) == 0 || (p >= 0x1F800000u && p <= 0x1F8003FFu);
}

// The value a load of `width` bytes at `a` returns, or false when the loop may not be skipped
// over it (registers whose reads act, or change between events).
bool poll_load(uint32_t a, uint32_t width, const PollValues& v, PollPath& path, Aff* out, PollInputs* in) {
    if (a & (width - 1)) return false;
    *out = Aff{};
    if (ram_or_scratch(a)) {
        const uint32_t w = fetch_ram_word(a & ~3u);
        if (in) in->note_word(a & ~3u, w);
        out->b = width == 4 ? w : (w >> (8 * (a & 3))) & (width == 2 ? 0xFFFFu : 0xFFu);
        return true;
    }
    const uint32_t p = a & 0x1FFFFFFFu;
    uint32_t w;
    if (p >= 0x1F801100u && p < 0x1F801130u && (p & 0xFu) == 0 && width >= 2) {
        const int t = (int)((p - 0x1F801100u) >> 4);
        if (path.timer >= 0 && path.timer != t) return false;
        path.timer = t;
        w = (v.timer_last + v.step) & 0xFFFFu;
        out->c = v.rate;  // the run stays below the wrap
    } else if ((p & ~3u) == 0x1F801070u) {
        w = v.istat >> (8 * (p & 3));
        path.istat = true;
    } else if ((p & ~3u) == 0x1F801074u) {
        w = v.imask >> (8 * (p & 3));
    } else if (p == 0x1F801814u && width == 4) {
        if (!v.gpustat_ok) return false;
        w = v.gpustat;
        ++path.gpustat_reads;
    } else if ((p & ~3u) == 0x1F8010F0u) {
        w = v.dpcr >> (8 * (p & 3));
    } else if (p >= 0x1F801080u && p < 0x1F8010F0u && (p & 0xCu) == 0x8u) {
        w = v.chcr[(p - 0x1F801080u) >> 4] >> (8 * (p & 3));
    } else {
        return false;
    }
    ++path.io_reads;
    out->b = width == 4 ? w : w & (width == 2 ? 0xFFFFu : 0xFFu);
    if (in) {
        if (in->ios == kPollMaxInsns) in->full = true;
        else in->io[in->ios++] = {a, width, *out};
    }
    return true;
}

// Iterations over which b + c * j stays inside [lo, hi] (b is inside).
uint64_t stays_in(int64_t b, int64_t c, int64_t lo, int64_t hi) {
    if (c == 0) return ~0ull;
    return c > 0 ? (uint64_t)((hi - b) / c) + 1 : (uint64_t)((b - lo) / -c) + 1;
}

// Bounds the run so that `x < y` (signed or unsigned) keeps its first outcome; returns it.
bool aff_less(Aff x, Aff y, bool is_signed, AffRun& run) {
    const int64_t lo = is_signed ? INT32_MIN : 0, hi = is_signed ? INT32_MAX : (int64_t)UINT32_MAX;
    auto base = [is_signed](uint32_t b) { return is_signed ? (int64_t)(int32_t)b : (int64_t)b; };
    const int64_t bx = base(x.b), by = base(y.b), cx = (int32_t)x.c, cy = (int32_t)y.c;
    const uint64_t wrap = std::min(stays_in(bx, cx, lo, hi), stays_in(by, cy, lo, hi));
    const int64_t z = bx - by, dz = cx - cy;
    const bool lt = z < 0;
    uint64_t n = ~0ull;
    if (lt && dz > 0) n = (uint64_t)((-z + dz - 1) / dz);
    if (!lt && dz < 0) n = (uint64_t)(z / -dz) + 1;
    run.limit = std::min(run.limit, std::min(wrap, n));
    return lt;
}

// The same for `x == y`.
bool aff_equal(Aff x, Aff y, AffRun& run) {
    const Aff z{x.b - y.b, x.c - y.c};
    if (z.c == 0) return z.b == 0;
    if (z.b == 0) {
        run.limit = std::min<uint64_t>(run.limit, 1);
        return true;
    }
    const int64_t b = (int32_t)z.b, c = (int32_t)z.c;
    run.limit = std::min(run.limit, stays_in(b, c, INT32_MIN, INT32_MAX));
    if (-b % c == 0 && -b / c > 0) run.limit = std::min(run.limit, (uint64_t)(-b / c));
    return false;
}

// One iteration from `head` on the registers `r`; true when it came back to `head` through
// instructions the evaluator models exactly. A load whose result the next instruction touches
// is refused (the delayed-load rule would decide it), as is a load in a delay slot.
// `in`, when given, collects what the evaluation read.
bool poll_iterate(uint32_t head, Aff* r, const PollValues& v, PollPath& path, AffRun& run, PollInputs* in = nullptr) {
    path = PollPath{};
    uint32_t pc = head;
    uint32_t loaded = 0;  // register written by the previous instruction's load, 0 none
    int slot = 0;         // 1 while the instruction is a delay slot
    uint32_t slot_target = 0;
    bool slot_taken = false;
    auto konst = [&run](Aff x) {
        if (x.c) run.bail = true;
        return x.c == 0;
    };
    for (;;) {
        if (path.insns >= kPollMaxInsns || (pc - head) >= kPollWindow || !ram_or_scratch(pc) || (pc & 3)) return false;
        const uint32_t w = fetch_ram_word(pc);
        ++path.insns;
        path.sig = path.sig * 31u + pc;
        const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const uint32_t sh = (w >> 6) & 31, fn = w & 63;
        if (in) {
            in->note_word(pc, w);
            in->regs |= (1u << rs) | (1u << rt) | (1u << rd);  // a superset of those it names
        }
        const uint32_t imm = w & 0xFFFFu, simm = (uint32_t)(int32_t)(int16_t)imm;
        const Aff A = r[rs], B = r[rt], I{simm, 0};
        const uint32_t a = A.b, b = B.b;
        uint32_t dst = 0;
        Aff val;
        bool branch = false, taken = false;
        uint32_t target = 0;
        uint32_t reads = 0;  // bit mask of source registers
        bool is_load = false;
        auto both_const = [&] { return konst(A) && konst(B); };
        switch (op) {
        case 0x00:
            reads = (1u << rs) | (1u << rt);
            dst = rd;
            switch (fn) {
            case 0x00: val = {b << sh, B.c << sh}; reads = 1u << rt; break;
            case 0x02: if (!konst(B)) return false; val.b = b >> sh; reads = 1u << rt; break;
            case 0x03: if (!konst(B)) return false; val.b = (uint32_t)((int32_t)b >> sh); reads = 1u << rt; break;
            case 0x04: if (!both_const()) return false; val.b = b << (a & 31); break;
            case 0x06: if (!both_const()) return false; val.b = b >> (a & 31); break;
            case 0x07: if (!both_const()) return false; val.b = (uint32_t)((int32_t)b >> (a & 31)); break;
            case 0x20: case 0x22:
                if (!both_const()) return false;
                val.b = fn == 0x20 ? a + b : a - b;
                if (fn == 0x20 ? ((~(a ^ b) & (a ^ val.b)) >> 31) : (((a ^ b) & (a ^ val.b)) >> 31)) return false;
                break;
            case 0x21: val = {a + b, A.c + B.c}; break;
            case 0x23: val = {a - b, A.c - B.c}; break;
            case 0x24: if (!both_const()) return false; val.b = a & b; break;
            case 0x25: if (!both_const()) return false; val.b = a | b; break;
            case 0x26: if (!both_const()) return false; val.b = a ^ b; break;
            case 0x27: if (!both_const()) return false; val.b = ~(a | b); break;
            case 0x2A: val.b = aff_less(A, B, true, run); break;
            case 0x2B: val.b = aff_less(A, B, false, run); break;
            default: return false;
            }
            break;
        case 0x01:
            if (rt != 0 && rt != 1) return false;
            reads = 1u << rs;
            branch = true;
            taken = aff_less(A, Aff{}, true, run) == (rt == 0);
            target = pc + 4 + (simm << 2);
            break;
        case 0x02:
            branch = taken = true;
            target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            break;
        case 0x04: case 0x05: case 0x06: case 0x07:
            reads = (1u << rs) | (op < 0x06 ? 1u << rt : 0u);
            if (op >= 0x06 && rt != 0) return false;
            branch = true;
            if (op < 0x06) taken = aff_equal(A, B, run) == (op == 0x04);
            else taken = aff_less(A, Aff{1, 0}, true, run) == (op == 0x06);
            target = pc + 4 + (simm << 2);
            break;
        case 0x08:
            reads = 1u << rs;
            dst = rt;
            if (!konst(A)) return false;
            val.b = a + simm;
            if ((~(a ^ simm) & (a ^ val.b)) >> 31) return false;
            break;
        case 0x09: reads = 1u << rs; dst = rt; val = {a + simm, A.c}; break;
        case 0x0A: reads = 1u << rs; dst = rt; val.b = aff_less(A, I, true, run); break;
        case 0x0B: reads = 1u << rs; dst = rt; val.b = aff_less(A, I, false, run); break;
        case 0x0C:
            reads = 1u << rs;
            dst = rt;
            if (A.c && ((imm + 1) & imm) == 0 && a <= imm) {
                // A mask of low bits that the value stays under over the run leaves it as it is.
                run.limit = std::min(run.limit, stays_in(a, (int32_t)A.c, 0, imm));
                val = A;
            } else {
                if (!konst(A)) return false;
                val.b = a & imm;
            }
            break;
        case 0x0D: reads = 1u << rs; dst = rt; if (!konst(A)) return false; val.b = a | imm; break;
        case 0x0E: reads = 1u << rs; dst = rt; if (!konst(A)) return false; val.b = a ^ imm; break;
        case 0x0F: dst = rt; val.b = imm << 16; break;
        case 0x20: case 0x21: case 0x23: case 0x24: case 0x25: {
            if (slot || !konst(A)) return false;
            reads = 1u << rs;
            dst = rt;
            is_load = true;
            const uint32_t width = (op & 3) == 3 ? 4 : (op & 1) ? 2 : 1;
            if (!poll_load(a + simm, width, v, path, &val, in)) return false;
            if (val.c && (op == 0x20 || op == 0x21)) {
                run.bail = true;
                return false;
            }
            if (op == 0x20) val.b = (uint32_t)(int32_t)(int8_t)val.b;
            if (op == 0x21) val.b = (uint32_t)(int32_t)(int16_t)val.b;
            break;
        }
        default:
            return false;
        }
        if (run.bail) return false;
        if (loaded && ((reads >> loaded) & 1u || dst == loaded)) return false;
        if (branch && slot) return false;
        if (dst) r[dst] = val;
        loaded = is_load ? dst : 0;
        if (branch) {
            slot = 1;
            slot_taken = taken;
            slot_target = target;
            pc += 4;
            continue;
        }
        if (slot) {
            slot = 0;
            pc = slot_taken ? slot_target : pc + 4;
            if (pc == head) return true;
            if (pc < head) return false;
            continue;
        }
        pc += 4;
    }
}

// One iteration on plain registers (every value constant in j).
bool poll_step(uint32_t head, uint32_t* regs, const PollValues& v, PollPath& path) {
    Aff r[32];
    for (int i = 0; i < 32; ++i) r[i] = Aff{i ? regs[i] : 0u, 0};
    AffRun run;
    if (!poll_iterate(head, r, v, path, run)) return false;
    for (int i = 0; i < 32; ++i) regs[i] = r[i].b;
    return true;
}

// The last affine evaluation that confirmed its guess, with all it read and the run's bound
// before the caller's cap. The evaluation is a function of those inputs and of the whole guessed
// step alone (a register the path does not name is read nowhere, and must step by 0), so a run
// whose inputs all compare equal gets the same result: a store into the loop or its data, a DMA,
// a device change, a reset RAM size or a loaded state shows up as a word, I/O value, register or
// step that differs. A waiting loop comes back with the same inputs run after run (the demo's
// VBlank wait, 36 runs a frame).
struct PollKept {
    bool valid;
    uint32_t head;
    uint32_t regs[32], delta[32];
    uint32_t sig, io_reads;
    uint64_t limit;
    PollInputs in;
};
PollKept s_kept;

bool kept_applies(uint32_t head, const uint32_t* regs, const uint32_t* delta, const PollValues& v) {
    const PollKept& k = s_kept;
    if (!k.valid || k.head != head || memcmp(delta, k.delta, sizeof k.delta) != 0) return false;
    for (uint32_t b = k.in.regs & ~1u; b; b &= b - 1) {
        const int i = __builtin_ctz(b);
        if (regs[i] != k.regs[i]) return false;
    }
    for (uint32_t i = 0; i < k.in.words; ++i)
        if (fetch_ram_word(k.in.word_addr[i]) != k.in.word_val[i]) return false;
    for (uint32_t i = 0; i < k.in.ios; ++i) {
        const PollInputs::Io& io = k.in.io[i];
        PollPath p;
        Aff out;
        if (!poll_load(io.addr, io.width, v, p, &out, nullptr) || out.b != io.out.b || out.c != io.out.c) return false;
    }
    return true;
}

// The affine evaluation of a run whose iterations each add `delta` to the registers: the run's
// length when one iteration does add exactly that, else 0.
uint64_t poll_affine_pass(uint32_t head, const uint32_t* regs, const uint32_t* delta, const PollValues& v,
                          const PollPath& path, uint64_t kmax) {
    if (kept_applies(head, regs, delta, v))
        return s_kept.sig == path.sig && s_kept.io_reads == path.io_reads ? std::min(s_kept.limit, kmax) : 0;
    // Whole 32-register loops; the zero register is set apart (it reads 0 and is never written).
    Aff r[32];
    for (int i = 0; i < 32; ++i) r[i] = Aff{regs[i], delta[i]};
    r[0] = Aff{};
    AffRun run;  // unbounded: the cap applies last, so the bound found can be kept
    PollPath p;
    PollInputs in;
    in.regs = in.words = in.ios = 0;
    in.full = false;
    if (!poll_iterate(head, r, v, p, run, &in) || run.bail || p.sig != path.sig || p.io_reads != path.io_reads) return 0;
    r[0] = Aff{regs[0] + delta[0], delta[0]};
    uint32_t off = 0;  // nonzero: not the same step each time
    for (int i = 0; i < 32; ++i) off |= (r[i].b - regs[i] - delta[i]) | (r[i].c - delta[i]);
    if (off) return 0;
    if (!in.full) {
        s_kept.valid = true;
        s_kept.head = head;
        memcpy(s_kept.regs, regs, sizeof s_kept.regs);
        memcpy(s_kept.delta, delta, sizeof s_kept.delta);
        s_kept.sig = p.sig;
        s_kept.io_reads = p.io_reads;
        s_kept.limit = run.limit;
        s_kept.in = in;
    }
    return std::min(run.limit, kmax);
}

// Iterations of a run that keep `path` when each one adds the same amount to every register
// (what the first one adds): all of them at once when the path is affine in the iteration
// number, else 0. `regs` moves on by that many. `delta` comes in as a guess at that amount (the
// last run's, the measured iteration's) and goes out as the amount found. A guess the affine
// evaluation confirms is the amount itself: that evaluation keeps every branch outcome of the
// single iteration, whose values are its bases, so the single iteration is not run apart.
uint64_t poll_affine_run(uint32_t head, uint32_t* regs, PollValues v, const PollPath& path, uint32_t q,
                         uint64_t kmax, uint32_t* delta) {
    v.step = q;
    v.rate = q;
    uint64_t k = poll_affine_pass(head, regs, delta, v, path, kmax);
    if (k == 0) {
        uint32_t first[32];
        memcpy(first, regs, sizeof first);
        PollPath p;
        v.rate = 0;
        if (!poll_step(head, first, v, p) || p.sig != path.sig || p.io_reads != path.io_reads) return 0;
        for (int i = 0; i < 32; ++i) delta[i] = first[i] - regs[i];
        delta[0] = 0;
        v.rate = q;
        k = poll_affine_pass(head, regs, delta, v, path, kmax);
        if (k == 0) return 0;
    }
    for (int i = 0; i < 32; ++i) regs[i] += (uint32_t)k * delta[i];  // the zero register's step is 0
    return k;
}

// The root counter `t` counts one per CPU cycle with nothing pausing it.
bool timer_counts_cycles(int t) {
    const uint32_t m = timers_timer(t)->mode;
    if (m & 1u) return false;
    return t == 2 ? !(m & 0x200u) : !(m & 0x100u);
}

// `gpustat`: GPUSTAT is peeked too (else a load of it refuses the loop).
void poll_values_now(PollValues& v, bool gpustat = true) {
    v.istat = interrupts_stat();
    v.imask = interrupts_mask();
    v.dpcr = dma_state()->dpcr;
    for (int c = 0; c < 7; ++c) v.chcr[c] = dma_state()->channels[c].chcr;
    v.gpustat_ok = gpustat && gpu_gpustat_peek_stable(&v.gpustat) != 0;
}

// Skips whole iterations of a validated poll loop up to the cycle before the service deadline
// (at most `budget`), on fresh device state; returns how many. `reached`: the run ended at the
// deadline with the loop still waiting, so the devices, synced there, may let it go on.
// `last` and `read_cycle` follow a counter loop's last read.
uint64_t poll_skip_run(CPUState* cpu, uint32_t pc, const PollPath& path, uint32_t q, uint64_t budget,
                       uint32_t* last, uint64_t* read_cycle, bool* reached, uint32_t* delta) {
    *reached = false;
    // A run that reads no root counter and no GPUSTAT needs nothing of the lazy sources, nor a
    // peek at GPUSTAT (which moves the reference GPU model, when one runs, so that keeps both).
    const bool whole = path.timer >= 0 || path.gpustat_reads || source_gpu_runtime_active();
    if (whole) psx_devices_mmio_sync();
    else psx_devices_mmio_sync_due();
    // Each I_STAT read steps a delayed port interrupt counted in reads, which a run would step once.
    if (path.istat && sio_peek_event_countdown() != 0) return 0;
    if (path.istat && !psx_cycles_render_pass_active()) sio_tick(0);
    const uint64_t c0 = psx_get_cycle_count(), due = psx_cycles_next_service();
    if (c0 + q >= due) return 0;
    uint64_t kmax = (due - 1 - c0) / q;
    if (kmax > budget) kmax = budget;
    PollValues v;
    poll_values_now(v, whole);
    if (path.timer >= 0) {
        const PsxTimer& t = *timers_timer(path.timer);
        const uint32_t cur = t.counter;
        if (!timer_counts_cycles(path.timer) || ((cur - *last) & 0xFFFFu) != ((c0 - *read_cycle) & 0xFFFFu)) return 0;
        // Stay below the target and the wrap, where the counter would reset or raise a flag.
        uint32_t lim = 0xFFFFu;
        if (t.target > cur && t.target < lim) lim = t.target;
        if (cur >= lim) return 0;
        const uint64_t room = (lim - 1u - cur) / q;
        if (room < kmax) kmax = room;
        v.timer_last = *last;
    }
    uint32_t cur_r[32], next[32];
    memcpy(cur_r, cpu->gpr, sizeof cur_r);
    cur_r[0] = 0;
    uint64_t k = poll_affine_run(pc, cur_r, v, path, q, kmax, delta);
    const bool affine = k != 0;
    PollPath p2;
    while (!affine && k < kmax) {
        memcpy(next, cur_r, sizeof next);
        v.step = (uint32_t)((k + 1) * q);
        if (!poll_step(pc, next, v, p2) || p2.sig != path.sig || p2.io_reads != path.io_reads) break;
        ++k;
        if (path.timer < 0 && memcmp(next, cur_r, sizeof next) == 0) {
            k = kmax;  // the registers came back unchanged: every later iteration is this one
            break;
        }
        memcpy(cur_r, next, sizeof cur_r);
    }
    if (k == 0) return 0;
    memcpy(cpu->gpr + 1, cur_r + 1, 31 * sizeof(uint32_t));
    if (path.gpustat_reads) gpu_gpustat_count_reads(k * path.gpustat_reads);
    psx_advance_cycles((uint32_t)(q * k));
    *last = (*last + (uint32_t)(q * k)) & 0xFFFFu;
    *read_cycle += q * k;
    *reached = k == kmax;
    return k;
}

// A note at the head of a loop that read I/O since the last one and stored nothing.
void poll_note(CPUState* cpu, uint32_t pc) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t q = (uint32_t)(now - s.s_idle_last_cycle);
    const uint64_t io = io_dispatch_access_count() - s.s_idle_last_mmio;
    const PollTrack prev = s.s_poll;
    clear_pattern();  // an iteration with I/O ends any register or counter pattern
    if (!s.s_idle_have_snap || cpu->hi != s.s_idle_hi || cpu->lo != s.s_idle_lo || q == 0 || q > kMaxQuantum) {
        s.s_poll = PollTrack{};
        snapshot(cpu, kNoAddr, 0);
        return;
    }
    uint32_t r[32];
    PollValues v;
    poll_values_now(v);
    // A counter loop reads nothing else, so the devices were last synced for its read, and the
    // counter still holds what that read returned.
    const uint64_t read_cycle = psx_cycles_synced_cycle();
    PollPath path;
    bool ok = false;
    for (int t = 0; t < 3; ++t) {
        memcpy(r, s.s_idle_gpr, sizeof r);
        r[0] = 0;
        v.timer_last = timers_timer(t)->counter;
        const bool back = poll_step(pc, r, v, path);
        if (path.timer >= 0 && path.timer != t) continue;  // evaluated with another counter's value
        ok = back && memcmp(r + 1, cpu->gpr + 1, 31 * sizeof(uint32_t)) == 0 && path.io_reads == io;
        break;
    }
    if (ok && path.timer >= 0) {
        // The read lies inside the measured iteration, one count per cycle since the last one.
        ok = io == 1 && timer_counts_cycles(path.timer) && read_cycle < now && read_cycle + q > now &&
             (!prev.streak || (read_cycle - prev.read_cycle == q &&
                               ((v.timer_last - prev.read_value) & 0xFFFFu) == (q & 0xFFFFu)));
    }
    if (!ok) s.s_poll = PollTrack{};
    else if (prev.streak && q == prev.q && path.sig == prev.sig && io == prev.io) {
        if (s.s_poll.streak < 1000000u) ++s.s_poll.streak;
    } else {
        s.s_poll.q = q;
        s.s_poll.sig = path.sig;
        s.s_poll.io = io;
        s.s_poll.streak = 1;
    }
    s.s_poll.read_cycle = read_cycle;
    s.s_poll.read_value = v.timer_last;
    if (s.s_poll.streak <= 3) {
        snapshot(cpu, kNoAddr, 0);
        return;
    }
    // The measured iteration's step: the first run's guess at each iteration's.
    uint32_t delta[32];
    for (int i = 0; i < 32; ++i) delta[i] = cpu->gpr[i] - s.s_idle_gpr[i];
    delta[0] = 0;
    snapshot(cpu, kNoAddr, 0);

    uint32_t last = v.timer_last;
    uint64_t rc = read_cycle, total = 0;
    bool reached = true;
    while (reached && total < kMaxSkip / q) {
        const uint64_t k = poll_skip_run(cpu, pc, path, q, kMaxSkip / q - total, &last, &rc, &reached, delta);
        if (k == 0) break;
        total += k;
    }
    if (total == 0) return;
    g_idle_skip_counts.g_idle_skip_last_pc = pc;
    ++g_idle_skip_counts.g_idle_skip_count;
    g_idle_skip_counts.g_idle_skip_cycles += (uint64_t)q * total;
    g_idle_skip_counts.g_idle_skip_last_quantum = q;
    // The next measured iteration confirms the loop again; a counter loop's last read moved on.
    s.s_poll.streak = 3;
    s.s_poll.read_cycle = rc;
    s.s_poll.read_value = last;
    snapshot(cpu, kNoAddr, 0);
}

} // namespace

int psx_idle_skip_is_enabled(void) {
    if (psx_netplay_active() || (s_settings.s_selfcheck_enabled && s_settings.s_selfcheck_enabled())) return 0;
    if (g_idle_skip_switches.g_idle_skip_enabled < 0) g_idle_skip_switches.g_idle_skip_enabled = psx_env_first_is_1("PSX_IDLE_SKIP") ? 1 : 0;
    return g_idle_skip_switches.g_idle_skip_enabled;
}

int psx_poll_skip_is_enabled(void) {
    if (psx_netplay_active() || (s_settings.s_selfcheck_enabled && s_settings.s_selfcheck_enabled())) return 0;
    if (g_idle_skip_switches.g_poll_skip_enabled < 0) g_idle_skip_switches.g_poll_skip_enabled = psx_env_on_unless_0("PSX_POLL_SKIP") ? 1 : 0;
    return g_idle_skip_switches.g_poll_skip_enabled;
}

int psx_idle_notes_wanted(void) { return psx_idle_skip_is_enabled() || psx_poll_skip_is_enabled(); }

namespace {

// The registers' pattern of this loop iteration against the last snapshot: -1 where none
// changed, the one register that counted down by one (delta -1), else kNoPattern.
int32_t iteration_pattern(const CPUState* cpu, int32_t& delta) {
    if (cpu->hi != s.s_idle_hi || cpu->lo != s.s_idle_lo) return kNoPattern;
    int changed = 0, reg = 0;
    for (int r = 1; r < 32; ++r)
        if (cpu->gpr[r] != s.s_idle_gpr[r]) {
            ++changed;
            reg = r;
        }
    if (changed >= 2) return kNoPattern;
    if (changed == 0) return -1;
    if (cpu->gpr[reg] != s.s_idle_gpr[reg] - 1u) return kNoPattern;
    delta = -1;
    return reg;
}

// How many iterations of quantum q may be skipped before the next observable event, within the
// counting register's and the memory counter's (d) room; 0 where none may.
uint64_t skip_count(const CPUState* cpu, int32_t pattern, bool mem, uint32_t q, uint32_t d, uint32_t edges) {
    uint64_t h = psx_idle_cycles_to_next_observable_event();
    uint64_t k;
    if (!mem) {
        if (q >= h) return 0;
        k = ceil_div(h, q);
    } else {
        uint64_t now = psx_get_cycle_count(), synced = psx_cycles_synced_cycle();
        uint64_t lag = now > synced ? now - synced : 0;
        if (lag >= h) return 0;
        uint64_t h2 = h - lag;
        if (!edges) {
            if (q >= h2) return 0;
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
        if ((int32_t)d <= 1) return 0;
        if (k > (uint64_t)d - 1u) k = d - 1u;
    }
    if (k == 0 || (uint64_t)q * k > kMaxSkip) return 0;
    return k;
}

}  // namespace

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (psx_cycles_replay_active() || s.g_idle_note_suppress) return;
    const bool idle = psx_idle_skip_is_enabled() != 0;
    if (!idle && !psx_poll_skip_is_enabled()) {
        clear_enable_if_audited();
        return;
    }
    if (s.s_idle_audited_only && !is_site(pc)) {
        forget();
        clear_pattern();
        set_track(0);
        return;
    }
    if (pc == 0 || psx_get_in_exception() || g_scheduler.g_psx_call_bail || g_interp.g_precise_mode || memory_ls_mode() == 1) {
        forget();
        clear_enable_if_audited();
        return;
    }
    if (g_idle_skip_switches.g_idle_skip_ext < 0) g_idle_skip_switches.g_idle_skip_ext = psx_env_first_is_1("PSX_IDLE_SKIP_EXT") ? 1 : 0;
    bool counters = false;
    if (idle && g_idle_skip_switches.g_idle_skip_ext == 1 && s.s_idle_host_write && real_tracker()) {
        set_track(1);
        counters = is_site(s.s_idle_pc ? s.s_idle_pc : pc);
    } else {
        set_track(0);
    }
    bool io = io_dispatch_access_count() != s.s_idle_last_mmio;
    if (counters && s.s_idle_pc && pc != s.s_idle_pc && s.s_idle_edges < 8 && !io) {
        ++s.s_idle_edges;
        return;
    }
    uint64_t stores = memory_guest_store_count() - s.s_idle_last_stores;
    // Notes inside a loop's body (a forward branch taken or not) are passed over, so the loop is
    // measured head to head; only the counter rules and poll loops skip iterations with them.
    if (!counters && s.s_idle_pc && pc > s.s_idle_pc && pc - s.s_idle_pc < kPollWindow && s.s_idle_edges < 8 &&
        stores == 0) {
        ++s.s_idle_edges;
        return;
    }
    bool candidate = false;
    uint32_t e = kNoAddr, d = 0;
    if (stores != 0) {
        if (stores == 1 && counters && pc == s.s_idle_pc && counter_address(*s.s_last_addr)) {
            candidate = true;
            e = *s.s_last_addr;
            d = *s.s_last_val;
        } else {
            restart(pc);
            return;
        }
    }
    if (io && pc == s.s_idle_pc && !candidate && !counters) {
        poll_note(cpu, pc);
        return;
    }
    if (pc != s.s_idle_pc || io || !idle) {
        restart(pc);
        return;
    }
    s.s_poll.streak = 0;
    if (!s.s_idle_have_snap) {
        clear_pattern();
        snapshot(cpu, e, d);
        return;
    }
    // Register pattern of this iteration.
    int32_t delta = 0;
    int32_t pattern = iteration_pattern(cpu, delta);
    bool mem = false;
    if (candidate) {
        bool ok = e == s.s_idle_store_addr && s.s_idle_store_val == d + 1u && (int32_t)d >= 2 &&
                  (pattern < 1 || cpu->gpr[pattern] == d);
        if (ok) mem = true;
        else pattern = kNoPattern;
    } else if (s.s_idle_store_addr != kNoAddr) {
        pattern = kNoPattern;
    }
    uint32_t q = (uint32_t)(psx_get_cycle_count() - s.s_idle_last_cycle);
    if (q == 0 || q > kMaxQuantum || pattern == kNoPattern) {
        clear_pattern();
    } else if (q == s.s_idle_quantum && pattern == s.s_idle_progress_reg && delta == s.s_idle_progress_delta &&
               mem == s.s_idle_mem_progress && s.s_idle_edges == s.s_idle_iter_edges) {
        if (s.s_idle_streak < 1000000u) ++s.s_idle_streak;
    } else {
        s.s_idle_quantum = q;
        s.s_idle_progress_reg = pattern;
        s.s_idle_progress_delta = delta;
        s.s_idle_mem_progress = mem;
        s.s_idle_streak = 1;
    }
    uint32_t edges = s.s_idle_edges;
    snapshot(cpu, e, d);
    if (s.s_idle_streak <= 3) return;
    if (edges && !mem) return;

    const uint64_t k = skip_count(cpu, pattern, mem, q, d, edges);
    if (k == 0) return;

    if (pattern >= 1) cpu->gpr[pattern] -= (uint32_t)k;
    if (mem) s.s_idle_host_write(e, d - (uint32_t)k);
    g_idle_skip_counts.g_idle_skip_last_pc = pc;
    ++g_idle_skip_counts.g_idle_skip_count;
    g_idle_skip_counts.g_idle_skip_cycles += (uint64_t)q * k;
    g_idle_skip_counts.g_idle_skip_last_quantum = q;
    psx_advance_cycles((uint32_t)(q * k));
    s.s_idle_streak = 0;
    snapshot(cpu, e, d);
    s.s_idle_store_val -= (uint32_t)k;
}

void psx_idle_skip_set_host_writer(void (*writer)(uint32_t, uint32_t)) { s.s_idle_host_write = writer; }

void psx_idle_skip_set_store_tracker(uint32_t* enable, uint32_t* last_addr, uint32_t* last_value) {
    s.s_track = enable ? enable : &s.s_dummy_enable;
    s.s_last_addr = last_addr ? last_addr : &s.s_dummy_addr;
    s.s_last_val = last_value ? last_value : &s.s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count) {
    if (!sites || count < 0) {
        s.s_idle_site_count = 0;
        return;
    }
    s.s_idle_site_count = count > 16 ? 16 : count;
    memcpy(s.s_idle_sites, sites, (size_t)s.s_idle_site_count * sizeof(uint32_t));
}

void psx_idle_skip_set_audited_only(int on) {
    forget();
    clear_pattern();
    s.s_idle_audited_only = on ? 1 : 0;
    if (on) set_track(0);
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    psx_clock_settle_lagging();
    uint32_t h = interrupts_cycles_to_vblank();
    auto take = [&h](uint32_t v) {
        if (v < h) h = v;
    };
    take(timers_cycles_to_irq(interrupts_mask()));
    take(cdrom_cycles_to_irq(interrupts_mask()));
    take(dma_cycles_to_deliverable_irq(interrupts_mask()));
    take(sio_cycles_to_irq(interrupts_mask()));
    if (interrupts_mask() & 0x200u) take(psx_spu_sample_event_cycles_to_next());
    return h ? h : 1u;
}

void psx_idle_skip_set_selfcheck_probe(int (*enabled)(void)) { s_settings.s_selfcheck_enabled = enabled; }

void psx_idle_skip_resync_after_restore(uint64_t count) {
    forget();
    clear_pattern();
    take_marks();
    s.s_idle_last_cycle = count;
}

void psx_idle_skip_reset_all(void) {
    psx_record_reset(g_idle_skip_switches);
    psx_record_reset(g_idle_skip_counts);
    // No loop under watch, so no marks yet: the first loop seen takes them (restart).
    psx_record_reset(s);
    psx_record_reset(s_kept);
}

const PsxStateRecord* psx_idle_skip_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("idle_skip", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("idle_skip.kept_check", s_kept, PSX_STATE_CACHE),
        PSX_STATE_RECORD("idle_skip.switches", g_idle_skip_switches, PSX_STATE_CACHE),
        PSX_STATE_RECORD("idle_skip.counts", g_idle_skip_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("idle_skip.settings", s_settings, PSX_STATE_SETTINGS),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
