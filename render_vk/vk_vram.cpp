// Vulkan VRAM coherency: the CPU-side VRAM (what the rest of the system reads; every CPU write
// lands there first and is queued for upload), the scaled VRAM image (where everything is drawn)
// and the raw mirror (the 16-bit words textures sample and read-backs copy). Writes and transfers
// go through the software rasteriser and the upload list; fills and copies run on the GPU and are
// mirrored on the CPU; readers get a read-back (pack, then the raw mirror copied out) first.
#include <algorithm>
#include <cstring>

#include "core/netplay_probe.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_copy_band.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

void vk_mark_pack_dirty(int x1, int y1, int x2, int y2) { g_vkb.pack_dirty.merge(x1, y1, x2, y2); }

void vk_pack_flush(void) {
    if (!g_vkb.pack_dirty.valid || !g_vk.ready) return;
    const VkBox r = g_vkb.pack_dirty;
    g_vkb.pack_dirty = VkBox{};
    g_vk_perf_cur.pack++;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    VkTargets& t = g_vkt;
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_GENERAL);
    g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, t.pipe_pack);
    g_vkfn.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, t.pl_pack, 0, 1, &t.ds_pack, 0, nullptr);
    const int32_t pc[3] = {g_vk.scale, r.x1, r.y1};
    g_vkfn.vkCmdPushConstants(cb, t.pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
    g_vkfn.vkCmdDispatch(cb, static_cast<uint32_t>((r.x2 - r.x1 + 8) / 8), static_cast<uint32_t>((r.y2 - r.y1 + 8) / 8), 1);
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
}

int vk_readback(void) {
    if (!g_vk.ready || !g_vkb.gpu_dirty || !g_vk.cpu_vram) return 1;
    if (psx_netplay_active()) {
        // The CPU-side VRAM is then taken as current.
        g_vkb.gpu_dirty = 0;
        return 1;
    }
    vk_up_flush();
    if (g_vk_up.count) return 0;  // the writes are still queued: the GPU copy is not complete
    vk_flush_batches();
    VkBox& d = g_vkb.pack_dirty;
    d.merge(0, 0, 1023, 511);
    vk_pack_flush();
    VkStaging st;
    if (!vk_staging_make(&st, 1024 * 512 * 2)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(&st);
        return 0;
    }
    VkTargets& t = g_vkt;
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {1024, 512, 1};
    g_vkfn.vkCmdCopyImageToBuffer(cb, t.raw.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buf, 1, &c);
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    g_vk.work_pending = 1;
    vk_gpu_sync_internal();
    // A skipped movie frame stays as the CPU side has it: the device never saw it.
    const VkBox& keep = g_vkb.cpu_newer;
    const auto* src = static_cast<const uint16_t*>(st.map);
    for (int y = 0; y < 512; y++) {
        uint16_t* row = g_vk.cpu_vram + static_cast<size_t>(y) * 1024;
        const uint16_t* from = src + static_cast<size_t>(y) * 1024;
        if (!keep.valid || y < keep.y1 || y > keep.y2) {
            memcpy(row, from, 1024 * 2);
            continue;
        }
        memcpy(row, from, static_cast<size_t>(keep.x1) * 2);
        memcpy(row + keep.x2 + 1, from + keep.x2 + 1, static_cast<size_t>(1023 - keep.x2) * 2);
    }
    vk_staging_release(&st);
    g_vkb.gpu_dirty = 0;
    return 1;
}

// The 24-bit display's tracking. Queued writes survive either switch (they are the CPU side's
// words, current whenever they are copied); leaving 24-bit queues the movie frames the device
// skipped, so its copy catches up with the CPU side.
static void depth24_upload_policy(void) {
    const int deep = gpu_display_is_depth24();
    if (deep && !g_vkb.depth24_skip_up) {
        g_vkb.depth24_skip_up = 1;
    } else if (!deep && g_vkb.depth24_skip_up) {
        VkBox& b = g_vkb.cpu_newer;
        if (b.valid) vk_up_add(b.x1, b.y1, b.x2, b.y2);
        b = VkBox{};
        gpu_depth24_upload_span_reset();
        g_vkb.depth24_skip_up = 0;
    }
}

void vkb_vram_write(int x, int y, uint16_t value) {
    gpu_sw_backend()->vram_write(x, y, value);
    if (!g_vk.ctx_ok) return;
    depth24_upload_policy();
    vk_up_add(x & 1023, y & 511, x & 1023, y & 511);
}

namespace {
// The parts of one fill (it wraps at the VRAM edges as the software fill does).
struct VkFillParts {
    VkUpRect part[4];
    int n = 0;
};
VkFillParts s_fill;
void fill_part(int x0, int y0, int x1, int y1) { s_fill.part[s_fill.n++] = VkUpRect{x0, y0, x1, y1}; }

// The raw mirror's part of a fill: each part copied whole from a staging buffer of the word (one
// region a part: a device that copies in software pays for every region). False when no staging
// buffer could be had.
bool fill_raw(VkCommandBuffer cb, uint16_t c) {
    VkDeviceSize words = 0;
    for (int i = 0; i < s_fill.n; i++) {
        const VkUpRect& r = s_fill.part[i];
        words += static_cast<VkDeviceSize>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
    }
    VkStaging fill;
    if (!vk_staging_make(&fill, words * 2)) return false;
    // One row of the word, then copies of it (wider stores than a word at a time).
    uint16_t* w = static_cast<uint16_t*>(fill.map);
    const size_t row = static_cast<size_t>(s_fill.part[0].x1 - s_fill.part[0].x0 + 1);
    std::fill_n(w, std::min<size_t>(row, words), c);
    for (size_t at = row; at < words; at += row) memcpy(w + at, w, std::min(row, words - at) * 2);
    VkBufferImageCopy regions[4];
    VkDeviceSize offset = 0;
    for (int i = 0; i < s_fill.n; i++) {
        const VkUpRect& r = s_fill.part[i];
        VkBufferImageCopy& b = regions[i];
        b = VkBufferImageCopy{};
        b.bufferOffset = offset;
        b.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        b.imageOffset = {r.x0, r.y0, 0};
        b.imageExtent = {static_cast<uint32_t>(r.x1 - r.x0 + 1), static_cast<uint32_t>(r.y1 - r.y0 + 1), 1};
        offset += static_cast<VkDeviceSize>(b.imageExtent.width) * b.imageExtent.height * 2;
    }
    VkTargets& t = g_vkt;
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdCopyBufferToImage(cb, fill.buf, t.raw.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  static_cast<uint32_t>(s_fill.n), regions);
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_staging_release_later(fill);
    return true;
}
}  // namespace

void vk_vram_state_records(std::vector<PsxStateRecord>* out) {
    out->push_back(PSX_STATE_RECORD("vk_renderer.fill_parts", s_fill, PSX_STATE_SCRATCH));
}
void vk_vram_state_reset(void) { psx_record_reset(s_fill); }

void vkb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    gpu_sw_backend()->fill_rect(x, y, w, h, c);
    if (!g_vk.ctx_ok) return;
    // On the device a fill is a clear of the VRAM image and its stencil (the mask bit) and a copy
    // of one row of the word into the raw mirror's rows: no upload of the CPU side's words and no
    // pass of a shader over the pixels.
    VkCommandBuffer cb = g_vk.ready ? (vk_flush_batches(), vk_work_cb()) : VK_NULL_HANDLE;
    if (!cb || w <= 0 || h <= 0) {
        vk_up_add_transfer(x, y, w, h);
        return;
    }
    s_fill.n = 0;
    vk_wrapped_parts(x, y, w, h, fill_part);
    if (!fill_raw(cb, c))
        for (int i = 0; i < s_fill.n; i++) {
            const VkUpRect& r = s_fill.part[i];
            vk_mark_pack_dirty(r.x0, r.y0, r.x1, r.y1);
        }
    const int S = g_vk.scale;
    VkClearRect rects[4];
    for (int i = 0; i < s_fill.n; i++) {
        const VkUpRect& r = s_fill.part[i];
        rects[i] = VkClearRect{
            {{r.x0 * S, r.y0 * S}, {static_cast<uint32_t>((r.x1 - r.x0 + 1) * S), static_cast<uint32_t>((r.y1 - r.y0 + 1) * S)}},
            0, 1};
    }
    VkClearAttachment a[2]{};
    a[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    const float k[3] = {static_cast<float>(c & 31u), static_cast<float>((c >> 5) & 31u), static_cast<float>((c >> 10) & 31u)};
    for (int i = 0; i < 3; i++) a[0].clearValue.color.float32[i] = k[i] * 8.0f / 255.0f;  // as the upload widens
    a[0].clearValue.color.float32[3] = (c & 0x8000u) ? 1.0f : 0.0f;
    // Depth never outlives a pass, so it is cleared beside the stencil: a stencil-only clear of a
    // combined image keeps every pixel's depth bits (a read and a masked write per pixel).
    a[1].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    a[1].clearValue.depthStencil.stencil = (c & 0x8000u) ? 1u : 0u;
    cb = vk_work_cb();
    begin_geo_pass(cb, g_vkt.fbo, g_vk.vram_img, &g_vk.vram_layout, g_vkt.ds.img, 1024 * S, 512 * S);
    g_vkfn.vkCmdClearAttachments(cb, 2, a, static_cast<uint32_t>(s_fill.n), rects);
    g_vkfn.vkCmdEndRenderPass(cb);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    g_vkb.gpu_dirty = 1;
}

// A 24-bit movie frame over the displayed band: presented from a CPU-built picture, never uploaded.
static bool movie_frame(int x, int y, int w, int h) {
    if (!g_vkb.depth24_skip_up || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    if (w > 1023 && h > 511) return false;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int bx = info.display_x & 1023, bw = std::max(8, (info.width * 3 + 1) / 2);
    const int by = info.display_y & 511, bh = std::max(1, info.height);
    const int tx = x & 1023, ty = y & 511;
    if (!(bx < tx + w && tx < bx + bw && by < ty + h && ty < by + bh)) return false;
    const int64_t area = static_cast<int64_t>(w) * h, band = static_cast<int64_t>(bw) * bh;
    return (h >= bh - 8 && h <= bh + 16 && w >= (3 * bw) / 4) || area >= band / 2;
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    gpu_sw_backend()->vram_transfer_in(x, y, w, h, src);
    if (!g_vk.ctx_ok) return;
    depth24_upload_policy();
    if (!movie_frame(x, y, w, h)) return vk_up_add_transfer(x, y, w, h);
    vk_wrapped_parts(x, y, w, h, [](int x0, int y0, int x1, int y1) { g_vkb.cpu_newer.merge(x0, y0, x1, y1); });
}

uint16_t vkb_vram_read(int x, int y) {
    vk_readback();
    return g_vk.cpu_vram ? g_vk.cpu_vram[(x & 1023) + 1024 * (y & 511)] : 0;
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    vk_readback();
    if (w <= 0 || h <= 0) return;
    for (int j = 0; j < h; j++) {
        uint16_t* row = dst + static_cast<size_t>(j) * w;
        if (!g_vk.cpu_vram || x < 0 || y + j < 0 || x + w > 1024 || y + j >= 512) {
            memset(row, 0, static_cast<size_t>(w) * 2);  // never outside VRAM
            continue;
        }
        memcpy(row, g_vk.cpu_vram + static_cast<size_t>(y + j) * 1024 + x, static_cast<size_t>(w) * 2);
    }
}

int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    vk_readback();
    return gpu_sw_backend()->render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    vk_readback();
    return gpu_sw_backend()->render_display_hires(out, pitch, x, y, w, h);
}

namespace {

// Rows [n0, n0 + rows) of the copy (one band, see gl_copy_band.h) at once: every piece's source
// goes to the scratch image first, at its own place, so an overlap within the band reads a
// snapshot; then every piece's destination is drawn from there. Pieces are where the source or
// the destination passes VRAM's right or bottom edge and wraps.
void copy_band(int sx, int sy, int dx, int dy, int w, int n0, int rows) {
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    VkTargets& t = g_vkt;
    const int S = g_vk.scale;
    const int ys = (sy + n0) & 511, yd = (dy + n0) & 511;
    int kc[4], nc[4];
    const int nk = gl_copy_edge_cuts(sx, dx, w, 1024, kc), nn = gl_copy_edge_cuts(ys, yd, rows, 512, nc);
    struct Piece {
        int sx, sy, dx, dy, w, h;
    } pieces[9];
    int np = 0;
    for (int j = 0; j + 1 < nn; j++)
        for (int i = 0; i + 1 < nk; i++)
            pieces[np++] = {(sx + kc[i]) & 1023, (ys + nc[j]) & 511, (dx + kc[i]) & 1023, (yd + nc[j]) & 511,
                            kc[i + 1] - kc[i], nc[j + 1] - nc[j]};
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk_transition(cb, t.scratch.img, &t.scratch.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy ic[9]{};
    for (int i = 0; i < np; i++) {
        ic[i].srcSubresource = ic[i].dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        ic[i].srcOffset = ic[i].dstOffset = {pieces[i].sx * S, pieces[i].sy * S, 0};
        ic[i].extent = {static_cast<uint32_t>(pieces[i].w * S), static_cast<uint32_t>(pieces[i].h * S), 1};
    }
    g_vkfn.vkCmdCopyImage(cb, g_vk.vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.scratch.img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(np), ic);
    g_vk_perf_cur.blit++;
    g_vk.work_pending = 1;
    VkDescriptorSet set = vk_blit_set(t.scratch.view);
    cb = vk_work_cb();
    vk_transition(cb, t.scratch.img, &t.scratch.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    begin_geo_pass(cb, t.fbo, g_vk.vram_img, &g_vk.vram_layout, t.ds.img, 1024 * S, 512 * S);
    const VkViewport vp{0, 0, 1024.0f * S, 512.0f * S, 0, 1};
    g_vkfn.vkCmdSetViewport(cb, 0, 1, &vp);
    g_vkfn.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, t.pl_blit, 0, 1, &set, 0, nullptr);
    int mode1 = 0;
    uint32_t ref1 = 0;
    vk_stencil_for(g_vds.mask_check, g_vds.mask_set, &mode1, &ref1);
    // Without the check both kinds of pixel are one pass where the fragments give the stencil value.
    const VkPipeline one = g_vds.mask_check ? VK_NULL_HANDLE : vk_get_pipeline(2, 0, VK_STENCIL_OUT, 0);
    const VkPipeline p1 = one ? one : vk_get_pipeline(2, 0, mode1, 0);
    const VkPipeline p2 = one ? one : vk_get_pipeline(2, 0, g_vds.mask_check ? 2 : 0, 0);
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    for (int i = 0; p1 && p2 && i < np; i++) {
        const Piece& q = pieces[i];
        const VkRect2D sc{{q.dx * S, q.dy * S}, {static_cast<uint32_t>(q.w * S), static_cast<uint32_t>(q.h * S)}};
        g_vkfn.vkCmdSetScissor(cb, 0, 1, &sc);
        struct {
            float bias;
            int32_t pass, force_mask, divisor, src_off[2], pad[2], dst[4];
        } pc{0.5f / S - 1.0f / 64.0f, one ? 0 : 1, g_vds.mask_set, 1, {(q.sx - q.dx) * S, (q.sy - q.dy) * S}, {0, 0},
             {q.dx, q.dy, q.dx + q.w, q.dy + q.h}};
        g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p1);
        g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref1);
        g_vkfn.vkCmdPushConstants(cb, t.pl_blit, vf, 0, sizeof pc, &pc);
        g_vkfn.vkCmdDraw(cb, 6, 1, 0, 0);
        if (one) continue;
        pc.pass = 2;
        g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p2);
        g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, g_vds.mask_check ? 0u : 1u);
        g_vkfn.vkCmdPushConstants(cb, t.pl_blit, vf, 0, sizeof pc, &pc);
        g_vkfn.vkCmdDraw(cb, 6, 1, 0, 0);
    }
    g_vkfn.vkCmdEndRenderPass(cb);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    for (int i = 0; i < np; i++)
        vk_mark_pack_dirty(pieces[i].dx, pieces[i].dy, pieces[i].dx + pieces[i].w - 1, pieces[i].dy + pieces[i].h - 1);
}

}  // namespace

void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_vk.ctx_ok || w <= 0 || h <= 0) return;
    vk_up_flush();
    vk_flush_batches();
    // Sources and destinations past VRAM's right or bottom edge wrap, as the console's do.
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    g_vk_perf_cur.copy++;
    for (int a = 0; a < h;) {
        const int b = gl_copy_band_end(sy, dy, h, a);
        copy_band(sx, sy, dx, dy, w, a, b - a);
        a = b;
    }
    g_vkb.gpu_dirty = 1;
    // The CPU side's stand-in until the next read-back replaces it with the GPU's words: row by
    // row, each read whole before it is written, as the bands give.
    if (uint16_t* v = g_vk.cpu_vram) {
        uint16_t line[1024];
        for (int j = 0; j < h; j++) {
            const uint16_t* src = v + 1024 * ((sy + j) & 511);
            uint16_t* dst = v + 1024 * ((dy + j) & 511);
            for (int i = 0; i < w; i++) line[i] = src[(sx + i) & 1023];
            for (int i = 0; i < w; i++) dst[(dx + i) & 1023] = line[i];
        }
    }
}
