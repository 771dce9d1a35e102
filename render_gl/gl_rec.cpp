// Recorder table and replay. Every recorded slot writes its arguments as 32-bit words in
// argument order, so the replay calls the same direct slot with the same values in the same
// order as the direct path would have: the render thread's picture is the direct path's picture.
// Reads take the render thread and run directly; the wide target and view answer from mirrors.
#include "render_gl/gl_rec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_split.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_split.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_projected.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_thread_present.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"

GlRecLink g_rec;
std::atomic<int> g_rec_meas_want{0};

namespace {

const GpuRenderBackend* D() { return g_rec.direct; }

struct Mirror {
    int scale = 1;
    int area[4] = {0, 0, 1023, 511};
    // The wide width and whether a wide surface is current (the GL side's, or the software
    // side's when it draws), and the bases of the GL side's four slots (-1 free) as the queued
    // records will leave them, so a target selection need not wait for the render thread.
    int wide_w = 0, wide_off = 0;
    bool wide_cur = false;
    int wide_base[4] = {-1, -1, -1, -1};
};
Mirror s_m;

// The slot a base has, or gets when the surface fits the GPU's limit and one is free, as the
// direct slot decides; false when it would get none.
bool mirror_wide_admit(int base) {
    if (s_m.wide_w <= 0) return false;
    for (const int b : s_m.wide_base)
        if (b == base) return true;
    const int e = std::max(s_m.scale, gl_renderer_dynamic_resolution_ceiling()), D = g_gl.max_dim;
    if (D > 0 && (s_m.wide_w * e > D || 512 * e > D)) return false;
    for (int& b : s_m.wide_base)
        if (b < 0) {
            b = base;
            return true;
        }
    return false;
}

uint64_t s_presents = 0;
std::atomic<uint64_t> s_presents_stale{0};  // written by the render thread
int s_prev_skipped = 0;  // render thread only
// The row parity the replay has in force after the records so far (taken from the renderer at
// every seed, when the render thread is idle).
int s_rec_row_skip = -1;
// The same for the widescreen layer's backdrop answers, and the ones in force on the replay.
GlBdAnswers s_rec_backdrop;
GlBdAnswers s_replay_backdrop;  // render thread; read at seeds
// The widescreen answers last sent in a mode record, and those the replay has in force.
int32_t s_mode_sent[3] = {-1, -1, -1};
int32_t s_mode_replay[3] = {-1, -1, -1};  // render thread

void live_wide_mode(int32_t v[3]) {
    v[0] = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    v[1] = gpu_ws_netplay_local_viewport_width();
    v[2] = gpu_ws_background_requires_full_composite() ? 1 : 0;
}

void take(const char* reason) {
    if (g_rec.take) g_rec.take(reason);
}

bool getter_mirrored() { return g_rec.on && !rt_on_render_thread() && !rt_held(); }

inline int32_t w32(float f) { return std::bit_cast<int32_t>(f); }
inline int32_t w32(int v) { return v; }
inline int32_t w32(uint32_t v) { return (int32_t)v; }
inline int32_t w32(uint16_t v) { return v; }
inline float f32(int32_t v) { return std::bit_cast<float>(v); }

// One record of the given words; a refused record is dropped (records here are tiny).
template <class... A>
void rec(int kind, A... a) {
    const int32_t v[] = {w32(a)...};
    void* p = rt_cmd_begin(kind, 0, sizeof v);
    if (!p) return;
    memcpy(p, v, sizeof v);
    rt_cmd_commit();
}
void rec0(int kind) {
    if (rt_cmd_begin(kind, 0, 4)) {
        // payload word 0 is always 0
        rt_cmd_commit();
    }
}

// ---- recorder slots ----

void rtb_init(uint16_t* vram) {
    take("init");
    if (g_rec.set_pub) g_rec.set_pub(vram);
    D()->init(vram);
}
void rtb_set_scale(int s) {
    take("set_scale");
    D()->set_scale(s);
}
int rtb_scale(void) { return getter_mirrored() ? s_m.scale : D()->scale(); }
void rtb_set_texture_filter(int f) {
    take("texture_filter");
    D()->set_texture_filter(f);
}
int rtb_texture_filter(void) { return D()->texture_filter(); }

#define RECORD(kind, call, ...)         \
    do {                                \
        if (rth_record_mode()) {       \
            rec(kind, __VA_ARGS__);     \
            return;                     \
        }                               \
        D()->call;                      \
    } while (0)

// A drawing record goes after the row parity it is drawn with, when that changed: the GPU
// core's interlace state belongs to this thread, not to the replay.
void rec_row_skip() {
    const int p = (int)gpu_raster_skipped_row();
    if (p == s_rec_row_skip) return;
    if (void* q = rt_cmd_begin(RCMD_ROW_SKIP, 0, sizeof p)) {
        memcpy(q, &p, sizeof p);
        rt_cmd_commit();
        s_rec_row_skip = p;
    }
}
#define RECORD_DRAW(kind, call, ...)    \
    do {                                \
        if (rth_record_mode()) {       \
            rec_row_skip();             \
            rec(kind, __VA_ARGS__);     \
            return;                     \
        }                               \
        D()->call;                      \
    } while (0)

// Triangles and rectangles may be stretched on a wide surface (the GL side's and the software
// side's), from the widescreen layer's answers for the command being decoded: asked here, where
// the direct draw would ask them (a wide surface current), and recorded when they changed.
void rec_backdrop() {
    const GlBdAnswers b = s_m.wide_w > 0 && s_m.wide_cur ? gl_bd_answers_live() : GlBdAnswers{};
    if (b == s_rec_backdrop) return;
    if (void* q = rt_cmd_begin(RCMD_BACKDROP, 0, sizeof b)) {
        memcpy(q, &b, sizeof b);
        rt_cmd_commit();
        s_rec_backdrop = b;
    }
}
#define RECORD_PRIM(kind, call, ...)    \
    do {                                \
        if (rth_record_mode()) {       \
            rec_row_skip();             \
            rec_backdrop();             \
            rec(kind, __VA_ARGS__);     \
            return;                     \
        }                               \
        D()->call;                      \
    } while (0)

// The backdrop answers: the recorded ones on the render thread.
GlBdAnswers backdrop_now() { return rt_on_render_thread() ? s_replay_backdrop : gl_bd_answers_live(); }
// The software rasteriser's stretch (it draws replayed primitives too: with their recorded one).
int backdrop_sw_now() { return rt_on_render_thread() ? s_replay_backdrop.sw : sw_backdrop_stretch_live(); }

void rtb_set_semi_transparency(int en, int mode) {
    RECORD(RCMD_SET_SEMI_TRANSPARENCY, set_semi_transparency(en, mode), en, mode);
}
void rtb_set_mask_bits(int s, int c) { RECORD(RCMD_SET_MASK_BITS, set_mask_bits(s, c), s, c); }
void rtb_set_texture_window(uint32_t v) { RECORD(RCMD_SET_TEXTURE_WINDOW, set_texture_window(v), v); }
void rtb_set_color_modulation(int r, int g, int b, int raw) {
    RECORD(RCMD_SET_COLOR_MODULATION, set_color_modulation(r, g, b, raw), r, g, b, raw);
}
void rtb_set_precise_triangle(int en, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RECORD(RCMD_SET_PRECISE_TRIANGLE, set_precise_triangle(en, x0, y0, x1, y1, x2, y2), en, x0, y0, x1, y1, x2, y2);
}
void rtb_set_perspective_triangle(int en, float w0, float w1, float w2) {
    RECORD(RCMD_SET_PERSPECTIVE_TRIANGLE, set_perspective_triangle(en, w0, w1, w2), en, w0, w1, w2);
}
void rtb_set_dither(int en) { RECORD(RCMD_SET_DITHER, set_dither(en), en ? 1 : 0); }
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) { RECORD(RCMD_FILL_RECT, fill_rect(x, y, w, h, c), x, y, w, h, c); }
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    RECORD(RCMD_COPY_RECT, copy_rect(sx, sy, dx, dy, w, h), sx, sy, dx, dy, w, h);
}
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    RECORD_PRIM(RCMD_DRAW_FLAT_TRIANGLE, draw_flat_triangle(x0, y0, x1, y1, x2, y2, c), x0, y0, x1, y1, x2, y2, c);
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    RECORD_PRIM(RCMD_DRAW_GOURAUD_TRIANGLE, draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2), x0, y0, c0, x1, y1,
                c1, x2, y2, c2);
}
void rtb_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                 uint32_t c2) {
    RECORD_PRIM(RCMD_DRAW_GOURAUD_TRIANGLE, draw_gouraud_triangle24(x0, y0, c0, x1, y1, c1, x2, y2, c2), x0, y0,
                c0 | kGlRecColour24, x1, y1, c1 | kGlRecColour24, x2, y2, c2 | kGlRecColour24);
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int cx, int cy, int page) {
    RECORD_PRIM(RCMD_DRAW_TEXTURED_TRIANGLE, draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page),
                x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy,
                                       int page, int raw) {
    RECORD_PRIM(RCMD_DRAW_SHADED_TEXTURED_TRIANGLE,
                draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw),
                x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw);
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    RECORD_PRIM(RCMD_DRAW_FLAT_RECT, draw_flat_rect(x, y, w, h, c), x, y, w, h, c);
}
void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
    RECORD_PRIM(RCMD_DRAW_TEXTURED_RECT, draw_textured_rect(x, y, w, h, u, v, cx, cy, page), x, y, w, h, u, v, cx, cy, page);
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
    RECORD_PRIM(RCMD_DRAW_TEXTURED_RECT_SCALED, draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page), x, y, w,
                h, u0, v0, u1, v1, cx, cy, page);
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    RECORD_DRAW(RCMD_DRAW_LINE, draw_line(x0, y0, x1, y1, c), x0, y0, x1, y1, c);
}
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    RECORD_DRAW(RCMD_DRAW_SHADED_LINE, draw_shaded_line(x0, y0, c0, x1, y1, c1), x0, y0, c0, x1, y1, c1);
}
void rtb_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    RECORD_DRAW(RCMD_DRAW_SHADED_LINE, draw_shaded_line24(x0, y0, c0, x1, y1, c1), x0, y0, c0 | kGlRecColour24, x1, y1,
                c1 | kGlRecColour24);
}
int rtb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    take("render_display");
    return D()->render_display(out, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    take("render_display_hires");
    return D()->render_display_hires(out, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t p) { RECORD(RCMD_VRAM_WRITE, vram_write(x, y, p), x, y, p); }
uint16_t rtb_vram_read(int x, int y) {
    take("vram_read");
    return D()->vram_read(x, y);
}
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    if (rth_record_mode()) {
        const uint32_t pix = (w > 0 && h > 0) ? (uint32_t)w * (uint32_t)h * 2u : 0u;
        if (void* p = rt_cmd_begin(RCMD_VRAM_TRANSFER_IN, 0, 16 + pix)) {
            const int32_t head[4] = {x, y, w, h};
            memcpy(p, head, 16);
            if (pix) memcpy(static_cast<uint8_t*>(p) + 16, px, pix);
            rt_cmd_commit();
            return;
        }
        take("oversize_upload");
    }
    D()->vram_transfer_in(x, y, w, h, px);
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    take("vram_transfer_out");
    D()->vram_transfer_out(x, y, w, h, dst);
}
void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (rth_record_mode()) {
        s_m.area[0] = x1;
        s_m.area[1] = y1;
        s_m.area[2] = x2;
        s_m.area[3] = y2;
        rec(RCMD_SET_DRAW_AREA, x1, y1, x2, y2);
        return;
    }
    D()->set_draw_area(x1, y1, x2, y2);
}
void rtb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (!getter_mirrored()) {
        D()->get_draw_area(x1, y1, x2, y2);
        return;
    }
    *x1 = s_m.area[0];
    *y1 = s_m.area[1];
    *x2 = s_m.area[2];
    *y2 = s_m.area[3];
}
void rtb_set_draw_offset(int x, int y) { RECORD(RCMD_SET_DRAW_OFFSET, set_draw_offset(x, y), x, y); }
void rtb_wide_configure(int w, int off) {
    if (rth_record_mode()) {
        // A new width frees the surfaces, and with them the current one.
        if (w <= 0 || w != s_m.wide_w) {
            s_m.wide_cur = false;
            for (int& b : s_m.wide_base) b = -1;
        }
        s_m.wide_w = w > 0 ? w : 0;
        s_m.wide_off = w > 0 ? off : 0;
        rec(RCMD_WIDE_CONFIGURE, w, off);
        return;
    }
    D()->wide_configure(w, off);
}
int rtb_wide_set_view(int en, int shift, int pl, int pr) {
    if (rth_record_mode()) {
        // The answer is the view shift the call itself sets, so the GPU core need not wait for
        // the render thread (it sets the view every frame, which held the thread every frame).
        rec(RCMD_WIDE_SET_VIEW, en, shift, pl, pr);
        return en ? shift : 0;
    }
    take("wide_set_view");
    return D()->wide_set_view(en, shift, pl, pr);
}
uint16_t* rtb_wide_set_target(int base) {
    if (rth_record_mode()) {
        s_m.wide_cur = mirror_wide_admit(base);
        rec(RCMD_WIDE_SET_TARGET, base);
        return s_m.wide_cur ? gpu_get_vram() : nullptr;  // callers only test it
    }
    take("wide_set_target");
    return D()->wide_set_target(base);
}
void rtb_wide_disable_target(void) {
    if (rth_record_mode()) {
        s_m.wide_cur = false;
        rec0(RCMD_WIDE_DISABLE_TARGET);
        return;
    }
    D()->wide_disable_target();
}
// A clear makes its base's slot on demand, as a target selection does.
void rtb_wide_clear(int base, int y, int h, uint16_t v) {
    if (rth_record_mode() && gl_renderer_get_ws_ablate() != 1) mirror_wide_admit(base);
    RECORD(RCMD_WIDE_CLEAR, wide_clear(base, y, h, v), base, y, h, v);
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t v, int flags) {
    if (rth_record_mode() && gl_renderer_get_ws_ablate() != 1 && s_m.wide_off > 0) mirror_wide_admit(base);
    RECORD(RCMD_WIDE_CLEAR_MARGINS, wide_clear_margins(base, y, h, v, flags), base, y, h, v, flags);
}
int rtb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    take("render_wide_display");
    return D()->render_wide_display(out, pitch, base, y, h);
}
int rtb_wide_dump_full(uint32_t* out, int cap, int* ow, int* oh, int base) {
    take("wide_dump_full");
    return D()->wide_dump_full(out, cap, ow, oh, base);
}
void rtb_set_depth_triangle(int en, float z0, float z1, float z2) {
    RECORD(RCMD_SET_DEPTH_TRIANGLE, set_depth_triangle(en, z0, z1, z2), en, z0, z1, z2);
}
void rtb_hd_texture_note(int kind, int a, int b, int c, int d, int e, int f) {
    RECORD(RCMD_HD_TEXTURE_NOTE, hd_texture_note(kind, a, b, c, d, e, f), kind, a, b, c, d, e, f);
}
void rtb_vram_upload_open(int open) { RECORD(RCMD_VRAM_UPLOAD_OPEN, vram_upload_open(open), open); }
void rtb_wide_feedback_rect(int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int bm) {
    RECORD_DRAW(RCMD_WIDE_FEEDBACK_RECT, wide_feedback_rect(sb, sx, sy, dx, dy, w, h, r, g, b, raw, bm), sb, sx, sy, dx, dy, w,
                h, r, g, b, raw, bm);
}
void gl_rth_display_mode_changed(void) {
    take("display_mode_changed");
    D()->display_mode_changed();
}

#undef RECORD
#undef RECORD_DRAW
#undef RECORD_PRIM

const GpuRenderBackend kRecorder = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    gl_rth_display_mode_changed,
    rtb_draw_gouraud_triangle24,
    rtb_draw_shaded_line24,
};

GpuRenderBackend s_table;
const GpuRenderBackend* s_table_for = nullptr;

// ---- present records ----

struct Recorded {
    RenderPresentPayload fixed;
    const uint32_t* px[kGlRecOverlays];
};
Recorded s_ov;  // render thread: the present being replayed

void ov_images(GlOsdImage out[GL_OSD_IMAGES], float* slide) {
    for (int i = 0; i < GL_OSD_IMAGES && i < kGlRecOverlays; i++)
        out[i] = s_ov.px[i] ? GlOsdImage{s_ov.px[i], s_ov.fixed.w[i], s_ov.fixed.h[i]} : GlOsdImage{};
    *slide = s_ov.fixed.slide;
}
int ov_needs(void) { return (int)s_ov.fixed.needs_present; }
int ov_vsync(void) { return (int)s_ov.fixed.vsync_owns_cadence; }
void ov_draw(int w, int h) {
    if (g_rec.host && g_rec.host->overlay_draw) g_rec.host->overlay_draw(w, h);
}
int ov_shot_take(char* buf, int size) {
    return g_rec.host && g_rec.host->shot_take ? g_rec.host->shot_take(buf, size) : 0;
}
void ov_shot_done(int ok) {
    if (g_rec.host && g_rec.host->shot_done) g_rec.host->shot_done(ok);
}
// The host's images and flag as they were when the present was recorded; the host was told at
// recording time that they were shown, so nothing of the host is touched for them here.
const GlPresentHost kRecordedHost = {ov_images, ov_needs, ov_vsync, ov_draw, nullptr, ov_shot_take, ov_shot_done};

void rth_present_payload(const void* payload) {
    memcpy(&s_ov.fixed, payload, sizeof s_ov.fixed);
    const uint8_t* p = static_cast<const uint8_t*>(payload) + sizeof(RenderPresentPayload);
    for (int i = 0; i < kGlRecOverlays; i++) {
        s_ov.px[i] = nullptr;
        if (!(s_ov.fixed.mask & (1u << i))) continue;
        s_ov.px[i] = reinterpret_cast<const uint32_t*>(p);
        p += (size_t)s_ov.fixed.w[i] * (size_t)s_ov.fixed.h[i] * 4;
    }
    if (s_ov.fixed.count == 4) {
        if (g_rec.present_wide) g_rec.present_wide(s_ov.fixed.args, &kRecordedHost);
    } else if (g_rec.present_vram) {
        g_rec.present_vram(s_ov.fixed.args, &kRecordedHost);
    }
    s_ov = Recorded{};
}

uint64_t s_swap_ns = 0;  // render thread

}  // namespace

void gl_rec_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // Held on by the frame loop's controller while it measures the render thread.
        PSX_STATE_RECORD("gl_renderer.render_thread_measure", g_rec_meas_want, PSX_STATE_SESSION),
        // What the records queued so far leave in force on the render thread, and what it
        // replays: the queue and the thread are the session's.
        PSX_STATE_RECORD("gl_renderer.recorder_mirror", s_m, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.replay_skipped", s_prev_skipped, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.recorded_row_skip", s_rec_row_skip, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.recorded_backdrop", s_rec_backdrop, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.replay_backdrop", s_replay_backdrop, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.recorded_wide_mode", s_mode_sent, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.replay_wide_mode", s_mode_replay, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.replay_present", s_ov, PSX_STATE_SESSION),
        // The recorder's table over the context's backend, handed to the GPU core.
        PSX_STATE_RECORD("gl_renderer.recorder_table", s_table, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.recorder_table_for", s_table_for, PSX_STATE_SESSION),
        // Frame generation marks its swap averages against it.
        PSX_STATE_RECORD("gl_renderer.replay_swap_ns", s_swap_ns, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.recorded_presents", s_presents, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.stale_presents", s_presents_stale, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_rec_state_reset(void) {
    s_presents = 0;
    s_presents_stale.store(0, std::memory_order_relaxed);
}

namespace {

}  // namespace

bool rth_record_mode(void) {
    if (!g_rec.on || rt_on_render_thread() || rt_held()) return false;
    if (gpu_display_is_depth24()) {
        take("depth24");
        return false;
    }
    // The render thread cannot ask the widescreen layer: what it answers goes ahead of the first
    // record written after a change (a refused mode record is not tried again).
    if (s_m.wide_w > 0) {
        int32_t v[3];
        live_wide_mode(v);
        if (memcmp(v, s_mode_sent, sizeof v)) {
            memcpy(s_mode_sent, v, sizeof v);
            if (void* p = rt_cmd_begin(RCMD_WIDE_MODE, 0, sizeof v)) {
                memcpy(p, v, sizeof v);
                rt_cmd_commit();
            }
        }
    }
    return true;
}

void gl_rec_wide_mode(int32_t out[3]) {
    if (rt_on_render_thread()) memcpy(out, s_mode_replay, sizeof s_mode_replay);
    else live_wide_mode(out);
}

const GpuRenderBackend* gl_rec_table(void) {
    if (s_table_for != g_rec.direct && g_rec.direct) {
        s_table = kRecorder;
        // Slots the direct table leaves empty stay empty, so the GPU core's wrappers do
        // exactly what they do in front of the direct table.
        const void* const* d = reinterpret_cast<const void* const*>(g_rec.direct);
        const void** t = reinterpret_cast<const void**>(&s_table);
        for (size_t i = 1; i < sizeof(GpuRenderBackend) / sizeof(void*); i++)
            if (!d[i]) t[i] = nullptr;
        s_table.name = g_rec.direct->name;
        s_table_for = g_rec.direct;
    }
    return &s_table;
}

void gl_rec_seed(void) {
    s_rec_row_skip = g_gl.row_skip;
    for (int32_t& v : s_mode_sent) v = -1;  // sent afresh before the next records
    s_rec_backdrop = s_replay_backdrop;
    s_m.wide_w = sw_wide_width();
    s_m.wide_cur = gl_wide_drawing() || sw_wide_target_current() != 0;
    s_m.wide_off = gl_wide_margin();
    gl_wide_slot_bases(s_m.wide_base);
    // The software side draws replayed primitives too: with their recorded stretch.
    sw_set_backdrop_source(backdrop_sw_now);
    if (!g_rec.direct) return;
    s_m.scale = g_rec.direct->scale();
    g_rec.direct->get_draw_area(&s_m.area[0], &s_m.area[1], &s_m.area[2], &s_m.area[3]);
}

int gl_rec_scale_step(int scale) {
    if (!rth_record_mode()) return 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    const int32_t v[6] = {scale, di.disabled ? 1 : 0, di.display_x, di.display_y, di.width, di.height};
    void* p = rt_cmd_begin(RCMD_SCALE_STEP, 0, sizeof v);
    if (!p) return 0;
    memcpy(p, v, sizeof v);
    rt_cmd_commit();
    s_m.scale = scale;
    return 1;
}

int gl_rec_mirrored_scale(void) { return s_m.scale; }

GlBdAnswers gl_rec_backdrop_now(void) { return backdrop_now(); }

int gl_rec_wide_fast_gate(void) {
    int32_t m[3];
    gl_rec_wide_mode(m);
    return (m[1] > 0 ? 1 : 0) | (m[2] == 1 ? 2 : 0);
}

bool gl_rec_wide_target_mirrored(void) { return s_m.wide_w > 0 && s_m.wide_cur; }

bool gl_rec_draw_projected(const void* payload, uint32_t bytes) {
    rec_row_skip();
    void* p = rt_cmd_begin(RCMD_DRAW_PROJECTED_TRIANGLE, 0, bytes);
    if (!p) return false;
    memcpy(p, payload, bytes);
    rt_cmd_commit();
    return true;
}

int gl_rec_interp_suspended(int flag) {
    if (!rth_record_mode()) return 0;
    void* p = rt_cmd_begin(RCMD_SET_INTERP_SUSPENDED, 0, sizeof(int32_t));
    if (!p) return -1;
    const int32_t v = flag ? 1 : 0;
    memcpy(p, &v, sizeof v);
    rt_cmd_commit();
    return 1;
}

bool gl_rec_wide_surface_mirrored(int base) {
    if (s_m.wide_w <= 0) return false;
    for (const int b : s_m.wide_base)
        if (b == base) return true;
    return false;
}

int rth_record_present(int kind, int count, const int32_t* params) {
    const bool known = (kind == RCMD_PRESENT_VRAM && count == 6) || (kind == RCMD_PRESENT_WIDE_FBO && count == 4);
    if (!known || !params || !rth_record_mode()) return 0;
    GlOsdImage im[GL_OSD_IMAGES] = {};
    float slide = 0.0f;
    const GlPresentHost* host = g_rec.host;
    if (host && host->overlay_images) host->overlay_images(im, &slide);
    RenderPresentPayload f{};
    f.needs_present = host && host->overlay_needs_present ? (uint32_t)(host->overlay_needs_present() != 0) : 0;
    f.slide = slide;
    f.vsync_owns_cadence = host && host->vsync_owns_cadence ? (uint32_t)(host->vsync_owns_cadence() != 0) : 0;
    memcpy(f.args, params, (size_t)count * sizeof(int32_t));
    f.count = (uint32_t)count;
    uint64_t bytes = sizeof f;
    for (int i = 0; i < kGlRecOverlays && i < GL_OSD_IMAGES; i++) {
        if (!im[i].px || im[i].w < 1 || im[i].h < 1) continue;
        f.mask |= 1u << i;
        f.w[i] = im[i].w;
        f.h[i] = im[i].h;
        bytes += (uint64_t)im[i].w * (uint64_t)im[i].h * 4;
    }
    uint8_t* p = bytes < 0x80000000ull ? static_cast<uint8_t*>(rt_cmd_begin(kind, 0, (uint32_t)bytes)) : nullptr;
    if (!p) {
        take("present_oversize");
        return 0;
    }
    memcpy(p, &f, sizeof f);
    p += sizeof f;
    for (int i = 0; i < kGlRecOverlays; i++) {
        if (!(f.mask & (1u << i))) continue;
        const size_t n = (size_t)f.w[i] * (size_t)f.h[i] * 4;
        memcpy(p, im[i].px, n);
        p += n;
    }
    rt_cmd_commit();
    if (host && host->overlay_done) host->overlay_done();
    s_presents++;
    return 1;
}

void gl_rec_frame_boundary(int measure) {
    if (measure && rth_record_mode()) rec0(RCMD_FRAME_BOUNDARY);
}

uint64_t gl_rec_presents_stale(void) { return s_presents_stale.load(std::memory_order_relaxed); }
uint64_t gl_rec_presents(void) { return s_presents; }
void gl_rec_note_swap(uint64_t ns) { s_swap_ns += ns; }
uint64_t gl_rec_swap_ns(void) { return s_swap_ns; }

void gl_rth_exec(void*, const RenderCommandHeader* h, const void* payload) {
    GlPtDriverTurn turn;
    if (h->kind == RCMD_FRAME_BOUNDARY) {
        if (g_rec.meas_open && g_rec.frame_close) g_rec.frame_close();
        return;
    }
    if (h->kind == RCMD_FBO_PEEK) {  // a read, never part of a replayed frame
        GlRecPeek r;
        memcpy(&r, payload, sizeof r);
        gl_renderer_fbo_peek_deferred(r.rect[0], r.rect[1], r.rect[2], r.rect[3], r.out, r.done);
        return;
    }
    if (h->kind == RCMD_SET_INTERP_SUSPENDED) {  // presenter state, never part of a replayed frame
        gl_interp_apply_suspended(*static_cast<const int32_t*>(payload));
        return;
    }
    if (!g_rec.meas_open && g_rec.frame_open && g_rec_meas_want.load(std::memory_order_relaxed)) g_rec.frame_open();
    if (g_fg.on.load(std::memory_order_relaxed)) gl_fg_capture(h->kind, payload, h->payload);
    if (h->kind == RCMD_SCALE_STEP) {  // never part of a generated frame's replay
        const int32_t* a = static_cast<const int32_t*>(payload);
        gl_dynres_replay_step(a[0], a + 1);
        return;
    }
    if (h->kind == RCMD_PRESENT_VRAM || h->kind == RCMD_PRESENT_WIDE_FBO) {
        // Two or more whole frames queued behind this one: drop every second present until
        // the render thread has caught up. The frame's drawing has been replayed already.
        const int skip = rt_frames_ahead() >= 2 && !s_prev_skipped;
        const GlFgExit how = g_fg.on.load(std::memory_order_relaxed)
                                 ? gl_fg_present(h->kind, payload, h->payload, skip, rth_present_payload)
                                 : skip ? kFgStale : kFgPresent;
        if (how == kFgStale) s_presents_stale.fetch_add(1, std::memory_order_relaxed);
        s_prev_skipped = how == kFgStale;
        if (how == kFgPresent) rth_present_payload(payload);
        return;
    }
    gl_rec_dispatch(h->kind, payload);
}

void gl_rec_dispatch(int kind, const void* payload) {
    const int32_t* a = static_cast<const int32_t*>(payload);
    const GpuRenderBackend* d = D();
    switch (kind) {
        case RCMD_SET_SEMI_TRANSPARENCY: d->set_semi_transparency(a[0], a[1]); break;
        case RCMD_SET_MASK_BITS: d->set_mask_bits(a[0], a[1]); break;
        case RCMD_SET_TEXTURE_WINDOW: d->set_texture_window((uint32_t)a[0]); break;
        case RCMD_SET_COLOR_MODULATION: d->set_color_modulation(a[0], a[1], a[2], a[3]); break;
        case RCMD_SET_PRECISE_TRIANGLE: d->set_precise_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case RCMD_SET_PERSPECTIVE_TRIANGLE: d->set_perspective_triangle(a[0], f32(a[1]), f32(a[2]), f32(a[3])); break;
        case RCMD_FILL_RECT: d->fill_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
        case RCMD_COPY_RECT: d->copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case RCMD_DRAW_FLAT_TRIANGLE: d->draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], (uint16_t)a[6]); break;
        case RCMD_DRAW_GOURAUD_TRIANGLE:
            if ((uint32_t)a[2] & kGlRecColour24)
                d->draw_gouraud_triangle24(a[0], a[1], (uint32_t)a[2] & 0xFFFFFFu, a[3], a[4], (uint32_t)a[5] & 0xFFFFFFu,
                                           a[6], a[7], (uint32_t)a[8] & 0xFFFFFFu);
            else
                d->draw_gouraud_triangle(a[0], a[1], (uint16_t)a[2], a[3], a[4], (uint16_t)a[5], a[6], a[7], (uint16_t)a[8]);
            break;
        case RCMD_DRAW_TEXTURED_TRIANGLE:
            d->draw_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                      a[13], a[14]);
            break;
        case RCMD_DRAW_SHADED_TEXTURED_TRIANGLE:
            d->draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], (uint32_t)a[4], a[5], a[6], a[7], a[8], (uint32_t)a[9],
                                             a[10], a[11], a[12], a[13], (uint32_t)a[14], a[15], a[16], a[17], a[18]);
            break;
        case RCMD_DRAW_FLAT_RECT: d->draw_flat_rect(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
        case RCMD_DRAW_TEXTURED_RECT: d->draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
        case RCMD_DRAW_TEXTURED_RECT_SCALED:
            d->draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
            break;
        case RCMD_DRAW_LINE: d->draw_line(a[0], a[1], a[2], a[3], (uint16_t)a[4]); break;
        case RCMD_DRAW_SHADED_LINE:
            if ((uint32_t)a[2] & kGlRecColour24)
                d->draw_shaded_line24(a[0], a[1], (uint32_t)a[2] & 0xFFFFFFu, a[3], a[4], (uint32_t)a[5] & 0xFFFFFFu);
            else
                d->draw_shaded_line(a[0], a[1], (uint16_t)a[2], a[3], a[4], (uint16_t)a[5]);
            break;
        case RCMD_VRAM_WRITE: d->vram_write(a[0], a[1], (uint16_t)a[2]); break;
        case RCMD_VRAM_TRANSFER_IN:
            d->vram_transfer_in(a[0], a[1], a[2], a[3],
                                a[2] > 0 && a[3] > 0 ? reinterpret_cast<const uint16_t*>(a + 4) : nullptr);
            break;
        case RCMD_SET_DRAW_AREA: d->set_draw_area(a[0], a[1], a[2], a[3]); break;
        case RCMD_SET_DRAW_OFFSET: d->set_draw_offset(a[0], a[1]); break;
        case RCMD_WIDE_CONFIGURE: d->wide_configure(a[0], a[1]); break;
        case RCMD_WIDE_SET_VIEW: d->wide_set_view(a[0], a[1], a[2], a[3]); break;
        case RCMD_WIDE_SET_TARGET: d->wide_set_target(a[0]); break;
        case RCMD_WIDE_DISABLE_TARGET: d->wide_disable_target(); break;
        case RCMD_DRAW_PROJECTED_TRIANGLE: gl_projected_replay(payload); break;
        case RCMD_WIDE_CLEAR: d->wide_clear(a[0], a[1], a[2], (uint16_t)a[3]); break;
        case RCMD_WIDE_CLEAR_MARGINS: d->wide_clear_margins(a[0], a[1], a[2], (uint16_t)a[3], a[4]); break;
        case RCMD_SET_DEPTH_TRIANGLE: d->set_depth_triangle(a[0], f32(a[1]), f32(a[2]), f32(a[3])); break;
        case RCMD_HD_TEXTURE_NOTE: d->hd_texture_note(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        case RCMD_SET_DITHER: d->set_dither(a[0]); break;
        case RCMD_WIDE_FEEDBACK_RECT:
            d->wide_feedback_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
            break;
        case RCMD_VRAM_UPLOAD_OPEN: d->vram_upload_open(a[0]); break;
        case RCMD_ROW_SKIP: gl_set_row_skip(a[0]); break;
        case RCMD_BACKDROP: memcpy(&s_replay_backdrop, payload, sizeof s_replay_backdrop); break;
        case RCMD_WIDE_MODE: memcpy(s_mode_replay, a, sizeof s_mode_replay); break;
        default: break;
    }
}
