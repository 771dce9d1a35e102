// The Vulkan backend table: the GPU core calls these slots on the main thread for every state
// change, primitive and VRAM transfer. The setters store the drawing state that batching reads;
// primitives are drawn on the device (vk_draw.cpp), transfers keep the three VRAM copies coherent
// (vk_vram.cpp), and the wide slots drive the side surfaces (vk_wide.cpp). The software rasteriser
// keeps the CPU-side VRAM for fills, writes and transfers, from the first command on.
#include <algorithm>

#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "render_vk/vk_state.h"

namespace {

void vkb_init(uint16_t* vram) {
    g_vk.cpu_vram = vram;
    gpu_sw_backend()->init(vram);
    // A GPU reset starts the drawing state afresh (whatever an earlier table or session left) and
    // drops what was queued for the old VRAM; the device copies start from the CPU side again.
    g_vds = VkDrawState{};
    g_vkb.vcount = g_vkb.tcount = 0;
    g_vkb.geo_bbox = VkBox{};
    vk_renderer_restage_vram_after_savestate();
}

// The VRAM image is made at the scale current at bring-up; while it exists the scale stays.
void vkb_set_scale(int scale) {
    if (scale >= 1 && scale <= 4 && !g_vk.dev) g_vk.scale = scale;
}
int vkb_scale(void) { return g_vk.scale; }
void vkb_set_texture_filter(int on) { g_vds.texfilter = on ? 1 : 0; }
int vkb_texture_filter(void) { return g_vds.texfilter; }
void vkb_set_semi_transparency(int enabled, int mode) {
    g_vds.semi_en = enabled ? 1 : 0;
    g_vds.semi_mode = mode & 3;
}
void vkb_set_mask_bits(int set, int check) {
    g_vds.mask_set = set ? 1 : 0;
    g_vds.mask_check = check ? 1 : 0;
    gpu_sw_backend()->set_mask_bits(set, check);  // CPU-side writes honour them too
}
void vkb_set_texture_window(uint32_t word) {
    for (int i = 0; i < 4; i++) g_vds.tw[i] = static_cast<int>((word >> (5 * i)) & 31u);
}
void vkb_set_color_modulation(int r, int g, int b, int raw) {
    g_vds.mod_r = r, g_vds.mod_g = g, g_vds.mod_b = b;
    g_vds.mod_raw = raw ? 1 : 0;
}
void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    g_vds.pc_valid = valid ? 1 : 0;
    if (!valid) return;
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) {
        g_vds.pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
        g_vds.pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
    }
}
void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
    g_vds.pq_valid = valid && w0 > 0 && w1 > 0 && w2 > 0;
    g_vds.pq[0] = w0, g_vds.pq[1] = w1, g_vds.pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}
void vkb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (x1 != g_vds.da_x1 || y1 != g_vds.da_y1 || x2 != g_vds.da_x2 || y2 != g_vds.da_y2) vk_flush_batches();
    g_vds.da_x1 = x1, g_vds.da_y1 = y1, g_vds.da_x2 = x2, g_vds.da_y2 = y2;
    gpu_sw_backend()->set_draw_area(x1, y1, x2, y2);
}
void vkb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_vds.da_x1;
    if (y1) *y1 = g_vds.da_y1;
    if (x2) *x2 = g_vds.da_x2;
    if (y2) *y2 = g_vds.da_y2;
}
// The GPU core has already added the offset to every vertex.
void vkb_set_draw_offset(int, int) {}

const GpuRenderBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_set_dither,  // 24-bit Gouraud triangles and lines, and modulated textured triangles, dither
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,  // wide_dump_full
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    nullptr,  // wide_feedback_rect
    nullptr,  // display_mode_changed
    vkb_draw_gouraud_triangle24,
    vkb_draw_shaded_line24,
};

}  // namespace

const GpuRenderBackend* vk_backend_get(void) { return &VK_BACKEND; }

void vk_renderer_register(void) {
    GpuRendererHooks h = *gpu_renderer_hooks_get();
    h.vk_backend = vk_backend_get;
    gpu_set_renderer_hooks(&h);
    vk_state_register();
}
