// Rollback self-check (see the header).
#include "state/rollback_selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/exec_ambient.h"
#include "gpu/gpu.h"
#include "state/boot_state.h"

namespace psx {
namespace {

// Drives a repeating test of whether restoring a snapshot and replaying the same input gives the
// same machine state again. psx_selfcheck_finish_frame is its clock: a call advances one boundary
// and runs one step of the current phase, from armed through snapshot and recording to alternating
// loads and replays. Pads noted between boundaries are staged, stored with the recorded frames and
// fed back during replay. Host callbacks do the saving, loading and digesting, while the single
// State g carries everything from one call to the next. A window ends by verdict or abort and
// rearms for the next one, unless netplay switches the check off.
constexpr int kMaxSpan = 120;
// Indexed like SelfCheckFrame::parts, so this order has to match the order in which the host's
// digest callback fills them. The log lines also pick parts by number: 0, 1, 3, 5, 7 and 13 are
// cpu, clk, ram, av, cd and sioT.
const char* const kPartNames[kSelfCheckParts] = {"cpu", "clk", "tim", "ram", "dirty", "av", "aux",
                                                 "cd", "spad", "dma", "sioR", "sioP", "sioM", "sioT"};
constexpr int kRamPart = 3;

// What is kept of one boundary: the input noted for the frame, the digests that the comparisons
// count, and raw machine values that only feed the log and never change a verdict.
struct SelfCheckFrame {
    SelfCheckPad pads[8];
    uint32_t parts[kSelfCheckParts] = {};
    SelfCheckMachine m;
};

// The order matters: the query functions and the mash override test ranges such as phase >=
// kRecord, so a new phase has to be placed with those comparisons in mind.
enum Phase { kOff = 0, kArmed = 1, kSnap = 2, kRecord = 3, kLoad = 4, kResim = 5 };

struct State {
    SelfCheckHost host{};
    SelfCheckSettings cfg;
    int phase = kOff;
    // Positions are counted in finish_frame boundaries. The snapshot wait and the load wait share
    // deadline, since only one of them can be running.
    uint32_t window = 0, boundary = 0, next_window = 0, deadline = 0, snap_boundary = 0;
    // Owned here and released with std::free, so take_snapshot has to hand over a buffer from the
    // malloc family. It lives through the whole window because each pass reloads the same image.
    uint8_t* snap = nullptr;
    size_t snap_size = 0;
    bool snap_asked = false, load_asked = false;
    SelfCheckPad staged[8];
    // recorded holds the live run and stays fixed during the replays; reference holds the previous
    // counted pass. Both are indexed from 0 to span - 1, so span must not exceed kMaxSpan.
    SelfCheckFrame recorded[kMaxSpan], reference[kMaxSpan];
    // Once recording ends, pass is 0 until the first counted load completes, then runs from 1 to
    // 3. index is the frame within the running pass.
    uint32_t pass = 0, primes_left = 0, index = 0;
    bool warming = false;
    // Each *_first value, like drift_parts, is written when its counter leaves 0 and means nothing
    // while that counter is 0, which is why resetting the counters is enough.
    uint32_t warm_mismatch = 0, warm_first = 0, cold_mismatch = 0, cold_first = 0, drift = 0, drift_first = 0;
    std::string drift_parts;
    SelfCheckFrame post_load;  // pass 1's, which later passes must start from
    SelfCheckTotals totals;
    // mashing
    uint32_t rng = 1, mash_hold = 0, mash_boundary = ~0u, mash_edges = 0;
    // Active low: a cleared bit is a pressed button, so 0xFFFF means nothing is held.
    uint16_t mash_word = 0xFFFF;
};
State g;

// Runs at the boundaries of a snapshot or recording, so a pad noted for one frame is not recorded
// again for the next when nothing new was noted.
void clear_staged() {
    for (SelfCheckPad& p : g.staged) p = SelfCheckPad();
}

void drop_snapshot() {
    std::free(g.snap);
    g.snap = nullptr, g.snap_size = 0, g.snap_asked = g.load_asked = false;
}

void load_freeze(int on) {
    if (g.host.load_freeze) g.host.load_freeze(on);
}

// Shared exit of finished and aborted windows. The interval counts from the end of the window: one
// that ends at boundary 900 with interval 600 lets the next open at 1500 at the earliest.
void rearm() {
    drop_snapshot();
    load_freeze(0);
    g.warming = false;
    g.phase = kArmed;
    g.next_window = g.boundary + g.cfg.interval;
}

// Aborts have their own total, so a window that could not be completed counts neither as passed
// nor as failed.
void abort_window(const char* reason) {
    std::fprintf(stderr, "ambertide: selfcheck win#%u aborted (%s)\n", g.window, reason);
    ++g.totals.aborted;
    rearm();
}

// Returns how many parts differ and leaves their names, comma separated, in names; equal frames
// give 0 and an empty string.
int diff_parts(const SelfCheckFrame& a, const SelfCheckFrame& b, std::string* names) {
    int n = 0;
    names->clear();
    for (int i = 0; i < kSelfCheckParts; ++i) {
        if (a.parts[i] == b.parts[i]) continue;
        if (!names->empty()) *names += ",";
        if (names->size() + std::strlen(kPartNames[i]) <= 127) *names += kPartNames[i];
        ++n;
    }
    return n;
}

// A host without a machine callback counts as success with default values; a 0 result can only
// come from the callback itself.
int read_machine(SelfCheckMachine* m) {
    *m = SelfCheckMachine();
    return g.host.machine ? g.host.machine(m) : 1;
}

// The frame's digests and the machine beside them.
void digest_now(SelfCheckFrame* f) {
    if (g.host.digest) g.host.digest(f->parts);
    read_machine(&f->m);
}

// Must run before clear_staged, while the pads of the frame that just ended are still staged.
void current(SelfCheckFrame* f) {
    for (int i = 0; i < 8; ++i) f->pads[i] = g.staged[i];
    digest_now(f);
}

// Which general registers two frames ended with differently, the first 12 of them listed.
void print_gpr_diff(const char* label, const uint32_t* a, const uint32_t* b) {
    int n = 0;
    std::string list;
    for (int r = 0; r < 32; ++r) {
        if (a[r] == b[r]) continue;
        // From the 13th difference on only the count grows, so 20 differing registers print 12
        // items, n=20 and the trailing dots.
        if (n < 12) {
            char item[40];
            std::snprintf(item, sizeof item, "%sr%d=%08x/%08x", n ? "," : "", r, a[r], b[r]);
            list += item;
        }
        ++n;
    }
    std::fprintf(stderr, "ambertide: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list.c_str() : "(none)",
                 n > 12 ? " ..." : "");
}

// The pc the snapshot resumes at, as its image holds it (0 when it cannot be read).
uint32_t snapshot_pc() {
    uint32_t pc = 0;
    return g.snap && boot_state_peek_cpu_pc_buffer(g.snap, g.snap_size, &pc) ? pc : 0;
}

// Only switches the phase; the load is requested at the next boundary. load_asked has to be
// cleared here, or the next pass would wait for a result without having asked for a load.
void go_load() {
    g.phase = kLoad;
    g.load_asked = false;
    g.deadline = g.boundary + 10;
}

// The execution counters just before a load: what a pass resumed from when it differs.
void print_load_ambient() {
    ExecAmbient a;
    exec_ambient_read(&a);
    // The pass shown is the one this load will start, hence pass + 1: the counter moves only after
    // the load has completed. Priming loads show 0.
    std::fprintf(stderr,
                 "ambertide: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
                 "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 g.window, g.warming ? 0 : int(g.pass + 1), "present", a.dirty_resume, a.irq_resume, a.irq_check_pc,
                 (unsigned long long)a.irq_check_cycle, (unsigned long long)a.total_checks, a.fast_maintenance, a.code_gen, 0ull,
                 (unsigned long long)a.deliveries, 0, 0, a.idle_skip, 0, 0u, (unsigned long long)a.bless_clean,
                 (unsigned long long)a.bless_mismatch);
}

// Where a pass starts: pass 1's start is kept, and every later pass must start from the same.
void print_pass_begin(uint32_t snap_pc) {
    SelfCheckFrame now;
    // Read before any frame is replayed, so a difference found here comes from the restore and not
    // from the replay.
    digest_now(&now);
    const SelfCheckMachine& m = now.m;
    if (g.warming) {
        std::fprintf(stderr, "ambertide: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", g.window,
                     snap_pc, g.cfg.span, "present");
        return;
    }
    if (g.pass == 1) {
        g.post_load = now;
        std::fprintf(stderr,
                     "ambertide: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                     "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     g.window, snap_pc, g.cfg.span, m.core, now.parts[3], now.parts[0], now.parts[1],
                     (unsigned long long)m.cycle, (unsigned long long)m.host_frame, m.overlay, m.frozen);
        return;
    }
    const SelfCheckFrame& k = g.post_load;
    std::string parts;
    const bool differ = diff_parts(k, now, &parts) != 0;
    std::fprintf(stderr,
                 "ambertide: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 g.window, int(g.pass), snap_pc, g.cfg.span, differ ? "MISMATCH" : "MATCH", differ ? parts.c_str() : "-",
                 k.m.core, m.core, k.parts[3], now.parts[3], k.parts[0], now.parts[0], k.parts[1], now.parts[1],
                 (unsigned long long)k.m.cycle, (unsigned long long)m.cycle, (unsigned long long)k.m.host_frame,
                 (unsigned long long)m.host_frame, m.overlay, m.frozen);
    char label[40];
    // Registers are also compared raw, so a difference that leaves the digests equal is still
    // listed, under the post_load_gpr label.
    const bool gpr_differ = std::memcmp(k.m.gpr, m.gpr, sizeof m.gpr) != 0;
    if (differ || gpr_differ) {
        std::snprintf(label, sizeof label, differ ? "win#%u post_load" : "win#%u post_load_gpr", g.window);
        print_gpr_diff(label, k.m.gpr, m.gpr);
    }
    if (k.m.pc != m.pc)
        std::fprintf(stderr, "ambertide: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", g.window, k.m.pc, m.pc);
}

// Only pass 3 against pass 2 decides. Differences between passes 1 and 2, or between the recording
// and pass 1, are printed, but a window that has them can still pass.
void verdict() {
    const uint32_t span = g.cfg.span;
    char drift[200];
    if (g.drift) std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", g.drift, span, g.drift_first, g.drift_parts.c_str());
    else std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    char mash[40] = "";
    // mash_edges is not reset per window, so this is the running number of changes since
    // selfcheck_start.
    if (g.cfg.mash) std::snprintf(mash, sizeof mash, " mash_edges=%u", g.mash_edges);
    char line[600];
    if (g.warm_mismatch) {
        // Raised before the line is formatted, so the printed totals already include this window.
        ++g.totals.failed;
        std::snprintf(line, sizeof line,
                      "ambertide: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                      "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
                      g.window, g.warm_mismatch, span, g.warm_first, g.cold_mismatch, span, g.cold_first, drift,
                      g.totals.passed, g.totals.failed, mash);
    } else {
        ++g.totals.passed;
        std::snprintf(line, sizeof line,
                      "ambertide: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                      "(pass=%u fail=%u)%s\n",
                      g.window, span, span, g.cold_mismatch, span, drift, g.totals.passed, g.totals.failed, mash);
    }
    g.totals.cold_mismatches += g.cold_mismatch;
    g.totals.last_verdict = line;
    std::fputs(line, stderr);
}

// One re-simulated frame, after its recorded input went to the ports.
void resim_frame() {
    const uint32_t span = g.cfg.span;
    for (int slot = 0; slot < 8; ++slot)
        if (g.recorded[g.index].pads[slot].valid && g.host.apply_pad) {
            // Works on a copy: the type is limited for the port, while the recorded pad stays as
            // noted for later passes.
            SelfCheckPad p = g.recorded[g.index].pads[slot];
            if (p.type > 3) p.type = 0;
            g.host.apply_pad(slot, p);
        }
    SelfCheckFrame now;
    for (int i = 0; i < 8; ++i) now.pads[i] = g.recorded[g.index].pads[i];
    digest_now(&now);
    std::string parts;
    char label[48];
    if (g.warming) {
        // Priming frames are replayed but not compared. With prime 2 the first pass leaves 1 and
        // reloads, the second leaves 0 and reloads as counted pass 1, so a full window makes prime
        // + 3 loads.
        if (++g.index < span) return;
        if (--g.primes_left > 0) {
            std::fprintf(stderr, "ambertide: selfcheck win#%u ambient-prime pass done (%u left)\n", g.window, g.primes_left);
        } else {
            std::fprintf(stderr, "ambertide: selfcheck win#%u ambient-prime done — starting counted resims\n", g.window);
            g.warming = false, g.pass = 0;
        }
        return go_load();
    }
    if (g.pass == 1) {
        g.reference[g.index] = now;
        // The && keeps drift from counting matching frames, and only the first drifting frame
        // stores its index and part names.
        if (diff_parts(g.recorded[g.index], now, &parts) && g.drift++ == 0) g.drift_first = g.index, g.drift_parts = parts;
    } else if (g.pass == 2) {
        if (diff_parts(g.reference[g.index], now, &parts)) {
            if (g.cold_mismatch++ == 0) {
                g.cold_first = g.index;
                const SelfCheckFrame& r = g.reference[g.index];
                std::fprintf(stderr, "ambertide: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", g.window,
                             g.index, parts.c_str(), r.m.pc, now.m.pc);
                std::snprintf(label, sizeof label, "win#%u cold idx=%u", g.window, g.index);
                print_gpr_diff(label, r.m.gpr, now.m.gpr);
            }
        }
        // Pass 2 replaces pass 1 as the reference, so pass 3 is measured against pass 2.
        g.reference[g.index] = now;
    } else {
        if (diff_parts(g.reference[g.index], now, &parts)) {
            if (g.warm_mismatch++ == 0) {
                g.warm_first = g.index;
                const SelfCheckFrame& r = g.reference[g.index];
                std::fprintf(stderr,
                             "ambertide: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                             "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                             "host_f=%llu raw_pc=%08x/%08x\n",
                             g.window, g.index, parts.c_str(), r.m.core, now.m.core, r.parts[3], now.parts[3], r.parts[0],
                             now.parts[0], r.parts[1], now.parts[1], r.parts[5], now.parts[5], r.parts[7], now.parts[7],
                             r.parts[13], now.parts[13], (unsigned long long)r.m.cycle, (unsigned long long)now.m.cycle,
                             (long long)(now.m.cycle - r.m.cycle), r.m.cycles_since_vblank, now.m.cycles_since_vblank,
                             (unsigned long long)now.m.host_frame, r.m.pc, now.m.pc);
                std::snprintf(label, sizeof label, "win#%u idx=%u", g.window, g.index);
                print_gpr_diff(label, r.m.gpr, now.m.gpr);
            }
        }
    }
    if (++g.index < span) return;
    if (g.pass == 1 && g.cfg.fault) {
        // Changes one bit of pass 1's stored ram digest, not the machine. With span 32 this is
        // index 16, and pass 2 then reports it as a cold mismatch before overwriting the
        // reference.
        g.reference[span / 2].parts[kRamPart] ^= 1;
        std::fprintf(stderr, "ambertide: selfcheck win#%u fault injected idx=%u\n", g.window, span / 2);
    }
    if (g.pass < 3) return go_load();
    verdict();
    rearm();
}

// The sequence depends only on the seed, so a run can be repeated. Zero would map to itself
// forever, hence the replacement value.
uint32_t xorshift() {
    uint32_t x = g.rng;
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    if (x == 0) x = 0xA5A5A5A5u;
    return g.rng = x;
}

// Unset or empty gives def as it is. Text that is not a number parses as 0 and becomes lo, so an
// interval of "abc" gives 120 and not 600. The range test is done in 64 bits, before narrowing.
uint32_t clamp_env(const char* name, uint32_t def, uint32_t lo, uint32_t hi) {
    const char* v = std::getenv(name);
    if (!v || !*v) return def;
    const unsigned long long n = std::strtoull(v, nullptr, 10);
    return n < lo ? lo : n > hi ? hi : (uint32_t)n;
}

}  // namespace

SelfCheckSettings selfcheck_settings_from_env() {
    SelfCheckSettings s;
    s.interval = clamp_env("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    // The upper limit equals kMaxSpan, the size of the frame arrays.
    s.span = clamp_env("PSX_RB_SELFCHECK_SPAN", 32, 4, 120);
    s.fault = clamp_env("PSX_RB_SELFCHECK_FAULT", 0, 0, ~0u) != 0;
    s.prime = clamp_env("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    s.mash = clamp_env("PSX_RB_SELFCHECK_MASH", 0, 0, ~0u) != 0;
    s.mash_rate = clamp_env("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
    s.mash_seed = clamp_env("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 0, ~0u);
    if (s.mash_seed == 0) s.mash_seed = 1;
    return s;
}

// Frees the old snapshot before State() overwrites the pointer to it. The callbacks are copied, so
// the caller's struct need not outlive the call; a null host leaves the check off. The settings
// are taken unclamped.
void selfcheck_start(const SelfCheckHost* host, const SelfCheckSettings& settings) {
    drop_snapshot();
    g = State();
    if (!host) return;
    g.host = *host;
    g.cfg = settings;
    g.rng = settings.mash_seed ? settings.mash_seed : 1;
    g.phase = kArmed;
    g.next_window = settings.first_window;
    std::fprintf(stderr, "ambertide: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 settings.interval, settings.span, settings.fault ? 1 : 0, settings.prime, settings.mash ? 1 : 0,
                 settings.mash_rate, settings.mash_seed);
}

SelfCheckTotals selfcheck_totals() { return g.totals; }
int selfcheck_phase() { return g.phase; }

}  // namespace psx

using namespace psx;

extern "C" {

int psx_selfcheck_enabled(void) { return g.phase != kOff; }
// Already true while the live frames are being recorded, before the first replay.
int psx_selfcheck_resim_active(void) { return g.phase >= kRecord; }
int psx_selfcheck_input_locked(void) { return g.phase >= kRecord; }
int psx_selfcheck_replay_input(void) { return g.phase >= kLoad; }

// Accepted only while a snapshot is awaited or frames are recorded, so replayed input cannot feed
// back into the recording. The last call for a player before the boundary wins.
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t type) {
    if ((g.phase != kSnap && g.phase != kRecord) || player < 0 || player >= 8) return;
    SelfCheckPad& p = g.staged[player];
    p.buttons = buttons, p.sticks[0] = lx, p.sticks[1] = ly, p.sticks[2] = rx, p.sticks[3] = ry, p.type = type, p.valid = 1;
}

// Stays out of the load and replay phases, where the recorded pads are used instead, and returns 0
// to leave the caller's word alone.
int psx_selfcheck_mash_override(uint16_t* word) {
    if (!g.cfg.mash || g.phase < kArmed || g.phase > kRecord || !word) return 0;
    // A new word is drawn at most once per boundary, so repeated calls within a frame agree and do
    // not advance the generator.
    if (g.mash_boundary != g.boundary) {
        g.mash_boundary = g.boundary;
        const uint16_t before = g.mash_word;
        if (g.mash_hold > 0) {
            --g.mash_hold;
        } else if (xorshift() % 100 < g.cfg.mash_rate) {
            static const uint16_t kButtons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                                  0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
            // One to three draws, and the same button can come up twice, so fewer may be pressed.
            // A pressed mask of 0x0050 becomes the word 0xFFAF.
            const uint32_t extra = xorshift() % 3;
            uint16_t pressed = 0;
            for (uint32_t i = 0; i <= extra; ++i) pressed |= kButtons[xorshift() % 12];
            if (xorshift() % 100 < 8) pressed |= 0x0008;
            g.mash_word = (uint16_t)~pressed;
            // Counts further boundaries, so a drawn press lasts 2 to 4 in total; the release
            // branch below gives 1 to 3.
            g.mash_hold = xorshift() % 3 + 1;
        } else {
            g.mash_word = 0xFFFF;
            g.mash_hold = xorshift() % 3;
        }
        if (g.mash_word != before) ++g.mash_edges;
    }
    *word = g.mash_word;
    return 1;
}

void psx_selfcheck_finish_frame(int hold) {
    if (g.phase == kOff) return;
    const SelfCheckHost& h = g.host;
    // Checked in every active phase. The check then stays off until selfcheck_start is called
    // again.
    if (h.netplay_active && h.netplay_active()) {
        std::fprintf(stderr, "ambertide: selfcheck off (netplay active)\n");
        drop_snapshot();
        load_freeze(0);
        g.phase = kOff;
        return;
    }
    const uint32_t b = ++g.boundary;
    const bool user_state = h.savestate_pending && h.savestate_pending();
    switch (g.phase) {
    case kArmed:
        // A blocked window is postponed, not skipped: the same test repeats at each boundary until
        // nothing stands in the way. A missing callback does not block.
        if (b < g.next_window || hold || (h.game_started && !h.game_started()) || (h.depth24 && h.depth24()) || user_state)
            return;
        ++g.window;
        clear_staged();
        // The freeze lasts for the whole window and is lifted by rearm, or by the netplay exit.
        load_freeze(1);
        g.deadline = b + 10;
        g.phase = kSnap;
        g.snap_asked = h.request_snapshot && h.request_snapshot() == 1;
        return;
    case kSnap: {
        clear_staged();
        const int r = h.take_snapshot ? h.take_snapshot(&g.snap, &g.snap_size) : -1;
        // A window opened at boundary 600 has deadline 610, so a snapshot still not ready at 611
        // aborts it.
        if (r < 0 || (r == 0 && b > g.deadline)) return abort_window(r < 0 ? "snap save failed" : "no BB-edge save opportunity");
        if (r == 0) return;
        g.snap_boundary = b;
        g.phase = kRecord;
        SelfCheckMachine m;
        read_machine(&m);
        std::fprintf(stderr, "ambertide: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu\n",
                     g.window, b, snapshot_pc(), g.snap_size, g.cfg.span, m.cycles_since_vblank,
                     (unsigned long long)m.host_frame);
        return;
    }
    case kRecord: {
        if (user_state) return abort_window("user savestate during record");
        // With the snapshot at boundary 605 and span 32, boundary 606 fills recorded[0] and 637
        // fills recorded[31], after which the first load is set up.
        const uint32_t l = b - g.snap_boundary;
        if (l >= 1 && l <= g.cfg.span) current(&g.recorded[l - 1]);
        clear_staged();
        if (l >= g.cfg.span) {
            g.pass = 0, g.primes_left = g.cfg.prime, g.warming = g.cfg.prime > 0;
            g.warm_mismatch = g.cold_mismatch = g.drift = 0;
            go_load();
        }
        return;
    }
    case kLoad: {
        SelfCheckMachine m;
        if (!g.load_asked && !read_machine(&m)) return abort_window("load with null cpu");
        if (!g.snap) return abort_window("no snap blob");
        // Asked once per pass; later boundaries only poll for the result.
        if (!g.load_asked) {
            print_load_ambient();
            if (!h.load_snapshot || h.load_snapshot(g.snap, g.snap_size) != 1) return abort_window("snap load failed");
            g.load_asked = true;
        }
        // Polled in the same boundary as the request, so a load that completes at once loses no
        // frame. Negative is failure, 0 means still waiting, and a missing callback counts as
        // failure.
        const int r = h.take_load_result ? h.take_load_result() : -1;
        if (r < 0) return abort_window("snap load failed");
        if (r == 0) {
            if (b > g.deadline) abort_window("no BB-edge load opportunity");
            return;
        }
        // A deferred present that a long jump left never clears its guard, and none runs once a
        // load has resumed the guest: released, so later presents are not held back for good.
        gpu_vblank_release_present_flush_guard();
        gpu_vblank_clear_deferred_present();
        g.index = 0;
        // While priming, the short circuit leaves pass untouched, so the first load after priming
        // becomes pass 1.
        if (!g.warming && ++g.pass == 1) g.warm_mismatch = g.cold_mismatch = g.drift = 0;
        print_pass_begin(snapshot_pc());
        g.phase = kResim;
        return;
    }
    case kResim:
        // A pending user savestate ends the window here, as it does while recording, and the frame
        // is not compared.
        if (user_state) return abort_window("user savestate during replay");
        resim_frame();
        return;
    default:
        return;
    }
}
}
