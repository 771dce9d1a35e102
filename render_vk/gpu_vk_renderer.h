// Vulkan renderer: the GPU core's "vulkan" backend table and the presenter of its pictures. Every
// primitive is drawn on the device into a VRAM image at the internal scale (untextured ones walked
// as the software rasteriser walks them, so the words at 1x are its words); the CPU-side VRAM,
// which the rest of the system reads, is brought up to date by a read-back whenever it is read
// through the table, and CPU-side writes are uploaded before the next draw. The picture is shown
// through a swapchain. All entries run on the main thread; the setters are safe before bring-up.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuRenderBackend;
struct SDL_Window;

// Fills the GPU core's renderer hook so gr_set_backend(2) finds this table.
void vk_renderer_register(void);
const struct GpuRenderBackend* vk_backend_get(void);

// 1 when the renderer presents into window (created with SDL_WINDOW_VULKAN); 0 on any failure, with
// the reason printed (the caller then uses the software renderer). Once per session.
int vk_renderer_init_context(struct SDL_Window* window);
// Safe when bring-up failed or never ran.
void vk_renderer_shutdown(void);
int vk_renderer_ready(void);
// The swap interval the next swapchain creation uses (0 immediate, otherwise mailbox; fifo when the
// surface lacks the wanted mode).
void vk_renderer_set_present_mode(int interval);
// num <= 0 or den <= 0 stores 4:3.
void vk_renderer_set_display_aspect(int num, int den);

// The host's overlay images (32-bit ARGB, B G R A in memory) drawn over every presented frame.
// Each getter leaves *px null when it has nothing to show; present_done follows every present.
typedef struct VkPresentHost {
    void (*osd)(const uint32_t** px, int* w, int* h);
    void (*volume)(const uint32_t** px, int* w, int* h);
    void (*rewind)(const uint32_t** px, int* w, int* h, float* slide);
    void (*menu)(const uint32_t** px, int* w, int* h);
    void (*recording)(const uint32_t** px, int* w, int* h);
    void (*slots)(const uint32_t** px, int* w, int* h);  // the save-state slot panel, centred
    void (*present_done)(void);
} VkPresentHost;
void vk_present_set_host(const VkPresentHost* host);

// Present entry points (host frame, once per VBlank). The VRAM form shows a rectangle of VRAM in
// 1x pixels; the CPU form a picture the caller built (ARGB, rows packed); the blank form a black
// frame. The VRAM and wide forms draw through the present pass, or blit where it cannot be made. The VRAM form returns 0 only before bring-up (1 also when no image could be acquired).
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force43);
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force43);
void vk_renderer_present_blank(void);
// A native-wide frame from the side surface of frame-buffer base x (rows y..y+h-1, the whole
// surface width); 0 when no such surface exists (the caller then presents VRAM).
int vk_renderer_present_wide(int base, int y, int h, int linear);
// The letterbox rectangle (left, top, right, bottom; right and bottom exclusive) of a num:den
// picture in a W x H swapchain.
void vk_letterbox(int num, int den, int W, int H, int out[4]);
// The CPU present's rectangle: the letterbox, shrunk vertically for pictures under 240 lines.
void vk_cpu_present_rect(int num, int den, int W, int H, int pic_h, int out[4]);

// Brings the CPU-side VRAM up to date with everything drawn on the device (a read-back; nothing
// while a netplay session runs, whose CPU side is taken as current).
void vk_renderer_sync_cpu(void);
// After a save state was applied: the whole CPU-side VRAM goes to the device again.
void vk_renderer_restage_vram_after_savestate(void);
// The last present records as a JSON array (at most max of the 256 kept); returns the length.
int vk_perf_json(char* buffer, int size, int max);

// Upload list of inclusive VRAM rectangles (clamped, merged with an entry they extend, collapsed to
// their bounding rectangle when full before bring-up). A transfer rectangle wraps at the edges.
void vk_up_add(int x0, int y0, int x1, int y1);
void vk_up_add_transfer(int x, int y, int w, int h);
// Copies up to capacity entries (x0, y0, x1, y1 each) and returns the number queued.
int vk_up_pending(int32_t* out, int capacity);
void vk_up_clear(void);

// The device's VRAM image read back for one 1x rectangle (the top-left sample of each scaled
// block) as R G B A bytes; 1 on success. For tests and diagnostics: it waits for the device.
// vk_renderer_peek_scaled gives every sample of the rectangle ((w*scale) x (h*scale) pixels).
int vk_renderer_peek_rgba(int x, int y, int w, int h, uint8_t* out);
int vk_renderer_peek_scaled(int x, int y, int w, int h, uint8_t* out);
// Test seam: the next count staging-buffer allocations fail as an exhausted device's would.
void vk_renderer_fail_next_staging(int count);
// Test seam: the present pass cannot be made at the next present, as on a device without it; the
// presents then blit until teardown.
void vk_renderer_fail_present_pass(void);
// Test seam: bring-ups from now on leave the device's stencil export unused (refuse 1), as on a
// device without it, so that every opaque textured batch takes its stencil-only second pass.
void vk_renderer_refuse_stencil_export(int refuse);
// Test seam: the next count swapchain creations fail.
void vk_renderer_fail_next_swapchain(int count);
// The current swapchain extent (0 x 0 while there is none); presents made; swapchains made.
void vk_renderer_present_stats(int* width, int* height, uint64_t* presents, uint64_t* swapchains);

#ifdef __cplusplus
}
#endif
