// Vulkan upload list and host services: the rectangles of VRAM the software rasteriser changed
// wait here until a present (or a read-back) copies them from the CPU-side VRAM, or its scaled
// copy, into the device's VRAM image through one reused staging buffer; the re-staging after a
// state load, the CPU sync and the present statistics ring. Main thread only.
#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

VkUploadState g_vk_up;

// Present statistics: the last 256 present records of the process.
static VkPerfRecord s_perf_ring[256];
static uint64_t s_perf_head = 0;
static uint32_t s_present_idx = 0;

static bool contains(const VkUpRect& a, const VkUpRect& b) {
    return a.x0 <= b.x0 && a.y0 <= b.y0 && a.x1 >= b.x1 && a.y1 >= b.y1;
}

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
        if (e.y0 == n.y0 && e.y1 == n.y1 && n.x1 >= e.x0 - 1 && e.x1 + 1 >= n.x0) {
            e.x0 = std::min(e.x0, n.x0), e.x1 = std::max(e.x1, n.x1);
            return;
        }
        if (e.x0 == n.x0 && e.x1 == n.x1 && n.y1 >= e.y0 - 1 && e.y1 + 1 >= n.y0) {
            e.y0 = std::min(e.y0, n.y0), e.y1 = std::max(e.y1, n.y1);
            return;
        }
    }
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

void vk_up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023, y &= 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    const int xr = x + w > 1024 ? x + w - 1025 : -1;  // last column of the wrapped part
    const int yr = y + h > 512 ? y + h - 513 : -1;
    vk_up_add(x, y, std::min(x + w, 1024) - 1, std::min(y + h, 512) - 1);
    if (xr >= 0) vk_up_add(0, y, xr, std::min(y + h, 512) - 1);
    if (yr >= 0) vk_up_add(x, 0, std::min(x + w, 1024) - 1, yr);
    if (xr >= 0 && yr >= 0) vk_up_add(0, 0, xr, yr);
}

int vk_up_pending(int32_t* out, int capacity) {
    for (int i = 0; i < g_vk_up.count && i < capacity; i++) {
        const VkUpRect& r = g_vk_up.rects[i];
        out[4 * i] = r.x0, out[4 * i + 1] = r.y0, out[4 * i + 2] = r.x1, out[4 * i + 3] = r.y1;
    }
    return g_vk_up.count;
}

void vk_up_clear(void) { g_vk_up.count = 0; }

static inline uint32_t rgba_of(uint16_t p) {
    return ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) | ((p & 0x8000u) ? 0xFF000000u : 0u);
}

// The words of one scaled row of VRAM row y (1x) at sub-row sy: from the software rasteriser's
// scaled copy when it has one of this scale, else each 1x word repeated.
static void scaled_row(int S, const uint16_t* hr, int y, int sy, int x0, int w, uint32_t* out) {
    if (hr) {
        const uint16_t* row = hr + static_cast<size_t>(y * S + sy) * 1024 * S + static_cast<size_t>(x0) * S;
        for (int i = 0; i < w * S; i++) out[i] = rgba_of(row[i]);
        return;
    }
    const uint16_t* row = g_vk.cpu_vram + static_cast<size_t>(y) * 1024 + x0;
    for (int i = 0; i < w; i++) {
        const uint32_t c = rgba_of(row[i]);
        for (int k = 0; k < S; k++) out[i * S + k] = c;
    }
}

void vk_up_flush(void) {
    if (!g_vk_up.count || !g_vk.ready || !g_vk.cpu_vram) return;
    const int S = g_vk.scale;
    int hw = 0, hh = 0;
    const uint16_t* hr = S > 1 ? sw_hires_buffer(&hw, &hh) : nullptr;
    if (hr && (hw != 1024 * S || hh != 512 * S)) hr = nullptr;
    VkDeviceSize total = 0;
    for (int i = 0; i < g_vk_up.count; i++) {
        const VkUpRect& r = g_vk_up.rects[i];
        total += static_cast<VkDeviceSize>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) * S * S * 4;
    }
    if (g_vk_up.staging.size < total) {
        vk_sync_point();  // the old buffer may still be read by recorded copies
        vk_staging_free(&g_vk_up.staging);
        // Without a buffer the rectangles stay queued: the next flush tries again.
        if (!vk_staging_make(&g_vk_up.staging, total)) return;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    g_vk_perf_cur.upload++;
    VkBufferImageCopy regions[VK_UP_MAX];
    VkDeviceSize offset = 0;
    auto* base = static_cast<uint8_t*>(g_vk_up.staging.map);
    for (int i = 0; i < g_vk_up.count; i++) {
        const VkUpRect& r = g_vk_up.rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        auto* px = reinterpret_cast<uint32_t*>(base + offset);
        for (int y = 0; y < h; y++)
            for (int sy = 0; sy < S; sy++) scaled_row(S, hr, r.y0 + y, sy, r.x0, w, px + static_cast<size_t>(y * S + sy) * w * S);
        VkBufferImageCopy& c = regions[i];
        c = VkBufferImageCopy{};
        c.bufferOffset = offset;
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x0 * S, r.y0 * S, 0};
        c.imageExtent = {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S), 1};
        offset += static_cast<VkDeviceSize>(w) * h * S * S * 4;
        g_vk_perf_cur.blit++;
    }
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, g_vk_up.staging.buf, g_vk.vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             static_cast<uint32_t>(g_vk_up.count), regions);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    g_vk_up.count = 0;
    // The staging buffer is rewritten by the next flush, so these copies finish first.
    vk_sync_point();
}

void vk_renderer_sync_cpu(void) {
    if (!g_vk.ctx_ok) return;
    vk_up_flush();
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!g_vk.ctx_ok || !g_vk.cpu_vram) return;
    vk_up_clear();
    vk_up_add(0, 0, 1023, 511);
    vk_up_flush();
}

int vk_renderer_peek_rgba(int x, int y, int w, int h, uint8_t* out) {
    if (!g_vk.ctx_ok || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
    vk_up_flush();
    if (g_vk_up.count) return 0;  // a write still queued: the image is not current
    const int S = g_vk.scale;
    VkStaging st;
    if (!vk_staging_make(&st, static_cast<VkDeviceSize>(w) * h * S * S * 4)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_free(&st);
        return 0;
    }
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {x * S, y * S, 0};
    c.imageExtent = {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S), 1};
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    p_vkCmdCopyImageToBuffer(cb, g_vk.vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buf, 1, &c);
    g_vk.work_pending = 1;
    vk_sync_point();
    const auto* px = static_cast<const uint8_t*>(st.map);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            memcpy(out + (static_cast<size_t>(j) * w + i) * 4, px + (static_cast<size_t>(j * S) * w * S + i * S) * 4, 4);
    vk_staging_free(&st);
    return 1;
}

void vk_perf_push(void) {
    g_vk_perf_cur.f = s_present_idx++;
    g_vk_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % 256] = g_vk_perf_cur;
    s_perf_head++;
    g_vk_perf_cur = VkPerfRecord{};
}

int vk_perf_json(char* buffer, int size, int max) {
    int len = 0;
    auto put = [&](const char* fmt, auto... args) {
        const int room = len < size ? size - len : 0;
        len += snprintf(room ? buffer + len : nullptr, static_cast<size_t>(room), fmt, args...);
    };
    put("[");
    uint64_t count = std::min<uint64_t>({static_cast<uint64_t>(max < 0 ? 0 : max), s_perf_head, 256});
    for (uint64_t i = 0; i < count && len < size - 256; i++) {
        const VkPerfRecord& r = s_perf_ring[(s_perf_head - count + i) % 256];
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
