// Vulkan bring-up and teardown: entry points loaded by name through SDL, instance, surface,
// device and queue, command pools, the per-frame synchronisation objects, the VRAM image and the
// render targets, and the shared helpers for memory, the staging cache, images and layout
// transitions, and the synchronisation point. Session start-up calls vk_renderer_init_context and
// vk_renderer_shutdown on the main thread.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

// Filled in three steps by vk_renderer_init_context: the global entry points need no instance, the
// next set needs the instance, and the last set needs the device. A member is therefore null until
// its step has run, and shutdown leaves the table as it is.
VkDispatch g_vkfn;

// The whole device session. Shutdown resets it to its defaults except for the CPU-side VRAM
// pointer and the scale, and a non-null dev is what the other functions here take as a sign that a
// device exists.
VkDeviceState g_vk;
VkPerfRecord g_vk_perf_cur;

// Flushes after each line, so the message is out at once even when stdout is buffered into a file
// or pipe.
void vk_log(const char* message) {
    printf("ambertide: vulkan: %s\n", message);
    fflush(stdout);
}

// Returns 0, the failure value of the bring-up functions, so that a caller can log and leave in
// one statement.
static int fail(const char* message) {
    vk_log(message);
    return 0;
}

// Used by the loader macros with the stringised function name; snprintf cuts a name that would not
// fit the 96 bytes.
static int missing(const char* name) {
    char line[96];
    snprintf(line, sizeof line, "missing %s", name);
    return fail(line);
}

// Microseconds since a counter value taken earlier. The multiplication comes before the division
// to keep the fraction: 25,000 ticks at 10,000,000 per second give 2500, where dividing first
// would give 0. A frequency of 0 gives 0 instead of dividing by it.
uint64_t vk_qpc_us(uint64_t start) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    return freq ? (SDL_GetPerformanceCounter() - start) * 1000000ull / freq : 0;
}

// The device choice: the first graphics queue family that can present, on the best-scoring device
// (discrete 2, others 1; the earlier device wins a tie).
static int pick_device(void) {
    // At most eight devices are looked at: n goes in as the room in devs and comes back as the
    // number written. A longer list gives VK_INCOMPLETE, which is positive, so the test for
    // negative results lets it through.
    VkPhysicalDevice devs[8];
    uint32_t n = 8;
    if (g_vkfn.vkEnumeratePhysicalDevices(g_vk.instance, &n, devs) < 0 || n == 0) return fail("no Vulkan physical devices");
    int best = 0;
    for (uint32_t d = 0; d < n; d++) {
        VkPhysicalDeviceProperties props;
        g_vkfn.vkGetPhysicalDeviceProperties(devs[d], &props);
        VkQueueFamilyProperties fams[16];
        uint32_t nf = 16;
        g_vkfn.vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nf, fams);
        for (uint32_t f = 0; f < nf; f++) {
            VkBool32 present = VK_FALSE;
            if (g_vkfn.vkGetPhysicalDeviceSurfaceSupportKHR(devs[d], f, g_vk.surface, &present) != VK_SUCCESS) present = VK_FALSE;
            // Graphics and presenting have to come from the same family, because one queue is made
            // and used for both. A failed support query counts as no.
            if (!(fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
            const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
            // The comparison is strict, which gives the tie rule. With an integrated device (1),
            // then two discrete ones (2 and 2), best goes 0, 1, 2 and stays, so the second device
            // is taken.
            if (score > best) {
                best = score;
                g_vk.phys = devs[d];
                g_vk.qfam = f;
            }
            // The score depends on the device alone, so further families of the same device could
            // not raise it.
            break;
        }
    }
    // Scores start at 1, so a best of 0 means that no device had a usable family and phys was
    // never set.
    if (!best) return fail("no graphics+present queue family");
    VkPhysicalDeviceProperties props;
    g_vkfn.vkGetPhysicalDeviceProperties(g_vk.phys, &props);
    // Kept for vk_memory_type, which every later allocation goes through.
    g_vkfn.vkGetPhysicalDeviceMemoryProperties(g_vk.phys, &g_vk.memprops);
    printf("ambertide: vulkan: device = %s\n", props.deviceName);
    return 1;
}

// Held apart from g_vk so that shutdown does not clear it: a refusal set once applies to each
// bring-up that follows.
VkSettings g_vk_set;

void vk_renderer_refuse_stencil_export(int refuse) { g_vk_set.refuse_stencil_export = refuse ? 1 : 0; }

// Each step needs the handles of the one before: loader, instance, surface, device choice, device,
// pools, swapchain, images. A failure returns at once and leaves what was made so far in g_vk,
// where vk_renderer_shutdown finds it by its non-null handles.
int vk_renderer_init_context(SDL_Window* window) {
    // An attempt that failed after the device was made also ends here and answers 0, since ctx_ok
    // is set only at the very end. Shutdown clears dev, and with it this guard.
    if (g_vk.dev) return g_vk.ctx_ok;  // bring-up is not repeated within a session
    g_vk.win = window;
    if (!window || SDL_Vulkan_LoadLibrary(nullptr) != 0) return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    if (!gipa) return fail("no vkGetInstanceProcAddr from SDL");
#define VK_LOAD_GLOBAL(name) \
    if (!(g_vkfn.name = reinterpret_cast<PFN_##name>(gipa(VK_NULL_HANDLE, #name)))) return missing(#name);
    // These are looked up with a null instance, the only way to get them before vkCreateInstance,
    // itself one of the functions that must be found this way.
    VK_GLOBAL_FNS(VK_LOAD_GLOBAL)
#undef VK_LOAD_GLOBAL
    if (!gipa(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties")) return missing("vkEnumerateInstanceExtensionProperties");
    // This and the lookup before it only test that the entry points exist; the pointers are not
    // stored.
    if (!gipa(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties")) return missing("vkEnumerateInstanceLayerProperties");

    unsigned count = 0;
    // The first call, with a null array, asks only for the number of names; the second fills the
    // array. The count is limited to the 64 places of the array in between, and at most 16 names
    // go on to the instance.
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return fail("SDL_Vulkan_GetInstanceExtensions failed");
    const char* all[64] = {};
    if (count > 64) count = 64;
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, all)) return fail("SDL_Vulkan_GetInstanceExtensions failed");
    const char* ext[16];
    const unsigned n_ext = count > 16 ? 16 : count;
    for (unsigned i = 0; i < n_ext; i++) ext[i] = all[i];

    auto app = vk_info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "ambertide";
    app.apiVersion = VK_API_VERSION_1_1;
    auto ici = vk_info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = n_ext;
    ici.ppEnabledExtensionNames = ext;
    if (g_vkfn.vkCreateInstance(&ici, nullptr, &g_vk.instance) != VK_SUCCESS) return fail("vkCreateInstance failed");
#define VK_LOAD_INSTANCE(name) \
    if (!(g_vkfn.name = reinterpret_cast<PFN_##name>(gipa(g_vk.instance, #name)))) return missing(#name);
    // From here on the lookups go through the new instance, so this has to follow vkCreateInstance
    // and come before the surface, whose support the device choice asks about.
    VK_INSTANCE_FNS(VK_LOAD_INSTANCE)
#undef VK_LOAD_INSTANCE
    if (!SDL_Vulkan_CreateSurface(window, g_vk.instance, &g_vk.surface)) return fail("SDL_Vulkan_CreateSurface failed");
    if (!pick_device()) return 0;

    // The priority is passed by address, so it has to live until vkCreateDevice has returned.
    const float priority = 1.0f;
    auto qci = vk_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qci.queueFamilyIndex = g_vk.qfam;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    // Room for the swapchain, which is required, and for the one optional extension added further
    // down when the device lists it.
    const char* dev_ext[2] = {"VK_KHR_swapchain", nullptr};
    uint32_t n_dev_ext = 1;
    // A fragment that gives its own stencil value lets an opaque batch set its bit-15 texels' mask
    // bits in its one pass; without it a second, stencil-only pass does.
    g_vk.stencil_export = 0;
    uint32_t n_props = 0;
    // Again a count query followed by a filling one. Failing either is no error: the extension
    // just counts as absent and the second pass is used.
    if (g_vkfn.vkEnumerateDeviceExtensionProperties(g_vk.phys, nullptr, &n_props, nullptr) == VK_SUCCESS && n_props) {
        std::vector<VkExtensionProperties> props(n_props);
        if (g_vkfn.vkEnumerateDeviceExtensionProperties(g_vk.phys, nullptr, &n_props, props.data()) == VK_SUCCESS)
            for (uint32_t i = 0; i < n_props; i++)
                if (!strcmp(props[i].extensionName, VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME)) g_vk.stencil_export = 1;
    }
    // Comes after the detection so that the refusal wins, and before dual_src is worked out, which
    // depends on the result.
    if (g_vk_set.refuse_stencil_export) g_vk.stencil_export = 0;
    if (g_vk.stencil_export) dev_ext[n_dev_ext++] = VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME;
    // The pack pass stores 16-bit words into the raw mirror as a storage image.
    VkPhysicalDeviceFeatures have{}, want{};
    // Only features the device reports are copied into want: vkCreateDevice fails when it is asked
    // for one that is not supported. The flags kept in g_vk tell the batches which path they may
    // take.
    g_vkfn.vkGetPhysicalDeviceFeatures(g_vk.phys, &have);
    want.shaderStorageImageExtendedFormats = have.shaderStorageImageExtendedFormats;
    // A blend leaves channels between two 5-bit steps; an AND pass brings them down to the lower one.
    want.logicOp = have.logicOp;
    // Read by the batch flushes: at 0 they leave out the truncating draw after a blend.
    g_vk.logic_op = have.logicOp ? 1 : 0;
    // A second colour output weighing the blend per fragment lets a semi-transparent batch draw its
    // opaque and its blended texels in one pass (with the stencil given by the fragment as well).
    want.dualSrcBlend = g_vk.stencil_export ? have.dualSrcBlend : VK_FALSE;
    // Tied to the stencil export because the single pass needs both. A device with dual-source
    // blending but no stencil export therefore gets 0 here and draws semi-transparent batches in
    // two passes.
    g_vk.dual_src = want.dualSrcBlend ? 1 : 0;
    auto dci = vk_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    dci.pEnabledFeatures = &want;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = n_dev_ext;
    dci.ppEnabledExtensionNames = dev_ext;
    if (g_vkfn.vkCreateDevice(g_vk.phys, &dci, nullptr, &g_vk.dev) != VK_SUCCESS) {
        // The handle is not defined after a failed creation, and shutdown decides by it whether to
        // make device calls.
        g_vk.dev = VK_NULL_HANDLE;
        return fail("vkCreateDevice failed");
    }
#define VK_LOAD_DEVICE(name) \
    if (!(g_vkfn.name = reinterpret_cast<PFN_##name>(g_vkfn.vkGetDeviceProcAddr(g_vk.dev, #name)))) return missing(#name);
    // Fetched through vkGetDeviceProcAddr, which gives functions bound to this one device; they
    // cannot be used with another.
    VK_DEVICE_FNS(VK_LOAD_DEVICE)
#undef VK_LOAD_DEVICE
    if (!g_vkfn.vkGetDeviceProcAddr(g_vk.dev, "vkFreeCommandBuffers")) return missing("vkFreeCommandBuffers");
    g_vkfn.vkGetDeviceQueue(g_vk.dev, g_vk.qfam, 0, &g_vk.queue);

    // Two kinds of pool follow. cmd_pool lets its buffers be reset one by one, while each work
    // pool belongs to one slot and is reset as a whole in retire.
    auto pci = vk_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = g_vk.qfam;
    if (g_vkfn.vkCreateCommandPool(g_vk.dev, &pci, nullptr, &g_vk.cmd_pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool failed");
    pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    // The work fences start unsignalled because work_inflight says whether there is anything to
    // wait for; retire does not touch a fence whose slot has nothing submitted.
    const auto unsignalled = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    for (int i = 0; i < VK_FRAMES; i++)
        if (g_vkfn.vkCreateCommandPool(g_vk.dev, &pci, nullptr, &g_vk.work_pool[i]) != VK_SUCCESS ||
            g_vkfn.vkCreateFence(g_vk.dev, &unsignalled, nullptr, &g_vk.work_fence[i]) != VK_SUCCESS)
            return fail("vkCreateCommandPool(work) failed");
    if (!vk_present_create_swapchain()) return 0;
    auto cai = vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cai.commandPool = g_vk.cmd_pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = VK_FRAMES;
    if (g_vkfn.vkAllocateCommandBuffers(g_vk.dev, &cai, g_vk.cmd) != VK_SUCCESS) return fail("vkAllocateCommandBuffers failed");
    auto sci = vk_info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    auto fci = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // These fences start signalled, unlike the work fences, so that a wait on one before its first
    // submission returns at once instead of blocking for good.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < VK_FRAMES; i++) {
        if (g_vkfn.vkCreateSemaphore(g_vk.dev, &sci, nullptr, &g_vk.sem_acquire[i]) != VK_SUCCESS ||
            g_vkfn.vkCreateSemaphore(g_vk.dev, &sci, nullptr, &g_vk.sem_render[i]) != VK_SUCCESS ||
            g_vkfn.vkCreateFence(g_vk.dev, &fci, nullptr, &g_vk.fence[i]) != VK_SUCCESS)
            return fail("sync object creation failed");
    }

    // Each 1x VRAM pixel becomes a block of S x S samples: a scale of 2 gives an image of 2048 x
    // 1024. The size is fixed from here on, which is why the backend table refuses a new scale
    // while dev is set.
    const uint32_t S = static_cast<uint32_t>(g_vk.scale);
    if (!vk_make_image(&g_vk.vram_img, &g_vk.vram_mem, VK_FORMAT_R8G8B8A8_UNORM, 1024 * S, 512 * S,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       "vram"))
        return 0;
    g_vk.vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Image memory starts with undefined contents, so the image is cleared before anything can
    // draw on it or read it back. The clear is only recorded here and reaches the queue with the
    // first submission.
    VkCommandBuffer cb = vk_work_cb();
    // The clear needs the image in a layout it may write to. The move starts from UNDEFINED, which
    // lets the driver drop the old contents.
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkfn.vkCmdClearColorImage(cb, g_vk.vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    vk_transition(cb, g_vk.vram_img, &g_vk.vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Says that work exists that no fence covers yet, so the next vk_gpu_sync_internal waits for
    // the queue.
    g_vk.work_pending = 1;
    if (!vk_create_render_targets()) return 0;
    // Set last, so vk_renderer_ready answers 1 only once every step has succeeded.
    g_vk.ctx_ok = 1;
    vk_log("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

int vk_renderer_ready(void) { return g_vk.ctx_ok; }

// Takes things down in dependency order: first the device is idle, then the objects, then the
// pools, the device, the surface and the instance. Each handle is tested, which lets it clean up
// after a bring-up that stopped half way.
void vk_renderer_shutdown(void) {
    if (g_vk.dev) {
        g_vkfn.vkDeviceWaitIdle(g_vk.dev);
        // Submits what was still being recorded, waits for it and hands the staging buffers back,
        // so that nothing destroyed below is still in use or waiting in a command buffer.
        vk_gpu_sync_internal();
        wide_free_all();
        vk_destroy_render_targets();
        vk_present_release();
        vk_staging_destroy_all();
        if (g_vk.vram_img) g_vkfn.vkDestroyImage(g_vk.dev, g_vk.vram_img, nullptr);
        if (g_vk.vram_mem) g_vkfn.vkFreeMemory(g_vk.dev, g_vk.vram_mem, nullptr);
        for (int i = 0; i < VK_FRAMES; i++) {
            if (g_vk.sem_acquire[i]) g_vkfn.vkDestroySemaphore(g_vk.dev, g_vk.sem_acquire[i], nullptr);
            if (g_vk.sem_render[i]) g_vkfn.vkDestroySemaphore(g_vk.dev, g_vk.sem_render[i], nullptr);
            if (g_vk.fence[i]) g_vkfn.vkDestroyFence(g_vk.dev, g_vk.fence[i], nullptr);
        }
        for (int i = 0; i < VK_FRAMES; i++) {
            // Destroying a pool also frees the command buffers allocated from it, so the work_cbs
            // need no step of their own.
            if (g_vk.work_pool[i]) g_vkfn.vkDestroyCommandPool(g_vk.dev, g_vk.work_pool[i], nullptr);
            if (g_vk.work_fence[i]) g_vkfn.vkDestroyFence(g_vk.dev, g_vk.work_fence[i], nullptr);
        }
        if (g_vk.cmd_pool) g_vkfn.vkDestroyCommandPool(g_vk.dev, g_vk.cmd_pool, nullptr);
        g_vkfn.vkDestroyDevice(g_vk.dev, nullptr);
    }
    // Outside the device block, because bring-up can fail between making the instance or surface
    // and making the device. The surface belongs to the instance and has to go first.
    if (g_vk.surface && g_vkfn.vkDestroySurfaceKHR) g_vkfn.vkDestroySurfaceKHR(g_vk.instance, g_vk.surface, nullptr);
    if (g_vk.instance && g_vkfn.vkDestroyInstance) g_vkfn.vkDestroyInstance(g_vk.instance, nullptr);
    // The CPU-side VRAM and the scale belong to the backend table, not to the device.
    uint16_t* vram = g_vk.cpu_vram;
    const int scale = g_vk.scale;
    // Clears dev and ctx_ok along with all the handles, so a second shutdown finds nothing to
    // destroy and vk_renderer_init_context can start again.
    g_vk = VkDeviceState{};
    g_vk.cpu_vram = vram;
    g_vk.scale = scale;
    g_vkt = VkTargets{};
    g_vkw = VkWideState{};
    g_vkb = VkBatchState{};  // the drawing state (g_vds) belongs to the table and outlives the device
    // Rectangles queued for the old device image mean nothing to the next one.
    vk_up_clear();
}

// Returns the command buffer that is being recorded, beginning one when there is none, and null
// when it cannot be allocated. It always ends an open VRAM pass, since callers record transitions,
// copies and clears that are not allowed inside a render pass. Code that wants to go on drawing in
// the pass calls vk_vram_pass_cb instead.
VkCommandBuffer vk_work_cb(void) {
    // Counts requests, not buffers: asking twice within one recording adds two. work_cbs_made
    // counts the real allocations.
    g_vk_perf_cur.oneshot++;
    vk_close_pass();
    if (g_vk.work_cb) return g_vk.work_cb;
    // The slot was retired since its buffer was last submitted, so the buffer is in its initial state.
    VkCommandBuffer& cb = g_vk.work_cbs[g_vk.work_slot];
    // Allocated the first time the slot is used and kept afterwards; a pool reset takes the buffer
    // back to its initial state without freeing it.
    if (!cb) {
        auto cai = vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        cai.commandPool = g_vk.work_pool[g_vk.work_slot];
        cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        cai.commandBufferCount = 1;
        if (g_vkfn.vkAllocateCommandBuffers(g_vk.dev, &cai, &cb) != VK_SUCCESS) {
            cb = VK_NULL_HANDLE;
            return VK_NULL_HANDLE;
        }
        g_vk.work_cbs_made++;
    }
    // Tells retire that this pool has something to reset.
    g_vk.work_used[g_vk.work_slot] = 1;
    g_vk.work_cb = cb;
    auto bi = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    g_vkfn.vkBeginCommandBuffer(g_vk.work_cb, &bi);
    return g_vk.work_cb;
}

// Does nothing when no pass is open, so it can be called before anything that must be recorded
// outside a pass.
void vk_close_pass(void) {
    if (!g_vk.pass_open) return;
    g_vkfn.vkCmdEndRenderPass(g_vk.work_cb);
    g_vk.pass_open = 0;
}

// Batches follow each other in one VRAM pass until something else is recorded: a device that
// rasterises in software (as lavapipe does) makes each pass a scene of its own and waits for all
// its threads at every scene's end, which cost far more than the drawing of a small batch.
VkCommandBuffer vk_vram_pass_cb(void) {
    // Takes the buffer directly, as going through vk_work_cb would end the pass this is meant to
    // continue. The request is still counted.
    if (g_vk.pass_open) {
        g_vk_perf_cur.oneshot++;
        return g_vk.work_cb;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return VK_NULL_HANDLE;
    const int S = g_vk.scale;
    // The flag is set only after the pass has begun: begin_geo_pass records its barriers first,
    // and those belong outside the pass.
    begin_geo_pass(cb, g_vkt.fbo, g_vk.vram_img, &g_vk.vram_layout, g_vkt.ds.img, 1024 * S, 512 * S);
    g_vk.pass_open = 1;
    return cb;
}

namespace {
// Handed-out buffers are marked in use until released; the smallest free one that fits is reused.
struct VkStagingEntry {
    // The cache keeps its own copy of the handles, and callers get another. An entry with a null
    // buf is an empty place.
    VkStaging s;
    int in_use = 0;
};
// The staging buffers: the reusable ones, and those each slot's work still uses, released once
// that work is done.
struct VkStagingPool {
    // Pending buffers are held by value, one list for each slot. They may be cached ones, still
    // marked in use, or ones that found no place in the cache.
    VkStagingEntry cache[VK_STAGING_CACHE];
    VkStaging pending[VK_FRAMES][VK_PENDING_MAX];
    int pending_n[VK_FRAMES] = {};
    int fail_next = 0;  // test seam: so many coming requests fail
};
VkStagingPool s_staging;
}  // namespace

// Lists this file's globals with the class each belongs to: the session's device objects, the
// settings that outlast it, and the counters that are only for diagnosis.
void vk_device_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        PSX_STATE_RECORD("vk_renderer.dispatch", g_vkfn, PSX_STATE_SESSION),
        PSX_STATE_RECORD("vk_renderer.device", g_vk, PSX_STATE_SESSION),
        PSX_STATE_RECORD("vk_renderer.settings", g_vk_set, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("vk_renderer.staging", s_staging, PSX_STATE_SESSION),
        PSX_STATE_RECORD("vk_renderer.perf_current", g_vk_perf_cur, PSX_STATE_DIAGNOSTIC),
    });
}

// Submits the recorded work of the current slot, with the slot's fence when it has none pending.
static void submit_work(void) {
    // Nothing has been recorded since the last submission, so there is nothing to send and
    // work_pending keeps its value.
    if (!g_vk.work_cb) return;
    const int s = g_vk.work_slot;
    // A command buffer cannot be ended while a render pass is open in it.
    vk_close_pass();
    g_vkfn.vkEndCommandBuffer(g_vk.work_cb);
    auto si = vk_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.commandBufferCount = 1;
    si.pCommandBuffers = &g_vk.work_cb;
    if (g_vkfn.vkQueueSubmit(g_vk.queue, 1, &si, g_vk.work_inflight[s] ? VK_NULL_HANDLE : g_vk.work_fence[s]) ==
        VK_SUCCESS) {
        g_vk_perf_cur.submit++;
        // Set only when the submission succeeded: a fence that was never submitted would not be
        // signalled, and retire would wait on it without end.
        g_vk.work_inflight[s] = 1;
    }
    // The next vk_work_cb begins a buffer again. Both callers retire the slot that is recorded
    // into next before that can happen, which puts its buffer back into its initial state.
    g_vk.work_cb = VK_NULL_HANDLE;
    g_vk.work_pending = 1;
}

// The slot's work is done (its fence waited for, when it has one): its pool, fence and staging
// buffers are free again.
static void retire(int s) {
    // Without a submission in flight there is no fence to wait for. After vk_gpu_sync_internal has
    // waited for the queue, the wait here returns at once.
    if (g_vk.work_inflight[s]) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        g_vkfn.vkWaitForFences(g_vk.dev, 1, &g_vk.work_fence[s], VK_TRUE, UINT64_MAX);
        g_vk_perf_cur.wait_us += static_cast<uint32_t>(vk_qpc_us(t0));
        // A fence has to be unsignalled before it is submitted again.
        g_vkfn.vkResetFences(g_vk.dev, 1, &g_vk.work_fence[s]);
        g_vk.work_inflight[s] = 0;
    }
    // Only legal once the device has finished with the pool's buffers, hence after the wait. A
    // slot that recorded nothing skips the reset.
    if (g_vk.work_used[s])
        g_vkfn.vkResetCommandPool(g_vk.dev, g_vk.work_pool[s], VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
    g_vk.work_used[s] = 0;
    // Comes after the wait too: a released buffer can be handed out and written by the CPU
    // straight away, while the device might still be copying from it.
    for (int i = 0; i < s_staging.pending_n[s]; i++) vk_staging_release(&s_staging.pending[s][i]);
    s_staging.pending_n[s] = 0;
}

// Recording restarts at the front of the current slot's share of the blit ring and of the vertex
// buffers; batches not yet drawn move there.
static void restart_slot(void) {
    // Called once the slot has been retired, as the move overwrites vertices that the slot's
    // earlier draws read. With slot 1 current and 30 vertices waiting in slot 0's share, they are
    // copied to index VK_GEO_CAP, vbase becomes VK_GEO_CAP and vcount stays 30.
    const int s = g_vk.work_slot;
    g_vkt.blit_idx = s * (VK_BLIT_SETS / VK_FRAMES);
    if (g_vkt.vmap && g_vkb.vcount && g_vkb.vbase != s * VK_GEO_CAP)
        memmove(static_cast<VkGeoVertex*>(g_vkt.vmap) + s * VK_GEO_CAP,
                static_cast<VkGeoVertex*>(g_vkt.vmap) + g_vkb.vbase, sizeof(VkGeoVertex) * g_vkb.vcount);
    // Set even when nothing was waiting, so that the next primitives go into the current slot's
    // share. vk_geo_room measures the room left from this base.
    g_vkb.vbase = s * VK_GEO_CAP;
    if (g_vkt.tmap && g_vkb.tcount && g_vkb.tbase != s * VK_TEX_CAP)
        memmove(static_cast<VkTexVertex*>(g_vkt.tmap) + s * VK_TEX_CAP,
                static_cast<VkTexVertex*>(g_vkt.tmap) + g_vkb.tbase, sizeof(VkTexVertex) * g_vkb.tcount);
    g_vkb.tbase = s * VK_TEX_CAP;
}

// The full synchronisation point: submits what is recorded, waits until the queue is empty and
// frees every slot, staying on the same slot. Primitives still waiting in the batches are not
// drawn by it, only moved to the front of the share; a caller that needs them on the device has to
// flush first.
void vk_gpu_sync_internal(void) {
    if (!g_vk.dev) return;
    g_vk_perf_cur.sync++;
    submit_work();
    int busy = g_vk.work_pending;
    // Covers work sent with earlier frames as well as work_pending. When neither is set, the wait
    // for the queue is skipped.
    for (int s = 0; s < VK_FRAMES; s++) busy |= g_vk.work_inflight[s];
    if (busy) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        g_vkfn.vkQueueWaitIdle(g_vk.queue);
        g_vk_perf_cur.wait_us += static_cast<uint32_t>(vk_qpc_us(t0));
        g_vk.work_pending = 0;
    }
    for (int s = 0; s < VK_FRAMES; s++) retire(s);
    restart_slot();
}

// The cheap counterpart of vk_gpu_sync_internal for the end of a frame. It waits only for the slot
// it moves on to, so the CPU can record ahead while the other slots are still being drawn, and
// blocks only when the slots come round before the device has finished the oldest.
void vk_frame_submit(void) {
    if (!g_vk.dev) return;
    submit_work();
    g_vk.work_pending = 0;  // the slot's fence stands for it now
    g_vk.work_slot = (g_vk.work_slot + 1) % VK_FRAMES;
    // Before restart_slot, which writes into the vertex range that this slot's last submission may
    // still be reading.
    retire(g_vk.work_slot);
    restart_slot();
}

void vk_staging_release_later(const VkStaging& s) {
    // A full list is emptied by a full synchronisation, which costs a wait but loses no buffer.
    // The list is then at 0 and the entry is stored at its front.
    if (s_staging.pending_n[g_vk.work_slot] == VK_PENDING_MAX) vk_gpu_sync_internal();
    s_staging.pending[g_vk.work_slot][s_staging.pending_n[g_vk.work_slot]++] = s;
}

// The lowest memory type that is both allowed and has all the wanted properties, or -1. With bits
// = 6 (binary 110) types 1 and 2 are allowed; if only type 2 has every wanted flag, the result is
// 2. Callers have to test for -1 before using it as an index.
int vk_memory_type(uint32_t bits, VkMemoryPropertyFlags want) {
    for (uint32_t i = 0; i < g_vk.memprops.memoryTypeCount; i++)
        if ((bits & (1u << i)) && (g_vk.memprops.memoryTypes[i].propertyFlags & want) == want) return static_cast<int>(i);
    return -1;
}

// Replaces the count left from an earlier call instead of adding to it, so 0 switches the failures
// off.
void vk_renderer_fail_next_staging(int count) { s_staging.fail_next = count; }


// Freeing the memory also ends its mapping, so no separate unmap is needed. The record is emptied
// even without a device, which makes a second call harmless.
static void staging_destroy(VkStaging* s) {
    if (g_vk.dev) {
        if (s->buf) g_vkfn.vkDestroyBuffer(g_vk.dev, s->buf, nullptr);
        if (s->mem) g_vkfn.vkFreeMemory(g_vk.dev, s->mem, nullptr);
    }
    *s = VkStaging{};
}

// Gives a mapped buffer of at least size bytes, reused or new; on failure it returns 0 with *out
// empty. The caller hands it back with vk_staging_release, or with vk_staging_release_later when
// recorded work still uses it.
int vk_staging_make(VkStaging* out, VkDeviceSize size) {
    *out = VkStaging{};
    // Checked before the cache, so that a buffer ready for reuse does not hide the failure.
    if (s_staging.fail_next > 0) {
        s_staging.fail_next--;
        return 0;
    }
    int best = -1;
    for (int i = 0; i < VK_STAGING_CACHE; i++) {
        const VkStagingEntry& e = s_staging.cache[i];
        // Best fit: with free buffers of 64 KB, 256 KB and 1 MB, a request for 100 KB takes the
        // 256 KB one and leaves the big one for bigger requests. The size the caller sees is then
        // that of the buffer, not the one asked for.
        if (e.s.buf && !e.in_use && e.s.size >= size && (best < 0 || e.s.size < s_staging.cache[best].s.size)) best = i;
    }
    if (best >= 0) {
        s_staging.cache[best].in_use = 1;
        *out = s_staging.cache[best].s;
        return 1;
    }
    auto bci = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bci.size = size;
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (g_vkfn.vkCreateBuffer(g_vk.dev, &bci, nullptr, &out->buf) != VK_SUCCESS) {
        out->buf = VK_NULL_HANDLE;
        return 0;
    }
    VkMemoryRequirements req;
    g_vkfn.vkGetBufferMemoryRequirements(g_vk.dev, out->buf, &req);
    // Host-visible so that it can be mapped, and coherent so that CPU writes and device copies
    // need no explicit flush or invalidate.
    const int type = vk_memory_type(req.memoryTypeBits,
                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    auto mai = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = static_cast<uint32_t>(type);
    // The type is tested first, so an index made from -1 never reaches the allocation.
    if (type < 0 || g_vkfn.vkAllocateMemory(g_vk.dev, &mai, nullptr, &out->mem) != VK_SUCCESS ||
        g_vkfn.vkBindBufferMemory(g_vk.dev, out->buf, out->mem, 0) != VK_SUCCESS ||
        g_vkfn.vkMapMemory(g_vk.dev, out->mem, 0, VK_WHOLE_SIZE, 0, &out->map) != VK_SUCCESS) {
        staging_destroy(out);
        return 0;
    }
    // The size asked for, not the possibly larger req.size, since the buffer itself is only that
    // long. Later requests are compared with it.
    out->size = size;
    g_vk_perf_cur.alloc++;
    g_vk_perf_cur.alloc_kb += static_cast<uint32_t>(size / 1024);
    // Takes the first empty place. When the cache is full the buffer is still good, but belongs to
    // no entry, and vk_staging_release destroys it instead of keeping it.
    for (VkStagingEntry& e : s_staging.cache)
        if (!e.s.buf) {
            e.s = *out;
            e.in_use = 1;
            break;
        }
    return 1;
}

// Frees the buffer for reuse at once, so the device must be done with it. The record passed in is
// emptied, so releasing the same record twice does nothing.
void vk_staging_release(VkStaging* s) {
    if (!s->buf) return;
    for (VkStagingEntry& e : s_staging.cache)
        if (e.s.buf == s->buf) {
            e.in_use = 0;
            *s = VkStaging{};
            return;
        }
    // Not in the cache, so nobody else holds it.
    staging_destroy(s);
}

// The pending lists go first: a buffer that found no place in the cache is known only there.
// Cached ones are merely marked free by that and destroyed in the second loop, whether or not they
// were still in use.
void vk_staging_destroy_all(void) {
    for (int f = 0; f < VK_FRAMES; f++) {
        for (int i = 0; i < s_staging.pending_n[f]; i++) vk_staging_release(&s_staging.pending[f][i]);
        s_staging.pending_n[f] = 0;
    }
    for (VkStagingEntry& e : s_staging.cache) {
        staging_destroy(&e.s);
        e.in_use = 0;
    }
}

// Makes a single-level 2D image in device-local memory and binds the two. A failure after the
// image was created leaves the handles set, so the owner's teardown has to destroy them; the
// layout always starts as UNDEFINED.
int vk_make_image(VkImage* img, VkDeviceMemory* mem, VkFormat fmt, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                  const char* what) {
    // Puts the caller's name in front of the message, as in "vram image create failed"; a null
    // what gives the plain wording.
    const auto fail_named = [what](const char* named, const char* unnamed) {
        if (!what) return fail(unnamed);
        char line[96];
        snprintf(line, sizeof line, "%s %s", what, named);
        return fail(line);
    };
    auto ici = vk_info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = fmt;
    ici.extent = {w, h, 1};
    ici.mipLevels = 1;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = usage;
    ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (g_vkfn.vkCreateImage(g_vk.dev, &ici, nullptr, img) != VK_SUCCESS) {
        *img = VK_NULL_HANDLE;
        return fail_named("image create failed", "image create failed");
    }
    VkMemoryRequirements req;
    g_vkfn.vkGetImageMemoryRequirements(g_vk.dev, *img, &req);
    const int type = vk_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) return fail("no device-local memory");
    auto mai = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (g_vkfn.vkAllocateMemory(g_vk.dev, &mai, nullptr, mem) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        return fail_named("memory alloc failed", "image memory alloc failed");
    }
    if (g_vkfn.vkBindImageMemory(g_vk.dev, *img, *mem, 0) != VK_SUCCESS) return fail("image memory bind failed");
    return 1;
}

// For one layout, the stages and kinds of access that use it here. The barrier asks twice: for the
// old layout, to know what to wait for, and for the new one, to know what has to wait.
static void stage_access(VkImageLayout l, VkPipelineStageFlags* stage, VkAccessFlags* access) {
    switch (l) {
    // Shaders of any kind may read and write the image in this layout, so all stages are named.
    case VK_IMAGE_LAYOUT_GENERAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        break;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        *access = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        break;
    // Every stage waits, because the layout alone does not tell which shader will sample the
    // image.
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, *access = VK_ACCESS_SHADER_READ_BIT;
        break;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: *stage = VK_PIPELINE_STAGE_TRANSFER_BIT, *access = VK_ACCESS_TRANSFER_WRITE_BIT; break;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: *stage = VK_PIPELINE_STAGE_TRANSFER_BIT, *access = VK_ACCESS_TRANSFER_READ_BIT; break;
    // The presentation engine is synchronised by semaphores, not by barriers, so there is no
    // access to name.
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: *stage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, *access = 0; break;
    // Takes in UNDEFINED: there are no earlier contents, so nothing has to be waited for.
    default: *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, *access = 0; break;
    }
}

// Records the move and then updates the tracked layout. That value describes the image at this
// point of the recording, not what the device has reached, so moves have to be recorded in the
// order in which they will run.
static void barrier(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to, VkImageAspectFlags aspect) {
    auto b = vk_info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    VkPipelineStageFlags src = 0, dst = 0;
    stage_access(*layout, &src, &b.srcAccessMask);
    stage_access(to, &dst, &b.dstAccessMask);
    if (*layout == VK_IMAGE_LAYOUT_UNDEFINED) src = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, b.srcAccessMask = 0;
    if (to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR) dst = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    b.oldLayout = *layout;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    g_vkfn.vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
    *layout = to;
}

// A repeated transfer-destination (or depth-stencil) move is kept: it orders two writes.
void vk_transition(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to) {
    // Moving a colour image to the layout it already has records nothing. Writes that follow each
    // other in another unchanged layout get no ordering from here; begin_geo_pass, for one, adds
    // its own barrier.
    if (*layout == to && to != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) return;
    barrier(cb, img, layout, to, VK_IMAGE_ASPECT_COLOR_BIT);
}

// No early return, so a repeated move still orders the depth and stencil writes. Both aspects are
// named because a barrier on a combined depth-stencil image has to cover the two together.
void vk_transition_ds(VkCommandBuffer cb, VkImage img, VkImageLayout* layout, VkImageLayout to) {
    barrier(cb, img, layout, to, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
}

// The view covers the single level and layer that vk_make_image creates.
int vk_make_view(VkImage img, VkFormat fmt, VkImageAspectFlags aspect, VkImageView* out) {
    auto vi = vk_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vi.image = img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = fmt;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (g_vkfn.vkCreateImageView(g_vk.dev, &vi, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

// The view goes before the image it looks at, and the image before the memory it is bound to. The
// record is emptied at the end, so calling it again does nothing.
void vk_destroy_img(VkImg* i) {
    if (g_vk.dev) {
        if (i->view) g_vkfn.vkDestroyImageView(g_vk.dev, i->view, nullptr);
        if (i->img) g_vkfn.vkDestroyImage(g_vk.dev, i->img, nullptr);
        if (i->mem) g_vkfn.vkFreeMemory(g_vk.dev, i->mem, nullptr);
    }
    *i = VkImg{};
}

// Makes a vertex buffer that stays mapped for as long as its memory lives: batches write vertices
// through *map while recording, and coherent memory makes them visible to the next submission
// without a flush.
int vk_create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) {
    auto bci = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bci.size = size;
    bci.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (g_vkfn.vkCreateBuffer(g_vk.dev, &bci, nullptr, buf) != VK_SUCCESS) {
        *buf = VK_NULL_HANDLE;
        return fail("vertex buffer failed");
    }
    VkMemoryRequirements req;
    g_vkfn.vkGetBufferMemoryRequirements(g_vk.dev, *buf, &req);
    const int type = vk_memory_type(req.memoryTypeBits,
                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    auto mai = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (type < 0 || g_vkfn.vkAllocateMemory(g_vk.dev, &mai, nullptr, mem) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        return fail("vertex buffer memory failed");
    }
    // The handles stay set when this fails, so the caller's teardown has both to destroy.
    if (g_vkfn.vkBindBufferMemory(g_vk.dev, *buf, *mem, 0) != VK_SUCCESS ||
        g_vkfn.vkMapMemory(g_vk.dev, *mem, 0, VK_WHOLE_SIZE, 0, map) != VK_SUCCESS)
        return fail("vertex buffer memory failed");
    return 1;
}
