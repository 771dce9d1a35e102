// The GPU core's side of the reference service model: every command the model completes arrives
// here as a dispatch record and is drawn through the software rasteriser's exact paths (so the
// pixels and the texture-cache loads are the reference core's), or executed by the core's normal
// command path for everything that does not draw. Installed at GPU initialisation.
#include <string.h>

#include "core/fatal_stop.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_hooks.h"
#include "gpu/source_gpu_runtime.h"

namespace {

// Shifting left by 21 puts bit 10 in the sign position and drops the bits above it; the arithmetic
// shift back then extends the sign, so 0x3FF stays 1023, 0x400 gives -1024 and 0x7FF gives -1.
inline int sx11(uint32_t w) { return ((int32_t)(w << 21)) >> 21; }
inline int sy11(uint32_t w) { return ((int32_t)((w >> 16) << 21)) >> 21; }

// Both bits of 0x24 must be set, so a mode with only 0x04 or only 0x20 never skips; bit 10 of the
// texpage word turns skipping off again.
bool model_interlace_skip(const SourceGpuCommand& c) {
    return (c.display_mode & 0x24) == 0x24 && !(c.texpage & 0x400);
}

void count_draw(uint32_t op) {
    g_gpu_counts.gp0_draw_count++;
    g_gpu_counts.gp0_opcode_count[op & 0xFF]++;
}

}  // namespace

// Offset, clip, window and draw mode come from the model's state copy, while the blend mode is
// read from g_gpu. The result is the load count the rasteriser reports, which the dispatcher
// passes on as the cost.
int32_t gpu_source_draw_block(const uint32_t* words) {
    SourceGpuCommand c;
    source_gpu_runtime_copy(nullptr, &c);
    const uint32_t op = words[0] >> 24;
    SwSourceBlock b{};
    b.words = words;
    b.draw_mode = c.texpage;
    b.window = c.texture_window;
    b.x = sx11(words[1]) + c.offset[0];
    b.y = sy11(words[1]) + c.offset[1];
    b.interlace_skip = model_interlace_skip(c) ? 1 : 0;
    b.skip_parity = (int)c.field_parity;
    b.clip_x1 = (int)c.clip[0];
    b.clip_y1 = (int)c.clip[1];
    b.clip_x2 = (int)c.clip[2];
    b.clip_y2 = (int)c.clip[3];
    if (op == 0x80) gr_source_texture_control(2, 0);
    gr_set_semi_transparency((op >> 1) & 1, g_gpu.semi_transparency);
    uint32_t loads = 0;
    if (!gr_draw_source_block(&b, &loads)) psx_fatal_halt("Source GPU block requires native software rendering without enhancement");
    return (int32_t)loads;
}

// Draws vertices 0-2, or 1-3 when second_half is set. The second half sends no texture page of its
// own and uses what g_gpu holds by then, so it has to follow its first half.
int32_t gpu_source_draw_triangle(const uint32_t* w, int second_half) {
    SourceGpuCommand c;
    source_gpu_runtime_copy(nullptr, &c);
    const uint32_t op = w[0] >> 24;
    // Words per vertex: opcode 0x24 (textured, flat) gives 2, 0x34 (textured, shaded) gives 3,
    // 0x20 gives 1.
    const int g = (op >> 4) & 1, t = (op >> 2) & 1, stride = 1 + g + t;
    if (t && !second_half) {
        const uint32_t attr = w[1 + stride + 1] >> 16;  // vertex 1's texture word, high half
        gr_source_texture_control(5, attr);
        // Comes before the page fields and blend mode are read from g_gpu further down.
        gpu_ws_take_texpage(attr);
    }
    int xs[3], ys[3];
    uint32_t colours[3];
    uint32_t uv[3];
    const int first = second_half ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        const int v = first + k;
        const uint32_t pos = w[1 + v * stride];
        xs[k] = sx11(pos) + g_gpu.draw_offset_x;
        ys[k] = sy11(pos) + g_gpu.draw_offset_y;
        // A shaded vertex has its colour in the word before its position; for vertex 0 that is the
        // command word itself, so the mask strips the opcode.
        colours[k] = (g ? w[v * stride] : w[0]) & 0xFFFFFF;
        uv[k] = t ? w[2 + v * stride] & 0xFFFF : 0;
    }
    SwSourceTexture tex{};
    if (t) {
        for (int k = 0; k < 3; k++) tex.uv[k] = uv[k];
        tex.clut = (uint16_t)(w[2] >> 16);
        // Packs the separate fields back into one page word: x 5, y 1, blend 2, depth 1 give 5 +
        // 16 + 64 + 128 = 0xD5.
        tex.texpage = (uint16_t)(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 |
                                 g_gpu.texpage_colors << 7);
        tex.window = g_gpu.texture_window_value;
        tex.raw = (int)(op & 1);
        // Both halves share the CLUT word in w[2], so only the first asks for the load.
        tex.clut_load = second_half ? 0 : 1;
    }
    gr_set_semi_transparency((op >> 1) & 1, g_gpu.semi_transparency);
    uint32_t loads = 0;
    if (!gr_draw_source_triangle(xs, ys, colours, g, g_gpu.dither_enabled, model_interlace_skip(c) ? 1 : 0,
                                 (int)c.field_parity, t ? &tex : nullptr, &loads))
        psx_fatal_halt("Source GPU triangle requires native software rendering without geometry enhancement");
    return (int32_t)loads;
}

int32_t gpu_source_dispatch(const SourceGpuDispatch* r) {
    // Twelve words is the longest polygon, a shaded textured quad: 4 vertices of 3 words.
    if (!r || !r->kind || !r->count || r->count > 12) return 0;
    const int saved_phase = cpu_exec_phase();
    cpu_set_exec_phase(4);
    // gp0_execute_command takes no arguments, so the words and their counts must be in g_gpu
    // before it runs.
    memcpy(g_gpu.gp0_cmd_buf, r->words, r->count * sizeof(uint32_t));
    g_gpu.gp0_words_needed = (int)r->count;
    g_gpu.gp0_words_collected = (int)r->count;
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    const uint32_t op = r->words[0] >> 24;
    int32_t cost = 0;
    switch (r->kind) {
    case 4: gpu_write_gp0_body(r->words[0]); break;
    case 1:
        // Fill and copy share the block path but stay out of gp0_draw_count.
        if (op == 0x02 || op == 0x80) {
            g_gpu_counts.gp0_opcode_count[op]++;
            (op == 0x02 ? g_gpu_counts.gp0_fill_count : g_gpu_counts.gp0_copy_count)++;
            cost = gpu_source_draw_block(r->words);
        } else if (op >= 0x40 && op <= 0x7F) {
            count_draw(op);
            cost = gpu_source_draw_block(r->words);
        } else if (op >= 0x20 && op <= 0x3F) {
            count_draw(op);
            cost = gpu_source_draw_triangle(r->words, 0);
        } else {
            if (op == 0x01) gr_source_texture_control(1, 0);
            else if (op == 0xA0) gr_source_texture_control(2, 0);
            else if (op == 0xE1) gr_source_texture_control(3, r->words[0]);
            gp0_execute_command();
        }
        break;
    case 2:
        count_draw(op);
        cost = gpu_source_draw_triangle(r->words, 0);
        break;
    // Not counted, so a quad sent as two records adds one draw.
    case 3: cost = gpu_source_draw_triangle(r->words, 1); break;
    default: break;
    }
    cpu_set_exec_phase(saved_phase);
    return cost;
}
