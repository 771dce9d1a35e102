// Widescreen helpers of the GP0 path that stay GPU code: the draw target of the native-wide
// margins, the split-screen gameplay gate and the plain draw of a 2-D arena tile. The steps beside
// commands (tags, coverage grid, margins, strips, arena banks) are the widescreen layer's.
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_ram_geometry.h"
#include "cop/pgxp.h"
#include "gpu/gpu.h"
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
    if (gp0_ws_origin_listed(g_gpu.draw_area_left)) {
        *x = g_gpu.draw_area_left;
        *offset = ws_nw_offset();
        return 3;
    }
    *x = *offset = 0;
    return 0;
}

int gp0_ws_gameplay_gate(void) {
    if (!g_ws_params.ws_local_viewport_state_addr || g_ws_params.ws_local_viewport_state_count <= 0) return 1;
    const uint32_t v = psx_read_word(g_ws_params.ws_local_viewport_state_addr);
    const int n = g_ws_params.ws_local_viewport_state_count < 16 ? g_ws_params.ws_local_viewport_state_count : 16;
    for (int i = 0; i < n; i++)
        if (g_ws_params.ws_local_viewport_state_values[i] == v) return 1;
    return 0;
}

// The arena tile as authored: what the GP0 path draws when the widescreen layer has no bank.
void gp0_ws_arena_sprite(int x, int y, const GpuWsRect* r) {
    if (gpu_ws_step_hooks.arena_sprite && gpu_ws_step_hooks.arena_sprite(x, y, r)) return;
    gr_draw_textured_rect(x, y, 16, 16, r->u, r->v, r->clut_x, r->clut_y, r->page);
}

void psx_mod_set_native_wide_projection_correction(int flag) {
    g_gpu_counts.ws_nw_corrected_vertices = 0;
    g_gpu_settings.s_native_wide_projection_correction = flag != 0;
    pgxp_set_projection_tracking(g_gpu_settings.s_native_wide_projection_correction || pgxp_render_projective_enabled());
    gpu_pgxp_rederive_enable();
}
int gpu_ws_projection_correction(void) { return g_gpu_settings.s_native_wide_projection_correction; }
