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
#include "core/session_switches.h"
#include "cop/gte_hooks.h"
#include "cop/pgxp.h"

namespace {

// Emulation-thread records. Settings come from start-up, the frame loop and the debug server and
// survive a machine reset; the runtime state and the statistics do not. The post-effect hand-off
// below is read across threads and stays apart.
struct GteProjectionSettings {
    int32_t h_scale_num = 1, h_scale_den = 1;
    int32_t ws_xnum = 1, ws_xden = 1;
    int32_t ws_suppress = 0;
    int32_t ws_far_threshold = 900;
    int32_t ws_dome_on = 0;
    int32_t ws_dome_num = 1, ws_dome_den = 1;
    uint32_t ws_dome_call_sites[32] = {};
    int32_t ws_dome_call_sites_n = 0;
    int32_t dome_probe_on = 0, dome_probe_thr = 4000;
    bool fov_netplay_warned = false;
};
GteProjectionSettings cfg;

struct GteProjectionRuntime {
    uint32_t gte_caller_ra = 0;  // never supplied yet: dome sites cannot match
    GteRenderPose render_pose{};
    GteRenderView render_view{};
    uint8_t render_rotate = 0;
};
GteProjectionRuntime rt;

struct GteProjectionStats {
    int32_t ws_sz_min = 0x7FFFFFFF, ws_sz_max = 0, ws_sz_n = 0, ws_sz_far = 0;
    GteDomeProbeEntry dome_probe[48] = {};
};
GteProjectionStats st;

struct GtePostfxCapture {
    std::atomic<uint32_t> control{0};
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> published_control{0};
    std::atomic<int32_t> h{0}, ofx{0}, ofy{0};
    uint32_t last_control = 0;
    int32_t last_h = 0, last_ofx = 0, last_ofy = 0;
};
GtePostfxCapture s_postfx_projection;


void ws_stats(uint32_t sz3) {
    const int32_t z = int32_t(sz3);
    if (z < st.ws_sz_min) st.ws_sz_min = z;
    if (z > st.ws_sz_max) st.ws_sz_max = z;
    ++st.ws_sz_n;
}

// Rounds to the nearest integer, halfway cases away from zero.
int64_t round_away(double v) { return int64_t(std::llround(v)); }

double pose_k(uint32_t h_eff) {
    return rt.render_pose.h_reference ? double(h_eff) / double(rt.render_pose.h_reference) : 1.0;
}

}  // namespace

namespace Ambertide::GTE {

GteWsFactor gte_ws_select_factor(uint32_t sz3) {
    GteWsFactor f;
    const bool widescreen = cfg.ws_xnum != cfg.ws_xden;
    const bool wide = widescreen && !gte_hook_ws_present_native_43();
    bool site_match = false;
    const uint32_t key = (rt.gte_caller_ra - 8) & 0x1FFFFFFFu;
    for (int32_t i = 0; i < cfg.ws_dome_call_sites_n; ++i)
        if (cfg.ws_dome_call_sites[i] == key) site_match = true;
    const bool sandbox = gte_sandbox_active();
    if (widescreen && !site_match && wide) {
        if (!cfg.ws_suppress) {
            f.num = cfg.ws_xnum;
            f.den = cfg.ws_xden;
            f.wide = true;
            return f;
        }
        if (!sandbox) ws_stats(sz3);
        if (int32_t(sz3) < cfg.ws_far_threshold) {
            f.num = cfg.ws_xnum;
            f.den = cfg.ws_xden;
            f.wide = true;
            return f;
        }
        if (!sandbox) ++st.ws_sz_far;
        if (!cfg.ws_dome_on) return f;
    }
    f.wide = false;
    if (!cfg.ws_dome_on || cfg.ws_dome_num == cfg.ws_dome_den || gte_hook_ws_present_native_43()) return f;
    if (!sandbox) ws_stats(sz3);
    if (int32_t(sz3) < cfg.ws_far_threshold) return f;
    if (!sandbox) ++st.ws_sz_far;
    f.num = cfg.ws_dome_num;
    f.den = cfg.ws_dome_den;
    return f;
}

void gte_ws_after_projection(uint32_t sz3, int32_t h, int32_t ofx, int32_t ofy) {
    if (cfg.dome_probe_on && int32_t(sz3) >= cfg.dome_probe_thr) {
        GteDomeProbeEntry* slot = nullptr;
        for (auto& e : st.dome_probe)
            if (e.count != 0 && e.site == rt.gte_caller_ra) {
                slot = &e;
                break;
            }
        if (!slot)
            for (auto& e : st.dome_probe)
                if (e.count == 0) {
                    slot = &e;
                    break;
                }
        if (slot) {
            slot->site = rt.gte_caller_ra;
            slot->count += 1;
            if (sz3 > slot->max_sz) slot->max_sz = sz3;
        }
    }
    GtePostfxCapture& p = s_postfx_projection;
    const uint32_t c = p.control.load(std::memory_order_acquire);
    if ((c & 1) && (c != p.last_control || h != p.last_h || ofx != p.last_ofx || ofy != p.last_ofy)) {
        p.seq.fetch_add(1, std::memory_order_acq_rel);
        p.h.exchange(h);
        p.ofx.exchange(ofx);
        p.ofy.exchange(ofy);
        p.published_control.exchange(c);
        p.seq.fetch_add(1, std::memory_order_acq_rel);
        p.last_control = c;
        p.last_h = h;
        p.last_ofx = ofx;
        p.last_ofy = ofy;
    }
}

uint32_t gte_caller_ra() { return rt.gte_caller_ra; }
bool gte_pose_rotate_active() { return rt.render_rotate != 0; }

bool gte_pose_float_mode() {
    return rt.render_pose.projection_enabled && rt.render_pose.use_float && pgxp_render_projective_enabled();
}

bool gte_pose_view_active() {
    return !gte_pose_float_mode() && !rt.render_rotate &&
           (rt.render_view.x | rt.render_view.y | rt.render_view.z) != 0;
}

bool gte_pose_projection_enabled() { return rt.render_pose.projection_enabled != 0; }

void gte_pose_view(int64_t out[3]) {
    out[0] = rt.render_view.x;
    out[1] = rt.render_view.y;
    out[2] = rt.render_view.z;
}

void gte_pose_transform(int64_t S[3]) {
    const int64_t in[3] = {S[0], S[1], S[2]};
    if (gte_pose_float_mode()) {
        for (int n = 0; n < 3; ++n) {
            const double* r = &rt.render_pose.float_rotation[n * 3];
            const double v = r[0] * double(in[0]) + r[1] * double(in[1]) + r[2] * double(in[2]) +
                             rt.render_pose.float_translation[n] * 4096.0;
            S[n] = round_away(v);
        }
        return;
    }
    if (!rt.render_rotate) return;
    const int32_t* m = rt.render_pose.rotation;
    const int64_t view[3] = {rt.render_view.x, rt.render_view.y, rt.render_view.z};
    for (int n = 0; n < 3; ++n)
        S[n] = ((m[n * 3] * in[0] + m[n * 3 + 1] * in[1] + m[n * 3 + 2] * in[2]) >> 12) + view[n] * 4096;
}

void gte_pose_project(const GTEState* s, const int64_t S[3], uint32_t sz3, uint32_t h_eff,
                      uint32_t command, int64_t* X, int64_t* Y) {
    const GteRenderPose& p = rt.render_pose;
    int64_t x = int64_t(s->OFX) + p.offset_x, y = int64_t(s->OFY) + p.offset_y;
    const int64_t z = sz3;
    if (p.h_reference) {
        x += (int64_t(s->IR1) * p.focal_x / z) * int64_t(h_eff) / int64_t(p.h_reference);
        y += (int64_t(s->IR2) * p.focal_y / z) * int64_t(h_eff) / int64_t(p.h_reference);
    } else {
        x += int64_t(s->IR1) * p.focal_x / z;
        y += int64_t(s->IR2) * p.focal_y / z;
    }
    const bool sf = (command >> 19) & 1, lm = (command >> 10) & 1;
    if (pgxp_render_projective_enabled() && sf && !lm && S[2] >= 4096) {
        const double k = pose_k(h_eff);
        x = round_away(double(p.focal_x) * double(S[0]) / double(S[2]) * k) + s->OFX + p.offset_x;
        y = round_away(double(p.focal_y) * double(S[1]) / double(S[2]) * k) + s->OFY + p.offset_y;
    }
    *X = x;
    *Y = y;
}

void gte_pose_projection_record(const GTEState* s, const int64_t S[3], uint32_t h_eff, uint32_t command) {
    const bool sf = (command >> 19) & 1, lm = (command >> 10) & 1;
    if (!sf || lm || !pgxp_render_projective_enabled() || !pgxp_projection_tracking()) return;
    const GteRenderPose& p = rt.render_pose;
    const double z = double(S[2]) / 4096.0, k = pose_k(h_eff);
    const float rec[4] = {
        float((double(s->OFX) + p.offset_x) / 65536.0 * z + k * p.focal_x / 65536.0 * double(S[0]) / 4096.0),
        float((double(s->OFY) + p.offset_y) / 65536.0 * z + k * p.focal_y / 65536.0 * double(S[1]) / 4096.0),
        float(z), 1.0f};
    pgxp_gte_set_projection(rec);
}

}  // namespace Ambertide::GTE

uint32_t gte_h_scaled(const Ambertide::GTE::GTEState* state) {
    const uint32_t h = state->H;
    if (cfg.h_scale_num == cfg.h_scale_den) return h;
    if (h == 0) return 0;
    if (psx_netplay_active()) {
        if (!cfg.fov_netplay_warned) {
            cfg.fov_netplay_warned = true;
            std::fputs("ambertide: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    int64_t v = int64_t(h) * cfg.h_scale_num / cfg.h_scale_den;
    if (v < 1) v = 1;
    if (v > 0xFFFF) v = 0xFFFF;
    return uint32_t(v);
}

extern "C" {

void gte_set_fov_scale(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        cfg.h_scale_num = cfg.h_scale_den = 1;
        return;
    }
    cfg.h_scale_num = num;
    cfg.h_scale_den = den;
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        cfg.ws_xnum = cfg.ws_xden = 1;
        return;
    }
    const int64_t a = 4ll * den, b = 3ll * num, g = std::gcd(a, b);
    cfg.ws_xnum = int32_t(a / g);
    cfg.ws_xden = int32_t(b / g);
}

int32_t gte_ws_set_suppress(int32_t on) { return cfg.ws_suppress = (on != 0); }
void gte_ws_set_far_threshold(int32_t v) { cfg.ws_far_threshold = v; }
int32_t gte_ws_get_far_threshold(void) { return cfg.ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* n, int32_t* far_count) {
    if (min) *min = st.ws_sz_n == 0 ? 0 : st.ws_sz_min;
    if (max) *max = st.ws_sz_max;
    if (n) *n = st.ws_sz_n;
    if (far_count) *far_count = st.ws_sz_far;
    st.ws_sz_min = 0x7FFFFFFF;
    st.ws_sz_max = st.ws_sz_n = st.ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
    cfg.ws_dome_on = on != 0;
    const int32_t d = int32_t(uint32_t(den) * 4u), n = int32_t(uint32_t(num) * 3u);
    if (d > 0 && d < n) {
        cfg.ws_dome_den = d;
        cfg.ws_dome_num = n;
    } else {
        cfg.ws_dome_den = cfg.ws_dome_num = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t count) {
    if (count < 0 || !sites) count = 0;
    if (count > 32) count = 32;
    cfg.ws_dome_call_sites_n = count;
    for (int32_t i = 0; i < count; ++i) cfg.ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
}

void gte_dome_probe(int32_t on, int32_t threshold) {
    cfg.dome_probe_on = on ? 1 : 0;
    if (threshold > 0) cfg.dome_probe_thr = threshold;
    if (on) std::memset(st.dome_probe, 0, sizeof st.dome_probe);
}

int32_t gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int32_t capacity) {
    if (capacity < 1) return 0;
    int32_t n = 0;
    for (const auto& e : st.dome_probe) {
        if (n >= capacity) break;
        if (e.count == 0) continue;
        if (sites) sites[n] = e.site;
        if (counts) counts[n] = e.count;
        if (max_sz) max_sz[n] = e.max_sz;
        ++n;
    }
    return n;
}

uint32_t gte_postfx_projection_enable(int32_t on) {
    GtePostfxCapture& p = s_postfx_projection;
    const uint32_t want = on != 0;
    uint32_t c = p.control.load(std::memory_order_acquire);
    for (;;) {
        if ((c & 1) == want) return c;
        const uint32_t next = ((c + 2) & ~1u) | want;
        if (p.control.compare_exchange_weak(c, next, std::memory_order_acq_rel)) return c;
    }
}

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
    rt.render_pose = *pose;
    const int32_t* r = pose->rotation;
    const bool identity = r[0] == 4096 && r[4] == 4096 && r[8] == 4096 && r[1] == 0 && r[2] == 0 &&
                          r[3] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0;
    rt.render_rotate = (pose->enabled && !identity) ? 1 : 0;
    rt.render_view = {pose->view[0], pose->view[1], pose->view[2]};
}

void gte_render_pose_get(GteRenderPose* out) {
    if (out) *out = rt.render_pose;
}

void gte_render_view_set(const GteRenderView* view) {
    if (!view) return;
    rt.render_view = *view;
    rt.render_pose.view[0] = view->x;
    rt.render_pose.view[1] = view->y;
    rt.render_pose.view[2] = view->z;
}

void gte_render_view_get(GteRenderView* out) {
    if (out) *out = rt.render_view;
}

}  // extern "C"

/* Used by gte_reset_runtime and gte_reset_settings in gte_nclip.cpp. */
void gte_projection_reset_runtime() {
    rt = GteProjectionRuntime{};
    st = GteProjectionStats{};
}

void gte_projection_reset_settings() {
    cfg = GteProjectionSettings{};
    gte_projection_reset_runtime();
    GtePostfxCapture& p = s_postfx_projection;
    p.control.store(0);
    p.seq.store(0);
    p.published_control.store(0);
    p.h.store(0);
    p.ofx.store(0);
    p.ofy.store(0);
    p.last_control = 0;
    p.last_h = p.last_ofx = p.last_ofy = 0;
}
