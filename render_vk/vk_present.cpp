// Vulkan swapchain and presentation: the swapchain (recreated when it goes out of date, when the
// window's drawable size changes, and retried after a failed creation), two frames in flight,
// the letterboxed picture drawn from the VRAM image or a side surface by the present pass (an
// image blit where the pass cannot be made, and for a picture the CPU built), and the host's
// overlay images copied on top. The host frame calls the present entry points once per VBlank on
// the main thread.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diag/video_telemetry.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "vk_present_frag.h"
#include "vk_present_vert.h"

struct VkPresentState {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkImage images[VK_MAX_SC_IMAGES]{};
    VkSemaphore sem_render[VK_MAX_SC_IMAGES]{};  // per image: a present may still wait on it
    uint32_t count = 0;
    VkSurfaceFormatKHR format{};
    VkExtent2D extent{};
    int interval = 1;
    int aspect_num = 4, aspect_den = 3;
    VkStaging osd[VK_FRAMES];  // one per frame in flight: the other slot's copies may still run
    // CPU-present cache: reused while the picture keeps its size.
    VkImage cpres_img = VK_NULL_HANDLE;
    VkDeviceMemory cpres_mem = VK_NULL_HANDLE;
    VkImageLayout cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkStaging cpres_buf;
    int cpres_w = 0, cpres_h = 0;
    uint64_t presents = 0, swapchains = 0;
    const VkPresentHost* host = nullptr;
    int fail_swapchain = 0;  // test seam: so many coming swapchain creations fail
};
static VkPresentState s_pr;

// The present pass: a full-viewport triangle sampling the source into the letterbox rectangle, in
// a render pass whose clear paints the bars. Device objects live until teardown; the render pass,
// pipeline, views and framebuffers belong to one swapchain.
struct VkPresentPass {
    VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
    VkSampler nearest = VK_NULL_HANDLE, linear = VK_NULL_HANDLE;
    VkDescriptorSetLayout dsl = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet ds[VK_FRAMES]{};  // per frame slot: the other slot's frame may still sample
    VkPipelineLayout pl = VK_NULL_HANDLE;
    VkRenderPass rp = VK_NULL_HANDLE;
    VkRenderPass rp_covered = VK_NULL_HANDLE;  // the same pass without the clear: no bars to paint
    VkPipeline pipe = VK_NULL_HANDLE;
    VkImageView views[VK_MAX_SC_IMAGES]{};
    VkFramebuffer fbs[VK_MAX_SC_IMAGES]{};
    int failed = 0;     // once set, every present blits until teardown
    int fail_next = 0;  // test seam: the next creation fails
};
static VkPresentPass s_pp;

void vk_present_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        PSX_STATE_RECORD("vk_renderer.present", s_pr, PSX_STATE_SESSION),
        PSX_STATE_RECORD("vk_renderer.present_pass", s_pp, PSX_STATE_SESSION),
    });
}

static void pp_release_swapchain(void) {
    if (!g_vk.dev) return;
    for (uint32_t i = 0; i < VK_MAX_SC_IMAGES; i++) {
        if (s_pp.fbs[i]) g_vkfn.vkDestroyFramebuffer(g_vk.dev, s_pp.fbs[i], nullptr);
        if (s_pp.views[i]) g_vkfn.vkDestroyImageView(g_vk.dev, s_pp.views[i], nullptr);
        s_pp.fbs[i] = VK_NULL_HANDLE, s_pp.views[i] = VK_NULL_HANDLE;
    }
    if (s_pp.pipe) g_vkfn.vkDestroyPipeline(g_vk.dev, s_pp.pipe, nullptr);
    for (VkRenderPass p : {s_pp.rp, s_pp.rp_covered})
        if (p) g_vkfn.vkDestroyRenderPass(g_vk.dev, p, nullptr);
    s_pp.pipe = VK_NULL_HANDLE, s_pp.rp = VK_NULL_HANDLE, s_pp.rp_covered = VK_NULL_HANDLE;
}

static void pp_release_device(void) {
    pp_release_swapchain();
    if (g_vk.dev) {
        if (s_pp.pool) g_vkfn.vkDestroyDescriptorPool(g_vk.dev, s_pp.pool, nullptr);
        if (s_pp.pl) g_vkfn.vkDestroyPipelineLayout(g_vk.dev, s_pp.pl, nullptr);
        if (s_pp.dsl) g_vkfn.vkDestroyDescriptorSetLayout(g_vk.dev, s_pp.dsl, nullptr);
        for (VkShaderModule m : {s_pp.vs, s_pp.fs})
            if (m) g_vkfn.vkDestroyShaderModule(g_vk.dev, m, nullptr);
        for (VkSampler sm : {s_pp.nearest, s_pp.linear})
            if (sm) g_vkfn.vkDestroySampler(g_vk.dev, sm, nullptr);
    }
    s_pp = VkPresentPass{};
}

// Once per device; 0 (silently) when any object cannot be made.
static int pp_init_device_objects(void) {
    if (s_pp.pl) return 1;
    if (s_pp.fail_next) return s_pp.fail_next = 0, 0;
    if (!s_pp.vs) s_pp.vs = vk_shader_module(kSpvVkPresentVert, sizeof kSpvVkPresentVert);
    if (!s_pp.fs) s_pp.fs = vk_shader_module(kSpvVkPresentFrag, sizeof kSpvVkPresentFrag);
    if (!s_pp.vs || !s_pp.fs) return 0;
    auto sc = vk_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    if (!s_pp.nearest && g_vkfn.vkCreateSampler(g_vk.dev, &sc, nullptr, &s_pp.nearest) != VK_SUCCESS) return s_pp.nearest = VK_NULL_HANDLE, 0;
    sc.magFilter = sc.minFilter = VK_FILTER_LINEAR;
    if (!s_pp.linear && g_vkfn.vkCreateSampler(g_vk.dev, &sc, nullptr, &s_pp.linear) != VK_SUCCESS) return s_pp.linear = VK_NULL_HANDLE, 0;
    if (!s_pp.dsl) {
        const VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                             nullptr};
        auto ci = vk_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        ci.bindingCount = 1;
        ci.pBindings = &b;
        if (g_vkfn.vkCreateDescriptorSetLayout(g_vk.dev, &ci, nullptr, &s_pp.dsl) != VK_SUCCESS) return s_pp.dsl = VK_NULL_HANDLE, 0;
    }
    if (!s_pp.pool) {
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_FRAMES};
        auto ci = vk_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        ci.maxSets = VK_FRAMES;
        ci.poolSizeCount = 1;
        ci.pPoolSizes = &size;
        if (g_vkfn.vkCreateDescriptorPool(g_vk.dev, &ci, nullptr, &s_pp.pool) != VK_SUCCESS) return s_pp.pool = VK_NULL_HANDLE, 0;
        const VkDescriptorSetLayout layouts[VK_FRAMES] = {s_pp.dsl, s_pp.dsl};
        auto ai = vk_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        ai.descriptorPool = s_pp.pool;
        ai.descriptorSetCount = VK_FRAMES;
        ai.pSetLayouts = layouts;
        if (g_vkfn.vkAllocateDescriptorSets(g_vk.dev, &ai, s_pp.ds) != VK_SUCCESS) {
            g_vkfn.vkDestroyDescriptorPool(g_vk.dev, s_pp.pool, nullptr);
            s_pp.pool = VK_NULL_HANDLE;
            return 0;
        }
    }
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    auto pci = vk_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    pci.setLayoutCount = 1;
    pci.pSetLayouts = &s_pp.dsl;
    pci.pushConstantRangeCount = 1;
    pci.pPushConstantRanges = &range;
    if (g_vkfn.vkCreatePipelineLayout(g_vk.dev, &pci, nullptr, &s_pp.pl) != VK_SUCCESS) return s_pp.pl = VK_NULL_HANDLE, 0;
    return 1;
}

// Once per swapchain: the render pass for its format and the pipeline.
static int pp_init_swapchain_objects(void) {
    if (s_pp.pipe) return 1;
    if (!s_pp.rp) {
        VkAttachmentDescription att{};
        att.format = s_pr.format.format;
        att.samples = VK_SAMPLE_COUNT_1_BIT;
        att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;  // the bars
        att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;  // the overlays are copied on top
        const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &ref;
        VkSubpassDependency dep[2]{};
        dep[0].srcSubpass = VK_SUBPASS_EXTERNAL;
        dep[0].dstSubpass = 0;
        dep[0].srcStageMask = dep[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dep[1].srcSubpass = 0;
        dep[1].dstSubpass = VK_SUBPASS_EXTERNAL;
        dep[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dep[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        dep[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
        auto rp = vk_info<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        rp.attachmentCount = 1;
        rp.pAttachments = &att;
        rp.subpassCount = 1;
        rp.pSubpasses = &sub;
        rp.dependencyCount = 2;
        rp.pDependencies = dep;
        if (g_vkfn.vkCreateRenderPass(g_vk.dev, &rp, nullptr, &s_pp.rp) != VK_SUCCESS) return s_pp.rp = VK_NULL_HANDLE, 0;
        // A picture over the whole image leaves nothing to clear (a software device writes every
        // pixel twice otherwise); load ops do not break compatibility, so one pipeline serves both.
        att.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        if (g_vkfn.vkCreateRenderPass(g_vk.dev, &rp, nullptr, &s_pp.rp_covered) != VK_SUCCESS)
            s_pp.rp_covered = VK_NULL_HANDLE;
    }
    auto vi = vk_info<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState ba{};
    ba.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    auto cb = vk_info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    VkPipelineDesc d;
    d.vs = s_pp.vs;
    d.fs = s_pp.fs;
    d.vertex_input = &vi;
    d.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    d.blend = &cb;
    d.layout = s_pp.pl;
    d.render_pass = s_pp.rp;
    s_pp.pipe = vk_make_pipeline(d);
    return s_pp.pipe ? 1 : 0;
}

// 1 when the present pass can draw this frame; the first time it cannot, presents switch to the
// blit for good and say so once.
static int pp_available(void) {
    if (s_pp.failed) return 0;
    if (pp_init_device_objects() && pp_init_swapchain_objects()) return 1;
    s_pp.failed = 1;
    vk_log("present pass unavailable, using blit");
    return 0;
}

void vk_renderer_fail_present_pass(void) { s_pp.fail_next = 1; }

static void release_swapchain(void) {
    pp_release_swapchain();
    for (uint32_t i = 0; i < VK_MAX_SC_IMAGES; i++)
        if (s_pr.sem_render[i]) g_vkfn.vkDestroySemaphore(g_vk.dev, s_pr.sem_render[i], nullptr), s_pr.sem_render[i] = VK_NULL_HANDLE;
    if (s_pr.swapchain) g_vkfn.vkDestroySwapchainKHR(g_vk.dev, s_pr.swapchain, nullptr);
    s_pr.swapchain = VK_NULL_HANDLE;
    s_pr.count = 0;
    s_pr.extent = {};
}

static void drawable_size(int* w, int* h) {
    *w = *h = 0;
    if (g_vk.win && !(SDL_GetWindowFlags(g_vk.win) & SDL_WINDOW_MINIMIZED)) SDL_Vulkan_GetDrawableSize(g_vk.win, w, h);
}

// 1 with a swapchain; 0 while none can be made (a minimised or zero-sized window, or a failed
// creation): the caller drops the frame and the next present tries again.
void vk_renderer_fail_next_swapchain(int count) { s_pr.fail_swapchain = count; }

int vk_present_create_swapchain(void) {
    if (s_pr.fail_swapchain > 0) {
        s_pr.fail_swapchain--;
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    VkSurfaceCapabilitiesKHR caps;
    if (g_vkfn.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vk.phys, g_vk.surface, &caps) != VK_SUCCESS) {
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    VkSurfaceFormatKHR formats[16];
    uint32_t nf = 16;
    if (g_vkfn.vkGetPhysicalDeviceSurfaceFormatsKHR(g_vk.phys, g_vk.surface, &nf, formats) < 0 || nf == 0) {
        vk_log("no surface format");
        return 0;
    }
    s_pr.format = formats[0];
    for (uint32_t i = 0; i < nf; i++)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            s_pr.format = formats[i];
            break;
        }
    VkExtent2D ext = caps.currentExtent;
    if (ext.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        drawable_size(&w, &h);
        ext = {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
    }
    // A swapchain must lie within the surface's limits and can never be 0 x 0 (minimised).
    ext.width = std::clamp(ext.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    ext.height = std::clamp(ext.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    int dw = 0, dh = 0;
    drawable_size(&dw, &dh);
    if (ext.width == 0 || ext.height == 0 || dw <= 0 || dh <= 0) return 0;
    uint32_t images = caps.minImageCount + 1;
    if (caps.maxImageCount && images > caps.maxImageCount) images = caps.maxImageCount;
    VkPresentModeKHR modes[8];
    uint32_t nm = 8;
    if (g_vkfn.vkGetPhysicalDeviceSurfacePresentModesKHR(g_vk.phys, g_vk.surface, &nm, modes) < 0) nm = 0;
    const VkPresentModeKHR want = s_pr.interval ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < nm; i++)
        if (modes[i] == want) mode = want;
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        vk_log("swapchain images cannot be copied to");
        return 0;
    }
    auto sci = vk_info<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    sci.surface = g_vk.surface;
    sci.minImageCount = images;
    sci.imageFormat = s_pr.format.format;
    sci.imageColorSpace = s_pr.format.colorSpace;
    sci.imageExtent = ext;
    sci.imageArrayLayers = 1;
    sci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    sci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    sci.preTransform = caps.currentTransform;
    sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    sci.presentMode = mode;
    sci.clipped = VK_TRUE;
    if (g_vkfn.vkCreateSwapchainKHR(g_vk.dev, &sci, nullptr, &s_pr.swapchain) != VK_SUCCESS) {
        s_pr.swapchain = VK_NULL_HANDLE;
        vk_log("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_pr.count = VK_MAX_SC_IMAGES;
    if (g_vkfn.vkGetSwapchainImagesKHR(g_vk.dev, s_pr.swapchain, &s_pr.count, s_pr.images) < 0) s_pr.count = 0;
    auto semi = vk_info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (uint32_t i = 0; i < s_pr.count; i++)
        if (g_vkfn.vkCreateSemaphore(g_vk.dev, &semi, nullptr, &s_pr.sem_render[i]) != VK_SUCCESS) {
            release_swapchain();
            vk_log("sync object creation failed");
            return 0;
        }
    s_pr.extent = ext;
    s_pr.swapchains++;
    return s_pr.count > 0;
}

static int recreate_swapchain(void) {
    g_vkfn.vkDeviceWaitIdle(g_vk.dev);
    release_swapchain();
    return vk_present_create_swapchain();
}

void vk_present_release(void) {
    if (!g_vk.dev) return;
    for (VkStaging& o : s_pr.osd) vk_staging_release(&o);
    vk_staging_release(&s_pr.cpres_buf);
    if (s_pr.cpres_img) g_vkfn.vkDestroyImage(g_vk.dev, s_pr.cpres_img, nullptr);
    if (s_pr.cpres_mem) g_vkfn.vkFreeMemory(g_vk.dev, s_pr.cpres_mem, nullptr);
    release_swapchain();
    pp_release_device();
    const VkPresentHost* host = s_pr.host;
    const int interval = s_pr.interval, num = s_pr.aspect_num, den = s_pr.aspect_den;
    const uint64_t presents = s_pr.presents, swapchains = s_pr.swapchains;
    s_pr = VkPresentState{};
    s_pr.host = host, s_pr.interval = interval, s_pr.aspect_num = num, s_pr.aspect_den = den;
    s_pr.presents = presents, s_pr.swapchains = swapchains;
}

void vk_renderer_set_present_mode(int interval) { s_pr.interval = interval; }
void vk_present_set_host(const VkPresentHost* host) { s_pr.host = host; }

void vk_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s_pr.aspect_num = num, s_pr.aspect_den = den;
}

void vk_renderer_present_stats(int* width, int* height, uint64_t* presents, uint64_t* swapchains) {
    if (width) *width = static_cast<int>(s_pr.extent.width);
    if (height) *height = static_cast<int>(s_pr.extent.height);
    if (presents) *presents = s_pr.presents;
    if (swapchains) *swapchains = s_pr.swapchains;
}

void vk_letterbox(int num, int den, int W, int H, int out[4]) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int t = static_cast<int>(static_cast<int64_t>(den) * W / num);
    if (H < t) {
        const int pw = static_cast<int>(static_cast<int64_t>(num) * H / den);
        out[0] = (W - pw) / 2, out[1] = 0, out[2] = out[0] + pw, out[3] = H;
    } else {
        out[0] = 0, out[1] = (H - t) >> 1, out[2] = W, out[3] = out[1] + t;
    }
}

void vk_cpu_present_rect(int num, int den, int W, int H, int pic_h, int out[4]) {
    vk_letterbox(num, den, W, H, out);
    if (pic_h < 1 || pic_h >= 240) return;
    const int D = out[3] - out[1];
    const int q = pic_h * D >= 240 ? pic_h * D / 240 : 1;
    out[1] += (D - q) / 2;
    out[3] = out[1] + q;
}

// A frame being recorded into swapchain image `index` on frame slot `slot`.
struct VkFrame {
    VkCommandBuffer cb;
    uint32_t index, slot;
    VkImage image;
};

static int acquire(VkFrame* f) {
    if (!g_vk.ctx_ok) return 0;
    int dw = 0, dh = 0;
    drawable_size(&dw, &dh);
    if (dw <= 0 || dh <= 0) return 0;  // minimised: nothing to draw into, keep running
    // A resize shows as a new drawable size before any acquire reports the swapchain out of date.
    if (!s_pr.swapchain || static_cast<uint32_t>(dw) != s_pr.extent.width || static_cast<uint32_t>(dh) != s_pr.extent.height)
        if (!recreate_swapchain()) return 0;
    f->slot = g_vk.frame_idx & 1;
    g_vkfn.vkWaitForFences(g_vk.dev, 1, &g_vk.fence[f->slot], VK_TRUE, UINT64_MAX);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const VkResult r = g_vkfn.vkAcquireNextImageKHR(g_vk.dev, s_pr.swapchain, UINT64_MAX, g_vk.sem_acquire[f->slot],
                                               VK_NULL_HANDLE, &f->index);
    g_vk_perf_cur.acquire_us += static_cast<uint32_t>(vk_qpc_us(t0));
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        recreate_swapchain();  // a failure leaves no swapchain, and the next present retries
        return 0;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return 0;
    f->image = s_pr.images[f->index];
    g_vkfn.vkResetFences(g_vk.dev, 1, &g_vk.fence[f->slot]);
    f->cb = g_vk.cmd[f->slot];
    g_vkfn.vkResetCommandBuffer(f->cb, 0);
    auto bi = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    g_vkfn.vkBeginCommandBuffer(f->cb, &bi);
    return 1;
}

// The acquired image, whose earlier contents never matter, cleared to opaque black and left in
// transfer-destination layout with later copies ordered after the clear.
static void clear_black(const VkFrame& f) {
    VkImageLayout l = VK_IMAGE_LAYOUT_UNDEFINED;
    vk_transition(f.cb, f.image, &l, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vkfn.vkCmdClearColorImage(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    vk_transition(f.cb, f.image, &l, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

// The source rectangle (normalised left, top, right, bottom) of `view`, which is in shader-read
// layout, drawn into the destination rectangle r of the frame's image over black bars; the image
// ends in transfer-destination layout. 0 when the image's view or framebuffer cannot be made.
static int pp_draw(const VkFrame& f, VkImageView view, int linear, const float src[4], const int r[4]) {
    const uint32_t i = f.index;
    if (i >= VK_MAX_SC_IMAGES || i >= s_pr.count) return 0;
    if (!s_pp.fbs[i]) {
        if (!s_pp.views[i] && !vk_make_view(f.image, s_pr.format.format, VK_IMAGE_ASPECT_COLOR_BIT, &s_pp.views[i]))
            return 0;
        auto fb = vk_info<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        fb.renderPass = s_pp.rp;
        fb.attachmentCount = 1;
        fb.pAttachments = &s_pp.views[i];
        fb.width = s_pr.extent.width;
        fb.height = s_pr.extent.height;
        fb.layers = 1;
        if (g_vkfn.vkCreateFramebuffer(g_vk.dev, &fb, nullptr, &s_pp.fbs[i]) != VK_SUCCESS) return s_pp.fbs[i] = VK_NULL_HANDLE, 0;
    }
    VkDescriptorSet set = s_pp.ds[f.slot];
    vk_point_set(set, linear ? s_pp.linear : s_pp.nearest, view);
    VkClearValue black{};
    black.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    const bool drawn = r[2] > r[0] && r[3] > r[1] && src[2] > src[0] && src[3] > src[1];
    const bool covered = drawn && r[0] <= 0 && r[1] <= 0 && r[2] >= static_cast<int>(s_pr.extent.width) &&
                         r[3] >= static_cast<int>(s_pr.extent.height);
    auto bi = vk_info<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    bi.renderPass = covered && s_pp.rp_covered ? s_pp.rp_covered : s_pp.rp;
    bi.framebuffer = s_pp.fbs[i];
    bi.renderArea = {{0, 0}, s_pr.extent};
    bi.clearValueCount = 1;
    bi.pClearValues = &black;
    g_vkfn.vkCmdBeginRenderPass(f.cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
    // A window too small for any picture, or a source with no area, shows only the bars.
    if (drawn) {
        const VkViewport vp{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2] - r[0]),
                            static_cast<float>(r[3] - r[1]), 0.0f, 1.0f};
        const VkRect2D sc{{r[0], r[1]}, {static_cast<uint32_t>(r[2] - r[0]), static_cast<uint32_t>(r[3] - r[1])}};
        g_vkfn.vkCmdSetViewport(f.cb, 0, 1, &vp);
        g_vkfn.vkCmdSetScissor(f.cb, 0, 1, &sc);
        g_vkfn.vkCmdBindPipeline(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pipe);
        g_vkfn.vkCmdBindDescriptorSets(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pl, 0, 1, &set, 0, nullptr);
        g_vkfn.vkCmdPushConstants(f.cb, s_pp.pl, VK_SHADER_STAGE_VERTEX_BIT, 0, 16, src);
        g_vkfn.vkCmdDraw(f.cb, 3, 1, 0, 0);
    }
    g_vkfn.vkCmdEndRenderPass(f.cb);
    return 1;
}

static void blit(VkCommandBuffer cb, VkImage src, int sx0, int sy0, int sx1, int sy1, VkImage dst, const int r[4],
                 int linear) {
    if (sx1 <= sx0 || sy1 <= sy0 || r[2] <= r[0] || r[3] <= r[1]) return;
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[0] = {sx0, sy0, 0};
    b.srcOffsets[1] = {sx1, sy1, 1};
    b.dstOffsets[0] = {r[0], r[1], 0};
    b.dstOffsets[1] = {r[2], r[3], 1};
    g_vkfn.vkCmdBlitImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                     linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

// One overlay image at (x, y), clipped to the swapchain, through the slot's staging buffer.
static void osd_copy(const VkFrame& f, const uint32_t* px, int w, int h, int x, int y, VkDeviceSize offset) {
    const int W = static_cast<int>(s_pr.extent.width), H = static_cast<int>(s_pr.extent.height);
    if (!px || w < 1 || h < 1) return;
    int sx = 0, sy = 0;
    if (x < 0) sx = -x, x = 0;  // a panel taller or wider than the window loses its top or left part
    if (y < 0) sy = -y, y = 0;
    const int cw = std::min(w - sx, W - x), ch = std::min(h - sy, H - y);
    if (cw < 1 || ch < 1) return;
    memcpy(static_cast<uint8_t*>(s_pr.osd[f.slot].map) + offset, px, static_cast<size_t>(w) * h * 4);
    VkBufferImageCopy c{};
    c.bufferOffset = offset + (static_cast<VkDeviceSize>(sy) * w + sx) * 4;
    c.bufferRowLength = static_cast<uint32_t>(w);
    c.bufferImageHeight = static_cast<uint32_t>(h);
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {x, y, 0};
    c.imageExtent = {static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), 1};
    g_vkfn.vkCmdCopyBufferToImage(f.cb, s_pr.osd[f.slot].buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
}

static void draw_overlays(const VkFrame& f) {
    const VkPresentHost* host = s_pr.host;
    if (!host) return;
    struct Img {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
    } img[6];
    float slide = 0;
    if (host->osd) host->osd(&img[0].px, &img[0].w, &img[0].h);
    if (host->volume) host->volume(&img[1].px, &img[1].w, &img[1].h);
    if (host->rewind) host->rewind(&img[2].px, &img[2].w, &img[2].h, &slide);
    if (host->menu) host->menu(&img[3].px, &img[3].w, &img[3].h);
    if (host->recording) host->recording(&img[4].px, &img[4].w, &img[4].h);
    if (host->slots) host->slots(&img[5].px, &img[5].w, &img[5].h);
    const VkFormat fmt = s_pr.format.format;
    VkDeviceSize total = 0;
    for (const Img& i : img)
        if (i.px && i.w > 0 && i.h > 0) total += static_cast<VkDeviceSize>(i.w) * i.h * 4;
    // The overlays are stored B G R A: only a swapchain of that order shows them right.
    if (total && (fmt == VK_FORMAT_B8G8R8A8_UNORM || fmt == VK_FORMAT_B8G8R8A8_SRGB)) {
        VkStaging& buf = s_pr.osd[f.slot];
        if (buf.size < total) {
            // This slot's fence was waited for: nothing reads its buffer any more.
            vk_staging_release(&buf);
            if (!vk_staging_make(&buf, total)) return;
        }
        const int W = static_cast<int>(s_pr.extent.width), H = static_cast<int>(s_pr.extent.height);
        const int pos[6][2] = {
            {8, 8},
            {W > img[1].w + 8 ? W - img[1].w - 8 : 8, H > img[1].h ? (H - img[1].h) >> 1 : 8},
            {W > img[2].w ? (W - img[2].w) >> 1 : 0, H - static_cast<int>(img[2].h * slide + 0.5f)},
            {W > img[3].w ? (W - img[3].w) >> 1 : 0, H > img[3].h ? (H - img[3].h) >> 1 : 0},
            {W > img[4].w + 8 ? W - img[4].w - 8 : 8, 8},
            {W > img[5].w ? (W - img[5].w) >> 1 : 0, H > img[5].h ? (H - img[5].h) >> 1 : 0},
        };
        VkDeviceSize offset = 0;
        for (int i = 0; i < 6; i++) {
            if (!img[i].px || img[i].w <= 0 || img[i].h <= 0) continue;
            osd_copy(f, img[i].px, img[i].w, img[i].h, pos[i][0], pos[i][1], offset);
            offset += static_cast<VkDeviceSize>(img[i].w) * img[i].h * 4;
        }
    }
}

static void finish(const VkFrame& f) {
    draw_overlays(f);
    if (s_pr.host && s_pr.host->present_done) s_pr.host->present_done();
    VkImageLayout l = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    vk_transition(f.cb, f.image, &l, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    g_vkfn.vkEndCommandBuffer(f.cb);
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSemaphore done = s_pr.sem_render[f.index];
    auto si = vk_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &g_vk.sem_acquire[f.slot];
    si.pWaitDstStageMask = &wait;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &done;
    if (g_vkfn.vkQueueSubmit(g_vk.queue, 1, &si, g_vk.fence[f.slot]) != VK_SUCCESS) {
        // Nothing signals the fence now; a fresh signalled one keeps the next wait from hanging.
        g_vkfn.vkDeviceWaitIdle(g_vk.dev);
        g_vkfn.vkDestroyFence(g_vk.dev, g_vk.fence[f.slot], nullptr);
        auto fci = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        g_vkfn.vkCreateFence(g_vk.dev, &fci, nullptr, &g_vk.fence[f.slot]);
        return;
    }
    auto pi = vk_info<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &done;
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_pr.swapchain;
    pi.pImageIndices = &f.index;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    psx_video_telemetry_compose(3, g_vk.scale, 0, 0, static_cast<int>(s_pr.extent.width),
                                static_cast<int>(s_pr.extent.height), 0, 0);
    const VkResult r = g_vkfn.vkQueuePresentKHR(g_vk.queue, &pi);
    psx_video_telemetry_present(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR);
    g_vk_perf_cur.present_us += static_cast<uint32_t>(vk_qpc_us(t0));
    g_vk.frame_idx++;
    s_pr.presents++;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) recreate_swapchain();
    vk_perf_push();
}

// The picture of `img` (its rectangle sx0, sy0 - sx1, sy1 in image pixels, of a W x H image) in
// the letterbox rectangle r: drawn by the present pass, or blitted where the pass cannot be made.
// The image is left in transfer-source layout.
static void show(const VkFrame& f, VkImage img, VkImageView view, VkImageLayout* layout, int W, int H, int sx0, int sy0,
                 int sx1, int sy1, const int r[4], int linear) {
    if (pp_available()) {
        vk_transition(f.cb, img, layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        const float src[4] = {static_cast<float>(sx0) / W, static_cast<float>(sy0) / H, static_cast<float>(sx1) / W,
                              static_cast<float>(sy1) / H};
        const int drawn = pp_draw(f, view, linear, src, r);
        vk_transition(f.cb, img, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        if (drawn) return;
    }
    clear_black(f);
    vk_transition(f.cb, img, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    blit(f.cb, img, sx0, sy0, sx1, sy1, f.image, r, linear);
}

int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force43) {
    if (!g_vk.ctx_ok) return 0;
    vk_up_flush();
    vk_flush_batches();
    vk_frame_submit();  // the device draws this frame while the next one is emulated
    VkFrame f;
    if (!acquire(&f)) return 1;
    int r[4];
    vk_letterbox(force43 ? 4 : s_pr.aspect_num, force43 ? 3 : s_pr.aspect_den, static_cast<int>(s_pr.extent.width),
                 static_cast<int>(s_pr.extent.height), r);
    const int S = g_vk.scale;
    // A display area that runs past the VRAM edge shows what lies inside it.
    const int x0 = std::clamp(x, 0, 1024) * S, y0 = std::clamp(y, 0, 512) * S;
    const int x1 = std::clamp(x + w, 0, 1024) * S, y1 = std::clamp(y + h, 0, 512) * S;
    show(f, g_vk.vram_img, g_vkt.vram_view, &g_vk.vram_layout, 1024 * S, 512 * S, x0, y0, x1, y1, r, linear);
    finish(f);
    return 1;
}

int vk_renderer_present_wide(int base, int y, int h, int linear) {
    if (!g_vk.ctx_ok || !g_vk.ready || g_vkw.w <= 0) return 0;
    const int i = vk_wide_slot_for_base(base);
    if (i < 0) return 0;
    vk_up_flush();
    vk_flush_batches();
    vk_frame_submit();
    VkFrame f;
    if (!acquire(&f)) return 1;
    // The 4:3 picture stretched by the surface's extra width.
    const int Ww = g_vkw.w, E = Ww - 2 * g_vkw.offset > 0 ? Ww - 2 * g_vkw.offset : Ww;
    int r[4];
    vk_letterbox(4 * Ww, 3 * E, static_cast<int>(s_pr.extent.width), static_cast<int>(s_pr.extent.height), r);
    const int S = g_vk.scale;
    VkImg& img = g_vkw.slot[i].colour;
    show(f, img.img, img.view, &img.layout, Ww * S, 512 * S, 0, std::max(y * S, 0), Ww * S, std::min((y + h) * S, 512 * S),
         r, linear);
    vk_transition(f.cb, img.img, &img.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    finish(f);
    return 1;
}

static void cpres_free(void) {
    vk_staging_release(&s_pr.cpres_buf);
    if (s_pr.cpres_img) g_vkfn.vkDestroyImage(g_vk.dev, s_pr.cpres_img, nullptr);
    if (s_pr.cpres_mem) g_vkfn.vkFreeMemory(g_vk.dev, s_pr.cpres_mem, nullptr);
    s_pr.cpres_img = VK_NULL_HANDLE, s_pr.cpres_mem = VK_NULL_HANDLE;
    s_pr.cpres_w = s_pr.cpres_h = 0;
    s_pr.cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force43) {
    if (!g_vk.ctx_ok || !pixels || w <= 0 || h <= 0) return vk_renderer_present_blank();
    vk_flush_batches();
    vk_gpu_sync_internal();
    if (w != s_pr.cpres_w || h != s_pr.cpres_h) {
        g_vkfn.vkQueueWaitIdle(g_vk.queue);
        cpres_free();
        if (!vk_staging_make(&s_pr.cpres_buf, static_cast<VkDeviceSize>(w) * h * 4) ||
            !vk_make_image(&s_pr.cpres_img, &s_pr.cpres_mem, VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(w),
                           static_cast<uint32_t>(h), VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
            cpres_free();
            return vk_renderer_present_blank();
        }
        s_pr.cpres_w = w, s_pr.cpres_h = h;
    }
    VkFrame f;
    if (!acquire(&f)) return;
    // The last CPU present waited for the queue, so nothing reads the buffer now.
    memcpy(s_pr.cpres_buf.map, pixels, static_cast<size_t>(w) * h * 4);
    vk_transition(f.cb, s_pr.cpres_img, &s_pr.cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    g_vkfn.vkCmdCopyBufferToImage(f.cb, s_pr.cpres_buf.buf, s_pr.cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    vk_transition(f.cb, s_pr.cpres_img, &s_pr.cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_black(f);
    int r[4];
    vk_cpu_present_rect(force43 ? 4 : s_pr.aspect_num, force43 ? 3 : s_pr.aspect_den,
                        static_cast<int>(s_pr.extent.width), static_cast<int>(s_pr.extent.height), h, r);
    blit(f.cb, s_pr.cpres_img, 0, 0, w, h, f.image, r, linear);
    finish(f);
    g_vkfn.vkQueueWaitIdle(g_vk.queue);
}

void vk_renderer_present_blank(void) {
    if (!g_vk.ctx_ok) return;
    vk_flush_batches();
    vk_gpu_sync_internal();
    VkFrame f;
    if (!acquire(&f)) return;
    clear_black(f);
    finish(f);
}
