// Projective redraw of the native-wide picture: a textured polygon whose vertex the console
// clamped to its coordinate range or cut at the near plane (W below h / 2) is drawn again from
// the projection the GTE recorded for each vertex word, so it reaches the wide margins whole.
// Under a render pass with projective rendering every polygon is redrawn so, counted in the mod
// counters ("vr.projective.*") the debug server shows.
#include "cop/pgxp.h"
#include "enhance/widescreen_native_view.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "mods/mod_host_api.h"

namespace {

int vertex_coord(uint32_t half) { return (int32_t)(half << 21) >> 21; }

bool clamped(int c) { return c == -1024 || c == 1023; }

}  // namespace

extern "C" int ws_projective_draw_impl(uint32_t addr, const uint32_t* words, int n) {
    if (addr == 0xFFFFFFFFu || !words) return 0;
    const bool drawable = gr_backend() == GPU_BACKEND_OPENGL && gpu_ws_projective_supported();
    const bool pass = drawable && pgxp_render_projective_enabled();
    if (pass) {
        psx_mod_counter_add("vr.projective.packet", 1);
    } else if (!drawable || !pgxp_projection_tracking() || !gpu_ws_projection_correction() ||
               gpu_ws_params()->ws_mode != 2 || gpu_ws_present_native_43() || ws_nw_offset() < 1) {
        return 0;
    }
    const uint32_t w0 = words[0];
    const uint8_t op = (uint8_t)(w0 >> 24);
    const int stride = (op & 0x10) ? 3 : 2, count = (op & 0x08) ? 4 : 3;
    if (!(op & 0x04) || n < 1 + stride * count) return 0;
    GpuWsProjectedVertex v[4];
    int need = 0;
    for (int i = 0; i < count; i++) {
        const int vi = 1 + i * stride;
        float proj[4];
        if (!pgxp_load_projection(addr + 4u * (uint32_t)vi, words[vi], proj)) {
            static const char* const kMiss[3] = {"vr.projective.miss0", "vr.projective.miss1", "vr.projective.miss2"};
            if (pass) psx_mod_counter_add(kMiss[i < 2 ? i : 2], 1);
            return 0;
        }
        const int x = vertex_coord(words[vi] & 0xFFFF), y = vertex_coord(words[vi] >> 16);
        if (pass || proj[2] < proj[3] || clamped(x) || clamped(y)) need++;
        const double W = proj[2];
        const uint32_t c = (stride == 3 && i > 0) ? words[vi - 1] : w0;
        v[i] = GpuWsProjectedVertex{gpu_draw_area().offset_x * W + proj[0], gpu_draw_area().offset_y * W + proj[1], W,
                                    (double)(words[vi + 1] & 0xFF), (double)((words[vi + 1] >> 8) & 0xFF),
                                    (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
    }
    if (!need) return 0;
    gpu_ws_note_corrected_vertices((uint64_t)need);
    const uint32_t clut = words[2] >> 16, tp = words[1 + stride + 1] >> 16;
    gpu_ws_take_texpage(tp);
    const int semi = (w0 >> 25) & 1 ? gpu_texpage().semi : -1, raw = (w0 >> 24) & 1;
    const uint16_t cx = (uint16_t)((clut & 0x3F) * 16), cy = (uint16_t)((clut >> 6) & 0x1FF);
    gpu_ws_renderer_hooks_get()->draw_projected_triangle(v, (uint16_t)(tp & 0x1FF), cx, cy, raw, semi, 1);
    if (count == 4) {
        const GpuWsProjectedVertex second[3] = {v[2], v[1], v[3]};
        gpu_ws_renderer_hooks_get()->draw_projected_triangle(second, (uint16_t)(tp & 0x1FF), cx, cy, raw, semi, 1);
    }
    if (pass) psx_mod_counter_add("vr.projective.draw", 1);
    return 1;
}

extern "C" int gpu_ws_native_wide_projection_correction(uint64_t* count) {
    if (count) *count = gpu_ws_corrected_vertices();
    return gpu_ws_projection_correction();
}
