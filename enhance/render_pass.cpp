// The render-pass transaction: the gate, the order of checkpoint, run, end and rollback, the
// bail-out from inside the guest clock and the memory map, fault accounting (a session disables
// passes after 8 faults), the optional verification that the rollback was complete, statistics,
// and the small services a pass function calls. Called by plug-ins on the emulation thread, nested
// inside guest execution; the renderer is reached only through its table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/guest_context.h"
#include "platform/host_deadline.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/memory_arenas.h"
#include "core/psx_video_timing.h"
#include "core/netplay_probe.h"
#include "cop/gte.h"
#include "diag/frame_trace.h"
#include "enhance/render_pass_internal.h"
#include "enhance/render_pass_plan.h"
#include "enhance/widescreen_split.h"
#include "exec/dirty_ram_interp.h"
#include "gpu/gpu.h"

// One record shared by the whole module: the current attempt, the open run's jump buffer and
// freeze, the stamps of the last rollback, and the statistics. There is a single jump buffer, so
// one pass can be open at a time; nesting enforces that through transaction_status.
RenderPassModule g_rp;

namespace {

// Both the default and the ceiling: the environment can lower the budget but not raise it.
constexpr uint64_t kWatchdogDefault = 8000000;
// Compared with the sum of three counters, not with each alone, so 3 watchdog overruns and 5
// device reads together reach it.
constexpr uint32_t kFaultLimit = 8;

// Nonzero is a refusal at the gate, so with this table a transaction stops in transaction_status
// before any begin is called.
int refuse_all() { return RENDER_PASS_NOT_AVAILABLE; }
int refuse_begin4(int, int, int, int) { return 0; }
int refuse_begin5(int, int, int, int, int) { return 0; }
int refuse_begin7(int, int, int, int, int, uint32_t, int) { return 0; }
// Keeps the pass_end contract: with keep 0 nothing was wanted and the answer is 1, with keep 1 no
// picture was taken and the answer is 0, which end_renderer turns into a failed pass.
int no_pass_end(uint32_t, int keep) { return !keep; }
int no_end(int, int) { return 0; }
int no_end1(int) { return 0; }
// Clearing the record leaves a null reason, which makes begin_renderer fall back to its own text.
void no_diag(RenderPassBeginDiag* out) {
    if (out) *out = RenderPassBeginDiag{};
}
uint64_t no_leaks() { return 0; }
int no_verify() { return 0; }
void no_cost(uint64_t) {}
// Zero candidates as well as zero phases, so psx_mod_render_pass_plan counts neither a plan nor a
// cut one.
uint32_t no_plan(uint32_t, uint32_t, uint32_t*, uint32_t, uint32_t* c) {
    if (c) *c = 0;
    return 0;
}
void no_op() {}
int no_flag(int f) { return f; }
int no_publish(uint64_t, uint64_t, const int32_t*) { return 0; }
int no_readback(int, int, uint8_t*) { return 0; }
int no_presentation(int) { return 0; }
void no_on(int) {}
void no_counts(uint64_t* a, uint64_t* b, uint64_t* c) {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
}

// Filled by position, so the order must follow the fields of RenderPassRenderer. Entries with the
// same signature would swap without a compile error, for example stereo_begin and
// local_pair_begin.
constexpr RenderPassRenderer kRefusing = {
    refuse_all,   refuse_all,  refuse_all,   refuse_all,   refuse_begin7,    no_pass_end,     refuse_begin5,
    refuse_begin5, refuse_begin4, no_end,    no_end1,      no_diag,          no_leaks,        no_verify,
    no_cost,      no_plan,     no_op,        no_flag,      no_publish,       no_op,           no_readback,
    no_op,        no_presentation, no_on,    no_counts,
};
// Starts out refusing and has its gaps filled by render_pass_set_renderer, so callers use its
// entries without null checks.
RenderPassRenderer s_renderer = kRefusing;
RenderPassSessionProbes s_probes{};

// Read once per process: they survive session resets.
int s_verify = -1;
// Zero means not read yet; a settled budget is at least 1000, so the two cannot be confused.
uint64_t s_watchdog = 0;

template <typename F>
void keep(F& entry, F fallback) {
    if (!entry) entry = fallback;
}

// Only the first character decides: unset, empty and anything starting with 0 are off, any other
// text is on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

uint64_t watchdog_budget() {
    if (s_watchdog) return s_watchdog;
    s_watchdog = kWatchdogDefault;
    if (const char* v = std::getenv("PSX_RENDER_PASS_WATCHDOG")) {
        const long long n = std::atoll(v);
        // Out-of-range values are ignored rather than clamped: 500, 9000000 or text that parses as
        // 0 all leave the default, while 50000 is taken.
        if (n >= 1000 && n < (long long)kWatchdogDefault) {
            s_watchdog = uint64_t(n);
            std::fprintf(stderr, "ambertide: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
                         (unsigned long long)s_watchdog);
        }
    }
    return s_watchdog;
}

int baseline_switch() {
    // Negative means undecided. A session reset puts it back to that, so the variable is read
    // again then; verify_rollback can set it to 0 for the rest of the session.
    if (g_rp.baseline_enabled < 0) {
        const char* v = std::getenv("PSX_STEREO_BASELINE");
        // On unless the value starts with 0, the reverse default of env_on.
        g_rp.baseline_enabled = !(v && v[0] == '0');
    }
    return g_rp.baseline_enabled;
}

// Moving average in which a new sample weighs one tenth: 10 followed by 20 gives 11. An average of
// 0 counts as no history, so the first sample is taken whole.
double avg(double a, double sample) { return a > 0 ? 0.9 * a + 0.1 * sample : sample; }

// Called back from the frozen guest clock when the budget is used up. When the bail-out is armed
// it does not return: control goes to the setjmp in run_guarded.
void watchdog_overrun() {
    RenderPassStats& st = g_rp.stats;
    st.watchdog_overruns++;
    // Stays set through the rollback so that count_outcome can name the cause; render_transaction
    // clears it at the very end.
    st.watchdog_fired = 1;
    if (st.watchdog_overruns <= 4 && g_rp.pass_cpu)
        std::fprintf(stderr, "ambertide: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     g_rp.pass_cpu->pc, psx_current_function(), g_rp.pass_cpu->gpr[31],
                     memory_last_store_pc());
    if (g_rp.abort_armed) {
        // Disarmed before the jump, so a second fault during the clean-up cannot jump again.
        g_rp.abort_armed = 0;
        longjmp(g_rp.abort_jmp, 1);
    }
}

// The attempt is copied by value, so whatever belongs in the record, such as the renderer's
// diagnostic, has to be filled in before this call.
void refuse(int status, const char* reason) {
    g_rp.attempt.status = status;
    g_rp.attempt.reason = reason;
    g_rp.stats.last_refusal = g_rp.attempt;
}

// Views 0 and 1 are the stereo eyes, 2 and 3 the eyes of a local pair. The frame and local
// selectors are negative and fall outside.
bool is_eye(int view) { return view >= 0 && view <= 3; }

// Closes a begin that succeeded when a later step failed, with keep 0. The low bit gives the eye
// for both kinds of pair, so view 3 ends eye 1.
void end_renderer_failed(int view) {
    const RenderPassRenderer& r = s_renderer;
    if (view == RENDER_PASS_VIEW_LOCAL) r.local_view_end(0);
    else if (view == RENDER_PASS_VIEW_FRAME) r.pass_end(0, 0);
    else r.stereo_end(view & 1, 0);
}

void leave_local_scope() {
    // Does nothing when no scope was entered, so roll_back can call it for every view.
    if (!g_rp.local_scope) return;
    g_rp.local_scope = 0;
    gpu_ws_set_local_view_scope(0);
}

}  // namespace

// ---- shared helpers ----

const RenderPassRenderer& rp_renderer() { return s_renderer; }
const RenderPassSessionProbes& rp_probes() { return s_probes; }
uint64_t rp_now() { return psx_host_perf_counter(); }
int64_t rp_now_ms() { return int64_t(psx_host_perf_counter() / (psx_host_perf_frequency() / 1000)); }
double rp_ms(uint64_t from, uint64_t to) {
    const uint64_t f = psx_host_perf_frequency();
    return f ? double(to - from) * 1000.0 / double(f) : 0.0;
}

int rp_view_kind(int view) {
    if (view == RENDER_PASS_VIEW_FRAME) return RENDER_PASS_KIND_FRAME;
    if (view == RENDER_PASS_VIEW_LOCAL) return RENDER_PASS_KIND_LOCAL_VIEW;
    return view >= 2 ? RENDER_PASS_KIND_LOCAL_PAIR : RENDER_PASS_KIND_STEREO;
}

// Called once for a failed pass with a known cause. The counters it adds up are raised where the
// fault is found, so this only reports and applies the limit.
void note_fault(const char* reason) {
    RenderPassStats& st = g_rp.stats;
    st.faults_noted++;
    if (st.faults_noted <= 4) {
        const bool list = g_rp.abort_detail[0] != 0;
        std::fprintf(stderr, "ambertide: render pass rolled back (%s%s%s)\n", reason,
                     list ? "; restored skipped exits: " : "", list ? g_rp.abort_detail : "");
    }
    // Cleared even when nothing was printed, or the list would turn up under the next fault.
    g_rp.abort_detail[0] = 0;
    // out_of_rect_writes grows by the number of refused writes, not by passes, so a single pass
    // with 8 of them reaches the limit at once.
    const uint64_t sum = st.watchdog_overruns + st.out_of_rect_writes + st.device_read_faults;
    if (sum >= kFaultLimit && !st.disabled) {
        st.disabled = 1;
        std::fprintf(stderr, "ambertide: render passes disabled for this session after %u faults\n", kFaultLimit);
    }
}

namespace {

// A new attempt on record, and whether the request is one the view can run.
bool open_attempt(const RenderPassRequest* request, int view) {
    RenderPassModule& m = g_rp;
    m.attempt = RenderPassAttempt{};
    m.attempt.reason = "";
    // Refused attempts use up a serial too, including those with a null request.
    m.attempt.serial = ++m.stats.attempts;
    m.attempt.plan_serial = m.plan_serial;
    m.attempt.cycle = psx_get_cycle_count();
    std::memset(m.stage_open, 0, sizeof m.stage_open);
    // Left off until render_transaction finds the trace enabled for an eye, so a refused attempt
    // cannot inherit the last eye's trace.
    m.eye_trace = 0;
    if (!request) return false;
    m.attempt.size = request->size;
    m.attempt.phase = request->phase;
    m.attempt.x = request->x, m.attempt.y = request->y;
    m.attempt.width = request->width, m.attempt.height = request->height;
    // The phase range matters only to frame passes. It excludes 0, the value end_renderer hands
    // over for a pass that is not kept; eyes are told their eye index instead of the phase.
    return request->size >= 16 && request->width && request->height &&
           (view != RENDER_PASS_VIEW_FRAME || (request->phase >= 1 && request->phase <= 65535));
}

// The renderer's begin for the view; the last backup is reused only when nothing ran since the
// last rollback.
bool begin_renderer(const RenderPassRequest& q, int view) {
    RenderPassModule& m = g_rp;
    const RenderPassRenderer& r = s_renderer;
    // All three stamps must agree with those roll_back left: the same plan, no guest cycle elapsed
    // and no guest store made. Any difference means the backup may no longer match the guest.
    int reuse = m.restored_valid && m.restored_plan == m.plan_serial &&
                m.restored_cycle == psx_get_cycle_count() && m.restored_stores == memory_guest_store_count();
    // The first frame pass of a plan needs its own backup. The plan serial alone would not ensure
    // it, since an eye run after the plan stamps the new serial. A local view's begin has no reuse
    // argument at all.
    if ((view == RENDER_PASS_VIEW_FRAME && m.open_generation) || view == RENDER_PASS_VIEW_LOCAL) reuse = 0;
    const int x = q.x, y = q.y, w = q.width, h = q.height;
    int began = 0;
    if (view == RENDER_PASS_VIEW_FRAME) began = r.pass_begin(x, y, w, h, m.open_generation, m.plan_period, reuse);
    else if (view == RENDER_PASS_VIEW_LOCAL) began = r.local_view_begin(x, y, w, h);
    else if (view <= 1) began = r.stereo_begin(x, y, w, h, reuse);
    else began = r.local_pair_begin(x, y, w, h, reuse);
    if (!began) {
        r.begin_diag(&m.attempt.renderer);
        m.stats.renderer_refusals++;
        // The renderer's own reason wins; a null or empty one is replaced so the refusal is never
        // recorded without text.
        const char* why = m.attempt.renderer.reason && m.attempt.renderer.reason[0] ? m.attempt.renderer.reason : "gl_begin";
        refuse(m.attempt.renderer.code, why);
        return false;
    }
    // Closed only after a successful begin, so a refused first pass leaves the generation open for
    // the next attempt of the same plan.
    if (view == RENDER_PASS_VIEW_FRAME) m.open_generation = 0;
    return true;
}

// The guest state's checkpoint: the pair's baseline again where it may serve, else a full copy.
// A failure ends the renderer's begin and is refused.
bool take_checkpoint(CPUState* cpu, int view, int kind) {
    RenderPassModule& m = g_rp;
    const char* why = nullptr;
    m.baseline_reused = 0;
    // baseline_ready is set only by an eye that was kept and, where verified, matched. So the
    // first eye of a pair normally pays for the full copy and the second takes it again. A capture
    // may reuse it only as part of a capture pair.
    const bool try_baseline = is_eye(view) && m.baseline_ready && baseline_switch() &&
                              (!m.capture_only || m.capture_pair) && rp_checkpoint_copies_ready();
    const int taken = try_baseline ? rp_checkpoint_retake_baseline(&why) : rp_checkpoint_take(cpu, &why);
    if (taken && try_baseline) {
        m.baseline_reused = 1;
        m.stereo.baseline_reuses++;
    } else if (taken) {
        m.stereo.full_checkpoints++;
        // A reused baseline adds nothing here, so the total shows what the full copies cost.
        m.stereo.ram_bytes_copied += rp_checkpoint_ram_bytes();
    }
    if (taken) return true;
    s_renderer.begin_diag(&m.attempt.renderer);
    m.stats.checkpoint_failures++;
    // Diagnostic and gate status are both read before the renderer's begin is closed, so they
    // describe the moment of the failure.
    const int code = transaction_status(kind);
    end_renderer_failed(view);
    refuse(code, why ? why : "checkpoint");
    return false;
}

// The run's marks, guest time frozen under the watchdog, and the local view's scope.
void enter_run(int view, uint64_t cycle_start, uint64_t hash_before) {
    RenderPassModule& m = g_rp;
    // From here transaction_status answers busy, which keeps a pass function from opening another
    // pass, and render_pass_mmio_read_allowed starts checking reads.
    m.nesting = 1;
    m.device_read_fault = 0;
    if (is_eye(view)) {
        // Start cycle and hash are kept for each eye, so the two eyes of a pair can be compared.
        // The hash is 0 when verification is off.
        m.stereo.eye_start_cycles[view & 1] = cycle_start;
        m.stereo.eye_state_hashes[view & 1] = hash_before;
    }
    // Comes after the checkpoint and is undone by roll_back once the checkpoint is restored; any
    // exit between the two would leave guest time frozen.
    psx_cycle_freeze_begin(&m.freeze, watchdog_budget(), watchdog_overrun);
    // The scope covers a local view, both eyes of a local pair, and a frame pass that is allowed
    // to run during netplay. roll_back leaves it again.
    if (view == RENDER_PASS_VIEW_LOCAL || view >= 2 ||
        (view == RENDER_PASS_VIEW_FRAME && m.netplay_allowed && psx_netplay_active())) {
        m.local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }
}

// The pass function under the bail-out point: the watchdog and a refused device read jump back here.
int run_guarded(CPUState* cpu, RenderPassFn fn, void* user, uint32_t phase, bool eye, bool verify) {
    RenderPassModule& m = g_rp;
    RenderPassStats& st = m.stats;
    // Volatile because it changes between setjmp and longjmp; an ordinary local would have an
    // indeterminate value after the jump.
    volatile int result = 0;
    // A bail-out drops every frame between the fault and this point. C++ leaves such a jump
    // undefined if it would skip a non-trivial destructor, so code on that path must not hold such
    // objects.
    if (setjmp(m.abort_jmp) == 0) {
        // Armed only once the buffer is filled and disarmed as soon as the function returns,
        // because jumping into a buffer outside that window is undefined.
        m.abort_armed = 1;
        m.pass_cpu = cpu;
        result = fn(cpu, user, phase);
        m.abort_armed = 0;
        // A pass function that returns 0 has declined. Its work is rolled back like a failure, but
        // no fault is noted.
        if (!result) st.declined++;
        if (verify && !rp_nesting_balanced(cpu, nullptr, 0)) {
            st.verification_mismatches++;
            std::fprintf(stderr, "ambertide: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            // An imbalance costs an eye its picture; a frame pass or local view is only counted
            // and logged.
            if (eye) result = 0;
        }
    } else {
        m.abort_armed = 0;
        // The jump may have left overlay cycles pending, so they are flushed here, before note_run
        // reads the cycle count.
        memory_flush_overlay_cycles();
        // Guest calls cut short by the jump never ran their exits. This puts the nesting right and
        // lists what was skipped.
        rp_nesting_balanced(cpu, m.abort_detail, sizeof m.abort_detail);
        static_assert(sizeof st.last_skipped_exits == sizeof m.abort_detail, "the list is copied whole");
        // Copied now because note_fault empties the list later in the same transaction.
        std::memcpy(st.last_skipped_exits, m.abort_detail, sizeof st.last_skipped_exits);
        if (m.abort_detail[0]) st.skipped_exit_restores++;
        result = 0;
    }
    return result;
}

// What the run left: its guest cycles and, for an eye, the view it drew from.
void note_run(int view, uint64_t cycle_start) {
    RenderPassModule& m = g_rp;
    // A stage the pass left open, for example after a bail-out, must not be closed by a later
    // stage end with a stale start time.
    std::memset(m.stage_open, 0, sizeof m.stage_open);
    m.stats.last_pass_guest_cycles = psx_get_cycle_count() - cycle_start;
    if (is_eye(view)) {
        // Read before the rollback, while the view the pass set is still in place.
        GteRenderView v{};
        gte_render_view_get(&v);
        m.stereo.eye_render_views[view & 1][0] = v.x;
        m.stereo.eye_render_views[view & 1][1] = v.y;
        m.stereo.eye_render_views[view & 1][2] = v.z;
    }
    // The fault reports test this pointer before printing registers, so outside a run they print
    // none.
    m.pass_cpu = nullptr;
}

// The renderer's end for the view: a picture it could not take is not a kept pass.
int end_renderer(int view, uint32_t phase, int result) {
    RenderPassModule& m = g_rp;
    const RenderPassRenderer& r = s_renderer;
    if (view == RENDER_PASS_VIEW_LOCAL) {
        if (!r.local_view_end(result)) result = 0;
    } else if (view == RENDER_PASS_VIEW_FRAME) {
        // A failed pass hands over phase 0 and keep 0. Only a picture that was wanted and not
        // taken counts as discarded, not a pass that had already failed.
        if (!r.pass_end(result ? phase : 0, result) && result) {
            result = 0;
            m.stats.pictures_discarded++;
        }
    } else if (!r.stereo_end(view & 1, result) && result) {
        result = 0;
        m.stereo.last_reason = "eye_capture";
    }
    return result;
}

// The rollback, and its stamp: a backup is reusable until something runs.
void roll_back(CPUState* cpu, int view, int result) {
    RenderPassModule& m = g_rp;
    // Undoes enter_run and the projective start: scope and projective mode first, then the guest
    // state, then the clock. Nesting drops last, so the gate reads busy throughout.
    leave_local_scope();
    // Matches the start in render_transaction, which uses the same condition; a capture-only eye
    // never began it.
    if (is_eye(view) && !m.capture_only) gpu_render_projective_end();
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&m.freeze);
    m.nesting = 0;
    // A local view that was shown leaves no reusable backup; every other outcome does.
    m.restored_valid = !(view == RENDER_PASS_VIEW_LOCAL && result);
    m.restored_plan = m.plan_serial;
    // Cycle and store count are read after the restore, so they match at the next begin only if
    // the guest has neither advanced nor stored since.
    m.restored_cycle = psx_get_cycle_count();
    m.restored_stores = memory_guest_store_count();
}

// Five timestamps bound four phases: start to run is begin and checkpoint, then the run, the
// renderer's end, and the rollback.
struct PassTimes {
    uint64_t start, run, run_end, end, restored;
};

// The phase averages, and the eye's lines in the frame trace when it keeps one.
void note_times(const PassTimes& t, uint64_t refused) {
    RenderPassModule& m = g_rp;
    RenderPassStats& st = m.stats;
    st.checkpoint_ms_avg = avg(st.checkpoint_ms_avg, rp_ms(t.start, t.run));
    st.run_ms_avg = avg(st.run_ms_avg, rp_ms(t.run, t.run_end));
    st.end_ms_avg = avg(st.end_ms_avg, rp_ms(t.run_end, t.end));
    st.restore_ms_avg = avg(st.restore_ms_avg, rp_ms(t.end, t.restored));
    if (!m.eye_trace) return;
    // Each eye's four stages must have consecutive numbers, since the following calls add 0 to 3
    // to this base.
    const uint32_t base = m.eye_trace_eye ? FT_STAGE_EYE_BEGIN_R : FT_STAGE_EYE_BEGIN_L;
    // The trace takes whole microseconds: 1.5 ms is handed over as 1500.
    psx_frame_trace_add(base, uint32_t(rp_ms(t.start, t.run) * 1000));
    psx_frame_trace_add(base + 1, uint32_t(rp_ms(t.run, t.run_end) * 1000));
    psx_frame_trace_add(base + 2, uint32_t(rp_ms(t.run_end, t.end) * 1000));
    psx_frame_trace_add(base + 3, uint32_t(rp_ms(t.end, t.restored) * 1000));
    uint64_t prims = 0, tex = 0, uploads = 0;
    s_renderer.scene_counts(&prims, &tex, &uploads);
    // The counts are running totals, so the values saved before the begin are subtracted to leave
    // this eye's share.
    psx_frame_trace_draw(m.eye_trace_eye, uint32_t(prims - m.eye_prims), uint32_t(tex - m.eye_tex));
    psx_frame_trace_eye_cycles(m.eye_trace_eye, uint32_t(st.last_pass_guest_cycles));
    psx_frame_trace_gpu(2 * (uploads - m.eye_uploads), uint32_t(refused));
    if (m.baseline_reused) psx_frame_trace_flag(0x100);
    m.eye_trace = 0;
}

// The rollback checked against the state before the pass; a mismatch fails an eye and stops the
// pair's baseline reuse. Answers whether they matched.
bool verify_rollback(CPUState* cpu, uint64_t hash_before, bool eye, int* result) {
    RenderPassModule& m = g_rp;
    RenderPassStats& st = m.stats;
    // Has to follow roll_back, and the hash before was taken after the checkpoint but ahead of the
    // run, so a clean rollback gives equal values.
    const uint64_t hash_after = state_hash(cpu);
    const int vram_ok = s_renderer.verify_vram();
    st.verifications++;
    if (hash_after == hash_before && vram_ok) return true;
    st.verification_mismatches++;
    if (eye) {
        *result = 0;
        m.stereo.last_reason = "restore_verify";
    }
    if (m.baseline_reused && baseline_switch()) {
        m.baseline_enabled = 0;
        std::fprintf(stderr, "ambertide: pair baseline reuse disabled after a restore-verify mismatch\n");
    }
    // If only the video memory check failed, the two hashes printed here are equal.
    if (st.verification_mismatches <= 8)
        std::fprintf(stderr, "ambertide: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                     (unsigned long long)hash_before, (unsigned long long)hash_after);
    return false;
}

// The outcome counted by view; a failed pass notes its fault.
void count_outcome(int view, int result, uint64_t refused, uint64_t t_start) {
    RenderPassModule& m = g_rp;
    RenderPassStats& st = m.stats;
    // Notes at most one cause for a failed pass, the refused writes first, then the watchdog, then
    // the device read. A pass that merely declined or lost its picture matches none and brings the
    // session no closer to the limit.
    auto failure_note = [&]() {
        if (refused) note_fault("VRAM write outside the pass rect");
        else if (st.watchdog_fired) note_fault("guest-cycle watchdog");
        else if (m.device_read_fault) note_fault("read from an uncheckpointed device");
    };
    if (view == RENDER_PASS_VIEW_FRAME) {
        // The cost is reported for failed passes as well, and it runs from before the begin to
        // after the rollback.
        s_renderer.note_cost(rp_now() - t_start);
        if (result) st.committed++;
        else failure_note();
        s_renderer.service_presents();
    } else if (view == RENDER_PASS_VIEW_LOCAL && result) {
        st.local_views_shown++;
        if (s_probes.clear_local_view_selection) s_probes.clear_local_view_selection();
    } else {
        // A failed local view lands here too; a shown one was handled above and is not counted as
        // committed.
        if (result) st.committed++;
        else failure_note();
    }
}

}  // namespace

extern "C" {

void render_pass_set_renderer(const RenderPassRenderer* r) {
    s_renderer = r ? *r : kRefusing;
    RenderPassRenderer& t = s_renderer;
    // Every table entry needs its line here. One added to the struct and left out of this list
    // could stay null and be called.
    keep(t.pass_unavailable, kRefusing.pass_unavailable);
    keep(t.stereo_unavailable, kRefusing.stereo_unavailable);
    keep(t.local_view_unavailable, kRefusing.local_view_unavailable);
    keep(t.local_pair_unavailable, kRefusing.local_pair_unavailable);
    keep(t.pass_begin, kRefusing.pass_begin);
    keep(t.pass_end, kRefusing.pass_end);
    keep(t.stereo_begin, kRefusing.stereo_begin);
    keep(t.local_pair_begin, kRefusing.local_pair_begin);
    keep(t.local_view_begin, kRefusing.local_view_begin);
    keep(t.stereo_end, kRefusing.stereo_end);
    keep(t.local_view_end, kRefusing.local_view_end);
    keep(t.begin_diag, kRefusing.begin_diag);
    keep(t.leaks, kRefusing.leaks);
    keep(t.verify_vram, kRefusing.verify_vram);
    keep(t.note_cost, kRefusing.note_cost);
    keep(t.plan, kRefusing.plan);
    keep(t.service_presents, kRefusing.service_presents);
    keep(t.set_flip_shown, kRefusing.set_flip_shown);
    keep(t.stereo_publish, kRefusing.stereo_publish);
    keep(t.stereo_stage_reset, kRefusing.stereo_stage_reset);
    keep(t.stereo_stage_readback_pair, kRefusing.stereo_stage_readback_pair);
    keep(t.stereo_reset, kRefusing.stereo_reset);
    keep(t.stereo_set_presentation, kRefusing.stereo_set_presentation);
    keep(t.local_pair_set_presentation, kRefusing.local_pair_set_presentation);
    keep(t.scene_counts, kRefusing.scene_counts);
}

void render_pass_set_session_probes(const RenderPassSessionProbes* p) { s_probes = p ? *p : RenderPassSessionProbes{}; }

// The first match wins, so the order decides which code is reported: session state first, then the
// renderer's own code, then the busy tests. Zero means the pass may run.
int transaction_status(int kind) {
    const RenderPassSessionProbes& p = s_probes;
    if (g_rp.stats.disabled) return RENDER_PASS_DISABLED;
    const int netplay = psx_netplay_active();
    // Local views exist only in netplay and local pairs only outside it, while frame and stereo
    // passes need permission during netplay.
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW && !netplay) return RENDER_PASS_NOT_NOW;
    if (kind == RENDER_PASS_KIND_LOCAL_PAIR && netplay) return RENDER_PASS_NOT_NOW;
    if ((kind == RENDER_PASS_KIND_FRAME || kind == RENDER_PASS_KIND_STEREO) && netplay && !g_rp.netplay_allowed)
        return RENDER_PASS_NOT_NOW;
    if (p.netplay_resimulating && p.netplay_resimulating()) return RENDER_PASS_NOT_NOW;
    if ((p.rewind_browser_open && p.rewind_browser_open()) || (p.lockstep_active && p.lockstep_active()) ||
        memory_ls_mode() || psx_cycles_replay_active())
        return RENDER_PASS_NOT_NOW;
    if (p.fast_forwarding && p.fast_forwarding()) return RENDER_PASS_FAST_FORWARD;
    const RenderPassRenderer& r = s_renderer;
    const int code = kind == RENDER_PASS_KIND_LOCAL_PAIR   ? r.local_pair_unavailable()
                     : kind == RENDER_PASS_KIND_LOCAL_VIEW ? r.local_view_unavailable()
                     : kind == RENDER_PASS_KIND_STEREO     ? r.stereo_unavailable()
                                                           : r.pass_unavailable();
    if (code) return code;
    // Refuses a pass from inside a pass, and also while anything else holds guest time frozen.
    if (g_rp.nesting || psx_cycles_time_frozen()) return RENDER_PASS_BUSY;
    if (psx_get_in_exception()) return RENDER_PASS_BUSY;
    // A display list still being walked by DMA would be caught halfway, so the pass has to wait
    // for it.
    if (dma_gpu_linked_list_active()) return RENDER_PASS_BUSY;
    return RENDER_PASS_MAY_RUN;
}

int psx_mod_render_pass_status(void) { return transaction_status(RENDER_PASS_KIND_FRAME); }

int psx_mod_render_pass(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user) {
    return render_transaction(cpu, request, fn, user, RENDER_PASS_VIEW_FRAME);
}

int render_pass_verification_enabled(void) {
    // Negative means the variable has not been read; after that the answer is fixed for the
    // process.
    if (s_verify < 0) s_verify = env_on("PSX_RENDER_PASS_VERIFY");
    return s_verify;
}

// The steps nest: renderer begin, checkpoint, projective mode, run, then renderer end and
// rollback. Failures before the run undo what was opened and return 0; after enter_run there is no
// early return, so the rollback is always reached.
int render_transaction(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user, int view) {
    RenderPassModule& m = g_rp;
    RenderPassStats& st = m.stats;
    const RenderPassRenderer& r = s_renderer;
    const int kind = rp_view_kind(view);
    const bool eye = is_eye(view);
    // open_attempt stands first so that the attempt is recorded even when cpu or fn is null.
    if (!open_attempt(request, view) || !cpu || !fn) {
        st.argument_refusals++;
        // The status here may well be 0, since the gate can be open while the arguments are wrong;
        // the reason tells them apart.
        refuse(transaction_status(kind), "arguments");
        return 0;
    }
    if (const int code = transaction_status(kind)) {
        st.status_refusals++;
        refuse(code, "status");
        return 0;
    }
    // Pending overlay cycles are added first, so the cycle count that begin_renderer compares with
    // the last rollback is complete.
    memory_flush_overlay_cycles();
    m.attempt.cycle = psx_get_cycle_count();
    PassTimes t{};
    t.start = rp_now();
    if (eye && !m.capture_only && psx_frame_trace_enabled()) {
        r.scene_counts(&m.eye_prims, &m.eye_tex, &m.eye_uploads);
        m.eye_trace = 1;
        m.eye_trace_eye = view & 1;
    }
    if (!begin_renderer(*request, view)) return 0;
    // The leak counter is a running total; a reading of 5 here and 7 after the run means 2 refused
    // writes by this pass.
    const uint64_t leaks_before = r.leaks();
    if (!take_checkpoint(cpu, view, kind)) return 0;
    if (eye && !m.capture_only && !gpu_render_projective_begin()) {
        r.begin_diag(&m.attempt.renderer);
        const int code = transaction_status(kind);
        // Nothing is frozen and nesting is still 0 at this point, so closing the renderer and
        // restoring the checkpoint is the whole clean-up.
        r.stereo_end(view & 1, 0);
        checkpoint_restore(cpu);
        refuse(code, "projective_pgxp");
        return 0;
    }
    const bool verify = render_pass_verification_enabled();
    const uint64_t hash_before = verify ? state_hash(cpu) : 0;
    t.run = rp_now();
    const uint64_t cycle_start = psx_get_cycle_count();
    enter_run(view, cycle_start, hash_before);
    // An eye's function receives 0 or 1 as its phase argument; other views get the phase from the
    // request.
    int result = run_guarded(cpu, fn, user, eye ? uint32_t(view & 1) : request->phase, eye, verify);
    note_run(view, cycle_start);
    t.run_end = rp_now();
    const uint64_t refused = r.leaks() - leaks_before;
    // Overrules the pass function: a picture made with refused writes or a refused device read is
    // dropped even if the function reported success.
    if (m.device_read_fault || refused) result = 0;
    st.out_of_rect_writes += refused;
    result = end_renderer(view, request->phase, result);
    t.end = rp_now();
    roll_back(cpu, view, result);
    t.restored = rp_now();
    note_times(t, refused);
    const bool matched = !verify || verify_rollback(cpu, hash_before, eye, &result);
    // Set anew by every completed transaction, so a frame pass or a failed eye in between forces
    // the next eye to make a full copy.
    m.baseline_ready = matched && eye && result && (!m.capture_only || m.capture_pair);
    st.last_transaction_ms = rp_ms(t.start, rp_now());
    st.transaction_ms_avg = avg(st.transaction_ms_avg, st.last_transaction_ms);
    count_outcome(view, result, refused, t.start);
    st.watchdog_fired = 0;
    return result;
}

int render_pass_mmio_read_allowed(uint32_t address, int width) {
    // Outside a pass every read goes through; inside one, only reads of devices the checkpoint
    // covers, since the rollback could not undo the effect of the others.
    if (!g_rp.nesting || !render_pass_device_uncheckpointed(address)) return 1;
    RenderPassStats& st = g_rp.stats;
    st.device_read_faults++;
    st.last_device_read_address = address;
    st.last_device_read_width = uint32_t(width);
    g_rp.device_read_fault = 1;
    if (st.device_read_faults <= 4 && g_rp.pass_cpu)
        std::fprintf(stderr,
                     "ambertide: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     address, g_rp.pass_cpu->pc, psx_current_function(), g_rp.pass_cpu->gpr[31],
                     memory_last_store_pc());
    // Keeps the attempt's status and changes only the reason, so the last refusal shows the device
    // read although the gate had let the pass in.
    refuse(g_rp.attempt.status, "device_read");
    if (g_rp.abort_armed) {
        g_rp.abort_armed = 0;
        // With the bail-out armed the read never completes. The 0 below is reached only when it is
        // not armed.
        longjmp(g_rp.abort_jmp, 1);
    }
    return 0;
}

void render_pass_install_hooks(void) {
    MemoryHooks h{};
    h.render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
    h.render_pass_store_to = render_pass_store_to;
    memory_hooks_fill(&h);
}

void render_pass_get_stats(RenderPassStats* dst) {
    if (!dst) return;
    *dst = g_rp.stats;
    // The dropped stores are counted by the arenas, not in g_rp, so they are laid over the struct
    // copy.
    std::memcpy(dst->dropped_stores, psx_mod_arena_dropped_writes(), sizeof dst->dropped_stores);
}

void render_pass_reset_session(void) {
    RenderPassModule& m = g_rp;
    psx_mod_set_render_projective(0);
    m.netplay_allowed = 0;
    // Also clears the disabled flag, so passes switched off by faults may run again in the new
    // session.
    m.stats = RenderPassStats{};
    psx_mod_arena_clear_dropped_writes();
    m.open_generation = 0;
    m.device_read_fault = 0;
    // Without this a backup from the previous session could pass the reuse test in begin_renderer.
    m.restored_valid = 0;
    m.restored_plan = m.restored_cycle = m.restored_stores = 0;
    m.attempt = RenderPassAttempt{};
    m.stereo = RenderStereoStats{};
    m.stereo.current_eye = -1;
    m.pair_busy = 0;
    // Defaults first, then the environment on top, then the running state.
    stereo_shed_policy_init(&m.shed);
    stereo_shed_policy_configure_from_env(&m.shed);
    stereo_shed_policy_reset(&m.shed);
    m.shed_geom_valid = 0;
    m.shed_period = m.shed_w = m.shed_h = 0;
    m.baseline_ready = 0;
    m.baseline_enabled = -1;
    m.crossfade = 0;
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock([]() { return uint64_t(rp_now_ms()); });
    psx_frame_trace_reset();
    s_renderer.stereo_reset();
    s_renderer.set_flip_shown(0);
}

int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t end) {
    // Only allowed inside a pass, where the rollback undoes whatever the span does to the guest.
    if (!psx_cycles_render_pass_active() || !cpu) return 0;
    const int ok = dirty_ram_run_span(cpu, start, end, 1000000) != 0;
    if (ok) g_rp.stats.guest_spans_run++;
    else g_rp.stats.guest_spans_failed++;
    return ok ? 1 : 0;
}

int psx_mod_render_view(const RenderViewPose* p) {
    // A caller's record smaller than the current layout is refused, because the copy below reads
    // the full size.
    if (!psx_cycles_render_pass_active() || !p || p->size < sizeof(RenderViewPose)) return 0;
    for (int32_t v : p->rotation)
        if (v < -4096 || v > 4096) return 0;
    for (int32_t v : p->view)
        if (v < -65536 || v > 65536) return 0;
    if (p->projection > 1 || p->distance > 65535) return 0;
    // Focal lengths are checked only when the pose brings its own projection; otherwise they may
    // be zero.
    if (p->projection && (p->focal_x <= 0 || p->focal_y <= 0)) return 0;
    if (p->use_float > 1) return 0;
    if (p->use_float) {
        for (double v : p->float_rotation)
            if (!std::isfinite(v) || std::fabs(v) > 1.001) return 0;
        for (double v : p->float_translation)
            if (!std::isfinite(v) || std::fabs(v) > 65536.0) return 0;
    }
    GteRenderPose pose{};
    // Only the sizes are compared here; the two structs must also keep the same field order.
    static_assert(sizeof(GteRenderPose) == sizeof(RenderViewPose), "the pose is handed over whole");
    std::memcpy(&pose, p, sizeof pose);
    // Set after the copy, which would otherwise overwrite it.
    pose.enabled = 1;
    gte_render_pose_set(&pose);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!psx_cycles_render_pass_active()) return 0;
    const GteRenderView v{x, y, z};
    gte_render_view_set(&v);
    return 1;
}

void psx_mod_frame_trace_note(const char* text) {
    if (!text) return;
    psx_frame_trace_note(text);
    psx_frame_trace_flag(0x20);
}

void psx_mod_frame_trace_stage_begin(uint32_t stage) {
    // Does nothing unless an eye is being traced, so plug-ins may call it in any pass.
    if (!g_rp.eye_trace || stage >= FRAME_TRACE_STAGES) return;
    g_rp.stage_open[stage] = 1;
    g_rp.stage_start[stage] = rp_now();
}

void psx_mod_frame_trace_stage_end(uint32_t stage) {
    // An end without a begin adds nothing, and a second end for the same stage is ignored because
    // the first one closes it.
    if (stage >= FRAME_TRACE_STAGES || !g_rp.stage_open[stage]) return;
    psx_frame_trace_add(stage, uint32_t(rp_ms(g_rp.stage_start[stage], rp_now()) * 1000));
    g_rp.stage_open[stage] = 0;
}

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity) {
    RenderPassModule& m = g_rp;
    // Closed before the arguments are checked, so a refused or empty plan leaves no generation
    // open from the one before.
    m.open_generation = 0;
    if (!phases || !capacity || period < 1 || period > 8 || offset > 8) return 0;
    if (transaction_status(RENDER_PASS_KIND_FRAME)) return 0;
    uint32_t candidates = 0;
    const uint32_t n = s_renderer.plan(period, offset, phases, capacity, &candidates);
    if (n) {
        m.stats.plans++;
        m.stats.planned_phases += n;
        // A new serial also makes the last rollback's backup unusable, as begin_renderer compares
        // it.
        m.plan_serial++;
        m.plan_period = period;
        m.open_generation = 1;
    } else if (candidates) {
        // There were phases to draw but the renderer granted none. Granting 2 of 3 candidates is
        // not a cut: it adds 2 to the planned and 3 to the offered phases.
        m.stats.plans_cut++;
    }
    m.stats.offered_phases += candidates;
    return n;
}

}  // extern "C"

const PsxStateRecord* render_pass_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // Holds an open pass's jmp_buf and the machine it runs: a reset cannot make that fresh.
        PSX_STATE_RECORD("render_pass", g_rp, PSX_STATE_SESSION),
        // The renderer's table and the session's probes are wired in by the host; the switches
        // are read once per process.
        PSX_STATE_RECORD("render_pass.renderer", s_renderer, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.probes", s_probes, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.verify", s_verify, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.watchdog", s_watchdog, PSX_STATE_SESSION),
    };
    // Joined once, on the first call, and kept for the life of the process, so the pointer handed
    // out stays valid.
    static const std::vector<PsxStateRecord> all = [] {
        std::vector<PsxStateRecord> v = psx_records_join(kRecords, rp_checkpoint_state_records);
        size_t n = 0;
        const PsxStateRecord* frame = rp_frame_state_records(&n);
        v.insert(v.end(), frame, frame + n);
        return v;
    }();
    *count = all.size();
    return all.data();
}
