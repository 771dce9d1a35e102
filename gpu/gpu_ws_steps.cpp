// Widescreen helpers of the GP0 path that stay GPU code: the draw target of the native-wide
// margins, the split-screen gameplay gate and the 2-D background arena's sprites. The steps beside
// commands (tags, coverage grid, margins, strips) are the widescreen layer's, behind step slots.
#include "core/memory.h"
#include "core/mod_arena.h"
#include "core/psx_ram_geometry.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"

int gp0_ws_target(int* x, int* offset) {
    int tx = 0;
    if (ws_local_viewport_draw_target(&tx)) {
        *x = tx;
        *offset = ws_nw_configured_offset();
        return 1;
    }
    if (ws_display_viewport_draw_target(&tx)) {
        *x = tx;
        *offset = ws_nw_offset();
        return 2;
    }
    if (gp0_ws_origin_listed(draw_area_left)) {
        *x = draw_area_left;
        *offset = ws_nw_offset();
        return 3;
    }
    *x = *offset = 0;
    return 0;
}

int gp0_ws_gameplay_gate(void) {
    if (!ws_local_viewport_state_addr || ws_local_viewport_state_count <= 0) return 1;
    const uint32_t v = psx_read_word(ws_local_viewport_state_addr);
    const int n = ws_local_viewport_state_count < 8 ? ws_local_viewport_state_count : 8;
    for (int i = 0; i < n; i++)
        if (ws_local_viewport_state_values[i] == v) return 1;
    return 0;
}

// ---- 2-D background arena ----

static constexpr uint32_t kArenaWideX = 0x58364247u, kArenaBank = 0x58364248u;

int gp0_ws_arena_wide_x(void) {
    if (!g_bg2d_host_size || gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    const uint32_t slot = (uint32_t)ws_bg2d_host_packet(gp0_cmd_source_addr);
    if (!slot || slot == g_bg2d_host_base) return 0;
    const uint32_t tag = psx_read_word(slot + 24) & 0x7FFFFFFFu;
    return tag == kArenaWideX || tag == kArenaBank;
}

int gp0_ws_arena_sprite(int x, int y, const GpuWsRect* r) {
    if (!g_bg2d_host_size || gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    const uint32_t slot = (uint32_t)ws_bg2d_host_packet(gp0_cmd_source_addr);
    if (!slot) return 0;
    const uint32_t tag = psx_read_word(slot + 28), bank = psx_read_word(slot + 16) >> 16;
    if ((tag & 0x7FFFFFFFu) != kArenaBank || !bank) {
        gr_draw_textured_rect(x, y, 16, 16, r->u, r->v, r->clut_x, r->clut_y, r->page);
        return 1;
    }
    // The tile's pixels live in a renderer texture bank: without one nothing can be drawn.
    if (gr_backend() != GPU_BACKEND_OPENGL || !gpu_renderer_hooks.select_texture_bank_live_clut ||
        !gpu_renderer_hooks.select_texture_bank_live_clut((int)bank)) return 1;
    if (tag & 0x80000000u)
        gr_draw_textured_rect_scaled(x, y, 16, 16, r->u + 15, r->v, r->u - 1, r->v + 16, r->clut_x, r->clut_y, r->page);
    else
        gr_draw_textured_rect(x, y, 16, 16, r->u, r->v, r->clut_x, r->clut_y, r->page);
    if (gpu_renderer_hooks.select_texture_bank) gpu_renderer_hooks.select_texture_bank(0);
    return 1;
}
