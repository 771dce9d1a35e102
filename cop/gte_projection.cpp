/* Projection controls of the GTE: field-of-view scale, widescreen and dome factors with their
 * depth statistics and probe, the post-effect projection hand-off (read on the render thread
 * under a sequence word), and the render pose that re-running drawing code for extra views uses.
 * Settings arrive from start-up, the frame loop and the debug server on the emulation thread. */
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "cop/gte.h"
#include "cop/gte_internal.h"
#include "core/netplay_probe.h"
#include "cop/gte_hooks.h"
#include "cop/pgxp.h"

namespace {

// The post-effect hand-off, read on the render or present thread under the sequence word (odd
// while a write is under way). Outside the records: atomics shared across threads, switched by
// the renderer at start-up; gte_reset_settings returns them to their start.
struct GtePostfxCapture {
    // Bit 0 is the enable switch. The bits above it advance with each change of the switch, so two
    // separate enablings have different values.
    std::atomic<uint32_t> control{0};
    std::atomic<uint32_t> seq{0};
    // The control value under which h, ofx and ofy were written. A reader compares it with control
    // to reject numbers left from an earlier enabling.
    std::atomic<uint32_t> published_control{0};
    std::atomic<int32_t> h{0}, ofx{0}, ofy{0};
};
GtePostfxCapture s_postfx_projection;

// Depths are compared as signed numbers, like the far threshold in gte_ws_select_factor. The sums
// run until gte_ws_get_sz_stats reads and restarts them.
void ws_stats(uint32_t sz3) {
    const int32_t z = int32_t(sz3);
    if (z < g_gte_counts.s_ws_sz_min) g_gte_counts.s_ws_sz_min = z;
    if (z > g_gte_counts.s_ws_sz_max) g_gte_counts.s_ws_sz_max = z;
    ++g_gte_counts.s_ws_sz_n;
}

// Rounds to the nearest integer, halfway cases away from zero.
int64_t round_away(double v) { return int64_t(std::llround(v)); }

// Ratio of the effective projection distance to the one the pose's focal lengths were given for. A
// reference of 0 means the focal lengths apply unscaled, hence 1.0.
double pose_k(uint32_t h_eff) {
    return g_gte_scratch.s_render_pose.h_reference ? double(h_eff) / double(g_gte_scratch.s_render_pose.h_reference)
                                                   : 1.0;
}

}  // namespace

namespace Ambertide::GTE {

// Picks the horizontal ratio for one vertex from the display aspect, the call site, the depth and
// the dome settings. With suppression off, an ordinary site gets the widescreen ratio at once.
// With it on, only depths below the far threshold do, and farther ones may get the dome ratio
// instead. A listed dome site skips the widescreen ratio altogether.
GteWsFactor gte_ws_select_factor(uint32_t sz3) {
    GteWsFactor f;
    const bool widescreen = g_gte_settings.s_ws_xnum != g_gte_settings.s_ws_xden;
    const bool wide = widescreen && !gte_hook_ws_present_native_43();
    bool site_match = false;
    // A MIPS call returns 8 bytes past itself, beyond its delay slot, so subtracting 8 gives the
    // address of the call. The mask drops the segment bits: return address 0x80012348 becomes
    // 0x00012340. The list is masked the same way when it is configured.
    const uint32_t key = (g_gte_scratch.s_gte_caller_ra - 8) & 0x1FFFFFFFu;
    for (int32_t i = 0; i < g_gte_settings.s_ws_dome_call_sites_n; ++i)
        if (g_gte_settings.s_ws_dome_call_sites[i] == key) site_match = true;
    // While the sandbox is active the vertex still gets its factor, but the depth statistics stay
    // untouched.
    const bool sandbox = gte_sandbox_active();
    if (widescreen && !site_match && wide) {
        if (!g_gte_settings.s_ws_suppress) {
            f.num = g_gte_settings.s_ws_xnum;
            f.den = g_gte_settings.s_ws_xden;
            f.wide = true;
            return f;
        }
        if (!sandbox) ws_stats(sz3);
        if (int32_t(sz3) < g_gte_settings.s_ws_far_threshold) {
            f.num = g_gte_settings.s_ws_xnum;
            f.den = g_gte_settings.s_ws_xden;
            f.wide = true;
            return f;
        }
        if (!sandbox) ++g_gte_counts.s_ws_sz_far;
        if (!g_gte_settings.s_ws_dome_on) return f;
    }
    f.wide = false;
    // Equal dome terms mean no expansion; gte_ws_set_dome_expand stores 1 and 1 for a ratio it
    // rejects.
    if (!g_gte_settings.s_ws_dome_on || g_gte_settings.s_ws_dome_num == g_gte_settings.s_ws_dome_den ||
        gte_hook_ws_present_native_43())
        return f;
    if (!sandbox) ws_stats(sz3);
    if (int32_t(sz3) < g_gte_settings.s_ws_far_threshold) return f;
    if (!sandbox) ++g_gte_counts.s_ws_sz_far;
    f.num = g_gte_settings.s_ws_dome_num;
    f.den = g_gte_settings.s_ws_dome_den;
    return f;
}

// Does the work that follows a projection: it tallies deep vertices per caller for the dome probe,
// then publishes the projection for the post effects if it changed.
void gte_ws_after_projection(uint32_t sz3, int32_t h, int32_t ofx, int32_t ofy) {
    if (g_gte_settings.s_dome_probe_on && int32_t(sz3) >= g_gte_settings.s_dome_probe_thr) {
        GteDomeProbeEntry* slot = nullptr;
        // A count of 0 marks a free slot, so the search needs both a nonzero count and the same
        // caller. The stored site is the raw return address, neither masked nor moved back by 8 as
        // the dome site list is.
        for (auto& e : g_gte_counts.s_dome_probe)
            if (e.count != 0 && e.site == g_gte_scratch.s_gte_caller_ra) {
                slot = &e;
                break;
            }
        if (!slot)
            for (auto& e : g_gte_counts.s_dome_probe)
                if (e.count == 0) {
                    slot = &e;
                    break;
                }
        // With every slot taken by other callers, a new caller goes unrecorded; the known ones
        // keep counting.
        if (slot) {
            slot->site = g_gte_scratch.s_gte_caller_ra;
            slot->count += 1;
            if (sz3 > slot->max_sz) slot->max_sz = sz3;
        }
    }
    GtePostfxCapture& p = s_postfx_projection;
    GteScratch& last = g_gte_scratch;
    const uint32_t c = p.control.load(std::memory_order_acquire);
    // Comparing with the last published values keeps the shared atomics untouched while the
    // projection stays the same. The control word is part of the test, so switching off and on
    // again publishes once more even if h, ofx and ofy are equal.
    if ((c & 1) && (c != last.postfx_last_control || h != last.postfx_last_h || ofx != last.postfx_last_ofx ||
                    ofy != last.postfx_last_ofy)) {
        // Makes the sequence odd before the first field changes; the second increment makes it
        // even after the last. Moving a field outside this pair would let a reader accept a mix of
        // old and new numbers.
        p.seq.fetch_add(1, std::memory_order_acq_rel);
        p.h.exchange(h);
        p.ofx.exchange(ofx);
        p.ofy.exchange(ofy);
        p.published_control.exchange(c);
        p.seq.fetch_add(1, std::memory_order_acq_rel);
        last.postfx_last_control = c;
        last.postfx_last_h = h;
        last.postfx_last_ofx = ofx;
        last.postfx_last_ofy = ofy;
    }
}

uint32_t gte_caller_ra() { return g_gte_scratch.s_gte_caller_ra; }
bool gte_pose_rotate_active() { return g_gte_scratch.s_render_rotate != 0; }

// The pose's own flags are not enough: the float path also needs projective rendering to be on,
// otherwise the integer rotation and view apply.
bool gte_pose_float_mode() {
    return g_gte_scratch.s_render_pose.projection_enabled && g_gte_scratch.s_render_pose.use_float &&
           pgxp_render_projective_enabled();
}

// True only for a pure shift of the view. The float and rotating modes are excluded because
// gte_pose_transform adds their translation itself. The OR of the three components is nonzero as
// soon as one of them is.
bool gte_pose_view_active() {
    return !gte_pose_float_mode() && !g_gte_scratch.s_render_rotate &&
           (g_gte_scratch.s_render_view.x | g_gte_scratch.s_render_view.y | g_gte_scratch.s_render_view.z) != 0;
}

bool gte_pose_projection_enabled() { return g_gte_scratch.s_render_pose.projection_enabled != 0; }

void gte_pose_view(int64_t out[3]) {
    out[0] = g_gte_scratch.s_render_view.x;
    out[1] = g_gte_scratch.s_render_view.y;
    out[2] = g_gte_scratch.s_render_view.z;
}

// Moves a camera-space point in place. S carries 12 fraction bits, so whole-unit translations are
// multiplied by 4096. Without float mode or a rotation S is left as it is, even if a view shift is
// set.
void gte_pose_transform(int64_t S[3]) {
    // All three outputs need all three inputs, so they are copied before S[0] is overwritten.
    const int64_t in[3] = {S[0], S[1], S[2]};
    if (gte_pose_float_mode()) {
        for (int n = 0; n < 3; ++n) {
            const double* r = &g_gte_scratch.s_render_pose.float_rotation[n * 3];
            const double v = r[0] * double(in[0]) + r[1] * double(in[1]) + r[2] * double(in[2]) +
                             g_gte_scratch.s_render_pose.float_translation[n] * 4096.0;
            S[n] = round_away(v);
        }
        return;
    }
    if (!g_gte_scratch.s_render_rotate) return;
    const int32_t* m = g_gte_scratch.s_render_pose.rotation;
    const int64_t view[3] = {g_gte_scratch.s_render_view.x, g_gte_scratch.s_render_view.y,
                             g_gte_scratch.s_render_view.z};
    // A matrix entry of 4096 is 1.0, and the shift by 12 removes that scale. With row 0 = {0, 0,
    // 4096}, in[2] = 8192 and view[0] = 5, S[0] becomes 8192 + 20480 = 28672, which is 7.0.
    for (int n = 0; n < 3; ++n)
        S[n] = ((m[n * 3] * in[0] + m[n * 3 + 1] * in[1] + m[n * 3 + 2] * in[2]) >> 12) + view[n] * 4096;
}

// Projects with the pose's focal lengths and centre offsets; results are 16.16 screen positions.
// The integer form is computed first in every case, so sz3 must not be 0 even when the float form
// replaces it.
void gte_pose_project(const GTEState* s, const int64_t S[3], uint32_t sz3, uint32_t h_eff,
                      uint32_t command, int64_t* X, int64_t* Y) {
    const GteRenderPose& p = g_gte_scratch.s_render_pose;
    int64_t x = int64_t(s->OFX) + p.offset_x, y = int64_t(s->OFY) + p.offset_y;
    const int64_t z = sz3;
    // Focal lengths are 16.16 too. IR1 = 100, focal_x = 320 * 65536 and z = 200 add 160 pixels;
    // with h_reference = 320 and h_eff = 160 that is halved to 80.
    if (p.h_reference) {
        x += (int64_t(s->IR1) * p.focal_x / z) * int64_t(h_eff) / int64_t(p.h_reference);
        y += (int64_t(s->IR2) * p.focal_y / z) * int64_t(h_eff) / int64_t(p.h_reference);
    } else {
        x += int64_t(s->IR1) * p.focal_x / z;
        y += int64_t(s->IR2) * p.focal_y / z;
    }
    const bool sf = (command >> 19) & 1, lm = (command >> 10) & 1;
    // The float form starts again from S, which still has its fraction bits, instead of the IR
    // registers. It needs command bit 19 set, bit 10 clear and a depth of at least 1.0, since 4096
    // is one unit in S.
    if (pgxp_render_projective_enabled() && sf && !lm && S[2] >= 4096) {
        const double k = pose_k(h_eff);
        x = round_away(double(p.focal_x) * double(S[0]) / double(S[2]) * k) + s->OFX + p.offset_x;
        y = round_away(double(p.focal_y) * double(S[1]) / double(S[2]) * k) + s->OFY + p.offset_y;
    }
    *X = x;
    *Y = y;
}

// Hands the projection on undivided: the first two values are screen x and y multiplied by depth,
// the third is the depth. With centre 160, focal length 320, x = 1 and z = 2, the first value is
// 160 * 2 + 320 = 640, and 640 / 2 gives pixel 320. As nothing is divided by z here, a depth of 0
// does no harm.
void gte_pose_projection_record(const GTEState* s, const int64_t S[3], uint32_t h_eff, uint32_t command) {
    const bool sf = (command >> 19) & 1, lm = (command >> 10) & 1;
    if (!sf || lm || !pgxp_render_projective_enabled() || !pgxp_projection_tracking()) return;
    const GteRenderPose& p = g_gte_scratch.s_render_pose;
    const double z = double(S[2]) / 4096.0, k = pose_k(h_eff);
    const float rec[4] = {
        float((double(s->OFX) + p.offset_x) / 65536.0 * z + k * p.focal_x / 65536.0 * double(S[0]) / 4096.0),
        float((double(s->OFY) + p.offset_y) / 65536.0 * z + k * p.focal_y / 65536.0 * double(S[1]) / 4096.0),
        float(z), 1.0f};
    pgxp_gte_set_projection(rec);
}

}  // namespace Ambertide::GTE

// Gives the projection distance after the field-of-view scale. H = 320 with a scale of 3/4 yields
// 240.
uint32_t gte_h_scaled(const Ambertide::GTE::GTEState* state) {
    const uint32_t h = state->H;
    if (g_gte_settings.s_h_scale_num == g_gte_settings.s_h_scale_den) return h;
    // A zero H has to leave before the clamp below, which would raise it to 1.
    if (h == 0) return 0;
    if (psx_netplay_active()) {
        // The message is printed once; its flag is kept with the settings, not in the runtime
        // records that gte_reset_runtime clears.
        if (!g_gte_settings.fov_netplay_warned) {
            g_gte_settings.fov_netplay_warned = true;
            std::fputs("ambertide: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    // The product is taken in 64 bits, then held to 1..0xFFFF, the range of a nonzero 16-bit
    // register. H = 0xC000 doubled would be 98304 and becomes 65535.
    int64_t v = int64_t(h) * g_gte_settings.s_h_scale_num / g_gte_settings.s_h_scale_den;
    if (v < 1) v = 1;
    if (v > 0xFFFF) v = 0xFFFF;
    return uint32_t(v);
}

extern "C" {

// A term of 0 or less selects 1/1, which gte_h_scaled treats as no scaling. That also keeps its
// division away from a zero denominator.
void gte_set_fov_scale(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        g_gte_settings.s_h_scale_num = g_gte_settings.s_h_scale_den = 1;
        return;
    }
    g_gte_settings.s_h_scale_num = num;
    g_gte_settings.s_h_scale_den = den;
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        g_gte_settings.s_ws_xnum = g_gte_settings.s_ws_xden = 1;
        return;
    }
    // The ratio is 4:3 divided by the display aspect, in lowest terms. For 16:9, a = 36 and b = 48
    // reduce to 3/4; for 4:3 both are 12 and reduce to 1/1, which gte_ws_select_factor takes as
    // widescreen off.
    const int64_t a = 4ll * den, b = 3ll * num, g = std::gcd(a, b);
    g_gte_settings.s_ws_xnum = int32_t(a / g);
    g_gte_settings.s_ws_xden = int32_t(b / g);
}

int32_t gte_ws_set_suppress(int32_t on) { return g_gte_settings.s_ws_suppress = (on != 0); }
void gte_ws_set_far_threshold(int32_t v) { g_gte_settings.s_ws_far_threshold = v; }
int32_t gte_ws_get_far_threshold(void) { return g_gte_settings.s_ws_far_threshold; }

// Reading also restarts the statistics, so each call covers the vertices since the one before.
// Null outputs are skipped but the restart still happens. With no samples the minimum is reported
// as 0 rather than its start value 0x7FFFFFFF.
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* n, int32_t* far_count) {
    if (min) *min = g_gte_counts.s_ws_sz_n == 0 ? 0 : g_gte_counts.s_ws_sz_min;
    if (max) *max = g_gte_counts.s_ws_sz_max;
    if (n) *n = g_gte_counts.s_ws_sz_n;
    if (far_count) *far_count = g_gte_counts.s_ws_sz_far;
    g_gte_counts.s_ws_sz_min = 0x7FFFFFFF;
    g_gte_counts.s_ws_sz_max = g_gte_counts.s_ws_sz_n = g_gte_counts.s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
    g_gte_settings.s_ws_dome_on = on != 0;
    // Aspect divided by 4:3, the inverse of the widescreen ratio: 16:9 gives n = 48 over d = 36.
    // The multiplication is unsigned so that an overflow wraps instead of being undefined. Only
    // ratios wider than 4:3 are kept.
    const int32_t d = int32_t(uint32_t(den) * 4u), n = int32_t(uint32_t(num) * 3u);
    if (d > 0 && d < n) {
        g_gte_settings.s_ws_dome_den = d;
        g_gte_settings.s_ws_dome_num = n;
    } else {
        g_gte_settings.s_ws_dome_den = g_gte_settings.s_ws_dome_num = 1;
    }
}

// Takes addresses of the calls themselves, not return addresses. A null list or negative count
// empties the table, and entries past the 32nd are ignored.
void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t count) {
    if (count < 0 || !sites) count = 0;
    if (count > 32) count = 32;
    g_gte_settings.s_ws_dome_call_sites_n = count;
    for (int32_t i = 0; i < count; ++i) g_gte_settings.s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
}

// Switching on empties the table; switching off leaves it for gte_dome_probe_dump. A threshold of
// 0 or less keeps the earlier one.
void gte_dome_probe(int32_t on, int32_t threshold) {
    g_gte_settings.s_dome_probe_on = on ? 1 : 0;
    if (threshold > 0) g_gte_settings.s_dome_probe_thr = threshold;
    if (on) std::memset(g_gte_counts.s_dome_probe, 0, sizeof g_gte_counts.s_dome_probe);
}

// Writes the used slots without gaps and returns how many it wrote. The three arrays share one
// index, and a null one is skipped.
int32_t gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int32_t capacity) {
    if (capacity < 1) return 0;
    int32_t n = 0;
    for (const auto& e : g_gte_counts.s_dome_probe) {
        if (n >= capacity) break;
        if (e.count == 0) continue;
        if (sites) sites[n] = e.site;
        if (counts) counts[n] = e.count;
        if (max_sz) max_sz[n] = e.max_sz;
        ++n;
    }
    return n;
}

// Returns the control word as it was before the call. Starting at 0, switching on gives 3, off
// gives 4 and on again gives 7: bit 0 follows the switch and the rest moves forward.
uint32_t gte_postfx_projection_enable(int32_t on) {
    GtePostfxCapture& p = s_postfx_projection;
    const uint32_t want = on != 0;
    uint32_t c = p.control.load(std::memory_order_acquire);
    for (;;) {
        if ((c & 1) == want) return c;
        const uint32_t next = ((c + 2) & ~1u) | want;
        // A failed exchange reloads c, so the loop tests the switch again and stops if another
        // thread has already set it.
        if (p.control.compare_exchange_weak(c, next, std::memory_order_acq_rel)) return c;
    }
}

// Takes a consistent copy without a lock. It returns 0 and leaves out untouched when the capture
// is off, when nothing has been published since it was enabled, or when three tries all met a
// write.
int gte_postfx_projection_read(GtePostfxProjection* out) {
    GtePostfxCapture& p = s_postfx_projection;
    if (!out) return 0;
    const uint32_t entry_control = p.control.load(std::memory_order_acquire);
    if (!(entry_control & 1)) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t seq = p.seq.load(std::memory_order_acquire);
        if (seq & 1) continue;
        const uint32_t pc = p.published_control.load(std::memory_order_acquire);
        const int32_t h = p.h.load(std::memory_order_acquire);
        const int32_t ofx = p.ofx.load(std::memory_order_acquire);
        const int32_t ofy = p.ofy.load(std::memory_order_acquire);
        // An unchanged sequence shows that no write fell between the loads. The two control tests
        // reject values of an earlier enabling and a switch made during the read.
        if (p.seq.load(std::memory_order_acquire) == seq && pc == entry_control &&
            pc == p.control.load(std::memory_order_acquire)) {
            out->h = h;
            out->ofx = ofx;
            out->ofy = ofy;
            return 1;
        }
    }
    return 0;
}

void gte_render_pose_set(const GteRenderPose* pose) {
    if (!pose) return;
    g_gte_scratch.s_render_pose = *pose;
    const int32_t* r = pose->rotation;
    const bool identity = r[0] == 4096 && r[4] == 4096 && r[8] == 4096 && r[1] == 0 && r[2] == 0 &&
                          r[3] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0;
    // An identity matrix counts as no rotation, so such a pose goes through the plain view shift.
    // The view below is stored whether or not the pose is enabled.
    g_gte_scratch.s_render_rotate = (pose->enabled && !identity) ? 1 : 0;
    g_gte_scratch.s_render_view = {pose->view[0], pose->view[1], pose->view[2]};
}

void gte_render_pose_get(GteRenderPose* out) {
    if (out) *out = g_gte_scratch.s_render_pose;
}

// Writes the view to both places it is kept, so gte_render_pose_get returns the current one. The
// rotation and its flag are not touched.
void gte_render_view_set(const GteRenderView* view) {
    if (!view) return;
    g_gte_scratch.s_render_view = *view;
    g_gte_scratch.s_render_pose.view[0] = view->x;
    g_gte_scratch.s_render_pose.view[1] = view->y;
    g_gte_scratch.s_render_pose.view[2] = view->z;
}

void gte_render_view_get(GteRenderView* out) {
    if (out) *out = g_gte_scratch.s_render_view;
}

}  // extern "C"

void gte_postfx_projection_reset() {
    GtePostfxCapture& p = s_postfx_projection;
    // The switch is cleared first, so a read that begins after this store returns 0 before it
    // looks at the other fields.
    p.control.store(0);
    p.seq.store(0);
    p.published_control.store(0);
    p.h.store(0);
    p.ofx.store(0);
    p.ofy.store(0);
}
