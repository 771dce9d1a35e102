// Backend dispatcher: which renderer table is current, and the gr_ wrappers the GPU core calls.
// Optional slots are skipped when a backend leaves them empty; the wrappers add HD-texture
// invalidation/observation and the interlaced-fill row skip so backends need not.
#include "gpu/gpu_render.h"

#include <stdio.h>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_sw_internal.h"
#include "platform/console.h"

// Content-replacement entries; unset ones are the least form (inactive, nothing tracked).
static inline int hd_active(void) { return gpu_content_hooks.hd_active && gpu_content_hooks.hd_active(); }
static inline int hd_dump_enabled(void) {
    return gpu_content_hooks.hd_dump_enabled && gpu_content_hooks.hd_dump_enabled();
}
static inline void hd_set_vram(uint16_t* v) {
    if (gpu_content_hooks.hd_set_vram) gpu_content_hooks.hd_set_vram(v);
}
static inline void hd_invalidate(int x, int y, int w, int h) {
    if (gpu_content_hooks.hd_invalidate) gpu_content_hooks.hd_invalidate(x, y, w, h);
}
static inline void hd_track_upload(int x, int y, int w, int h, const uint16_t* px) {
    if (gpu_content_hooks.hd_track_upload) gpu_content_hooks.hd_track_upload(x, y, w, h, px);
}
static inline void hd_begin_upload(int x, int y, int w, int h) {
    if (gpu_content_hooks.hd_begin_upload) gpu_content_hooks.hd_begin_upload(x, y, w, h);
}
static inline void hd_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    if (gpu_content_hooks.hd_begin_copy) gpu_content_hooks.hd_begin_copy(sx, sy, dx, dy, w, h);
}
static inline void hd_end_copy(void) {
    if (gpu_content_hooks.hd_end_copy) gpu_content_hooks.hd_end_copy();
}
static inline void hd_observe_draw(int page, int cx, int cy, const GpuHdUvRange* r, uint32_t window, int semi) {
    if (gpu_content_hooks.hd_observe_draw) gpu_content_hooks.hd_observe_draw(page, cx, cy, r, window, semi);
}
// Gives nullptr both when no hook is set and when the hook itself returns null, so gr_set_backend
// needs just one test for "unavailable".
static inline const GpuRenderBackend* renderer_gl_backend(void) {
    return gpu_renderer_hooks.gl_backend ? gpu_renderer_hooks.gl_backend() : nullptr;
}
static inline const GpuRenderBackend* renderer_vk_backend(void) {
    return gpu_renderer_hooks.vk_backend ? gpu_renderer_hooks.vk_backend() : nullptr;
}

// The backend in use (start-up chooses it; the machine reset returns it to software) and the
// drawing state the HD-texture observation needs (gr_init assigns it afresh).
struct GrState {
    // Never null: each assignment to it here either checks the table first or falls back to
    // SW_BACKEND. The wrappers rely on this and call through it without a check.
    const GpuRenderBackend* g_b = &SW_BACKEND;
    // Kept in step with g_b, because the software-only paths and the Vulkan waits below are chosen
    // by this value and not by the table pointer.
    int g_effective = GPU_BACKEND_SOFTWARE;
    // Shadow copies of values that the setters also forward to the backend. They are kept here
    // because the range, observation and invalidation helpers need them and do not ask the backend
    // for them.
    struct {
        int semi = 0;
        uint32_t texture_window = 0;
        // Holds for one triangle: gr_set_perspective_triangle sets it and the triangle wrappers
        // clear it when they finish. Rectangles and lines neither read nor clear it.
        int perspective = 0;
        int offset_x = 0, offset_y = 0;
    } hd;
};
static GrState g_gr;

PsxStateRecord gr_state_record(void) { return PSX_STATE_RECORD("gpu.render", g_gr, PSX_STATE_SETTINGS); }

static void gr_invalidate_box(int x0, int y0, int x1, int y1);
static void gr_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page);
static void gr_observe_rect(int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page);
static void gr_rect_range(int u0, int v0, int u1, int v1, GpuHdUvRange* r);
static void gr_triangle_range(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                              int u2, int v2, GpuHdUvRange* out);
static bool gr_replacing(void);
static void gr_replace(int page, int cx, int cy, const GpuHdUvRange* r);

// Only switches the table and the kind; the new table's init runs when gr_init is called. Any kind
// other than OpenGL or Vulkan selects software without a message.
void gr_set_backend(int kind) {
    if (kind == GPU_BACKEND_OPENGL || kind == GPU_BACKEND_VULKAN) {
        const GpuRenderBackend* t = kind == GPU_BACKEND_OPENGL ? renderer_gl_backend() : renderer_vk_backend();
        const char* label = kind == GPU_BACKEND_OPENGL ? "opengl" : "vulkan";
        if (t) {
            g_gr.g_b = t;
            g_gr.g_effective = kind;
            psx_verbose_printf("ambertide: renderer = %s (%s)\n", label, t->name);
        } else {
            printf("ambertide: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                   label);
            // The kind goes back to software along with the table, so gr_backend reports what is
            // really running and not what was requested.
            g_gr.g_b = &SW_BACKEND;
            g_gr.g_effective = GPU_BACKEND_SOFTWARE;
        }
        fflush(stdout);
        return;
    }
    g_gr.g_b = &SW_BACKEND;
    g_gr.g_effective = GPU_BACKEND_SOFTWARE;
}

int gr_backend(void) { return g_gr.g_effective; }

// Fetches the OpenGL table again in case the hook now returns a different one. A null answer keeps
// the current table, and the other backends are left alone.
void gr_refresh_backend(void) {
    if (g_gr.g_effective != GPU_BACKEND_OPENGL) return;
    if (const GpuRenderBackend* t = renderer_gl_backend()) g_gr.g_b = t;
}

// Installs a caller-supplied table. With a null table the kind argument is ignored and software is
// selected, so table and kind cannot disagree on that path.
void gr_set_backend_table(const GpuRenderBackend* table, int kind) {
    g_gr.g_b = table ? table : &SW_BACKEND;
    g_gr.g_effective = table ? kind : GPU_BACKEND_SOFTWARE;
}

const GpuRenderBackend* gr_current_table(void) { return g_gr.g_b; }

// The content hook receives the VRAM pointer before the backend starts. The shadow state is reset
// last, so a texture window, draw offset or semi-transparency flag set before this call is gone
// from the shadows and has to be set again.
void gr_init(uint16_t* vram) {
    hd_set_vram(vram);
    g_gr.g_b->init(vram);
    psx_record_reset(g_gr.hd);
}

// Required slots: every shipped table fills them.
void gr_set_scale(int scale) { g_gr.g_b->set_scale(scale); }
int gr_scale(void) { return g_gr.g_b->scale(); }
void gr_set_texture_filter(int filter) { g_gr.g_b->set_texture_filter(filter); }
int gr_texture_filter(void) { return g_gr.g_b->texture_filter(); }
void gr_set_mask_bits(int s, int c) { g_gr.g_b->set_mask_bits(s, c); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_gr.g_b->set_color_modulation(r, g, b, raw); }
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return g_gr.g_b->render_display(out, pitch, x, y, w, h);
}
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    return g_gr.g_b->render_display_hires(out, pitch, x, y, w, h);
}
uint16_t gr_vram_read(int x, int y) { return g_gr.g_b->vram_read(x, y); }
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    g_gr.g_b->vram_transfer_out(x, y, w, h, dst);
}
void gr_set_draw_area(int l, int t, int r, int b) { g_gr.g_b->set_draw_area(l, t, r, b); }
// Also the source of the clip box in gr_invalidate_box, which treats all four edges as inclusive.
void gr_get_draw_area(int* l, int* t, int* r, int* b) { g_gr.g_b->get_draw_area(l, t, r, b); }

// Optional slots: an empty slot means "not supported", the wrapper does nothing and returns 0.
int gr_set_precise_triangle(int en, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) {
    // In this group a return of 1 means that the slot exists and was called; it says nothing about
    // whether the backend made use of the values.
    if (!g_gr.g_b->set_precise_triangle) return 0;
    g_gr.g_b->set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
    return 1;
}
int gr_set_dither(int enable) {
    if (!g_gr.g_b->set_dither) return 0;
    g_gr.g_b->set_dither(enable);
    return 1;
}
int gr_set_depth_triangle(int en, float z0, float z1, float z2) {
    if (!g_gr.g_b->set_depth_triangle) return 0;
    g_gr.g_b->set_depth_triangle(en, z0, z1, z2);
    return 1;
}
int gr_wide_configure(int width, int offset) {
    if (!g_gr.g_b->wide_configure) return 0;
    g_gr.g_b->wide_configure(width, offset);
    return 1;
}
int gr_wide_set_view(int en, int shift, int pl, int pr) {
    // Unlike the neighbours that return a fixed 1, this passes on the backend's own result, so 0
    // can come from an empty slot or from the backend itself.
    return g_gr.g_b->wide_set_view ? g_gr.g_b->wide_set_view(en, shift, pl, pr) : 0;
}
// The slot returns a pointer, which is reduced to 0 or 1 here; 0 covers both an empty slot and a
// null target.
int gr_wide_set_target(int base_x) { return g_gr.g_b->wide_set_target ? g_gr.g_b->wide_set_target(base_x) != nullptr : 0; }
int gr_wide_disable_target(void) {
    if (!g_gr.g_b->wide_disable_target) return 0;
    g_gr.g_b->wide_disable_target();
    return 1;
}
int gr_wide_clear(int base_x, int y, int h, uint16_t v) {
    if (!g_gr.g_b->wide_clear) return 0;
    g_gr.g_b->wide_clear(base_x, y, h, v);
    return 1;
}
int gr_wide_clear_margins(int base_x, int y, int h, uint16_t v, int flags) {
    if (!g_gr.g_b->wide_clear_margins) return 0;
    g_gr.g_b->wide_clear_margins(base_x, y, h, v, flags);
    return 1;
}
int gr_render_wide_display(uint32_t* out, int pitch, int base_x, int y, int h) {
    return g_gr.g_b->render_wide_display ? g_gr.g_b->render_wide_display(out, pitch, base_x, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* out, int cap, int* ow, int* oh, int base_x) {
    return g_gr.g_b->wide_dump_full ? g_gr.g_b->wide_dump_full(out, cap, ow, oh, base_x) : 0;
}
int gr_wide_feedback_rect(int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                          int raw, int blend) {
    if (!g_gr.g_b->wide_feedback_rect) return 0;
    g_gr.g_b->wide_feedback_rect(sb, sx, sy, dx, dy, w, h, r, g, b, raw, blend);
    return 1;
}
int gr_vram_upload_set_open(int flag) {
    if (!g_gr.g_b->vram_upload_open) return 0;
    g_gr.g_b->vram_upload_open(flag != 0);
    return 1;
}
int gr_display_mode_changed(void) {
    if (!g_gr.g_b->display_mode_changed) return 0;
    g_gr.g_b->display_mode_changed();
    return 1;
}
// Judged by the display slot alone. The other wide slots are still tested one by one in their own
// wrappers, so a table may fill only some of them.
int gr_wide_supported(void) { return g_gr.g_b->render_wide_display != nullptr; }

void gr_set_semi_transparency(int enable, int mode) {
    // Only the enable flag is shadowed, since the observation and replacement hooks take the flag
    // and not the blend mode.
    g_gr.hd.semi = enable;
    g_gr.g_b->set_semi_transparency(enable, mode);
}
void gr_set_texture_window(uint32_t value) {
    g_gr.hd.texture_window = value;
    g_gr.g_b->set_texture_window(value);
}
void gr_set_draw_offset(int x, int y) {
    g_gr.hd.offset_x = x;
    g_gr.hd.offset_y = y;
    g_gr.g_b->set_draw_offset(x, y);
}
void gr_set_perspective_triangle(int enable, float w0, float w1, float w2) {
    // The shadow counts as perspective only when all three weights are positive; a single zero or
    // negative weight makes gr_triangle_range treat the triangle as affine. The backend still
    // receives the arguments unchanged.
    g_gr.hd.perspective = enable && w0 > 0 && w1 > 0 && w2 > 0;
    if (g_gr.g_b->set_perspective_triangle) g_gr.g_b->set_perspective_triangle(enable, w0, w1, w2);
}

static inline int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
static inline int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    // Draws first, then reports the box around the three corners. The box is generous: it also
    // covers pixels inside it that the triangle does not touch.
    g_gr.g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    if (hd_active())
        gr_invalidate_box(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
    g_gr.hd.perspective = 0;
}
void gr_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2) {
    // The 15-bit wrapper does its own invalidation and clears the perspective flag, so this path
    // returns at once; falling through would draw and report the triangle a second time.
    if (!g_gr.g_b->draw_gouraud_triangle24) {
        gr_draw_gouraud_triangle(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), x2, y2, gr_rgb15(c2));
        return;
    }
    g_gr.g_b->draw_gouraud_triangle24(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (hd_active())
        gr_invalidate_box(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
    g_gr.hd.perspective = 0;
}
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    g_gr.g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (hd_active())
        gr_invalidate_box(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
    g_gr.hd.perspective = 0;
}
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int cx, int cy, int page) {
    // Observation comes before the draw, so the tracker is called while this triangle's own pixels
    // are not yet written. It also has to come before the perspective flag is cleared at the end,
    // because the range calculation reads that flag.
    if (hd_dump_enabled())
        gr_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    // Worked out separately from the observation above, since dumping and replacing can be active
    // independently of each other.
    if (gr_replacing()) {
        GpuHdUvRange r;
        gr_triangle_range(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, &r);
        gr_replace(page, cx, cy, &r);
    }
    g_gr.g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    // The replacement is valid for this one draw. Left in place, it would still be set for a later
    // draw that had looked up no replacement of its own.
    g_sw.g_hd_replacement = nullptr;
    if (hd_active())
        gr_invalidate_box(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
    g_gr.hd.perspective = 0;
}
// Follows the same order as gr_draw_textured_triangle: observe, look up a replacement, draw, drop
// the replacement, invalidate, clear the perspective flag. The vertex colours play no part in the
// texel range.
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int cx, int cy, int page, int raw) {
    if (hd_dump_enabled())
        gr_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    if (gr_replacing()) {
        GpuHdUvRange r;
        gr_triangle_range(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, &r);
        gr_replace(page, cx, cy, &r);
    }
    g_gr.g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                       cx, cy, page, raw);
    g_sw.g_hd_replacement = nullptr;
    if (hd_active())
        gr_invalidate_box(min3(x0, x1, x2), min3(y0, y1, y2), max3(x0, x1, x2), max3(y0, y1, y2));
    g_gr.hd.perspective = 0;
}
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    g_gr.g_b->draw_flat_rect(x, y, w, h, c);
    // The box corners are inclusive, hence the minus one: x = 10 with w = 4 covers columns 10 to
    // 13. An empty or negative size has no such box and is skipped.
    if (hd_active() && w > 0 && h > 0) gr_invalidate_box(x, y, x + w - 1, y + h - 1);
}
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
    if (hd_dump_enabled())
        gr_observe_rect(u, v, u + w, v + h, cx, cy, page);
    if (gr_replacing()) {
        GpuHdUvRange r;
        // The end coordinates are exclusive here: u = 16 with w = 16 passes 16 and 32, which
        // gr_range_fold turns into texels 16 to 31.
        gr_rect_range(u, v, u + w, v + h, &r);
        gr_replace(page, cx, cy, &r);
    }
    g_gr.g_b->draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
    g_sw.g_hd_replacement = nullptr;
    if (hd_active() && w > 0 && h > 0) gr_invalidate_box(x, y, x + w - 1, y + h - 1);
}
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int cx, int cy, int page) {
    if (hd_dump_enabled())
        gr_observe_rect(u0, v0, u1, v1, cx, cy, page);
    if (gr_replacing()) {
        GpuHdUvRange r;
        // The texture coordinates may run backwards for a mirrored rectangle (u1 below u0);
        // gr_range_fold handles each direction.
        gr_rect_range(u0, v0, u1, v1, &r);
        gr_replace(page, cx, cy, &r);
    }
    g_gr.g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    g_sw.g_hd_replacement = nullptr;
    if (hd_active() && w > 0 && h > 0) gr_invalidate_box(x, y, x + w - 1, y + h - 1);
}
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    g_gr.g_b->draw_line(x0, y0, x1, y1, c);
    // The endpoints may come in any order, so they are sorted into a box. A diagonal line
    // therefore reports the whole rectangle it spans.
    if (hd_active())
        gr_invalidate_box(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
}
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_gr.g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (hd_active())
        gr_invalidate_box(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
}
void gr_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    // As with the 24-bit triangle, the 15-bit wrapper does the invalidation, so nothing may follow
    // it here.
    if (!g_gr.g_b->draw_shaded_line24) {
        gr_draw_shaded_line(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1));
        return;
    }
    g_gr.g_b->draw_shaded_line24(x0, y0, c0, x1, y1, c1);
    if (hd_active())
        gr_invalidate_box(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
}

// Tells exactly one listener about changed VRAM: the backend if it fills hd_texture_note,
// otherwise the content hook. The first argument is the event: 0 for overwritten pixels here, and
// in the functions below 1 for an upload, 2 for the start of an upload, 3 before a copy and 4
// after it.
static void gr_note_or_invalidate(int x, int y, int w, int h) {
    if (g_gr.g_b->hd_texture_note) g_gr.g_b->hd_texture_note(0, x, y, w, h, 0, 0);
    else hd_invalidate(x, y, w, h);
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t c) {
    // A negative value means no row is skipped and the fill goes out in one call. Otherwise it is
    // the parity to leave alone: with skip 0, a fill from y = 10 starts at row 11 and goes on to
    // 13, while one from y = 11 starts at 11 itself. Rows wrap from 511 to 0, which keeps the
    // parity because 512 is even.
    int skip = (int)gpu_raster_skipped_row();
    if (skip < 0) {
        g_gr.g_b->fill_rect(x, y, w, h, c);
    } else {
        // The interlaced field being displayed must not be overwritten: fill the other parity only.
        for (int i = ((y & 1) == skip) ? 1 : 0; i < h; i += 2) g_gr.g_b->fill_rect(x, (y + i) & 0x1FF, w, 1, c);
    }
    // Reports the full rectangle even when only every other row was filled.
    if (hd_active()) gr_note_or_invalidate(x, y, w, h);
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // With no HD tracking there is nobody to notify, so the copy goes straight through without the
    // bracketing or the Vulkan waits.
    if (!hd_active()) {
        g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    if (g_gr.g_b->hd_texture_note) {
        // The destination comes first and the source last, the reverse of copy_rect's order. Event
        // 3 must come before the copy and event 4 after it, so that the backend can tell which
        // copy the note belongs to.
        g_gr.g_b->hd_texture_note(3, dx, dy, w, h, sx, sy);
        g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
        g_gr.g_b->hd_texture_note(4, 0, 0, 0, 0, 0, 0);
        return;
    }
    // A read through the Vulkan table waits for its queue, so the tracker sees settled VRAM.
    if (g_gr.g_effective == GPU_BACKEND_VULKAN) (void)g_gr.g_b->vram_read(0, 0);
    hd_begin_copy(sx, sy, dx, dy, w, h);
    g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
    // The second wait is for the copy just issued: hd_end_copy must not run while the destination
    // pixels are still pending in the queue.
    if (g_gr.g_effective == GPU_BACKEND_VULKAN) (void)g_gr.g_b->vram_read(0, 0);
    hd_end_copy();
}

void gr_vram_write(int x, int y, uint16_t p) {
    g_gr.g_b->vram_write(x, y, p);
    // A single pixel is reported as a 1 by 1 rectangle.
    if (hd_active()) gr_note_or_invalidate(x, y, 1, 1);
}

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    g_gr.g_b->vram_transfer_in(x, y, w, h, px);
    if (hd_active()) {
        // The backend note carries only the rectangle, while the content hook also receives the
        // pixels. Both are told after the transfer has been handed to the backend.
        if (g_gr.g_b->hd_texture_note) g_gr.g_b->hd_texture_note(1, x, y, w, h, 0, 0);
        else hd_track_upload(x, y, w, h, px);
    }
}

// Starts an upload whose pixels arrive later through gr_vram_upload_commit. The size is announced
// now, and the open flag stays set until that commit.
void gr_vram_upload_begin(int x, int y, int w, int h) {
    if (g_gr.g_b->vram_upload_open) g_gr.g_b->vram_upload_open(1);
    if (hd_active()) {
        if (g_gr.g_b->hd_texture_note) g_gr.g_b->hd_texture_note(2, x, y, w, h, 0, 0);
        else hd_begin_upload(x, y, w, h);
    }
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* px) {
    // Goes through the wrapper and not the table, so the upload is also tracked. The flag is
    // closed only afterwards, which keeps the transfer inside the open period.
    gr_vram_transfer_in(x, y, w, h, px);
    if (g_gr.g_b->vram_upload_open) g_gr.g_b->vram_upload_open(0);
}

int gr_draw_source_triangle(const int* xs, const int* ys, const uint32_t* colours, int gouraud, int dither,
                            int interlace_skip, int skip_parity, const SwSourceTexture* tex, uint32_t* loads) {
    // A return of 0 means nothing was drawn and the caller has to use another path. This route
    // exists only for the software renderer at scale 1, and the scale is queried only once the
    // kind is known to be software.
    if (g_gr.g_effective != GPU_BACKEND_SOFTWARE || g_gr.g_b->scale() != 1) return 0;
    return sw_draw_source_triangle(xs, ys, colours, gouraud, dither, interlace_skip, skip_parity, tex, loads);
}

int gr_draw_source_block(const SwSourceBlock* block, uint32_t* loads) {
    if (g_gr.g_effective != GPU_BACKEND_SOFTWARE || g_gr.g_b->scale() != 1) return 0;
    return sw_draw_source_block(block, loads);
}

// Goes to the software module whichever backend is current.
void gr_source_texture_control(int kind, uint32_t value) { sw_source_texture_control(kind, value); }

// The coordinates already carry the draw offset; the tracker works in draw-area space shifted once
// more, which is what the HD-texture tracker was keyed on.
static void gr_invalidate_box(int x0, int y0, int x1, int y1) {
    int l, t, r, b;
    gr_get_draw_area(&l, &t, &r, &b);
    x0 += g_gr.hd.offset_x; x1 += g_gr.hd.offset_x;
    y0 += g_gr.hd.offset_y; y1 += g_gr.hd.offset_y;
    // Clips to the inclusive draw area, as pixels outside it were not drawn. With an area of 0 to
    // 319, a box from 300 to 340 becomes 300 to 319 and is reported with width 20.
    if (x0 < l) x0 = l;
    if (y0 < t) y0 = t;
    if (x1 > r) x1 = r;
    if (y1 > b) y1 = b;
    // A box wholly outside the area turns inside out when clipped; without this return it would be
    // reported with a zero or negative size.
    if (x1 < x0 || y1 < y0) return;
    gr_note_or_invalidate(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Turns a run from a towards b, with b itself not sampled, into the lowest and highest texel used
// within a 256-texel page.
static void gr_range_fold(int a, int b, int* lo_out, int* hi_out) {
    int lo = a < b ? a : b, hi = a < b ? b : a;
    // Drops the end that is not sampled. Going up, 16 to 32 gives 16 to 31; going down, 31 to 15
    // gives 16 to 31 as well. When a equals b neither branch applies and the single texel remains.
    if (b - a > 0 && lo < hi) hi--;
    else if (lo < hi) lo++;
    // Must follow the trimming: 240 to 256 has become 240 to 255 and stays in one page. A run such
    // as 250 to 260 really crosses the boundary and wraps round, so the full 0 to 255 is reported.
    if ((lo >> 8) == (hi >> 8)) {
        *lo_out = lo & 0xFF;
        *hi_out = hi & 0xFF;
    } else {
        *lo_out = 0;
        *hi_out = 255;
    }
}

static void gr_rect_range(int u0, int v0, int u1, int v1, GpuHdUvRange* r) {
    // The axes are folded separately, so a rectangle may be mirrored in one direction only.
    gr_range_fold(u0, u1, &r->u_min, &r->u_max);
    gr_range_fold(v0, v1, &r->v_min, &r->v_max);
}

static void gr_observe_rect(int u0, int v0, int u1, int v1, int cx, int cy, int page) {
    // The value is discarded; the read is made for its wait, as in gr_copy_rect, so that the
    // observer finds finished VRAM.
    if (g_gr.g_effective == GPU_BACKEND_VULKAN) (void)g_gr.g_b->vram_read(0, 0);
    GpuHdUvRange r;
    gr_rect_range(u0, v0, u1, v1, &r);
    hd_observe_draw(page, cx, cy, &r, g_gr.hd.texture_window, g_gr.hd.semi);
}

// Finds the texels a triangle can sample. It starts from the inclusive minimum and maximum of the
// corners, then removes an edge texel where the mapping is simple enough to show that it is not
// reached.
static void gr_triangle_range(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                              int u2, int v2, GpuHdUvRange* out) {
    int umin = min3(u0, u1, u2), umax = max3(u0, u1, u2);
    int vmin = min3(v0, v1, v2), vmax = max3(v0, v1, v2);
    // With perspective the texture step changes across the triangle, so the constant gradients
    // below do not apply and the corner range is kept whole.
    if (!g_gr.hd.perspective) {
        // A is twice the signed area. Ux/A and Uy/A are the change of u per pixel in x and y, and
        // Vx and Vy do the same for v. The products are taken in 64 bits so that they do not
        // overflow int.
        long long A = (long long)(y2 - y0) * (x1 - x0) - (long long)(x2 - x0) * (y1 - y0);
        long long Ux = (long long)u0 * (y1 - y2) + (long long)u1 * (y2 - y0) + (long long)u2 * (y0 - y1);
        long long Uy = (long long)u0 * (x2 - x1) + (long long)u1 * (x0 - x2) + (long long)u2 * (x1 - x0);
        long long Vx = (long long)v0 * (y1 - y2) + (long long)v1 * (y2 - y0) + (long long)v2 * (y0 - y1);
        long long Vy = (long long)v0 * (x2 - x1) + (long long)v1 * (x0 - x2) + (long long)v2 * (x1 - x0);
        // A zero area has no gradients. If all four are nonzero, the texture is turned or skewed
        // on both axes and the untrimmed, wider range is kept.
        if (A != 0 && !(Ux && Uy && Vx && Vy)) {
            // Each axis is trimmed only if it follows a single screen direction; otherwise its
            // gradient is set to 0 and neither end moves.
            long long Gv = Vx == 0 ? Vy : (Vy == 0 ? Vx : 0);
            long long Gu = (Ux != 0) != (Uy != 0) ? (Ux ? Ux : Uy) : 0;
            // The sign of A depends on the winding, so multiplying by it makes the tests below
            // give the same answer for both vertex orders.
            long long s = A < 0 ? -1 : 1;
            if (vmin < vmax) {
                if (s * Gv > 0) vmax--;
                else if (s * Gv < 0) vmin++;
            }
            if (umin < umax) {
                // Corners (0,0), (16,0) and (0,16) with u of 0, 16 and 0 give A = 256 and Ux =
                // 256, so u rises and 0 to 16 becomes 0 to 15. Mirrored, with u of 16, 0 and 16,
                // Ux is -256 and the range becomes 1 to 16.
                if (s * Gu > 0) umax--;
                else if (s * Gu < 0) umin++;
            }
        }
    }
    GpuHdUvRange& r = *out;
    // The same page rule as in gr_range_fold, again applied after trimming: 240 to 256 stays
    // narrow only if the 256 was removed above.
    if ((umin >> 8) == (umax >> 8)) { r.u_min = umin & 0xFF; r.u_max = umax & 0xFF; } else { r.u_min = 0; r.u_max = 255; }
    if ((vmin >> 8) == (vmax >> 8)) { r.v_min = vmin & 0xFF; r.v_max = vmax & 0xFF; } else { r.v_min = 0; r.v_max = 255; }
}

static void gr_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int cx, int cy, int page) {
    if (g_gr.g_effective == GPU_BACKEND_VULKAN) (void)g_gr.g_b->vram_read(0, 0);
    GpuHdUvRange r;
    gr_triangle_range(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, &r);
    // The range does not take the texture window into account; the raw window value is passed next
    // to it.
    hd_observe_draw(page, cx, cy, &r, g_gr.hd.texture_window, g_gr.hd.semi);
}

// Software draws only: the content module may stand a replacement picture over the draw's texels.
static bool gr_replacing(void) {
    // The test of the hook pointer is what allows gr_replace to call it unguarded, so gr_replace
    // may only be called after this has returned true.
    return g_gr.g_effective == GPU_BACKEND_SOFTWARE && gpu_content_hooks.hd_draw_replacement && hd_active();
}
static void gr_replace(int page, int cx, int cy, const GpuHdUvRange* r) {
    // Leaves the result in state shared with the software renderer, so each caller has to reset it
    // to null right after its draw.
    g_sw.g_hd_replacement = gpu_content_hooks.hd_draw_replacement(page, cx, cy, r, g_gr.hd.semi);
}
