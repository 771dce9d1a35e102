// Vulkan widescreen side surfaces: up to four surfaces wider than the 4:3 frame, one per frame
// buffer base x, into which every batch flush is drawn a second time shifted (vk_batch.cpp); band
// and margin clears, and the read-back of a surface for the host frame. The GPU core drives them
// through the backend table's wide slots on the main thread.
#include <algorithm>

#include "render_vk/vk_internal.h"

// Keeps a small set of wide colour and depth-stencil surfaces in g_vkw, looked up by base and
// created on first use. A width has to be configured before any surface can exist; choosing a
// target then picks the slot that vk_wide_pass_begin opens for the batch flushes. Clears may
// create a surface too, while the display read-back only copies out one that already exists.
// Batches are drawn with the width, view and target in force when they are flushed, so the
// functions that change these flush first.
VkWideState g_vkw;

static void flush_all(void) { vk_flush_batches(); }

// Leaves the configured width and offset alone but drops the current target, so a target must be
// set again before a wide pass can begin.
void wide_free_all(void) {
    bool any = false;
    for (const VkWideSlot& s : g_vkw.slot) any = any || s.colour.img;
    if (any) vk_gpu_sync_internal();  // the GPU has finished with every surface
    for (VkWideSlot& s : g_vkw.slot) {
        if (s.fbo && g_vk.dev) g_vkfn.vkDestroyFramebuffer(g_vk.dev, s.fbo, nullptr);
        vk_destroy_img(&s.colour);
        vk_destroy_img(&s.ds);
        // An empty colour image is what marks a slot as free, both for the lookup and for the
        // search in surf_for.
        s = VkWideSlot{};
    }
    g_vkw.cur = -1;
}

int vk_wide_slot_for_base(int base) {
    // The image is tested first because the base of an unused slot means nothing and could match
    // by chance.
    for (int i = 0; i < VK_WIDE_SLOTS; i++)
        if (g_vkw.slot[i].colour.img && g_vkw.slot[i].base == base) return i;
    return -1;
}

// Finds the surface for base or creates it, giving -1 when there is no width, the renderer isn't
// ready, the slots are full or a Vulkan object can't be made. Creation records image clears, which
// Vulkan forbids inside a render pass, so no pass may be open here.
static int surf_for(int base) {
    if (g_vkw.w <= 0 || !g_vk.ready) return -1;
    const int have = vk_wide_slot_for_base(base);
    if (have >= 0) return have;
    int i = 0;
    while (i < VK_WIDE_SLOTS && g_vkw.slot[i].colour.img) i++;
    if (i == VK_WIDE_SLOTS) return -1;  // never evicted: only a new width makes room
    VkWideSlot& s = g_vkw.slot[i];
    // The height spans all 512 VRAM rows, so y means the same here as in VRAM. A width of 480 at
    // scale 2 gives a 960 by 1024 image.
    const uint32_t S = static_cast<uint32_t>(g_vk.scale), W = static_cast<uint32_t>(g_vkw.w) * S, H = 512 * S;
    const VkFormat dsf = g_vkt.ds_format;
    const VkImageAspectFlags dsa = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // The chain stops at the first failure and may leave the slot half built; the cleanup below
    // copes with that.
    bool ok = vk_make_image(&s.colour.img, &s.colour.mem, VK_FORMAT_R8G8B8A8_UNORM, W, H,
                            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) &&
              vk_make_view(s.colour.img, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, &s.colour.view) &&
              vk_make_image(&s.ds.img, &s.ds.mem, dsf, W, H,
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) &&
              vk_make_view(s.ds.img, dsf, dsa, &s.ds.view);
    if (ok) {
        // Colour first, then depth-stencil: the order has to match the attachments of the shared
        // render pass.
        const VkImageView views[2] = {s.colour.view, s.ds.view};
        auto fb = vk_info<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        fb.renderPass = g_vkt.rpass;
        fb.attachmentCount = 2;
        fb.pAttachments = views;
        fb.width = W;
        fb.height = H;
        fb.layers = 1;
        ok = g_vkfn.vkCreateFramebuffer(g_vk.dev, &fb, nullptr, &s.fbo) == VK_SUCCESS;
        if (!ok) s.fbo = VK_NULL_HANDLE;
    }
    // A missing command buffer takes the same cleanup path as a failed creation, since a surface
    // that can't be cleared must not be kept.
    VkCommandBuffer cb = ok ? vk_work_cb() : VK_NULL_HANDLE;
    if (!cb) {
        if (s.fbo) g_vkfn.vkDestroyFramebuffer(g_vk.dev, s.fbo, nullptr);
        vk_destroy_img(&s.colour);
        vk_destroy_img(&s.ds);
        s = VkWideSlot{};
        return -1;
    }
    // A new image has undefined contents, so colour and stencil both start at zero, which also
    // means no pixel has its mask bit set.
    const VkClearColorValue zero{};
    const VkImageSubresourceRange cr{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_transition(cb, s.colour.img, &s.colour.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdClearColorImage(cb, s.colour.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &cr);
    vk_transition(cb, s.colour.img, &s.colour.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkClearDepthStencilValue ds0{0.0f, 0};
    const VkImageSubresourceRange dr{dsa, 0, 1, 0, 1};
    vk_transition_ds(cb, s.ds.img, &s.ds.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdClearDepthStencilImage(cb, s.ds.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds0, 1, &dr);
    vk_transition_ds(cb, s.ds.img, &s.ds.layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    g_vk.work_pending = 1;
    s.base = base;
    return i;
}

static void begin_surface_pass(VkCommandBuffer cb, VkWideSlot& s) {
    const uint32_t S = static_cast<uint32_t>(g_vk.scale);
    begin_geo_pass(cb, s.fbo, s.colour.img, &s.colour.layout, s.ds.img, static_cast<uint32_t>(g_vkw.w) * S, 512 * S);
}

// Returns 0 with nothing begun when no target is set. On 1 the render pass is left open, with
// viewport and scissor set, and the caller has to end it.
int vk_wide_pass_begin(VkCommandBuffer cb) {
    if (g_vkw.cur < 0) return 0;
    VkWideSlot& s = g_vkw.slot[g_vkw.cur];
    g_vk_perf_cur.wide++;
    begin_surface_pass(cb, s);
    const int S = g_vk.scale;
    const VkViewport vp{0, 0, static_cast<float>(g_vkw.w * S), 512.0f * S, 0, 1};
    g_vkfn.vkCmdSetViewport(cb, 0, 1, &vp);
    // The drawing area limits the surface vertically only.
    const int y1 = std::max(g_vds.da_y1, 0), h = std::max(std::min(g_vds.da_y2, 511) - y1 + 1, 0);
    // The pads cut the drawable width: 480 wide with pads of 20 and 30 leaves 430 columns starting
    // at x 20, before scaling. Pads wider than the surface give an empty scissor, not a negative
    // size.
    const int w = std::max(g_vkw.w - g_vkw.view_pad_left - g_vkw.view_pad_right, 0);
    const VkRect2D sc{{g_vkw.view_pad_left * S, y1 * S}, {static_cast<uint32_t>(w * S), static_cast<uint32_t>(h * S)}};
    g_vkfn.vkCmdSetScissor(cb, 0, 1, &sc);
    return 1;
}

void vkb_wide_configure(int width, int offset) {
    if (!g_vk.ready || (width == g_vkw.w && offset == g_vkw.offset)) return;
    // Queued batches still belong to the old width and offset.
    flush_all();
    if (width <= 0) {
        wide_free_all();
        g_vkw.w = g_vkw.offset = 0;
        return;
    }
    // Only the width sets the image size, so a new offset alone keeps the surfaces and their
    // contents.
    if (width != g_vkw.w) wide_free_all();
    g_vkw.w = width;
    g_vkw.offset = offset;
}

int vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // Zeroing the values makes repeated disabled calls compare equal, whatever they pass, and so
    // avoids needless flushes.
    if (!enabled) shift = pad_left = pad_right = 0;
    enabled = enabled ? 1 : 0;
    if (enabled == g_vkw.view_enabled && shift == g_vkw.view_shift && pad_left == g_vkw.view_pad_left &&
        pad_right == g_vkw.view_pad_right)
        return 1;
    flush_all();
    g_vkw.view_enabled = enabled;
    g_vkw.view_shift = shift;
    g_vkw.view_pad_left = pad_left;
    g_vkw.view_pad_right = pad_right;
    return 1;
}

// Selecting the base already current costs no flush. If no surface can be had, the target stays at
// -1 and the next call tries again.
uint16_t* vkb_wide_set_target(int base) {
    if (!g_vk.ready) {
        g_vkw.cur = -1;
        return nullptr;
    }
    if (g_vkw.cur < 0 || g_vkw.slot[g_vkw.cur].base != base) {
        // Must come before the switch, or batches queued for the old target would land in the new
        // one.
        flush_all();
        g_vkw.cur = surf_for(base);
    }
    g_vkw.cur_base = base;
    return nullptr;  // the surface lives on the device: there are no CPU-side pixels to hand out
}

void vkb_wide_disable_target(void) {
    if (g_vkw.cur < 0) return;
    flush_all();
    g_vkw.cur = -1;
}

// Clears rows y..y+h-1 of the surface for base, colour and stencil alike: the whole width, or
// (margins) the left margin (flags bit 0) and the right one (bit 1).
static void wide_clear_rows(int base, int y, int h, uint16_t colour, bool margins, int flags) {
    // Earlier draws have to be recorded before the clear, or they would reappear on top of it.
    flush_all();
    const int i = surf_for(base);
    if (i < 0) return;
    g_vk_perf_cur.wclr++;
    const int S = g_vk.scale;
    const int top = std::max(y * S, 0), bottom = std::min((y + h) * S, 512 * S);
    if (top >= bottom) return;
    const int W = g_vkw.w * S, m = g_vkw.offset * S;
    // Margins that meet or overlap leave no centre, so nothing is cleared: a width of 480 with an
    // offset of 240 stops here.
    if (margins && 2 * m >= W) return;
    const VkExtent2D band{static_cast<uint32_t>(margins ? m : W), static_cast<uint32_t>(bottom - top)};
    VkClearRect rects[2];
    uint32_t n = 0;
    if (!margins || (flags & 1)) rects[n++] = {{{0, top}, band}, 0, 1};
    // With a width of 480 and an offset of 64 at scale 1, this covers columns 416 to 479.
    if (margins && (flags & 2)) rects[n++] = {{{W - m, top}, band}, 0, 1};
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    VkWideSlot& s = g_vkw.slot[i];
    begin_surface_pass(cb, s);
    // With neither flag bit set there are no rectangles, and Vulkan requires at least one for this
    // clear.
    if (n) {
        // The drawn pixels' steps (5-bit k as k * 8 / 255), the mask bit in alpha and stencil.
        const int mb = (colour >> 15) & 1;
        VkClearAttachment att[2]{};
        att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        att[0].clearValue.color = {{(colour & 31) * 8 / 255.0f, ((colour >> 5) & 31) * 8 / 255.0f,
                                    ((colour >> 10) & 31) * 8 / 255.0f, mb ? 1.0f : 0.0f}};
        att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
        att[1].clearValue.depthStencil = {0.0f, static_cast<uint32_t>(mb)};
        g_vkfn.vkCmdClearAttachments(cb, 2, att, n, rects);
    }
    g_vkfn.vkCmdEndRenderPass(cb);
    g_vk.work_pending = 1;
}

void vkb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (g_vk.ready && g_vkw.w > 0) wide_clear_rows(base, y, h, colour, false, 0);
}

void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    if (g_vk.ready && g_vkw.w > 0 && g_vkw.offset > 0) wide_clear_rows(base, y, h, colour, true, flags);
}

// Writes rows * W scaled pixels to out and returns that count, or 0 when there is nothing to show.
// The pitch is in bytes.
int vkb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!g_vk.ready || g_vkw.w <= 0) return 0;
    const int i = vk_wide_slot_for_base(base);
    if (i < 0) return 0;
    vk_up_flush();
    flush_all();
    const int S = g_vk.scale, top = std::max(y * S, 0);
    int rows = h * S;
    // Rows past the bottom are dropped, not wrapped: y 500 and h 20 at scale 2 start at 1000 and
    // keep 24 of 40 rows.
    if (top + rows > 512 * S) rows = 512 * S - top;
    if (rows <= 0) return 0;
    const int W = g_vkw.w * S;
    VkStaging st;
    if (!vk_staging_make(&st, static_cast<VkDeviceSize>(rows) * W * 4)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(&st);
        return 0;
    }
    VkWideSlot& s = g_vkw.slot[i];
    vk_transition(cb, s.colour.img, &s.colour.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c{};
    c.bufferRowLength = static_cast<uint32_t>(W);
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {0, top, 0};
    c.imageExtent = {static_cast<uint32_t>(W), static_cast<uint32_t>(rows), 1};
    g_vkfn.vkCmdCopyImageToBuffer(cb, s.colour.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, st.buf, 1, &c);
    vk_transition(cb, s.colour.img, &s.colour.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    g_vk.work_pending = 1;
    // The mapped buffer holds the pixels only once the GPU has finished the copy.
    vk_gpu_sync_internal();
    const auto* px = static_cast<const uint8_t*>(st.map);
    for (int r = 0; r < rows; r++) {
        // Source rows are tightly packed while the output follows pitch. Bytes in R, G, B order
        // become 0xAARRGGBB words, with alpha forced opaque because the surface's alpha carries
        // the mask bit.
        auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(r) * pitch);
        const uint8_t* src = px + static_cast<size_t>(r) * W * 4;
        for (int x = 0; x < W; x++)
            dst[x] = 0xFF000000u | static_cast<uint32_t>(src[4 * x]) << 16 | static_cast<uint32_t>(src[4 * x + 1]) << 8 |
                     src[4 * x + 2];
    }
    vk_staging_release(&st);
    return rows * W;
}
