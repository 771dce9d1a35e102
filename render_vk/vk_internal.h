// Vulkan renderer internals shared by its files: the dispatch table bring-up loads by name,
// the device objects, the render targets and pipelines, the drawing state, the two vertex batches,
// the coherency flags of the three VRAM copies and the side surfaces. Main thread only; private
// to render_vk/.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <stdint.h>

#include <vector>

#include "core/state_record.h"

struct SDL_Window;

#define VK_GLOBAL_FNS(X) X(vkCreateInstance)
#define VK_INSTANCE_FNS(X)                                                                           \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)               \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceFeatures)                            \
    X(vkGetPhysicalDeviceSurfaceSupportKHR) X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)             \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR) X(vkGetPhysicalDeviceSurfacePresentModesKHR)             \
    X(vkCreateDevice) X(vkDestroySurfaceKHR) X(vkGetDeviceProcAddr) X(vkEnumerateDeviceExtensionProperties)
#define VK_DEVICE_FNS(X)                                                                             \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle)                    \
    X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR)                      \
    X(vkAcquireNextImageKHR) X(vkQueuePresentKHR) X(vkCreateImage) X(vkDestroyImage)                 \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCreateBuffer) X(vkDestroyBuffer)        \
    X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory)       \
    X(vkMapMemory) X(vkUnmapMemory) X(vkCreateCommandPool) X(vkDestroyCommandPool)                   \
    X(vkResetCommandPool) X(vkAllocateCommandBuffers) X(vkBeginCommandBuffer)                        \
    X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkQueueSubmit) X(vkCreateSemaphore)              \
    X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences) X(vkResetFences)     \
    X(vkCmdPipelineBarrier) X(vkCmdClearColorImage) X(vkCmdCopyBufferToImage)                        \
    X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage) X(vkCreateImageView) X(vkDestroyImageView)           \
    X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer) X(vkDestroyFramebuffer)      \
    X(vkCreateSampler) X(vkDestroySampler) X(vkCreateDescriptorSetLayout)                            \
    X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool) X(vkDestroyDescriptorPool)             \
    X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreatePipelineLayout)                  \
    X(vkDestroyPipelineLayout) X(vkCreateShaderModule) X(vkDestroyShaderModule)                      \
    X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)                    \
    X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets)    \
    X(vkCmdBindVertexBuffers) X(vkCmdDraw) X(vkCmdPushConstants) X(vkCmdSetViewport)                 \
    X(vkCmdSetScissor) X(vkCmdSetStencilReference) X(vkCmdDispatch) X(vkCmdClearDepthStencilImage)   \
    X(vkCmdClearAttachments) X(vkCmdCopyImage)

// The dispatch table: every entry point the renderer calls, loaded by name at bring-up (global,
// then instance, then device level) and called through g_vkfn.vkName(...). Null until loaded.
struct VkDispatch {
#define VK_DISPATCH_FN(name) PFN_##name name = nullptr;
    VK_GLOBAL_FNS(VK_DISPATCH_FN)
    VK_INSTANCE_FNS(VK_DISPATCH_FN)
    VK_DEVICE_FNS(VK_DISPATCH_FN)
#undef VK_DISPATCH_FN
};
extern VkDispatch g_vkfn;

// A zeroed create-info record of type T with its structure type set.
template <class T>
inline T vk_info(VkStructureType type) {
    T v{};
    v.sType = type;
    return v;
}

enum {
    VK_FRAMES = 2,
    VK_MAX_SC_IMAGES = 8,
    VK_UP_MAX = 64,
    VK_BLIT_SETS = 64,
    VK_STAGING_CACHE = 16,
    VK_PENDING_MAX = 1024,
    VK_GEO_CAP = 65536,  // untextured vertices
    VK_TEX_CAP = 24576,  // textured vertices
    VK_PIPES = 80 * (3 + 16),  // blend, stencil and colour choices of each kind
    VK_WIDE_SLOTS = 4,
};

// A staging buffer: host-visible, coherent, mapped for its whole life.
struct VkStaging {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    VkDeviceSize size = 0;
};

// An inclusive VRAM rectangle waiting to be copied from the CPU-side VRAM into the device copies.
struct VkUpRect {
    int x0, y0, x1, y1;
};

// An image with its memory, view and tracked layout.
struct VkImg {
    VkImage img = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct VkDeviceState {
    SDL_Window* win = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    uint32_t qfam = 0;
    VkPhysicalDeviceMemoryProperties memprops{};
    VkDevice dev = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    // The work recorded between presents goes to one of two slots, so the device can still run the
    // last frame's work while the next is recorded: each slot has its pool, fence, half of each
    // vertex buffer, half of the blit ring and its staging buffers awaiting release.
    VkCommandPool work_pool[VK_FRAMES]{};
    VkFence work_fence[VK_FRAMES]{};
    int work_inflight[VK_FRAMES]{}, work_used[VK_FRAMES]{};
    // Each slot's one work command buffer, made at its first use and recorded again after every
    // reset of its pool (a pool's reset recycles its buffers but frees none).
    VkCommandBuffer work_cbs[VK_FRAMES]{};
    int work_cbs_made = 0;  // over the device's life
    int work_slot = 0;
    VkCommandBuffer cmd[VK_FRAMES]{};
    VkSemaphore sem_acquire[VK_FRAMES]{}, sem_render[VK_FRAMES]{};
    VkFence fence[VK_FRAMES]{};
    uint32_t frame_idx = 0;
    VkCommandBuffer work_cb = VK_NULL_HANDLE;
    int work_pending = 0;
    int pass_open = 0;  // the VRAM render pass is open in work_cb (batches only record into it)
    VkImage vram_img = VK_NULL_HANDLE;
    VkDeviceMemory vram_mem = VK_NULL_HANDLE;
    VkImageLayout vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    int scale = 1;  // of the VRAM image; fixed at bring-up
    int ctx_ok = 0, ready = 0;
    int logic_op = 0;  // the device can AND colours into the target (the truncation pass)
    int stencil_export = 0;  // fragment shaders can give the stencil value (one pass for opaque batches)
    int dual_src = 0;        // and weigh their own blend (one pass for semi-transparent batches)
    uint16_t* cpu_vram = nullptr;  // handed over by the backend table's init slot
};
extern VkDeviceState g_vk;

// Chosen before bring-up by start-up or a test, and kept by a reset.
struct VkSettings {
    int refuse_stencil_export = 0;  // bring-up takes the two-pass path even where the device has the export
};
extern VkSettings g_vk_set;

// What drawing, uploading, packing and presenting share (made by vk_create_render_targets).
struct VkTargets {
    VkImageView vram_view = VK_NULL_HANDLE;
    VkImg raw, ds, scratch, up;
    VkFormat ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
    VkRenderPass rpass = VK_NULL_HANDLE;
    VkFramebuffer fbo = VK_NULL_HANDLE;
    VkSampler samp = VK_NULL_HANDLE;
    VkDescriptorSetLayout dsl_tex = VK_NULL_HANDLE, dsl_blit = VK_NULL_HANDLE, dsl_pack = VK_NULL_HANDLE;
    VkDescriptorPool dpool = VK_NULL_HANDLE;
    VkDescriptorSet ds_tex = VK_NULL_HANDLE, ds_pack = VK_NULL_HANDLE, ds_blit[VK_BLIT_SETS]{};
    int blit_idx = 0;
    VkPipelineLayout pl_geo = VK_NULL_HANDLE, pl_tex = VK_NULL_HANDLE, pl_blit = VK_NULL_HANDLE,
                     pl_pack = VK_NULL_HANDLE;
    // geometry, textured, blit: vertex then fragment; textured and blit writing the stencil; textured
    // writing the stencil and the blend's weights
    VkShaderModule mod[9]{};
    VkPipeline pipe_pack = VK_NULL_HANDLE;
    VkPipeline pipes[VK_PIPES]{};
    VkBuffer vbuf = VK_NULL_HANDLE, tbuf = VK_NULL_HANDLE;
    VkDeviceMemory vmem = VK_NULL_HANDLE, tmem = VK_NULL_HANDLE;
    void *vmap = nullptr, *tmap = nullptr;
};
extern VkTargets g_vkt;

// The upload list.
struct VkUploadState {
    VkUpRect rects[VK_UP_MAX];
    int count = 0;
};
extern VkUploadState g_vk_up;

// Drawing state stored by the table's setters and read when primitives are queued and flushed.
struct VkDrawState {
    int texfilter = 0, semi_en = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
    int tw[4] = {0, 0, 0, 0};  // mask x, mask y, offset x, offset y (units of 8 texels)
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int pc_valid = 0;
    float pc_x[3]{}, pc_y[3]{};
    int pq_valid = 0;
    float pq[3]{};
    int da_x1 = 0, da_y1 = 0, da_x2 = 1023, da_y2 = 511;
    int dither = 0;  // the draw mode's dither bit, which 24-bit Gouraud triangles follow
};
extern VkDrawState g_vds;

// An inclusive rectangle of VRAM pixels that may be unset.
struct VkBox {
    int valid = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    void merge(int a, int b, int c, int d);
};

// The two batches and the coherency of the three VRAM copies.
struct VkBatchState {
    int vbase = 0, vcount = 0, tbase = 0, tcount = 0;
    int geo_semi = -1, geo_mask = 0, geo_check = 0, geo_mirror_suppress = 0;
    VkBox geo_bbox;
    int tb_semi = -1, tb_mask = 0, tb_check = 0, tb_filter = 0;
    int tb_parts = 0;  // the VK_TEX_* parts the batch's primitives need beside the filter
    int tb_twin[4] = {0, 0, 0, 0};
    int gpu_dirty = 0;  // the VRAM image holds work the CPU-side VRAM lacks
    VkBox pack_dirty;   // where the VRAM image is newer than the raw mirror
    int depth24_skip_up = 0;
    VkBox cpu_newer;  // skipped 24-bit movie frames: the CPU-side VRAM is newer than the device here
};
extern VkBatchState g_vkb;

// An untextured vertex: position, mask bit, the walked primitive's corners and 15-bit colours.
struct VkGeoVertex {
    float x, y, r, g, b, mask;
    float t0x, t0y, t1x, t1y, t2x, t2y;
    float k0, k1, k2, kind;  // kind 1 triangle, 2 line, 3 24-bit Gouraud triangle (k: 0xBBGGRR; r: dithered)
};
// A textured vertex (35 floats): position, interpolated texture coordinate and colour, sampling
// state, perspective weight; then for a walked triangle its corners, their texture coordinates,
// their 5-bit colours as 15-bit words and the walk flag (1).
struct VkTexVertex {
    float x, y, u, v, r, g, b, one, page_x, page_y, clut_x, clut_y, mode, raw, umin, vmin, umax, vmax, w;
    float wx0, wy0, wx1, wy1, wx2, wy2, wu0, wv0, wu1, wv1, wu2, wv2, wk0, wk1, wk2, walk;
};

// A side surface for native-wide rendering.
struct VkWideSlot {
    VkImg colour, ds;
    VkFramebuffer fbo = VK_NULL_HANDLE;
    int base = -1;
};
struct VkWideState {
    int w = 0, offset = 0;
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
    VkWideSlot slot[VK_WIDE_SLOTS];
    int cur = -1, cur_base = 0;
};
extern VkWideState g_vkw;

// Counters of one presented frame (the fields the statistics text prints, in its order).
struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy,
        geo, tex, wide, wclr;
};
extern VkPerfRecord g_vk_perf_cur;

// Each file's records for the renderer's entry in the host-side list (vk_state.cpp).
void vk_device_state_records(std::vector<PsxStateRecord>* out);
void vk_present_state_records(std::vector<PsxStateRecord>* out);
void vk_upload_state_records(std::vector<PsxStateRecord>* out);
void vk_upload_state_reset(void);
void vk_vram_state_records(std::vector<PsxStateRecord>* out);
void vk_vram_state_reset(void);

void vk_log(const char* message);
// The work command buffer (begun on first request) for everything recorded outside the present;
// an open VRAM pass is ended first.
VkCommandBuffer vk_work_cb(void);
// The same with the VRAM pass open in it (begun when it is not), for the batch flushes; the VRAM
// image is left in colour-attachment layout.
VkCommandBuffer vk_vram_pass_cb(void);
void vk_close_pass(void);
// Submits the work command buffer, waits for the queue when work was recorded, releases the
// staging buffers it used, restarts the blit descriptor ring and compacts the vertex batches.
void vk_gpu_sync_internal(void);
// What a present does instead: submits the work command buffer without waiting and moves
// recording to the other slot, once the device has finished the work that slot held.
void vk_frame_submit(void);
int vk_memory_type(uint32_t bits, VkMemoryPropertyFlags want);
// A host-visible transfer buffer of at least size bytes from the cache (or a new one).
int vk_staging_make(VkStaging* out, VkDeviceSize size);
// Back to the cache, or destroyed when it was not cached.
void vk_staging_release(VkStaging* s);
// Released at the next synchronisation point: the work command buffer still reads it.
void vk_staging_release_later(const VkStaging& s);
void vk_staging_destroy_all(void);
// `what` names the image in the failure line ("vram image create failed"); null leaves it unnamed.
int vk_make_image(VkImage* img, VkDeviceMemory* mem, VkFormat fmt, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                  const char* what = nullptr);
int vk_make_view(VkImage img, VkFormat fmt, VkImageAspectFlags aspect, VkImageView* out);
void vk_destroy_img(VkImg* i);
int vk_create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map);
// Moves a colour image from `*layout` to `to` with the matching stages and accesses.
void vk_transition(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to);
// The same for a depth-stencil image (both aspects).
void vk_transition_ds(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to);
// Binding 0 (a combined image sampler) of set pointed at view in shader-read-only layout.
void vk_point_set(VkDescriptorSet set, VkSampler sampler, VkImageView view);
// The next set of the blit ring pointed at view (shader-read-only, nearest sampler).
VkDescriptorSet vk_blit_set(VkImageView view);

// Render targets and pipelines (vk_targets.cpp).
int vk_create_render_targets(void);
void vk_destroy_render_targets(void);
// kind 0 untextured, 2 blit, or textured: VK_TEX plus the VK_TEX_* parts its batch needs (a
// device that runs every branch for every fragment, as software ones do, pays only for those);
// blend 0 or semi mode + 1, or VK_TRUNCATE (the colour ANDed in, no stencil test or write), or
// VK_DUAL + semi mode (textured, VK_STENCIL_OUT, where the device has dual_src: each fragment weighs
// its own blend, so opaque texels replace and bit-15 texels blend in one pass; not mode 2);
// stencil 0 always/replace, 1 equal/keep, 2 equal/invert, VK_STENCIL_OUT always/replace with the
// fragment's own value (only where the device has stencil_export); nocolour 1 writes the stencil
// only. Null when creation failed.
enum { VK_TRUNCATE = 5, VK_DUAL = 6, VK_STENCIL_OUT = 3 };
enum { VK_TEX = 3, VK_TEX_FILTER = 1, VK_TEX_WALK = 2, VK_TEX_SHADE = 4, VK_TEX_DITHER = 8, VK_TEX_KINDS = 16 };
VkPipeline vk_get_pipeline(int kind, int blend, int stencil, int nocolour);
VkShaderModule vk_shader_module(const uint32_t* code, size_t bytes);  // null on failure
// A graphics pipeline for subpass 0 of render_pass: the two stages (entry "main"), fill, no
// culling, one sample, dynamic viewport and scissor (and stencil reference when asked).
struct VkPipelineDesc {
    VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const VkPipelineDepthStencilStateCreateInfo* depth_stencil = nullptr;
    const VkPipelineColorBlendStateCreateInfo* blend = nullptr;
    int stencil_reference = 0;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    const VkSpecializationInfo* fs_spec = nullptr;  // the fragment stage's constants, or none
};
VkPipeline vk_make_pipeline(const VkPipelineDesc& d);  // null on failure

// Batches (vk_batch.cpp).
void flush_geometry(void);
void flush_tex_batch(void);
void vk_flush_batches(void);  // textured, then untextured
void begin_geo_pass(VkCommandBuffer cb, VkFramebuffer fbo, VkImage colour, VkImageLayout* layout, VkImage ds,
                   uint32_t width, uint32_t height);
void set_vp_scissor(VkCommandBuffer cb);
// The untextured batch (key compare or latch) and room for n more vertices of either batch.
void vk_geo_key(int semi);
int vk_geo_room(int n);
int vk_tex_room(int n);
// The stencil mode and reference of a pass that writes the mask bit `mask` (mask-check `check`).
void vk_stencil_for(int check, int mask, int* mode, uint32_t* ref);

// VRAM coherency (vk_vram.cpp).
void vk_pack_flush(void);
// Brings the CPU-side VRAM up to date when the GPU copy is newer; 0 when that failed.
int vk_readback(void);
void vk_mark_pack_dirty(int x1, int y1, int x2, int y2);

// Side surfaces (vk_wide.cpp).
int vk_wide_pass_begin(VkCommandBuffer cb);
void wide_free_all(void);
int vk_wide_slot_for_base(int base);  // an existing surface only; -1 none

void vk_up_flush(void);
// The parts (inclusive rectangles) of a transfer rectangle cut at the right and bottom VRAM edges.
void vk_wrapped_parts(int x, int y, int w, int h, void (*part)(int x0, int y0, int x1, int y1));
void vk_present_release(void);
int vk_present_create_swapchain(void);
uint64_t vk_qpc_us(uint64_t start);
void vk_perf_push(void);

// The backend table's drawing and transfer slots (vk_draw.cpp, vk_vram.cpp, vk_wide.cpp).
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void vkb_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2);
void vkb_set_dither(int enable);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, int clut_x, int clut_y, int texpage);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                       int texpage, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t c);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                                   int texpage);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t c);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void vkb_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
void vkb_fill_rect(int x, int y, int w, int h, uint16_t c);
void vkb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void vkb_vram_write(int x, int y, uint16_t value);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void vkb_wide_configure(int width, int offset);
int vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* vkb_wide_set_target(int base);
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base, int y, int h, uint16_t colour);
void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int vkb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
