// Vulkan renderer internals shared by its files: the entry-point pointers bring-up loads by name,
// the device objects and the upload list. Main thread only; private to render_vk/.
#pragma once
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <stdint.h>

struct SDL_Window;

#define VK_GLOBAL_FNS(X) X(vkCreateInstance)
#define VK_INSTANCE_FNS(X)                                                                           \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)               \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceSurfaceSupportKHR)                   \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)             \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice) X(vkDestroySurfaceKHR)            \
    X(vkGetDeviceProcAddr)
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
    X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage)

#define VK_DECLARE_FN(name) extern PFN_##name p_##name;
VK_GLOBAL_FNS(VK_DECLARE_FN)
VK_INSTANCE_FNS(VK_DECLARE_FN)
VK_DEVICE_FNS(VK_DECLARE_FN)
#undef VK_DECLARE_FN

// A zeroed create-info record of type T with its structure type set.
template <class T>
inline T vk_info(VkStructureType type) {
    T v{};
    v.sType = type;
    return v;
}

enum { VK_FRAMES = 2, VK_MAX_SC_IMAGES = 8, VK_UP_MAX = 64 };

// A staging buffer: host-visible, coherent, mapped for its whole life.
struct VkStaging {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    VkDeviceSize size = 0;
};

// An inclusive VRAM rectangle waiting to be copied from the CPU-side VRAM into the VRAM image.
struct VkUpRect {
    int x0, y0, x1, y1;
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
    VkCommandPool cmd_pool = VK_NULL_HANDLE, work_pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd[VK_FRAMES]{};
    VkSemaphore sem_acquire[VK_FRAMES]{}, sem_render[VK_FRAMES]{};
    VkFence fence[VK_FRAMES]{};
    uint32_t frame_idx = 0;
    VkCommandBuffer work_cb = VK_NULL_HANDLE;
    int work_pending = 0;
    VkImage vram_img = VK_NULL_HANDLE;
    VkDeviceMemory vram_mem = VK_NULL_HANDLE;
    VkImageLayout vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    int scale = 1;  // of the VRAM image; fixed at bring-up
    int ctx_ok = 0, ready = 0;
    uint16_t* cpu_vram = nullptr;  // handed over by the backend table's init slot
};
extern VkDeviceState g_vk;

// The upload list and the staging it reuses.
struct VkUploadState {
    VkUpRect rects[VK_UP_MAX];
    int count = 0;
    VkStaging staging;  // reused while big enough; kept until teardown
};
extern VkUploadState g_vk_up;

// Counters of one presented frame (the fields the statistics text prints, in its order).
struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy,
        geo, tex, wide, wclr;
};
extern VkPerfRecord g_vk_perf_cur;

void vk_log(const char* message);
// The work command buffer (begun on first request) for uploads and clears outside the present.
VkCommandBuffer vk_work_cb(void);
// Submits the work command buffer and waits for the queue; releases the pool's buffers.
void vk_sync_point(void);
int vk_memory_type(uint32_t bits, VkMemoryPropertyFlags want);
int vk_staging_make(VkStaging* out, VkDeviceSize size);
void vk_staging_free(VkStaging* s);
int vk_make_image(VkImage* img, VkDeviceMemory* mem, VkFormat fmt, uint32_t w, uint32_t h, VkImageUsageFlags usage);
// Moves a colour image from `*layout` to `to` with the matching stages and accesses.
void vk_transition(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to);
void vk_up_flush(void);
void vk_present_release(void);
int vk_present_create_swapchain(void);
uint64_t vk_qpc_us(uint64_t start);
void vk_perf_push(void);
