// Post-load probe (see the header). The machine's reading takes what the devices and the loader
// count; the advance counters (n, sum, max) are not kept in this build and read 0, as does the
// display rectangle's dirty flag when no renderer keeps one.
#include "host/savestate/post_load_probe.h"
#include "core/state_record.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/game_phase.h"
#include "exec/dirty_ram_interp.h"
#include "exec/idle_skip.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_loader_diag.h"
#include "exec/scheduler.h"
#include "exec/vsync_query_hle.h"
#include "gpu/gpu.h"
#include "render_gl/gl_present.h"

namespace {

// Tally of distinct program addresses: the first `used` slots of `pc` and `n` are valid and run in
// parallel, in the order the addresses were first seen, not by count.
struct Histogram {
    uint32_t pc[POST_LOAD_PROBE_HIST];
    uint32_t n[POST_LOAD_PROBE_HIST];
    int used;
};

// State of one probe window. `left` is above zero only while a window runs, `i` numbers the
// samples from 1, and `prev` is the reading the next one is subtracted from. The two histograms
// cover the current stall only and are emptied when it ends.
struct Probe {
    int left = 0;
    int i = 0;
    PostLoadSample prev{};
    uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
    bool stalled = false;
    int stall_run = 0;
    Histogram stall{}, live{};
};
Probe s_probe;

// The present probe hands out its counts and starts again; the machine's reading keeps totals.
struct PresentTotals {
    uint64_t swaps = 0, skips = 0, marks = 0;
} s_present;

// Null means the machine itself is read; otherwise this function supplies each sample.
void (*s_sampler)(PostLoadSample*) = nullptr;
FILE* s_stream = nullptr;

// Output goes to stderr until a stream is set. The stream is borrowed: it is flushed here but
// never closed.
FILE* out() { return s_stream ? s_stream : stderr; }
// `%llu` needs exactly `unsigned long long`, while `uint64_t` is `unsigned long` on some
// platforms, so 64-bit values go through this cast before printing.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The search runs before the capacity check, so addresses already held keep counting when the
// table is full; only new ones are dropped.
void hist_count(Histogram& h, uint32_t pc) {
    for (int k = 0; k < h.used; ++k)
        if (h.pc[k] == pc) return void(++h.n[k]);
    if (h.used >= POST_LOAD_PROBE_HIST) return;  // a ninth distinct address is not recorded
    h.pc[h.used] = pc, h.n[h.used] = 1, ++h.used;
}

// Writes one line with an address and its count per slot, such as ` 0x80012340×3`; the two escaped
// bytes are the UTF-8 multiplication sign. An empty histogram still prints its heading.
void hist_dump(const Histogram& h, const char* kind, const char* tag) {
    std::fprintf(out(), "post_load_probe %s (%s):", kind, tag ? tag : "");
    for (int k = 0; k < h.used; ++k) std::fprintf(out(), " 0x%08X\xC3\x97%u", h.pc[k], h.n[k]);
    std::fputc('\n', out());
}

void machine_sample(PostLoadSample* s) {
    *s = {};
    uint64_t skips = 0, swaps = 0, marks = 0;
    int32_t forced = 0;
    // This call empties the renderer's present counts, so it has to run once per sample and its
    // results must be added up below.
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    // Running totals let swaps be subtracted like the other counters: takes of 3 and then 2 give
    // totals 3 and 5, and the second sample's difference is again 2.
    s_present.swaps += swaps, s_present.skips += skips, s_present.marks += marks;
    s->swaps = s_present.swaps, s->skips = s_present.skips, s->dirty_marks = s_present.marks;
    s->forced = forced;
    s->gp0 = gpu_get_gp0_count();
    s->vb_raise = psx_video_timing_vblank_raises();
    s->vb_deliver = irq_delivery_counts().g_vblank_deliver_count;
    s->vb_ack = io_dispatch_vblank_acks();
    psx_interrupt_check_path_diag(&s->chk_entry, &s->chk_fast_sr, &s->chk_fast_none, &s->chk_checks,
                                  &s->chk_evals, &s->chk_deliveries);
    s->cycles = psx_get_cycle_count();
    OverlayCiSkipDiag ci{};
    overlay_loader_get_ci_skip_diag(&ci);
    s->ci_unit = ci.unit, s->ci_supp = ci.supp, s->ci_none = ci.none, s->ci_sr = ci.sr, s->ci_deliv = ci.deliv,
    s->ci_enter = ci.enter;
    s->adv_svc = psx_cycles_service_calls();
    s->idle_n = psx_idle_skip_counts().g_idle_skip_count;
    s->idle_cycles = psx_idle_skip_counts().g_idle_skip_cycles;
    s->idle_pc = psx_idle_skip_counts().g_idle_skip_last_pc;
    psx_vsync_query_hle_horizon_totals(&s->hz_n, &s->hz_cycles);
    s->dirty_blocks = interp_counts().g_dirty_ram_blocks_run;
    s->dirty_insns = interp_counts().g_dirty_ram_insns_run;
    s->dirty_pumps = interp_counts().g_dirty_pump_count;
    s->stores = memory_guest_store_count();
    s->store_pc = memory_last_store_pc();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    s->fb_w = static_cast<uint32_t>(d.width), s->fb_h = static_cast<uint32_t>(d.height);
    s->fb_x = static_cast<uint32_t>(d.display_x), s->fb_y = static_cast<uint32_t>(d.display_y);
    s->disabled = d.disabled, s->depth24 = d.depth24;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    s->cd_pending = cd.pending_active, s->cd_cmd = cd.pending_cmd, s->cd_delay = cd.pending_cycles;
    s->cd_reading = cd.reading, s->cd_read_delay = cd.read_delay;
    s->cd_xa = cdrom_xa_stream_active();
    s->cd_wait = cdrom_savestate_cd_wait_active();
    s->cd_boost = cdrom_savestate_boost_vblanks_remaining();
    s->irq_pc = psx_last_irq_check_pc();
    s->resume_pc = psx_compiled_irq_resume_pc();
    s->func = psx_current_function();
    s->unit = overlay_loader_call_unit_depth();
    s->disp = static_cast<int32_t>(psx_video_timing_vblank_dispatches());
    s->reached = fntrace_is_game_started();
    uint64_t checks = 0, entries = 0, blocks = 0;
    uint32_t dispatches = 0, in_exc = 0, cool = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cool, &entries, &blocks);
    s->exc = static_cast<int32_t>(in_exc), s->cool = static_cast<int32_t>(cool);
    s->istat = interrupts_stat(), s->imask = interrupts_mask();
    // Without a CPU record the register fields keep the zeros set at the top, and a zero `live_pc`
    // is later left out of the histogram.
    if (CPUState* cpu = psx_debug_cpu()) {
        s->live_pc = cpu->pc;
        s->ra = cpu->gpr[31];
        s->sr = cpu->cop0[PSX_COP0_SR];
        s->cause = cpu->cop0[PSX_COP0_CAUSE];
        s->tcb = psx_sched_current_tcb(cpu);
        // Both words are read relative to the guest's global pointer (register 28), so the
        // addresses follow whatever that register holds at the moment of the sample.
        s->gp9f8 = static_cast<int32_t>(psx_peek_word_untraced(cpu->gpr[28] + 0x9F8u));
        s->gpa48 = static_cast<int32_t>(psx_peek_word_untraced(cpu->gpr[28] + 0xA48u));
    }
    // The counter has an arbitrary starting point, so only the difference between two samples
    // means anything. Converting to double before multiplying by 1000 avoids integer overflow.
    s->host_ms = static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
                 static_cast<double>(SDL_GetPerformanceFrequency());
}

void sample(PostLoadSample* s) { (s_sampler ? s_sampler : machine_sample)(s); }

// Starts a window from scratch, dropping one still running. The baseline sample is taken here, so
// the first vblank already reports a difference rather than totals since start-up.
void start() {
    s_probe = Probe{};
    s_probe.left = POST_LOAD_PROBE_VBLANKS;
    sample(&s_probe.prev);
    psx_cycles_set_probe_diag(1);
}

// Prints one sample `c` against the one before it, `p`. Counters appear as differences, while
// addresses, registers and device states appear as they stand in `c`. Format and arguments are
// matched by position only, so a field added to one must be added at the same place in the other.
void print_line(const PostLoadSample& c, const PostLoadSample& p, int turbo, int presented) {
    const uint32_t sr = c.sr;
    std::fprintf(
        out(),
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
        "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
        "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
        "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
        "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
        "hz(n=%llu cyc=%llu)\n",
        s_probe.i, c.live_pc, c.ra, c.irq_pc, c.resume_pc, c.func, c.store_pc, c.idle_pc, c.unit, c.disp, turbo,
        presented, ull(c.swaps - p.swaps), ull(c.skips - p.skips), ull(c.dirty_marks - p.dirty_marks), c.forced,
        c.rect_dirty, c.fb_w, c.fb_h, c.fb_x, c.fb_y, c.disabled, c.depth24, ull(c.gp0 - p.gp0), c.cd_pending,
        static_cast<unsigned>(c.cd_cmd & 0xFF), c.cd_delay, c.cd_reading, c.cd_read_delay, c.cd_xa, c.cd_wait,
        c.cd_boost, c.exc, c.cool, c.istat, c.imask, ull(c.vb_raise - p.vb_raise), ull(c.vb_deliver - p.vb_deliver),
        ull(c.vb_ack - p.vb_ack), c.tcb, c.gp9f8, c.gpa48, ull(c.dirty_blocks - p.dirty_blocks),
        ull(c.dirty_insns - p.dirty_insns), ull(c.dirty_pumps - p.dirty_pumps), ull(c.stores - p.stores), sr,
        static_cast<int>(sr & 1u), static_cast<int>((sr >> 10) & 1u), c.cause, ull(c.cycles - p.cycles),
        c.host_ms - p.host_ms, ull(c.chk_entry - p.chk_entry), ull(c.chk_fast_sr - p.chk_fast_sr),
        ull(c.chk_fast_none - p.chk_fast_none), ull(c.chk_checks - p.chk_checks), ull(c.chk_evals - p.chk_evals),
        ull(c.chk_deliveries - p.chk_deliveries), ull(c.ci_unit - p.ci_unit), ull(c.ci_supp - p.ci_supp),
        ull(c.ci_none - p.ci_none), ull(c.ci_sr - p.ci_sr), ull(c.ci_deliv - p.ci_deliv), ull(c.ci_enter - p.ci_enter),
        ull(c.adv_n - p.adv_n), ull(c.adv_sum - p.adv_sum), c.adv_max, ull(c.adv_svc - p.adv_svc),
        ull(c.idle_n - p.idle_n), ull(c.idle_cycles - p.idle_cycles), ull(c.hz_n - p.hz_n),
        ull(c.hz_cycles - p.hz_cycles));
}

}  // namespace

void post_load_probe_arm(void) {
    // The environment is read on the first call only and the answer kept, so changing the variable
    // later has no effect. Only the exact text "1" turns the probe on.
    static int on = -1;
    if (on < 0) {
        const char* e = std::getenv("PSX_POST_LOAD_PROBE");
        on = e && std::strcmp(e, "1") == 0;
    }
    if (!on) return;
    start();
    std::fprintf(out(), "savestate: post_load_probe armed (%d vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n",
                 static_cast<int>(POST_LOAD_PROBE_VBLANKS));
}

// Starts a window whatever the environment says, and without the "armed" line.
void post_load_probe_arm_forced(void) { start(); }

// Takes one sample per call while a window is open and does nothing otherwise. `turbo` and
// `presented` are only passed on to the printed line.
void post_load_probe_on_vblank(int turbo, int presented) {
    Probe& p = s_probe;
    if (p.left <= 0) return;
    ++p.i;
    --p.left;
    PostLoadSample c{};
    sample(&c);
    p.swap_tot += c.swaps - p.prev.swaps;
    p.skip_tot += c.skips - p.prev.skips;
    p.dirty_tot += c.dirty_marks - p.prev.dirty_marks;
    p.gp0_tot += c.gp0 - p.prev.gp0;
    // A vblank counts as stalled when no GP0 word was counted since the previous sample. With a
    // baseline of 100 and samples of 100, 100 and 140, the first two are stalled and the third
    // prints STALL_END at #3 after 2 vblanks.
    const bool stalled_now = c.gp0 == p.prev.gp0;
    if (stalled_now) {
        ++p.stall_run;
        p.stalled = true;
        // The last interrupt check address is preferred, with the compiled code's resume address
        // as fallback; if both are zero nothing is tallied.
        const uint32_t stall_pc = c.irq_pc ? c.irq_pc : c.resume_pc;
        if (stall_pc) hist_count(p.stall, stall_pc);
        if (c.live_pc) hist_count(p.live, c.live_pc);
    } else if (p.stalled) {
        std::fprintf(out(),
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     p.i, p.stall_run, c.irq_pc, c.resume_pc, c.func, c.live_pc, c.ra, c.unit, c.disp);
        // The dump functions read `s_probe` directly, so they have to run before the histograms
        // are cleared below.
        if (p.stall.used) post_load_probe_stall_pc_dump("end");
        if (p.live.used) post_load_probe_live_pc_dump("end");
        p.stalled = false, p.stall_run = 0, p.stall = {}, p.live = {};
    }
    // Stalled vblanks are all printed. Others are printed for the first 32 samples, then at every
    // multiple of 15 (45, 60 and so on), and for the last one.
    if (stalled_now || p.i <= 32 || p.i % 15 == 0 || p.left == 0) print_line(c, p.prev, turbo, presented);
    // Replaced only after printing, since the line above still needs the old sample for its
    // differences.
    p.prev = c;
    if (p.left > 0) return;
    // A stall still open when the window closes never reaches the STALL_END branch, so its
    // addresses are written out here.
    if (p.stalled) {
        post_load_probe_stall_pc_dump("done-still-stalled");
        post_load_probe_live_pc_dump("done-still-stalled");
    }
    // Pairs with the switch-on in `start`, so the extra cycle diagnostics end with the window.
    psx_cycles_set_probe_diag(0);
    std::fprintf(out(), "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", p.i,
                 ull(p.swap_tot), ull(p.skip_tot), ull(p.dirty_tot), ull(p.gp0_tot));
    std::fflush(out());
}

void post_load_probe_stall_pc_dump(const char* tag) { hist_dump(s_probe.stall, "stall_pcs", tag); }
void post_load_probe_live_pc_dump(const char* tag) { hist_dump(s_probe.live, "live_pcs", tag); }

// Passing null goes back to reading the machine.
void post_load_probe_set_sampler(void (*sampler)(PostLoadSample* out)) { s_sampler = sampler; }
void post_load_probe_set_stream(FILE* stream) { s_stream = stream; }
// Zeroes `left`, so following vblanks are ignored until the probe is armed again; sampler, stream
// and present totals stay.
void post_load_probe_reset(void) { s_probe = Probe{}; }
int post_load_probe_remaining(void) { return s_probe.left; }

// The probe's window and totals are what a load taught it; the sampler and stream are the caller's.
void post_load_probe_state_reset(void) {
    psx_record_reset(s_probe);
    // Restarting these totals alone in mid-window would leave `prev` above the next reading, and
    // the unsigned differences would wrap to huge values; the window is therefore reset with them.
    psx_record_reset(s_present);
}

// The table is static, so the returned pointer stays valid and must not be freed. Window and
// totals are listed as diagnostics, the sampler and stream pointers as settings.
const PsxStateRecord* post_load_probe_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("post_load_probe", s_probe, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("post_load_probe.present", s_present, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("post_load_probe.sampler", s_sampler, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("post_load_probe.stream", s_stream, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
