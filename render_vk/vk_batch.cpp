// Vulkan geometry batching: the untextured and the textured batch collect primitives (vk_draw.cpp)
// in the persistently mapped vertex buffers until something forces them out (another key, a full
// buffer, a transfer, a read-back, a present); a flush draws them into the VRAM image, and into
// the selected side surface, with the blend and stencil state that semi-transparency and the mask
// bit need. Main thread only.
#include <algorithm>

#include "render_vk/vk_internal.h"

VkDrawState g_vds;
VkBatchState g_vkb;

void VkBox::merge(int a, int b, int c, int d) {
    if (!valid) {
        valid = 1, x1 = a, y1 = b, x2 = c, y2 = d;
        return;
    }
    x1 = std::min(x1, a), y1 = std::min(y1, b), x2 = std::max(x2, c), y2 = std::max(y2, d);
}

void begin_geo_pass(VkCommandBuffer cb, VkFramebuffer fbo, VkImage colour, VkImageLayout* layout, VkImage ds,
                   uint32_t width, uint32_t height) {
    vk_transition(cb, colour, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The passes follow each other on the same attachments: each waits for the last one's writes.
    VkImageMemoryBarrier b[2];
    for (VkImageMemoryBarrier& x : b) {
        x = vk_info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    b[0].image = ds;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    g_vkfn.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b[0]);
    b[1].image = colour;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkfn.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           0, 0, nullptr, 0, nullptr, 1, &b[1]);
    auto rb = vk_info<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    rb.renderPass = g_vkt.rpass;
    rb.framebuffer = fbo;
    rb.renderArea = {{0, 0}, {width, height}};
    g_vkfn.vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
}

void set_vp_scissor(VkCommandBuffer cb) {
    const int S = g_vk.scale;
    const VkViewport vp{0, 0, 1024.0f * S, 512.0f * S, 0, 1};
    g_vkfn.vkCmdSetViewport(cb, 0, 1, &vp);
    const int x1 = std::max(g_vds.da_x1, 0), y1 = std::max(g_vds.da_y1, 0);
    const int w = std::max(std::min(g_vds.da_x2, 1023) - x1 + 1, 0), h = std::max(std::min(g_vds.da_y2, 511) - y1 + 1, 0);
    const VkRect2D sc{{x1 * S, y1 * S}, {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S)}};
    g_vkfn.vkCmdSetScissor(cb, 0, 1, &sc);
}

void vk_stencil_for(int check, int mask, int* mode, uint32_t* ref) {
    if (check) {
        *mode = mask ? 2 : 1;  // only over unmasked pixels; invert sets the bit
        *ref = 0;
    } else {
        *mode = 0;
        *ref = static_cast<uint32_t>(mask);
    }
}

// The untextured batch's x shift and half-extent: the VRAM image, or the side surface it is mirrored to.
struct GeoPush {
    float bias, xshift, xhalf;
    int32_t scale, qoff, truncate;
};
struct TexPush {
    float bias, xshift, xhalf;
    int32_t pass, force_mask, filter, truncate, scale, twin[4], qoff;
};

// The truncation pass after a blended draw (null when the device cannot AND colours in); every
// textured batch shares one, which works nothing out.
static VkPipeline truncate_pipe(int kind) {
    return g_vk.logic_op ? vk_get_pipeline(kind >= VK_TEX ? VK_TEX : kind, VK_TRUNCATE, 0, 0) : VK_NULL_HANDLE;
}

static float sample_bias(void) { return 0.5f / static_cast<float>(g_vk.scale) - 1.0f / 64.0f; }
static float wide_shift(void) { return static_cast<float>(g_vkw.view_shift + g_vkw.offset - g_vkw.cur_base); }

// A batch drawn in the open VRAM pass, then again, shifted, into the selected side surface when
// it is mirrored there (the VRAM pass is ended for that one).
template <class Push, class Draw>
static void draw_vram_and_wide(VkCommandBuffer cb, bool mirror, Push& pc, const Draw& draw) {
    set_vp_scissor(cb);
    draw();
    if (!mirror) return;
    vk_close_pass();
    if (!vk_wide_pass_begin(cb)) return;
    pc.xshift = wide_shift();
    pc.xhalf = static_cast<float>(g_vkw.w) * 0.5f;
    pc.qoff = static_cast<int32_t>(pc.xshift) * g_vk.scale;
    draw();
    g_vkfn.vkCmdEndRenderPass(cb);
}

void flush_geometry(void) {
    if (!g_vkb.vcount || !g_vk.ready) return;
    const int base = g_vkb.vbase, count = g_vkb.vcount;
    g_vkb.vbase += count;
    g_vkb.vcount = 0;
    const int blend = g_vkb.geo_semi + 1;
    g_vk_perf_cur.geo++;
    VkCommandBuffer cb = vk_vram_pass_cb();
    if (!cb) return;
    VkTargets& t = g_vkt;
    const int S = g_vk.scale;
    int mode = 0;
    uint32_t ref = 0;
    vk_stencil_for(g_vkb.geo_check, g_vkb.geo_mask, &mode, &ref);
    // Without a pipeline the batch is dropped; the damage is still recorded below.
    const VkPipeline pipe = vk_get_pipeline(0, blend, mode, 0);
    const VkDeviceSize zero = 0;
    const VkPipeline trunc = blend ? truncate_pipe(0) : VK_NULL_HANDLE;
    GeoPush pc{sample_bias(), 0.0f, 512.0f, S, 0, 0};
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    auto draw = [&] {
        g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
        pc.truncate = 0;
        g_vkfn.vkCmdPushConstants(cb, t.pl_geo, vf, 0, sizeof pc, &pc);
        g_vkfn.vkCmdBindVertexBuffers(cb, 0, 1, &t.vbuf, &zero);
        g_vkfn.vkCmdDraw(cb, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(base), 0);
        if (trunc) {
            g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, trunc);
            pc.truncate = 1;
            g_vkfn.vkCmdPushConstants(cb, t.pl_geo, vf, 0, sizeof pc, &pc);
            g_vkfn.vkCmdDraw(cb, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(base), 0);
        }
    };
    if (pipe) draw_vram_and_wide(cb, g_vkw.cur >= 0 && !g_vkb.geo_mirror_suppress, pc, draw);
    g_vkb.geo_mirror_suppress = 0;
    g_vk.work_pending = 1;
    VkBox& b = g_vkb.geo_bbox;
    if (b.valid) {
        const int x1 = std::max(b.x1, g_vds.da_x1), y1 = std::max(b.y1, g_vds.da_y1);
        const int x2 = std::min(b.x2, g_vds.da_x2), y2 = std::min(b.y2, g_vds.da_y2);
        if (x1 <= x2 && y1 <= y2) vk_mark_pack_dirty(x1, y1, x2, y2);
        b = VkBox{};
    }
    g_vkb.gpu_dirty = 1;
}

void flush_tex_batch(void) {
    if (!g_vkb.tcount || !g_vk.ready) return;
    const int base = g_vkb.tbase, count = g_vkb.tcount;
    g_vkb.tbase += count;
    g_vkb.tcount = 0;
    const int semi = g_vkb.tb_semi;
    g_vk_perf_cur.tex++;
    VkTargets& t = g_vkt;
    if (t.raw.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        VkCommandBuffer tcb = vk_work_cb();
        if (!tcb) return;
        vk_transition(tcb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    VkCommandBuffer cb = vk_vram_pass_cb();
    if (!cb) return;
    const int S = g_vk.scale;
    int mode1 = 0;
    uint32_t ref1 = 0;
    vk_stencil_for(g_vkb.tb_check, g_vkb.tb_mask, &mode1, &ref1);
    // Texels without bit 15 first (all of an opaque batch), then those with it, which end with
    // the mask bit set: blended in a semi-transparent batch, stencil only in an opaque one. A batch
    // that checks no mask does both in its one pass where the fragments can give the stencil value
    // (and, when semi-transparent, weigh their own blend; not B - F, which has no weights).
    const int kind = VK_TEX + (g_vkb.tb_filter ? VK_TEX_FILTER : 0) + g_vkb.tb_parts;
    const bool dual = semi >= 0 && semi != 2 && !g_vkb.tb_check && g_vk.dual_src;
    const bool one_pass = (semi < 0 || dual) && !g_vkb.tb_check && g_vk.stencil_export;
    const VkPipeline first = vk_get_pipeline(kind, dual ? VK_DUAL + semi : 0, one_pass ? VK_STENCIL_OUT : mode1, 0);
    const VkPipeline second =
        one_pass ? VK_NULL_HANDLE
                 : vk_get_pipeline(kind, semi >= 0 ? semi + 1 : 0, g_vkb.tb_check ? 2 : 0, semi >= 0 ? 0 : 1);
    const uint32_t ref2 = g_vkb.tb_check ? 0u : 1u;
    const VkDeviceSize zero = 0;
    const VkPipeline trunc = semi >= 0 ? truncate_pipe(kind) : VK_NULL_HANDLE;
    TexPush pc{sample_bias(), 0.0f, 512.0f, semi >= 0 ? 1 : 0, g_vkb.tb_mask, g_vkb.tb_filter, 0, S,
               {g_vkb.tb_twin[0], g_vkb.tb_twin[1], g_vkb.tb_twin[2], g_vkb.tb_twin[3]}, 0};
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    auto draw = [&] {
        g_vkfn.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, t.pl_tex, 0, 1, &t.ds_tex, 0, nullptr);
        g_vkfn.vkCmdBindVertexBuffers(cb, 0, 1, &t.tbuf, &zero);
        pc.pass = dual ? 3 + semi : (semi >= 0 ? 1 : 0);
        g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, first);
        g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref1);
        g_vkfn.vkCmdPushConstants(cb, t.pl_tex, vf, 0, sizeof pc, &pc);
        g_vkfn.vkCmdDraw(cb, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(base), 0);
        if (second) {
            pc.pass = 2;
            g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, second);
            g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref2);
            g_vkfn.vkCmdPushConstants(cb, t.pl_tex, vf, 0, sizeof pc, &pc);
            g_vkfn.vkCmdDraw(cb, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(base), 0);
        }
        if (trunc) {
            g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, trunc);
            pc.truncate = 1;
            g_vkfn.vkCmdPushConstants(cb, t.pl_tex, vf, 0, sizeof pc, &pc);
            g_vkfn.vkCmdDraw(cb, static_cast<uint32_t>(count), 1, static_cast<uint32_t>(base), 0);
            pc.truncate = 0;
        }
    };
    if (first && (second || one_pass)) draw_vram_and_wide(cb, g_vkw.cur >= 0, pc, draw);
    g_vk.work_pending = 1;
    g_vkb.gpu_dirty = 1;
}

void vk_flush_batches(void) {
    flush_tex_batch();
    flush_geometry();
}

void vk_geo_key(int semi) {
    VkBatchState& b = g_vkb;
    if (b.vcount && (b.geo_semi != semi || b.geo_mask != g_vds.mask_set || b.geo_check != g_vds.mask_check))
        flush_geometry();
    if (!b.vcount) {
        b.geo_semi = semi;
        b.geo_mask = g_vds.mask_set;
        b.geo_check = g_vds.mask_check;
    }
}

// Each slot's share of a vertex buffer ends where the next slot's begins.
int vk_geo_room(int n) {
    const int end = (g_vk.work_slot + 1) * VK_GEO_CAP;
    if (g_vkb.vbase + g_vkb.vcount + n > end) flush_geometry();
    if (g_vkb.vbase + n > end) vk_gpu_sync_internal();
    return g_vkb.vbase + g_vkb.vcount + n <= end;
}

int vk_tex_room(int n) {
    const int end = (g_vk.work_slot + 1) * VK_TEX_CAP;
    if (g_vkb.tbase + g_vkb.tcount + n > end) flush_tex_batch();
    if (g_vkb.tbase + n > end) vk_gpu_sync_internal();
    return g_vkb.tbase + g_vkb.tcount + n <= end;
}
