// The Vulkan backend table: the software rasteriser draws every primitive, fill, copy and transfer
// into the CPU-side VRAM (and its scaled copy), and each slot that changes VRAM queues the touched
// rectangle for the device's VRAM image. The GPU core calls these slots on the main thread.
#include <algorithm>
#include <cstdio>

#include "gpu/gpu_render.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

static GpuRenderBackend s_table;

// The box of a primitive's vertices, one pixel wider on each side (a scaled rasteriser may touch
// the neighbouring pixel), clipped to the drawing area: everything the primitive can change.
static void mark_box(int x0, int y0, int x1, int y1) {
    int l = 0, t = 0, r = 0, b = 0;
    sw_get_draw_area(&l, &t, &r, &b);
    vk_up_add(std::max(x0 - 1, l), std::max(y0 - 1, t), std::min(x1 + 1, r), std::min(y1 + 1, b));
}
static void mark3(int x0, int y0, int x1, int y1, int x2, int y2) {
    mark_box(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

static void vk_init(uint16_t* vram) {
    SW_BACKEND.init(vram);
    g_vk.cpu_vram = vram;
    vk_renderer_restage_vram_after_savestate();
}

// The VRAM image's size is fixed at bring-up; later requests keep that scale (and the rasteriser's
// scaled copy, which a new scale would start afresh).
static void vk_set_scale(int scale) {
    if (g_vk.ctx_ok) return;
    SW_BACKEND.set_scale(std::clamp(scale, 1, 4));
    g_vk.scale = SW_BACKEND.scale();
}

static void vk_fill_rect(int x, int y, int w, int h, uint16_t c) {
    SW_BACKEND.fill_rect(x, y, w, h, c);
    vk_up_add_transfer(x, y, w, h);
}
static void vk_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    SW_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    vk_up_add_transfer(dx, dy, w, h);
}
static void vk_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    SW_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    mark3(x0, y0, x1, y1, x2, y2);
}
static void vk_gouraud_tri(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    SW_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    mark3(x0, y0, x1, y1, x2, y2);
}
static void vk_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                       int cx, int cy, int page) {
    SW_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    mark3(x0, y0, x1, y1, x2, y2);
}
static void vk_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                              int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy, int page, int raw) {
    SW_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page,
                                             raw);
    mark3(x0, y0, x1, y1, x2, y2);
}
static void vk_flat_rect(int x, int y, int w, int h, uint16_t c) {
    SW_BACKEND.draw_flat_rect(x, y, w, h, c);
    mark_box(x, y, x + w - 1, y + h - 1);
}
static void vk_tex_rect(int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
    SW_BACKEND.draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
    mark_box(x, y, x + w - 1, y + h - 1);
}
static void vk_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
    SW_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    mark_box(x, y, x + w - 1, y + h - 1);
}
static void vk_line(int x0, int y0, int x1, int y1, uint16_t c) {
    SW_BACKEND.draw_line(x0, y0, x1, y1, c);
    mark_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}
static void vk_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    SW_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
    mark_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}
static void vk_vram_write(int x, int y, uint16_t p) {
    SW_BACKEND.vram_write(x, y, p);
    vk_up_add_transfer(x, y, 1, 1);
}
static void vk_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    SW_BACKEND.vram_transfer_in(x, y, w, h, px);
    vk_up_add_transfer(x, y, w, h);
}
static void vk_wide_feedback(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                             int mode) {
    SW_BACKEND.wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
    vk_up_add_transfer(dx, dy, w, h);
}

const GpuRenderBackend* vk_backend_get(void) {
    if (!s_table.name) {
        s_table = SW_BACKEND;
        s_table.name = "vulkan";
        s_table.init = vk_init;
        s_table.set_scale = vk_set_scale;
        s_table.fill_rect = vk_fill_rect;
        s_table.copy_rect = vk_copy_rect;
        s_table.draw_flat_triangle = vk_flat_tri;
        s_table.draw_gouraud_triangle = vk_gouraud_tri;
        s_table.draw_textured_triangle = vk_tex_tri;
        s_table.draw_shaded_textured_triangle = vk_shaded_tex_tri;
        s_table.draw_flat_rect = vk_flat_rect;
        s_table.draw_textured_rect = vk_tex_rect;
        s_table.draw_textured_rect_scaled = vk_tex_rect_scaled;
        s_table.draw_line = vk_line;
        s_table.draw_shaded_line = vk_shaded_line;
        s_table.vram_write = vk_vram_write;
        s_table.vram_transfer_in = vk_transfer_in;
        s_table.wide_feedback_rect = vk_wide_feedback;
    }
    return &s_table;
}

void vk_renderer_register(void) {
    GpuRendererHooks h = gpu_renderer_hooks;
    h.vk_backend = vk_backend_get;
    gpu_set_renderer_hooks(&h);
}
