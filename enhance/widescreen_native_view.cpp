// Native-wide HUD shift, backdrop and mask stretches, screen items and views
// (widescreen_native_view.h).
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_native_view_internal.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"

// Works out how a 4:3 frame's extra side margins are shared on a native-wide surface and moves or
// stretches 2D primitives to suit. Settings gathered in nv and the GPU parameters decide which
// rules apply; ws_view_sample turns the camera position and its bounds into one view per frame,
// which the current-view and per-packet lookups hand out while it is at most one frame old, with a
// symmetric view as the fallback. The primitive functions rewrite vertex arrays in place. The
// renderer reaches all of this through the GPU hook table, filled on attach and emptied on detach.
WsViewLayer ws_view_layers[8];

namespace {

// What game.toml and the mods configured at start-up: kept across a machine reset.
struct NvState {
    int ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0,
        g_ws_tex_edge_pct = 0;
    // The first lets untagged primitives move by screen position alone; the second lets primitives
    // tagged by the sprite hook take part in that test too.
    int ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0;
    // A half-open range of packet addresses, stored with the segment bits masked off; it is empty
    // while hi is not above lo.
    uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
    uint32_t min_addr = 0, max_addr = 0, active_addr = 0;
};
// The view last sampled from the camera (or set by hand): rebuilt every frame.
struct NvView {
    WsView view{};
    bool view_sampled = false;  // ws_view_frame is -1 until the first update
    uint32_t view_frame = 0;
};
NvState nv;
NvView g_nv_view;

uint32_t frame_now() { return (uint32_t)psx_video_timing_frame_count(); }
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
// All ones means the GPU is not working on a command with a known memory address, so no address
// test may be applied.
bool has_source() { return gpu_ws_command_source() != 0xFFFFFFFFu; }
bool in_left_hud_range() {
    if (!has_source() || nv.ws_nw_left_hud_packet_hi <= nv.ws_nw_left_hud_packet_lo) return false;
    // Both sides are reduced to 29 bits, so a packet matches whichever memory segment its pointer
    // was written with.
    const uint32_t a = gpu_ws_command_source() & 0x1FFFFFFFu;
    return a >= nv.ws_nw_left_hud_packet_lo && a < nv.ws_nw_left_hud_packet_hi;
}
int hud_anchor_tag(int* edge) { return ws_explicit_hud_anchor_ex_impl(edge, nullptr); }
int16_t half_at(uint32_t addr) { return (int16_t)psx_read_half(addr); }
// Halves away from zero.
int div_round(long long v, long long d) { return (int)(v >= 0 ? (v + d / 2) / d : (v - d / 2) / d); }
// Equal margins on both sides, no shift and no padding.
WsView symmetric(int o) { return WsView{o, o, 0, 0, 0}; }
// Displays wider than 384 pixels get no camera-driven view: 320 and 368 pass, 512 and 640 do not.
bool view_wide_enough() { return ws_disp_w() <= 384; }

void set_view_off() { gr_wide_set_view(0, 0, 0, 0); }

}  // namespace

extern "C" {

void gpu_ws_set_nw_backdrop(int flag) { nv.ws_nw_backdrop = flag != 0; }
void gpu_ws_set_nw_flat_backdrop(int flag) { nv.ws_nw_flat_backdrop = flag != 0; }
void gpu_ws_set_nw_phase_backdrop(int flag) { nv.ws_nw_phase_backdrop = flag != 0; }
void gpu_ws_set_nw_hud_corners(int flag) { nv.ws_nw_hud_corners = flag != 0; }
int gpu_ws_set_nw_hud_tag_rects(int flag) { return nv.ws_nw_hud_tag_rects = flag != 0; }
void gpu_ws_set_nw_textured_edges(int flag, int scale_pct) {
    nv.ws_nw_textured_edges = flag != 0;
    nv.g_ws_tex_edge_pct = scale_pct;
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    nv.ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    nv.ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}
int gpu_ws_nw_flat_backdrop_enabled(void) { return nv.ws_nw_flat_backdrop; }
int gpu_ws_nw_phase_backdrop_enabled(void) { return nv.ws_nw_phase_backdrop; }
int gpu_ws_nw_textured_edges(int* scale_pct) {
    if (scale_pct) *scale_pct = nv.g_ws_tex_edge_pct;
    return nv.ws_nw_textured_edges;
}

// Returns the X distance to move a primitive toward its side margin, or 0 to leave it. The
// strongest evidence comes first: an assigned role, then an explicit HUD tag, then the position on
// screen.
int ws_nw_hud_shift_impl(int x, int w) {
    if (!ws_native_wide_active()) return 0;
    const PrimitiveRole* role = ws_primitive_role();
    // World primitives already follow the view, so a HUD shift on top would tear them away from
    // the scene.
    if (gpu_ws_params()->g_bg2d_host_size && role && role->world) return 0;
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return 0;
    // The move is measured against the current view: with offset 53, anchor 1 and a view shift of
    // -10 the result is 63.
    if (role && role->hud_anchor) return offset * role->hud_anchor - ws_view_current_impl().shift;
    int e;
    if (hud_anchor_tag(&e)) return ws_nw_offset() >= 1 ? ws_nw_offset() * sign(e) : 0;
    if (!in_left_hud_range() && !nv.ws_nw_hud_corners) return 0;
    // With a sprite anchor configured, a tagged primitive stays put unless the tag-rects setting
    // admits it.
    if (ws_sprite_anchor_addr() && !nv.ws_nw_hud_tag_rects && psx_ws_prim_is_tagged_impl()) return 0;
    // t is six times the primitive's centre, which keeps the thirds test in integers. For W 320, x
    // 20 from the display edge and w 40, t is 240, below 640, so it belongs to the left third and
    // moves by -offset. The middle third stays.
    const int W = ws_disp_w(), t = 6 * (x - ws_disp_x()) + 3 * w;
    if (t < 2 * W) return -offset;
    if (t > 4 * W) return offset;
    return 0;
}

void ws_nw_hud_shift_vertices_impl(int* xs, int n) {
    if (n < 1) return;
    int e;
    // A tagged primitive returns here even when its edge is 0, so a centred tag is never moved by
    // the position test below.
    if (ws_native_wide_active() && hud_anchor_tag(&e)) {
        const int o = ws_nw_offset();
        if (o >= 1 && e)
            for (int i = 0; i < n; i++) xs[i] += o * sign(e);
        return;
    }
    if (ws_sprite_anchor_addr()) return;
    int lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; i++) {
        if (xs[i] < lo) lo = xs[i];
        if (xs[i] > hi) hi = xs[i];
    }
    // One shift from the whole horizontal extent is applied to every vertex, so the shape keeps
    // its width.
    const int s = ws_nw_hud_shift_impl(lo, hi - lo);
    for (int i = 0; i < n; i++) xs[i] += s;
}

// Widens a full-screen quad to cover both margins; returns 1 only if it changed the X values.
// HUD-tagged quads are left alone.
int ws_nw_backdrop_stretch_quad_impl(int* xs, int* ys) {
    int e;
    if (!nv.ws_nw_backdrop || !ws_native_wide_active() || hud_anchor_tag(&e)) return 0;
    const int offset = ws_nw_offset(), W = ws_disp_w(), x0 = ws_disp_x();
    if (offset < 1 || W < 1) return 0;
    int lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int i = 1; i < 4; i++) {
        lx = xs[i] < lx ? xs[i] : lx;
        hx = xs[i] > hx ? xs[i] : hx;
        ly = ys[i] < ly ? ys[i] : ly;
        hy = ys[i] > hy ? ys[i] : hy;
    }
    // The quad must reach within 24 pixels of both display edges and be at least 64 tall, which
    // keeps panels and bars from being taken for a backdrop.
    if (lx > x0 + 24 || hx < x0 + W - 24 || hy - ly < 64) return 0;
    for (int i = 0; i < 4; i++) {
        // Each vertex must also sit within 24 pixels of a corner of the bounding box, so slanted
        // quads are refused.
        const bool side = xs[i] - lx <= 24 || hx - xs[i] <= 24, cap = ys[i] - ly <= 24 || hy - ys[i] <= 24;
        if (!side || !cap) return 0;
    }
    const int c = x0 + W / 2;
    for (int i = 0; i < 4; i++) {
        // Scales about the display centre, with r rounding halves away from zero. With x0 0, W 320
        // and offset 53, x 0 becomes -53 and x 320 becomes 373.
        const long long d = xs[i] - c;
        const long long r = d < 0 ? -(W / 2) : W / 2;
        xs[i] = c + (int)(((long long)(W + 2 * offset) * d + r) / W);
    }
    return 1;
}

int ws_nw_radial_mask_transform_impl(int* xs, int* ys) {
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || !has_source()) return 0;
    const RadialMaskTag* t = ws_radial_mask_tag();
    if (!t) return 0;
    const int W = ws_disp_w(), ph = gp0_ws_picture_height();
    const double s = t->scale;
    // An out-of-range scale or size leaves the vertices as they are, yet the function still
    // returns 1 because the mask tag was found. A scale below 1 would shrink the mask and is
    // refused.
    if (W >= 1 && ph >= 0 && isfinite(s) && s >= 1.0 && s <= 64.0) {
        // A picture height of 0 falls back to 240 lines.
        const double H = ph ? ph : 240;
        for (int i = 0; i < 4; i++) {
            xs[i] = (int)llround((xs[i] - W / 2.0) * s + W / 2.0);
            ys[i] = (int)llround((ys[i] - H / 2.0) * s + H / 2.0);
        }
    }
    return 1;
}

int ws_screen_transform_quad_impl(int* xs) {
    const WidescreenTagEntry* e = ws_screen_tag_entry();
    if (!e || !gpu_ws_params()->ws_xden) return 0;
    // An empty stretch range means the whole quad is squeezed about one anchor. Taking this branch
    // also guarantees a positive divisor below.
    if (e->stretch_high <= e->stretch_low) {
        for (int i = 0; i < 4; i++) xs[i] = ws_ui_squeeze_about(xs[i], e->anchor);
        return 1;
    }
    const long long lo = e->stretch_low, hi = e->stretch_high;
    // The two ends of the range are squeezed about their own anchors and the vertices are
    // interpolated between them. If 0..100 maps to 10..85, x 50 becomes 48; vertices outside the
    // range are extrapolated.
    const long long L = ws_ui_squeeze_about((int)lo, e->left_anchor), R = ws_ui_squeeze_about((int)hi, e->right_anchor);
    for (int i = 0; i < 4; i++) xs[i] = (int)L + div_round((xs[i] - lo) * (R - L), hi - lo);
    return 1;
}

int ws_axis_aligned_quad_impl(const int* xs, const int* ys) {
    int lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int i = 1; i < 4; i++) {
        lx = xs[i] < lx ? xs[i] : lx;
        hx = xs[i] > hx ? xs[i] : hx;
        ly = ys[i] < ly ? ys[i] : ly;
        hy = ys[i] > hy ? ys[i] : hy;
    }
    bool left = false, right = false, top = false, bottom = false;
    for (int i = 0; i < 4; i++) {
        // Exact equality is required here, unlike the 24-pixel tolerance of the backdrop test; a
        // quad collapsed to a line or point still passes.
        if ((xs[i] != lx && xs[i] != hx) || (ys[i] != ly && ys[i] != hy)) return 0;
        left |= xs[i] == lx;
        right |= xs[i] == hx;
        top |= ys[i] == ly;
        bottom |= ys[i] == hy;
    }
    return left && right && top && bottom;
}

int ws_view_configured(void) {
    // A manual view is enough by itself; a camera view needs all four addresses to be nonzero.
    return gpu_ws_params()->ws_view_manual || (gpu_ws_params()->ws_view_camera_addr && nv.min_addr && nv.max_addr && nv.active_addr);
}

int ws_view_enabled_impl(void) {
    if (!ws_view_configured()) return 0;
    return gpu_ws_params()->ws_mode == 2 && !(s_ws_native_scene_predicate && s_ws_native_scene_predicate()) &&
           !gpu_ws_present_native_43() && view_wide_enough();
}

// The GPU-side view parameters: manual shift or sampled camera.
static void put_view(int manual, uint32_t camera) {
    // Starts from a copy of the live parameters so that the mode, scale and other fields survive
    // the write.
    GpuWsParams p = *gpu_ws_params();
    p.ws_view_manual = manual;
    p.ws_view_camera_addr = camera;
    gpu_ws_set_params(&p);
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    put_view(0, gpu_ws_params()->ws_view_camera_addr);
    // Drops any explicit bounds, which would otherwise take precedence over the new min and max
    // addresses in ws_view_sample.
    gpu_ws_set_view_bounds_override(0, 0, 0);
    // Until the next sample, lookups answer with the symmetric view and not one taken from the
    // previous camera.
    g_nv_view.view_sampled = false;
    g_nv_view.view = WsView{};
    put_view(0, camera);
    nv.min_addr = min;
    nv.max_addr = max;
    nv.active_addr = active;
    set_view_off();
}

void gpu_ws_set_manual_view_anchor(int flag, int shift) {
    if (flag) {
        const int offset = ws_nw_configured_offset();
        // The shift cannot exceed the margin on one side. With offset 53, a request of 80 becomes
        // 53, giving margins of 106 and 0 whose sum is still twice the offset.
        const int s = shift < -offset ? -offset : shift > offset ? offset : shift;
        put_view(1, gpu_ws_params()->ws_view_camera_addr);
        g_nv_view.view = WsView{offset + s, offset - s, s, 0, 0};
        g_nv_view.view_sampled = true;
        // The stamp ages like a camera sample, so a manual view must be set again each frame to
        // stay in force.
        g_nv_view.view_frame = frame_now();
        const int enabled = gpu_ws_params()->ws_mode == 2 && !gpu_ws_present_native_43() && view_wide_enough();
        gr_wide_set_view(enabled, s, 0, 0);
        return;
    }
    const bool was = gpu_ws_params()->ws_view_manual != 0;
    put_view(0, gpu_ws_params()->ws_view_camera_addr);
    // With a camera address configured, the next sample replaces the view, so it is only switched
    // off when nothing else drives it.
    if (was && !gpu_ws_params()->ws_view_camera_addr) {
        g_nv_view.view_sampled = false;
        set_view_off();
    }
}

void ws_view_sample(void) {
    int lo, hi;
    if (!ws_view_bounds_override(&lo, &hi)) {
        lo = half_at(nv.min_addr);
        hi = half_at(nv.max_addr);
    }
    const int camera = half_at(gpu_ws_params()->ws_view_camera_addr);
    WsView v{};
    if (ws_native_wide_active()) {
        const int offset = ws_nw_configured_offset();
        // No margin, reversed bounds or a camera outside them cannot give a meaningful split, so
        // the margins stay equal.
        if (offset <= 0 || hi < lo || camera < lo || camera > hi) {
            v = symmetric(offset);
        } else {
            const int m2 = 2 * offset, left_room = camera - lo;
            // The right side may take what the left cannot use, but the left keeps its half when
            // it has that much room. With offset 53, bounds 0..1000 and camera 20, right is 86,
            // left is 20 and the shift is -33.
            const int right_cap = m2 - (offset < left_room ? offset : left_room);
            const int right = hi - camera < right_cap ? hi - camera : right_cap;
            const int left = left_room < m2 - right ? left_room : m2 - right;
            // Room that neither side can fill becomes padding, split in two with an odd pixel
            // going right. With offset 53, bounds 0..40 and camera 10, left is 10, right is 30,
            // each pad is 33 and the shift is -10.
            const int rest = m2 - left - right, pl = rest / 2;
            v = WsView{left, right, left + pl - offset, pl, rest - pl};
        }
    }
    // Comes last so that a zero active byte overrides whatever the camera gave.
    if (nv.active_addr && psx_read_byte(nv.active_addr) == 0) v = symmetric(ws_nw_offset());
    g_nv_view.view = v;
    g_nv_view.view_sampled = true;
    g_nv_view.view_frame = frame_now();
}

// Unsigned subtraction survives a counter wrap, and a counter that jumped back yields a huge age,
// so the old view is dropped.
int ws_view_sampled_recently(void) { return g_nv_view.view_sampled && frame_now() - g_nv_view.view_frame <= 1; }

WsView ws_view_symmetric(void) { return symmetric(ws_nw_offset()); }

WsView ws_view_current_impl(void) {
    if (ws_view_configured() && ws_native_wide_active() && view_wide_enough() && ws_view_sampled_recently())
        return g_nv_view.view;
    return ws_view_symmetric();
}

// Finds the view a given packet was built for, which can differ from the current one: first from a
// host background packet's own stored values, then from a matching layer, then the current view.
WsView ws_view_packet_impl(void) {
    const uint32_t slot = has_source() ? ws_bg2d_host_packet_impl(gpu_ws_command_source()) : 0;
    if (slot) {
        const uint32_t s = slot + 4;
        const uint32_t marker = psx_read_word(s + 24) & 0x7FFFFFFFu;
        const uint32_t raw = psx_read_word(s + 12);
        // The marker, compared without its top bit, tells whether the scroll is a signed halfword
        // or a full word; reading the wrong width would corrupt negative scrolls.
        const int scroll = marker == 0x3B6A5C42u ? (int16_t)raw : (int32_t)raw;
        const int w16 = (int32_t)psx_read_word(s + 16), w20 = (int32_t)psx_read_word(s + 20);
        const bool wide = gpu_ws_params()->ws_mode == 2 && !gpu_ws_present_native_43();
        const int offset = wide ? ws_nw_configured_offset() : 0;
        const int base = scroll + offset, e = 2 * offset;
        const int left = wide ? base - w16 : scroll - w16;
        // Rebuilds the margins from the stored shift and pads, so that when wide the four parts
        // add up to twice the offset. With offset 53, shift -10 and pads of 33, left is 10 and
        // right is 30.
        return WsView{left, e - (base - w16) - w16 - w20, scroll, w16, w20};
    }
    if (!ws_view_configured() || gpu_ws_params()->ws_mode != 2 || gpu_ws_present_native_43() || !view_wide_enough())
        return ws_view_current_impl();
    const uint32_t a = gpu_ws_command_source() & 0x1FFFFFFFu, f = frame_now();
    // The first valid layer at most one frame old wins; both ends of its address range are
    // included.
    for (const WsViewLayer& l : ws_view_layers)
        if (l.valid && f - l.frame <= 1 && a >= l.begin && a <= l.end) return l.view;
    return ws_view_current_impl();
}

}  // extern "C"

namespace {

int hook_view_current(int* shift, int* p1, int* p2) {
    const WsView v = ws_view_current_impl();
    *shift = v.shift;
    *p1 = v.pad_left;
    *p2 = v.pad_right;
    // Reports success every time, since the lookup falls back to a symmetric view.
    return 1;
}
int hook_view_packet(uint32_t, int* shift, int* p1, int* p2) {
    const WsView v = ws_view_packet_impl();
    *shift = v.shift;
    *p1 = v.pad_left;
    *p2 = v.pad_right;
    return 1;
}
// The packet address argument is unused, as the implementation reads the command source itself.
void hook_shift_vertices(uint32_t, int* xs, int n) { ws_nw_hud_shift_vertices_impl(xs, n); }
int hook_screen_quad(uint32_t, int* xs, int*) { return ws_screen_transform_quad_impl(xs); }
int hook_backdrop(uint32_t, int* xs, int* ys) { return ws_nw_backdrop_stretch_quad_impl(xs, ys); }
int hook_radial(uint32_t, int* xs, int* ys) { return ws_nw_radial_mask_transform_impl(xs, ys); }

// One list of the hooks this view owns, so detaching clears exactly what attaching set.
void set_view_hooks(bool on) {
    // Edits a copy of the live table, so hooks installed by other owners are written back
    // unchanged.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.view_current = on ? hook_view_current : nullptr;
    h.view_packet = on ? hook_view_packet : nullptr;
    h.view_enabled = on ? ws_view_enabled_impl : nullptr;
    h.nw_hud_shift = on ? ws_nw_hud_shift_impl : nullptr;
    h.nw_hud_shift_vertices = on ? hook_shift_vertices : nullptr;
    h.screen_transform_quad = on ? hook_screen_quad : nullptr;
    h.nw_backdrop_stretch_quad = on ? hook_backdrop : nullptr;
    h.nw_radial_mask_transform = on ? hook_radial : nullptr;
    h.axis_aligned_quad = on ? ws_axis_aligned_quad_impl : nullptr;
    h.native_wide_projective_draw = on ? ws_projective_draw_impl : nullptr;
    gpu_set_ws_hooks(&h);
}

}  // namespace

extern "C" {

void ws_native_view_attach(void) { set_view_hooks(true); }

void ws_native_view_detach(void) { set_view_hooks(false); }

void ws_native_view_reset(void) {
    psx_record_reset(nv);
    ws_native_view_reset_runtime();
    // The manual flag and camera address live in the GPU parameters, not in nv, so resetting nv
    // alone would leave them set.
    put_view(0, 0);
    set_view_off();  // the renderer must not keep drawing through a view that no longer exists
}

void ws_native_view_reset_runtime(void) {
    psx_record_reset(g_nv_view);
    // Zeroed layers are no longer valid, so ws_view_packet_impl skips them. The settings in nv are
    // not touched here.
    memset(ws_view_layers, 0, sizeof ws_view_layers);
}

const PsxStateRecord* ws_native_view_state_records(size_t* count) {
    // The view and layers are marked as cache because they are rebuilt while running; nv is marked
    // as settings. The table is static, so the returned pointer stays valid.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_native_view", g_nv_view, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_native_view.layers", ws_view_layers, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_native_view.settings", nv, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
