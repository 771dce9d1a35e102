// Stereo pairs, local pairs and local views: two passes of one guest frame (one per eye, each with
// the render pose the plug-in sets) published together so that a presentation always shows two
// eyes of the same instant; the same machinery for two players' views without netplay; a local
// player's view under netplay left in the displayed picture; and a capture pair read back into
// memory. A shed policy drops whole stereo pairs that cost more than the frame budget allows.
// Plug-ins call these on the emulation thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_video_timing.h"
#include "diag/frame_trace.h"
#include "enhance/render_pass_internal.h"

namespace {

// Draws two passes from one guest state and shows both or neither. render_pair checks the request,
// asks the shed policy whether to skip it, runs one render_transaction per eye and publishes once
// both have succeeded from the same checkpoint. The capture entry point follows the same two-pass
// pattern but reads the staged images into the caller's buffer, while a local view is a single
// transaction. State lives in g_rp, whose pair_busy flag keeps a plug-in's draw callback from
// starting another pair inside the first.
struct EyeCall {
    RenderPassFn fn;
    void* user;
};

// Unwraps the EyeCall that render_pair passes as user data, so the plug-in gets its own pointer
// back. The EyeCall sits on render_pair's stack and must not be kept.
int stereo_eye_draw(CPUState* cpu, void* user, uint32_t eye) {
    const EyeCall* call = static_cast<const EyeCall*>(user);
    return call->fn(cpu, call->user, eye);
}

// The area may touch the edge of the 1024 by 512 video memory: x 1000 with width 24 fits, width 25
// does not.
bool rect_fits(const RenderPassRequest* r) {
    return uint32_t(r->x) + r->width <= 1024 && uint32_t(r->y) + r->height <= 512;
}

// The environment wins over the plug-in's budget, which wins over one derived from the period;
// budget_source records the choice as 2, 1 or 0.
double pair_budget(uint32_t period) {
    RenderPassModule& m = g_rp;
    static double env = -1;
    // Negative means not read yet. The variable is looked up once, and a value outside 0 to 1000
    // is stored as 0, meaning no override.
    if (env < 0) {
        const char* v = std::getenv("PSX_STEREO_SHED_BUDGET_MS");
        const double d = v ? std::atof(v) : 0.0;
        env = d > 0 && d < 1000 ? d : 0.0;
    }
    if (env > 0) return m.stereo.budget_source = 2, env;
    if (m.shed_xr_budget_ms > 0) return m.stereo.budget_source = 1, m.shed_xr_budget_ms;
    m.stereo.budget_source = 0;
    // The console CPU runs 33868.8 cycles per millisecond, and a fifth of the time is held back.
    // With 564480 cycles per vblank, period 2 gives 2 * 16.67 * 0.8, about 26.7 ms.
    return double(period) * psx_video_timing_vblank_cycles() / 33868.8 * 0.8;
}

// A failed pair still cost its time and enters the average, but just a published one renews the
// pair age.
void note_pair_end(bool published, double ms) {
    RenderPassModule& m = g_rp;
    const int64_t now = rp_now_ms();
    stereo_shed_policy_note_pair(&m.shed, ms, now, published ? 1 : 0);
    m.stereo.pair_ms_avg = stereo_shed_policy_avg_ms(&m.shed);
    m.stereo.pair_age_ms = stereo_shed_policy_pair_age_ms(&m.shed, now);
}

// Returns 1 when the pair was published and 0 when it was refused, shed or failed. Mode 0 is a
// stereo pair, mode 1 a local pair.
int render_pair(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user, int mode) {
    RenderPassModule& m = g_rp;
    RenderStereoStats& ss = m.stereo;
    const RenderPassRenderer& r = rp_renderer();
    ss.pairs_requested++;
    ss.current_eye = -1;
    // Refused and shed requests use up a number too, so the serials of published pairs can have
    // gaps.
    const uint64_t serial = ss.pairs_requested;
    // For pairs the request's phase field carries the frame period, 1 to 8, not a blend phase.
    const uint32_t period = request ? request->phase : 0;
    if (!cpu || !request || !fn || request->size < 16 || !request->width || !request->height || period < 1 ||
        period > 8 || !rect_fits(request)) {
        ss.pairs_refused++;
        ss.last_reason = "arguments";
        return 0;
    }
    if (transaction_status(mode ? RENDER_PASS_KIND_LOCAL_PAIR : RENDER_PASS_KIND_STEREO)) {
        ss.pairs_refused++;
        ss.last_reason = "status";
        return 0;
    }
    const int64_t start_ms = rp_now_ms();
    const bool trace = psx_frame_trace_enabled();
    if (trace) {
        psx_frame_trace_open();
        if (m.last_pair_start_ms) psx_frame_trace_add(FT_STAGE_GUEST_SIM, uint32_t((start_ms - m.last_pair_start_ms) * 1000));
        psx_frame_trace_attempt(serial, 0, 0);
    }
    m.last_pair_start_ms = start_ms;
    const double budget = pair_budget(period);
    // Times measured at another size or period say nothing about this one, so the average starts
    // over. The first pair sets the values without counting as a change.
    if (!m.shed_geom_valid || m.shed_period != period || m.shed_w != request->width || m.shed_h != request->height) {
        if (m.shed_geom_valid) ss.shed_geometry_changes++;
        m.shed_geom_valid = 1;
        m.shed_period = period, m.shed_w = request->width, m.shed_h = request->height;
        stereo_shed_policy_reset(&m.shed);
    }
    stereo_shed_policy_set_budget(&m.shed, budget);
    ss.budget_ms = budget;
    // A local pair is not shed, though its time enters the same average through note_pair_end.
    if (mode == 0) {
        if (stereo_shed_policy_should_shed(&m.shed, start_ms)) {
            ss.pairs_shed++;
            // A shed pair counts as not shown but not as failed, and returns before any
            // transaction has begun.
            ss.pairs_not_shown++;
            ss.shed_streak = uint64_t(stereo_shed_policy_streak_sheds(&m.shed));
            if (ss.shed_streak > ss.longest_shed_streak) ss.longest_shed_streak = ss.shed_streak;
            ss.shed_streak_ms = stereo_shed_policy_streak_ms(&m.shed, start_ms);
            ss.shedding = 1;
            if (trace) {
                psx_frame_trace_attempt(serial, uint32_t(ss.shed_streak), ss.shed_streak_ms);
                psx_frame_trace_flag(6);
                psx_frame_trace_commit();
            }
            return 0;
        }
        if (ss.shedding)
            std::printf("ambertide: stereo shed streak ended after %llu skipped, %u ms\n",
                        (unsigned long long)ss.shed_streak, ss.shed_streak_ms);
        ss.shedding = 0;
    }
    // Has to come before the counters are sampled: cycles flushed later would look like a changed
    // checkpoint to the test ahead of each eye.
    memory_flush_overlay_cycles();
    const uint64_t cycle = psx_get_cycle_count(), stores = memory_guest_store_count();
    ss.eye_start_cycles[0] = ss.eye_start_cycles[1] = 0;
    ss.last_reason = "";
    r.stereo_stage_reset();
    m.plan_serial++;  // no backup reuse spans two pairs
    // Passes on the rectangle alone; the period stays here, as the transactions would read that
    // field as a phase.
    RenderPassRequest inner{16, 0, request->x, request->y, request->width, request->height};
    // Both ways out below must clear this flag, or every later pair would be refused as busy.
    m.pair_busy = 1;
    m.baseline_ready = 0;
    const uint64_t t0 = rp_now();
    const uint64_t mismatches = m.stats.verification_mismatches;
    EyeCall call{fn, user};
    const char* reason = nullptr;
    int failed_eye = -1;
    for (int eye = 0; eye < 2 && !reason; eye++) {
        ss.current_eye = eye;
        // If the first eye moved guest time or stored to guest memory, the second would show
        // another instant, so the pair is given up.
        if (psx_get_cycle_count() != cycle || memory_guest_store_count() != stores) {
            reason = "checkpoint_changed";
            failed_eye = eye;
            break;
        }
        const uint64_t faults = m.stats.faults_noted;
        ss.last_reason = "";
        // The view number is eye + 2 * mode: 0 and 1 for stereo, 2 and 3 for a local pair.
        if (!render_transaction(cpu, &inner, stereo_eye_draw, &call, eye + 2 * mode)) {
            failed_eye = eye;
            // Prefers the reason left by the transaction; without one, a raised fault count means
            // the eye aborted, and otherwise a general reason is given.
            reason = ss.last_reason && ss.last_reason[0] ? ss.last_reason
                     : m.stats.faults_noted != faults    ? "eye_abort"
                                                         : "eye_refused_or_discarded";
        }
    }
    // Both eyes returned success, yet they must also have started on the same cycle and, with
    // verification on, from the same state hash. The second eye is blamed, being the one compared
    // against the first.
    if (!reason && (m.stats.verification_mismatches != mismatches || ss.eye_start_cycles[0] != ss.eye_start_cycles[1] ||
                    (render_pass_verification_enabled() && ss.eye_state_hashes[0] != ss.eye_state_hashes[1]))) {
        reason = "eye_checkpoint_mismatch";
        failed_eye = 1;
    }
    ss.last_pair_ms = rp_ms(t0, rp_now());
    if (!reason) {
        const int32_t views[6] = {ss.eye_render_views[0][0], ss.eye_render_views[0][1], ss.eye_render_views[0][2],
                                  ss.eye_render_views[1][0], ss.eye_render_views[1][1], ss.eye_render_views[1][2]};
        // If publishing fails, failed_eye stays -1, because neither eye was at fault.
        if (r.stereo_publish(serial, cycle, views)) {
            ss.pairs_published++;
            ss.last_published_serial = serial;
            ss.last_published_cycle = cycle;
            note_pair_end(true, ss.last_pair_ms);
            if (trace) {
                psx_frame_trace_add(FT_STAGE_PAIR_TOTAL, uint32_t(ss.last_pair_ms * 1000));
                psx_frame_trace_result(1, serial, -1, "");
                psx_frame_trace_commit();
            }
            ss.current_eye = -1;
            m.pair_busy = 0;
            return 1;
        }
        reason = "pair_publish";
    }
    ss.pairs_failed++;
    ss.failed_eye = failed_eye;
    ss.failed_pair_serial = serial;
    ss.published_serial_at_failure = ss.last_published_serial;
    ss.last_reason = reason;
    ss.last_failure_reason = reason;
    // Drops whatever was staged, so a lone finished eye cannot end up in a later pair.
    r.stereo_stage_reset();
    note_pair_end(false, ss.last_pair_ms);
    ss.pairs_not_shown++;
    if (trace) {
        psx_frame_trace_add(FT_STAGE_PAIR_TOTAL, uint32_t(ss.last_pair_ms * 1000));
        psx_frame_trace_result(0, serial, failed_eye, reason);
        psx_frame_trace_commit();
    }
    ss.current_eye = -1;
    m.pair_busy = 0;
    return 0;
}

}  // namespace

extern "C" {

int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user) {
    // Testing pair_busy out here keeps nested calls out of the request and refusal counts.
    return g_rp.pair_busy ? 0 : render_pair(cpu, request, fn, user, 0);
}

int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user) {
    return g_rp.pair_busy ? 0 : render_pair(cpu, request, fn, user, 1);
}

int psx_mod_render_stereo_status(void) {
    return g_rp.pair_busy ? RENDER_PASS_BUSY : transaction_status(RENDER_PASS_KIND_STEREO);
}

int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user) {
    RenderPassModule& m = g_rp;
    m.stats.local_view_requests++;
    if (!request || request->size < 16 || !rect_fits(request)) {
        // A refusal here happens before render_transaction, so the attempt record is filled in by
        // hand for the statistics.
        m.stats.argument_refusals++;
        m.attempt = RenderPassAttempt{};
        m.attempt.status = transaction_status(RENDER_PASS_KIND_LOCAL_VIEW);
        m.attempt.reason = "arguments";
        m.stats.last_refusal = m.attempt;
        return 0;
    }
    RenderPassRequest copy;
    std::memcpy(&copy, request, sizeof copy);
    copy.phase = 0;
    return render_transaction(cpu, &copy, fn, user, RENDER_PASS_VIEW_LOCAL);
}

int psx_mod_render_local_view_status(void) { return transaction_status(RENDER_PASS_KIND_LOCAL_VIEW); }

int psx_mod_local_view_scope(void) { return g_rp.local_scope; }

// Draws with the same callback twice, giving it left and then right as user data, and returns the
// readback's result, or 0 if an eye failed. Nothing is published.
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* left,
                                     void* right, uint8_t* out, uint32_t out_size) {
    RenderPassModule& m = g_rp;
    const RenderPassRenderer& r = rp_renderer();
    if (m.pair_busy || !cpu || !request || !fn || !left || !right || !out) return 0;
    if (request->size < 16 || !request->width || !request->height || !rect_fits(request)) return 0;
    // Two images at four bytes per pixel: 320 by 240 needs 614400 bytes. The product is taken in
    // 64 bits so that it cannot wrap.
    if (uint64_t(out_size) < uint64_t(request->width) * request->height * 8) return 0;
    if (transaction_status(RENDER_PASS_KIND_STEREO)) return 0;
    memory_flush_overlay_cycles();
    const uint64_t t0 = rp_now();
    m.plan_serial++;
    m.pair_busy = 1;
    r.stereo_stage_reset();
    const uint64_t cycle = psx_get_cycle_count(), stores = memory_guest_store_count();
    // These flags cover the two transactions and are cleared right after them, whether or not they
    // succeeded.
    m.capture_only = m.capture_pair = 1;
    m.baseline_ready = 0;
    RenderPassRequest inner{16, 0, request->x, request->y, request->width, request->height};
    int ok = render_transaction(cpu, &inner, fn, left, 0);
    // Unlike render_pair, a changed guest state does not end the capture; the baseline is merely
    // dropped, so the second eye does not reuse it.
    if (psx_get_cycle_count() != cycle || memory_guest_store_count() != stores) m.baseline_ready = 0;
    if (ok) ok = render_transaction(cpu, &inner, fn, right, 1);
    m.capture_only = m.capture_pair = 0;
    m.baseline_ready = 0;
    const uint64_t t_eyes = rp_now();
    psx_frame_trace_add(FT_STAGE_HUD_DRAW, uint32_t(rp_ms(t0, t_eyes) * 1000));
    int result = 0;
    if (ok) result = r.stereo_stage_readback_pair(request->width, request->height, out);
    const uint64_t t_read = rp_now();
    psx_frame_trace_add(FT_STAGE_HUD_READBACK, uint32_t(rp_ms(t_eyes, t_read) * 1000));
    // Must follow the readback, which takes its pixels from the stage.
    r.stereo_stage_reset();
    m.pair_busy = 0;
    psx_frame_trace_add(FT_STAGE_HUD_CAPTURE, uint32_t(rp_ms(t0, t_read) * 1000));
    return result;
}

int psx_mod_set_stereo_presentation(int mode) {
    if (mode != 0 && mode != 1) return 0;
    rp_renderer().stereo_set_presentation(mode);
    return 1;
}

int psx_mod_set_local_pair_presentation(int on) {
    rp_renderer().local_pair_set_presentation(on);
    return 1;
}

// A value outside 0 to 1000, or NaN, removes the plug-in's budget and returns 0; pair_budget then
// falls back to the period unless the environment sets one.
int psx_mod_stereo_set_budget_ms(double ms) {
    g_rp.shed_xr_budget_ms = ms > 0 && ms < 1000 ? ms : 0;
    return g_rp.shed_xr_budget_ms > 0;
}

void psx_mod_stereo_reset_budget(void) {
    RenderPassModule& m = g_rp;
    stereo_shed_policy_reset(&m.shed);
    m.stereo.shed_geometry_changes++;
    // The next pair will store its geometry and reset the policy again, but not count a second
    // change.
    m.shed_geom_valid = 0;
    m.shed_xr_budget_ms = 0;
}

void render_stereo_get_stats(RenderStereoStats* dst) {
    if (dst) *dst = g_rp.stereo;
}

}  // extern "C"
