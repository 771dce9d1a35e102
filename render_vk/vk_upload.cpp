// Vulkan upload list and host services: the rectangles of VRAM the CPU side changed wait here
// until the next draw, copy, read-back or present copies them from the CPU-side VRAM into the raw
// mirror and, scaled through the 1x upload image and the blit pipeline, into the VRAM image (its
// stencil taking the mask bits); the re-staging after a state load, the CPU sync and the present
// statistics ring. Main thread only.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

// Collects changed VRAM rectangles and brings the device images up to date from the CPU-side
// words. vk_up_add clips and merges rectangles into g_vk_up; vk_up_flush stages their pixels,
// copies them into the raw mirror and the 1x image, and draws the latter into the scaled VRAM
// image with its mask stencil. The list is emptied only once staging and a command buffer are in
// hand, so a failed attempt can be repeated. Peeking flushes first and refuses while something is
// still queued. Separately, each present pushes its counters into a ring that can be printed as
// JSON.
VkUploadState g_vk_up;

namespace {
// Present statistics: the last 256 present records of the process.
struct VkPresentLog {
    VkPerfRecord ring[256];
    // Counts all pushes and is not wrapped; the slot is head % 256. After 300 pushes the ring
    // holds records 44 to 299.
    uint64_t head = 0;
    uint32_t present_idx = 0;
};
VkPresentLog s_log;
}  // namespace

void vk_upload_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        PSX_STATE_RECORD("vk_renderer.uploads", g_vk_up, PSX_STATE_SESSION),
        PSX_STATE_RECORD("vk_renderer.present_log", s_log, PSX_STATE_DIAGNOSTIC),
    });
}
// Resets the present log alone; queued uploads are not touched.
void vk_upload_state_reset(void) { psx_record_reset(s_log); }

// Corners are inclusive, and equal rectangles contain each other, so a repeated write adds no
// entry.
static bool contains(const VkUpRect& a, const VkUpRect& b) {
    return a.x0 <= b.x0 && a.y0 <= b.y0 && a.x1 >= b.x1 && a.y1 >= b.y1;
}

// Takes inclusive corners, clips them to VRAM and drops what falls outside. The new rectangle is
// absorbed by the first entry it fits with; entries are not merged with each other afterwards, so
// they may overlap, which just copies the same words twice.
void vk_up_add(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x0 > x1 || y0 > y1) return;
    const VkUpRect n{x0, y0, x1, y1};
    for (int i = 0; i < g_vk_up.count; i++) {
        VkUpRect& e = g_vk_up.rects[i];
        if (contains(e, n)) return;
        if (contains(n, e)) {
            e = n;
            return;
        }
        // Equal rows and touching or overlapping columns join into an exact rectangle: columns 0
        // to 15 and 16 to 31 become 0 to 31. The 1 in the test admits direct neighbours, and no
        // unchanged pixel is taken in.
        if (e.y0 == n.y0 && e.y1 == n.y1 && n.x1 >= e.x0 - 1 && e.x1 + 1 >= n.x0) {
            e.x0 = std::min(e.x0, n.x0), e.x1 = std::max(e.x1, n.x1);
            return;
        }
        if (e.x0 == n.x0 && e.x1 == n.x1 && n.y1 >= e.y0 - 1 && e.y1 + 1 >= n.y0) {
            e.y0 = std::min(e.y0, n.y0), e.y1 = std::max(e.y1, n.y1);
            return;
        }
    }
    // The flush may leave the list full when staging fails, so the count is tested again before
    // storing.
    if (g_vk_up.count == VK_UP_MAX && g_vk.ready) vk_up_flush();
    if (g_vk_up.count < VK_UP_MAX) {
        g_vk_up.rects[g_vk_up.count++] = n;
        return;
    }
    // Full and nothing can be flushed (before bring-up, or the staging buffer could not be had):
    // one bounding rectangle keeps every write queued.
    VkUpRect b = n;
    for (int i = 0; i < g_vk_up.count; i++) {
        const VkUpRect& e = g_vk_up.rects[i];
        b = {std::min(b.x0, e.x0), std::min(b.y0, e.y0), std::max(b.x1, e.x1), std::max(b.y1, e.y1)};
    }
    g_vk_up.rects[0] = b;
    g_vk_up.count = 1;
}

// Splits a transfer that runs over the right or bottom edge into up to four inclusive rectangles,
// since VRAM wraps around. Sizes are capped at one full turn, and an empty transfer calls nothing.
void vk_wrapped_parts(int x, int y, int w, int h, void (*part)(int x0, int y0, int x1, int y1)) {
    if (w <= 0 || h <= 0) return;
    // The mask also wraps negative positions: -1 becomes column 1023.
    x &= 1023, y &= 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    // For x 1000 and w 100 this is 75: columns 1000 to 1023 make 24 and 0 to 75 the other 76. A
    // value of -1 means no wrap.
    const int xr = x + w > 1024 ? x + w - 1025 : -1;  // last column of the wrapped part
    const int yr = y + h > 512 ? y + h - 513 : -1;
    part(x, y, std::min(x + w, 1024) - 1, std::min(y + h, 512) - 1);
    if (xr >= 0) part(0, y, xr, std::min(y + h, 512) - 1);
    if (yr >= 0) part(x, 0, std::min(x + w, 1024) - 1, yr);
    if (xr >= 0 && yr >= 0) part(0, 0, xr, yr);
}

void vk_up_add_transfer(int x, int y, int w, int h) { vk_wrapped_parts(x, y, w, h, vk_up_add); }

// Writes four values per rectangle, up to capacity, but returns the full count, so a caller can
// tell that its array was too short.
int vk_up_pending(int32_t* out, int capacity) {
    for (int i = 0; i < g_vk_up.count && i < capacity; i++) {
        const VkUpRect& r = g_vk_up.rects[i];
        out[4 * i] = r.x0, out[4 * i + 1] = r.y0, out[4 * i + 2] = r.x1, out[4 * i + 3] = r.y1;
    }
    return g_vk_up.count;
}

void vk_up_clear(void) { g_vk_up.count = 0; }

void vk_up_flush(void) {
    if (!g_vk_up.count || !g_vk.ready || !g_vk.cpu_vram) return;
    // Drawing recorded before the upload stays before it.
    vk_flush_batches();
    // Each rectangle is rounded up to an even pixel count so that the next one starts at a
    // multiple of 4 bytes even with 2-byte texels. A 3 by 3 rectangle takes 10 places, not 9. The
    // rounding must equal the one that advances offset below.
    size_t pixels = 0;
    for (int i = 0; i < g_vk_up.count; i++) {
        const VkUpRect& r = g_vk_up.rects[i];
        pixels += (static_cast<size_t>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) + 1) & ~size_t(1);
    }
    // Without staging the rectangles stay queued: the next flush tries again, nothing is lost.
    VkStaging raw, rgba;
    if (!vk_staging_make(&raw, pixels * 2)) return;
    if (!vk_staging_make(&rgba, pixels * 4)) {
        vk_staging_release(&raw);
        return;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(&raw);
        vk_staging_release(&rgba);
        return;
    }
    // The local copy is needed again for the blit, after the shared list has been emptied.
    VkUpRect rects[VK_UP_MAX];
    const int n = g_vk_up.count;
    memcpy(rects, g_vk_up.rects, sizeof(VkUpRect) * n);
    g_vk_up.count = 0;
    g_vk_perf_cur.upload++;
    VkBufferImageCopy raw_regions[VK_UP_MAX], rgba_regions[VK_UP_MAX];
    size_t offset = 0;
    auto* rw = static_cast<uint16_t*>(raw.map);
    auto* cw = static_cast<uint32_t*>(rgba.map);
    for (int i = 0; i < n; i++) {
        const VkUpRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        for (int y = 0; y < h; y++) {
            const uint16_t* row = g_vk.cpu_vram + static_cast<size_t>(r.y0 + y) * 1024 + r.x0;
            memcpy(rw + offset + static_cast<size_t>(y) * w, row, static_cast<size_t>(w) * 2);
            for (int x = 0; x < w; x++) {
                const uint32_t p = row[x];
                // Each 5-bit channel moves to the top of its byte, red lowest, and bit 15 fills
                // the alpha byte: 0x7FFF becomes 0x00F8F8F8 and 0xFFFF becomes 0xFFF8F8F8.
                cw[offset + static_cast<size_t>(y) * w + x] = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) |
                                                             (((p >> 10) & 31u) << 19) | ((p & 0x8000u) ? 0xFF000000u : 0u);
            }
        }
        VkBufferImageCopy c{};
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x0, r.y0, 0};
        c.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
        // Both copies share pixel offsets and differ in texel size, 2 bytes against 4.
        c.bufferOffset = offset * 2;
        raw_regions[i] = c;
        c.bufferOffset = offset * 4;
        rgba_regions[i] = c;
        offset += (static_cast<size_t>(w) * h + 1) & ~size_t(1);
    }
    VkTargets& t = g_vkt;
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdCopyBufferToImage(cb, raw.buf, t.raw.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(n),
                             raw_regions);
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_transition(cb, t.up.img, &t.up.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdCopyBufferToImage(cb, rgba.buf, t.up.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(n),
                             rgba_regions);
    // Set before vk_blit_set, which may synchronise, so the copies just recorded already count as
    // pending.
    g_vk.work_pending = 1;
    // The device reads the staging memory when the commands run, so its release has to wait until
    // then.
    vk_staging_release_later(raw);
    vk_staging_release_later(rgba);
    VkDescriptorSet set = vk_blit_set(t.up.view);
    cb = vk_work_cb();  // a full descriptor ring may have synchronised
    vk_transition(cb, t.up.img, &t.up.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const int S = g_vk.scale;
    begin_geo_pass(cb, t.fbo, g_vk.vram_img, &g_vk.vram_layout, t.ds.img, 1024 * S, 512 * S);
    const VkViewport vp{0, 0, 1024.0f * S, 512.0f * S, 0, 1};
    g_vkfn.vkCmdSetViewport(cb, 0, 1, &vp);
    g_vkfn.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, t.pl_blit, 0, 1, &set, 0, nullptr);
    // Mask-clear texels first with stencil 0, then the mask-bit ones with stencil 1; or all at
    // once where the fragments give the stencil value.
    VkPipeline one = vk_get_pipeline(2, 0, VK_STENCIL_OUT, 0);
    // The fallback replaces the stencil with the reference, which is constant within a draw.
    // Texels with and without the mask bit therefore need a draw each.
    VkPipeline pipe = one ? one : vk_get_pipeline(2, 0, 0, 0);
    for (int i = 0; pipe && i < n; i++) {
        const VkUpRect& r = rects[i];
        // Limits the draw to the scaled rectangle: at scale 4, columns 16 to 31 become offset 64
        // and width 64.
        const VkRect2D sc{{r.x0 * S, r.y0 * S},
                          {static_cast<uint32_t>((r.x1 - r.x0 + 1) * S), static_cast<uint32_t>((r.y1 - r.y0 + 1) * S)}};
        g_vkfn.vkCmdSetScissor(cb, 0, 1, &sc);
        g_vk_perf_cur.blit++;
        // Must match the shader's block byte for byte; the padding puts dst at byte 32, and the
        // total is the 48 bytes of pl_blit. The end corners in dst are exclusive, hence the + 1.
        struct {
            float bias;
            int32_t pass, force_mask, divisor, src_off[2], pad[2], dst[4];
        } pc{0.5f / S - 1.0f / 64.0f, 1, 0, S, {0, 0}, {0, 0}, {r.x0, r.y0, r.x1 + 1, r.y1 + 1}};
        g_vkfn.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        // One round with pass 0 when the shader gives the stencil value, otherwise passes 1 and 2
        // with references 0 and 1.
        for (int pass = one ? 0 : 1; pass <= (one ? 0 : 2); pass++) {
            pc.pass = pass;
            g_vkfn.vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, pass == 2 ? 1u : 0u);
            g_vkfn.vkCmdPushConstants(cb, t.pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                                 &pc);
            g_vkfn.vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    g_vkfn.vkCmdEndRenderPass(cb);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    g_vkb.gpu_dirty = 1;
}

void vk_renderer_sync_cpu(void) {
    if (!g_vk.ctx_ok) return;
    vk_readback();
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!g_vk.ctx_ok || !g_vk.cpu_vram) return;
    vk_up_clear();
    g_vkb.depth24_skip_up = 0;
    // What the GPU drew before the load is forgotten, never read back over the loaded words.
    vk_flush_batches();
    g_vkb.gpu_dirty = 0;
    g_vkb.pack_dirty = VkBox{};
    g_vkb.cpu_newer = VkBox{};
    vk_up_add(0, 0, 1023, 511);
    vk_up_flush();
    // The flush has just marked the VRAM image as changed, although it now equals the loaded
    // words, so the mark is removed again.
    g_vkb.gpu_dirty = 0;
}

// The VRAM image over a 1x rectangle, every sample (all) or the top-left one of each block.
static int peek(int x, int y, int w, int h, uint8_t* out, bool all) {
    // Unlike a transfer, a peek does not wrap: a rectangle reaching over an edge is refused.
    if (!g_vk.ctx_ok || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
    vk_up_flush();
    if (g_vk_up.count) return 0;  // a write still queued: the image is not current
    // Still needed after the upload flush, which returns before its own batch flush when the list
    // is empty.
    vk_flush_batches();
    const int S = g_vk.scale;
    VkStaging st;
    // Holds all samples even for the 1x form: 16 by 16 at scale 4 takes 16384 bytes.
    if (!vk_staging_make(&st, static_cast<VkDeviceSize>(w) * h * S * S * 4)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(&st);
        return 0;
    }
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {x * S, y * S, 0};
    c.imageExtent = {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S), 1};
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vkfn.vkCmdCopyImageToBuffer(cb, g_vk.vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buf, 1, &c);
    g_vk.work_pending = 1;
    // The mapped memory can be read only after the copy has finished on the device.
    vk_gpu_sync_internal();
    const auto* px = static_cast<const uint8_t*>(st.map);
    if (all) {
        memcpy(out, px, static_cast<size_t>(w) * h * S * S * 4);
    } else {
        // Takes the first sample of each scaled block: with scale 2 and width 4, pixel (3, 1) is
        // sample 2 * 8 + 6 = 22.
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                memcpy(out + (static_cast<size_t>(j) * w + i) * 4, px + (static_cast<size_t>(j * S) * w * S + i * S) * 4, 4);
    }
    vk_staging_release(&st);
    return 1;
}

int vk_renderer_peek_rgba(int x, int y, int w, int h, uint8_t* out) { return peek(x, y, w, h, out, false); }
int vk_renderer_peek_scaled(int x, int y, int w, int h, uint8_t* out) { return peek(x, y, w, h, out, true); }

// Closes the running record with its number and time, stores it over the oldest when the ring is
// full, and starts the next from zero, so counters cover one present each.
void vk_perf_push(void) {
    g_vk_perf_cur.f = s_log.present_idx++;
    g_vk_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_log.ring[s_log.head % 256] = g_vk_perf_cur;
    s_log.head++;
    g_vk_perf_cur = VkPerfRecord{};
}

// Prints up to max of the latest records, oldest first, and starts no new record once 256 bytes or
// fewer are left. The result is the length the text wanted, so a value of size or more means it
// was cut.
int vk_perf_json(char* buffer, int size, int max) {
    int len = 0;
    auto put = [&](const char* fmt, auto... args) {
        // With no room left snprintf gets a null buffer and size 0, writes nothing and still
        // returns the length.
        const int room = len < size ? size - len : 0;
        len += snprintf(room ? buffer + len : nullptr, static_cast<size_t>(room), fmt, args...);
    };
    put("[");
    uint64_t count = std::min<uint64_t>({static_cast<uint64_t>(max < 0 ? 0 : max), s_log.head, 256});
    for (uint64_t i = 0; i < count && len < size - 256; i++) {
        // With head 300 and count 10 this walks records 290 to 299, in slots 34 to 43.
        const VkPerfRecord& r = s_log.ring[(s_log.head - count + i) % 256];
        put("%s{\"f\":%u,\"qpc\":%" PRIu64
            ",\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,\"oneshot\":%u,"
            "\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,"
            "\"wide\":%u,\"wclr\":%u}",
            i ? "," : "", r.f, r.qpc, r.wait_us, r.acquire_us, r.present_us, r.alloc, r.alloc_kb, r.oneshot, r.submit,
            r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide, r.wclr);
    }
    put("]");
    return len;
}
