// Vulkan render targets and pipelines: the images beside the VRAM image (raw mirror, depth-stencil
// with the mask bit in stencil, scratch, 1x upload image), the render pass every primitive is drawn
// in, the sampler, descriptor sets, pipeline layouts, the SPIR-V modules compiled at build time,
// the pack compute pipeline, the two vertex buffers, and the graphics pipelines made on first use.
// Bring-up calls vk_create_render_targets once; batching, uploads and copies ask for pipelines.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "vk_blit_frag.h"
#include "vk_blit_vert.h"
#include "vk_geo_frag.h"
#include "vk_geo_vert.h"
#include "vk_pack_comp.h"
#include "vk_tex_frag.h"
#include "vk_tex_stencil_frag.h"
#include "vk_tex_dual_frag.h"
#include "vk_blit_stencil_frag.h"
#include "vk_tex_vert.h"

// Builds, in one fixed sequence, the Vulkan objects that drawing, uploads and the pack step share,
// and keeps their handles in g_vkt. The images come first because the clear, the framebuffer and
// the descriptor writes use them; set layouts precede pipeline layouts, and those precede the pack
// pipeline. Graphics pipelines are left until asked for, so their shader modules stay alive until
// teardown. Creation stops at the first failing step and leaves the finished handles in g_vkt,
// where teardown destroys the non-null ones and then empties the struct.
VkTargets g_vkt;

// Logs and yields 0, the failure value of the make_ steps, so that a step can log and leave in one
// return statement.
static int fail(const char* m) {
    vk_log(m);
    return 0;
}

// The size is in bytes although the code is an array of words; sizeof on the embedded arrays gives
// exactly that. The caller owns the module and has to log a null result itself.
VkShaderModule vk_shader_module(const uint32_t* code, size_t bytes) {
    auto ci = vk_info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (g_vkfn.vkCreateShaderModule(g_vk.dev, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

// Takes the first of the two combined formats that the device accepts as an optimally tiled
// depth-stencil attachment. Stencil is required in either case because it carries the mask bit;
// depth precision does not decide the choice. If neither reports support, the 24-bit format is
// returned and a failure shows up when the image is made.
static VkFormat pick_ds_format(void) {
    for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties fp;
        g_vkfn.vkGetPhysicalDeviceFormatProperties(g_vk.phys, f, &fp);
        if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
    }
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

// A failure can leave the image made and the view null. The handles stay in the VkImg, so the
// teardown of g_vkt still finds them.
static int image_with_view(VkImg* i, VkFormat fmt, uint32_t w, uint32_t h, VkImageUsageFlags usage,
                           VkImageAspectFlags aspect) {
    if (!vk_make_image(&i->img, &i->mem, fmt, w, h, usage)) return 0;
    if (!vk_make_view(i->img, fmt, aspect, &i->view)) return fail("image view failed");
    return 1;
}

static VkDescriptorSetLayout set_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n) {
    auto ci = vk_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    ci.bindingCount = n;
    ci.pBindings = b;
    VkDescriptorSetLayout l = VK_NULL_HANDLE;
    if (g_vkfn.vkCreateDescriptorSetLayout(g_vk.dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// Each layout has one push constant range starting at byte 0 and at most one descriptor set. The
// same stage flags must be given again to vkCmdPushConstants, as the upload blit does.
static VkPipelineLayout pipe_layout(VkDescriptorSetLayout dsl, VkShaderStageFlags stages, uint32_t push) {
    auto ci = vk_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    const VkPushConstantRange range{stages, 0, push};
    // With a null set layout the count is 0 and Vulkan ignores the pointer set on the next line;
    // the untextured layout is made this way.
    ci.setLayoutCount = dsl ? 1 : 0;
    ci.pSetLayouts = &dsl;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    VkPipelineLayout l = VK_NULL_HANDLE;
    if (g_vkfn.vkCreatePipelineLayout(g_vk.dev, &ci, nullptr, &l) != VK_SUCCESS) return VK_NULL_HANDLE;
    return l;
}

// The images beside the VRAM image: raw mirror, depth-stencil, scratch and the 1x upload image.
static int make_images(void) {
    VkTargets& t = g_vkt;
    // The raw mirror and the upload image stay 1024 by 512 at every scale, one texel for each VRAM
    // word. The depth-stencil and scratch images follow the scaled VRAM image: at scale 4 they are
    // 4096 by 2048.
    const uint32_t S = static_cast<uint32_t>(g_vk.scale);
    if (!vk_make_view(g_vk.vram_img, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, &t.vram_view))
        return fail("vram image view failed");
    // Chosen before the depth-stencil image is made and kept in g_vkt, because the render pass
    // must name the same format.
    t.ds_format = pick_ds_format();
    const VkImageAspectFlags dsa = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // The raw mirror is sampled by textured drawing and written by the pack shader as a storage
    // image, hence both usages next to the transfer ones.
    if (!image_with_view(&t.raw, VK_FORMAT_R16_UINT, 1024, 512,
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                             VK_IMAGE_USAGE_STORAGE_BIT,
                         VK_IMAGE_ASPECT_COLOR_BIT) ||
        !image_with_view(&t.ds, t.ds_format, 1024 * S, 512 * S,
                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, dsa) ||
        !image_with_view(&t.scratch, VK_FORMAT_R8G8B8A8_UNORM, 1024 * S, 512 * S,
                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !image_with_view(&t.up, VK_FORMAT_R8G8B8A8_UNORM, 1024, 512,
                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT))
        return 0;
    return 1;
}

// The raw mirror and the depth-stencil start cleared.
static int clear_images(void) {
    VkTargets& t = g_vkt;
    const VkImageAspectFlags dsa = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return fail("work command buffer failed");
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkClearColorValue zero{};
    // The transition updates the stored layout along with the image, so later barriers start from
    // the right state. Clearing needs the transfer destination layout.
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    g_vkfn.vkCmdClearColorImage(cb, t.raw.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    // This is the layout named for the raw mirror in the textured descriptor set, so the mirror
    // can be sampled as soon as set-up is done.
    vk_transition(cb, t.raw.img, &t.raw.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_transition_ds(cb, t.ds.img, &t.ds.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Stencil 0 stands for a clear mask bit, which agrees with a raw mirror full of zero words.
    const VkClearDepthStencilValue ds0{0.0f, 0};
    const VkImageSubresourceRange dsr{dsa, 0, 1, 0, 1};
    g_vkfn.vkCmdClearDepthStencilImage(cb, t.ds.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds0, 1, &dsr);
    // The render pass expects this layout at its start and leaves the image in it, so no further
    // transition is needed between passes.
    vk_transition_ds(cb, t.ds.img, &t.ds.layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // The clears are only recorded here; vk_create_render_targets synchronises after the remaining
    // objects exist.
    g_vk.work_pending = 1;
    return 1;
}

// The render pass every primitive is drawn in, its framebuffer over VRAM and the sampler.
static int make_render_pass(void) {
    VkTargets& t = g_vkt;
    const uint32_t S = static_cast<uint32_t>(g_vk.scale);
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Passes draw on top of what VRAM already holds, so the colour has to be loaded; a clear or a
    // don't-care would lose the pixels outside the new primitives.
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass itself moves nothing. The VRAM image is also
    // sampled and copied from, so it must be brought back to the attachment layout before each
    // pass begins.
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = t.ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;  // depth never survives a pass
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;  // the stencil mirrors the mask bit
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // The numbers are indices into att and therefore also into the framebuffer's view list: 0 is
    // colour, 1 is depth-stencil.
    const VkAttachmentReference cref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference dref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &cref;
    sub.pDepthStencilAttachment = &dref;
    auto rp = vk_info<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    rp.attachmentCount = 2;
    rp.pAttachments = att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (g_vkfn.vkCreateRenderPass(g_vk.dev, &rp, nullptr, &t.rpass) != VK_SUCCESS) return fail("render pass failed");
    // Same order as att. Both views come from make_images, and the framebuffer must be destroyed
    // before they are.
    const VkImageView views[2] = {t.vram_view, t.ds.view};
    auto fb = vk_info<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fb.renderPass = t.rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = 1024 * S;
    fb.height = 512 * S;
    fb.layers = 1;
    if (g_vkfn.vkCreateFramebuffer(g_vk.dev, &fb, nullptr, &t.fbo) != VK_SUCCESS) return fail("framebuffer failed");
    auto sc = vk_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // Nearest filtering returns texels unmixed. The raw mirror has an integer format, which cannot
    // be filtered linearly, and the blit needs exact VRAM values.
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (g_vkfn.vkCreateSampler(g_vk.dev, &sc, nullptr, &t.samp) != VK_SUCCESS) return fail("sampler failed");
    return 1;
}

// The descriptor set layouts, their pool and sets, and the sets' fixed images.
static int make_descriptors(void) {
    VkTargets& t = g_vkt;
    const VkDescriptorSetLayoutBinding frag_tex{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    // The pack shader reads the VRAM image through binding 0 and writes the raw mirror through
    // binding 1.
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    if (!(t.dsl_tex = set_layout(&frag_tex, 1))) return fail("dsl tex");
    if (!(t.dsl_blit = set_layout(&frag_tex, 1))) return fail("dsl blit");
    if (!(t.dsl_pack = set_layout(pack, 2))) return fail("dsl pack");
    // The pool is sized exactly: one sampler for the texture set, one for the pack set and one for
    // each blit set, plus the pack set's single storage image. Another set or binding needs the
    // counts here raised as well, or allocation may fail.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_BLIT_SETS + 2},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    auto pc = vk_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pc.maxSets = VK_BLIT_SETS + 2;
    pc.poolSizeCount = 2;
    pc.pPoolSizes = sizes;
    if (g_vkfn.vkCreateDescriptorPool(g_vk.dev, &pc, nullptr, &t.dpool) != VK_SUCCESS) return fail("desc pool");
    auto ai = vk_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    ai.descriptorPool = t.dpool;
    ai.descriptorSetCount = 1;
    // The texture and pack sets are allocated singly, since their images never change and they are
    // written once below. The blit sets are rewritten for each use by vk_blit_set.
    ai.pSetLayouts = &t.dsl_tex;
    VkResult r1 = g_vkfn.vkAllocateDescriptorSets(g_vk.dev, &ai, &t.ds_tex);
    ai.pSetLayouts = &t.dsl_pack;
    if (r1 != VK_SUCCESS || g_vkfn.vkAllocateDescriptorSets(g_vk.dev, &ai, &t.ds_pack) != VK_SUCCESS)
        return fail("desc set alloc");
    // Vulkan wants one layout per allocated set, so the same handle is repeated for the whole
    // batch.
    VkDescriptorSetLayout blit_layouts[VK_BLIT_SETS];
    for (VkDescriptorSetLayout& l : blit_layouts) l = t.dsl_blit;
    ai.descriptorSetCount = VK_BLIT_SETS;
    ai.pSetLayouts = blit_layouts;
    if (g_vkfn.vkAllocateDescriptorSets(g_vk.dev, &ai, t.ds_blit) != VK_SUCCESS) return fail("blit set alloc");
    // The layouts in these three records are promises about the images at the time a shader runs;
    // writing them moves nothing. Whoever binds a set must have made the matching transition
    // first.
    const VkDescriptorImageInfo raw_ii{t.samp, t.raw.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram_ii{t.samp, t.vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // A storage image is written in the general layout and takes no sampler. The raw mirror
    // therefore has to leave its sampled layout for the pack step and return to it before
    // texturing.
    const VkDescriptorImageInfo store_ii{VK_NULL_HANDLE, t.raw.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3];
    for (VkWriteDescriptorSet& x : w) x = vk_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w[0].dstSet = t.ds_tex, w[0].descriptorCount = 1, w[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w[0].pImageInfo = &raw_ii;
    w[1].dstSet = t.ds_pack, w[1].descriptorCount = 1, w[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w[1].pImageInfo = &vram_ii;
    w[2].dstSet = t.ds_pack, w[2].dstBinding = 1, w[2].descriptorCount = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, w[2].pImageInfo = &store_ii;
    g_vkfn.vkUpdateDescriptorSets(g_vk.dev, 3, w, 0, nullptr);
    return 1;
}

// Needs the set layouts from make_descriptors. The byte counts must match the push constant blocks
// in the shaders; the blit's 48, for example, is the size of the struct that vk_up_flush pushes:
// one float and eleven 32-bit integers.
static int make_pipeline_layouts(void) {
    VkTargets& t = g_vkt;
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (!(t.pl_geo = pipe_layout(VK_NULL_HANDLE, vf, 24))) return fail("pl geo");
    if (!(t.pl_tex = pipe_layout(t.dsl_tex, vf, 52))) return fail("pl tex");
    if (!(t.pl_blit = pipe_layout(t.dsl_blit, vf, 48))) return fail("pl blit");
    if (!(t.pl_pack = pipe_layout(t.dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 12))) return fail("pl pack");
    return 1;
}

// The SPIR-V modules of the graphics pipelines (made on first use) and the pack compute pipeline.
static int make_shaders(void) {
    VkTargets& t = g_vkt;
    // The position in mod carries meaning: vk_get_pipeline takes the vertex stage from 2 * kind
    // and the fragment stage from 2 * kind + 1, with kind 0 untextured, 1 textured and 2 blit. The
    // variants from index 6 on are picked by hand there.
    t.mod[0] = vk_shader_module(kSpvVkGeoVert, sizeof kSpvVkGeoVert);
    t.mod[1] = vk_shader_module(kSpvVkGeoFrag, sizeof kSpvVkGeoFrag);
    t.mod[2] = vk_shader_module(kSpvVkTexVert, sizeof kSpvVkTexVert);
    t.mod[3] = vk_shader_module(kSpvVkTexFrag, sizeof kSpvVkTexFrag);
    t.mod[4] = vk_shader_module(kSpvVkBlitVert, sizeof kSpvVkBlitVert);
    t.mod[5] = vk_shader_module(kSpvVkBlitFrag, sizeof kSpvVkBlitFrag);
    // These six are required. A failure among the later variants just switches the matching
    // feature off, and drawing takes the pipelines that do without it.
    for (int i = 0; i < 6; i++)
        if (!t.mod[i]) return fail("shader module failed");
    // Only a device with the extension may even be handed the module that uses it.
    if (g_vk.stencil_export && (!(t.mod[6] = vk_shader_module(kSpvVkTexStencilFrag, sizeof kSpvVkTexStencilFrag)) ||
                                !(t.mod[7] = vk_shader_module(kSpvVkBlitStencilFrag, sizeof kSpvVkBlitStencilFrag))))
        g_vk.stencil_export = 0;
    // Dual-source blending is tied to stencil export because vk_get_pipeline accepts dual modes
    // solely together with VK_STENCIL_OUT. Without the export there would be no pipeline to use
    // the module.
    if (!g_vk.stencil_export || !(t.mod[8] = vk_shader_module(kSpvVkTexDualFrag, sizeof kSpvVkTexDualFrag))) g_vk.dual_src = 0;
    VkShaderModule pack_mod = vk_shader_module(kSpvVkPackComp, sizeof kSpvVkPackComp);
    if (!pack_mod) return fail("pack module failed");
    auto cp = vk_info<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    cp.stage = vk_info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    cp.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cp.stage.module = pack_mod;
    cp.stage.pName = "main";
    cp.layout = t.pl_pack;
    const VkResult pr = g_vkfn.vkCreateComputePipelines(g_vk.dev, VK_NULL_HANDLE, 1, &cp, nullptr, &t.pipe_pack);
    // A finished pipeline no longer needs its module, so this one goes at once, whether creation
    // worked or not. The graphics modules have to stay because their pipelines are made later.
    g_vkfn.vkDestroyShaderModule(g_vk.dev, pack_mod, nullptr);
    if (pr != VK_SUCCESS) {
        t.pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return 1;
}

// Both buffers have room for VK_FRAMES times the per-frame vertex capacity and stay mapped through
// vmap and tmap, so vertices for one frame slot can be written while the device reads those of
// another.
static int make_vertex_buffers(void) {
    VkTargets& t = g_vkt;
    if (!vk_create_buffer_mapped(sizeof(VkGeoVertex) * VK_GEO_CAP * VK_FRAMES, &t.vbuf, &t.vmem, &t.vmap) ||
        !vk_create_buffer_mapped(sizeof(VkTexVertex) * VK_TEX_CAP * VK_FRAMES, &t.tbuf, &t.tmem, &t.tmap))
        return 0;
    return 1;
}

// Returns 1 once all objects exist. On 0 the ready flag has not been set here, which keeps
// vk_up_flush from touching half-made targets, and the partial set waits for
// vk_destroy_render_targets.
int vk_create_render_targets(void) {
    if (!make_images() || !clear_images() || !make_render_pass() || !make_descriptors() || !make_pipeline_layouts() ||
        !make_shaders() || !make_vertex_buffers())
        return 0;
    // Synchronises the recorded clears before anything draws. The ready flag must follow it and
    // precede the upload, since vk_up_flush returns at once while ready is 0.
    vk_gpu_sync_internal();
    g_vk.ready = 1;
    // The device copies start equal to the CPU-side VRAM.
    vk_up_clear();
    // Corners are inclusive, so this is the full 1024 by 512 area. If the flush cannot run yet,
    // for want of staging memory or a CPU-side VRAM pointer, the rectangle stays queued for a
    // later one and creation still succeeds.
    vk_up_add(0, 0, 1023, 511);
    vk_up_flush();
    return 1;
}

// Nothing here waits for the device, so the caller must make sure it has finished with these
// objects. Null handles are skipped, which makes the call fit for a partly built set and for a
// second call.
void vk_destroy_render_targets(void) {
    VkTargets& t = g_vkt;
    VkDevice d = g_vk.dev;
    if (!d) return;
    for (VkPipeline& p : t.pipes)
        if (p) g_vkfn.vkDestroyPipeline(d, p, nullptr), p = VK_NULL_HANDLE;
    if (t.pipe_pack) g_vkfn.vkDestroyPipeline(d, t.pipe_pack, nullptr);
    for (VkShaderModule m : t.mod)
        if (m) g_vkfn.vkDestroyShaderModule(d, m, nullptr);
    for (VkPipelineLayout l : {t.pl_geo, t.pl_tex, t.pl_blit, t.pl_pack})
        if (l) g_vkfn.vkDestroyPipelineLayout(d, l, nullptr);
    // Destroying the pool also frees the sets allocated from it, so they are not released one by
    // one.
    if (t.dpool) g_vkfn.vkDestroyDescriptorPool(d, t.dpool, nullptr);
    for (VkDescriptorSetLayout l : {t.dsl_tex, t.dsl_blit, t.dsl_pack})
        if (l) g_vkfn.vkDestroyDescriptorSetLayout(d, l, nullptr);
    if (t.samp) g_vkfn.vkDestroySampler(d, t.samp, nullptr);
    if (t.fbo) g_vkfn.vkDestroyFramebuffer(d, t.fbo, nullptr);
    if (t.rpass) g_vkfn.vkDestroyRenderPass(d, t.rpass, nullptr);
    for (VkBuffer b : {t.vbuf, t.tbuf})
        if (b) g_vkfn.vkDestroyBuffer(d, b, nullptr);
    for (VkDeviceMemory m : {t.vmem, t.tmem})
        if (m) g_vkfn.vkFreeMemory(d, m, nullptr);
    for (VkImg* i : {&t.raw, &t.ds, &t.scratch, &t.up}) vk_destroy_img(i);
    // The view is owned here, but the VRAM image under it belongs to g_vk and is left alone.
    if (t.vram_view) g_vkfn.vkDestroyImageView(d, t.vram_view, nullptr);
    // The loops above mostly worked on copies of the handles. Resetting the whole struct clears
    // the originals, the tracked layouts and the blit set index together.
    t = VkTargets{};
}

// Points binding 0 of a set at a view. The set must not be in use by commands still running, and
// the image has to be in the shader-read layout when the draw executes.
void vk_point_set(VkDescriptorSet set, VkSampler sampler, VkImageView view) {
    const VkDescriptorImageInfo ii{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    auto w = vk_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    g_vkfn.vkUpdateDescriptorSets(g_vk.dev, 1, &w, 0, nullptr);
}

// Hands out descriptor sets in a row from the share of the current work slot. With 64 sets and 2
// frames, say, slot 0 would use sets 0 to 31 and slot 1 sets 32 to 63, so a set still read by the
// other slot is not rewritten. A used-up share forces a synchronisation, after which the caller
// must fetch its command buffer again, as vk_up_flush does.
VkDescriptorSet vk_blit_set(VkImageView view) {
    if (g_vkt.blit_idx >= (g_vk.work_slot + 1) * (VK_BLIT_SETS / VK_FRAMES)) vk_gpu_sync_internal();
    VkDescriptorSet set = g_vkt.ds_blit[g_vkt.blit_idx++];
    vk_point_set(set, g_vkt.samp, view);
    return set;
}

// Returns the cached pipeline for a combination or makes it on first use; null means the
// combination is not available, and callers use that to fall back to another. Textured kinds are
// VK_TEX plus a set of VK_TEX_ flags, so each flag combination has its own cache entry.
VkPipeline vk_get_pipeline(int kind, int blend, int stencil, int nocolour) {
    VkTargets& t = g_vkt;
    // A mixed-radix index: 2 values of nocolour, 4 of stencil and 10 of blend give the steps 2, 8
    // and 80. Kind 2 with blend 0, stencil 1 and nocolour 1 lands on 1 + 2 + 0 + 160 = 163. Adding
    // a mode beyond these ranges would make entries collide.
    const int idx = nocolour + 2 * stencil + 8 * blend + 80 * kind;
    // Kind 1 is refused from outside because it serves below as the collapsed form of all textured
    // kinds.
    if (idx < 0 || idx >= VK_PIPES || kind == 1 || stencil > VK_STENCIL_OUT || blend > VK_DUAL + 3) return VK_NULL_HANDLE;
    // Stencil output needs a fragment shader that writes the value, and there is none for
    // untextured primitives.
    if (stencil == VK_STENCIL_OUT && (!g_vk.stencil_export || kind == 0)) return VK_NULL_HANDLE;
    const bool dual = blend >= VK_DUAL;
    // The dual branch below can add but not subtract, and VK_DUAL + 2 gets no pipeline. Callers
    // have to draw that mode another way.
    if (dual && (!g_vk.dual_src || kind < VK_TEX || stencil != VK_STENCIL_OUT || blend == VK_DUAL + 2)) return VK_NULL_HANDLE;
    if (t.pipes[idx]) return t.pipes[idx];
    // The textured fragment stage's constants: the filter, the 1x walk, the walk's colour steps,
    // the dither, and the stencil-only pass, which leaves out the colour.
    const int parts = kind - VK_TEX;
    // The position here is the constant id in the shader, so the order is fixed. For kinds below
    // VK_TEX the flag bits mean nothing, but the array is then never attached to the pipeline.
    const VkBool32 spec[6] = {(parts & VK_TEX_FILTER) != 0, (parts & VK_TEX_WALK) != 0, (parts & VK_TEX_SHADE) != 0,
                              nocolour != 0, (parts & VK_TEX_DITHER) != 0, blend == VK_TRUNCATE};
    VkSpecializationMapEntry spec_entry[6];
    // Entry i reads 4 bytes at offset 4 * i; entry 3, for instance, reads nocolour at byte 12.
    for (uint32_t i = 0; i < 6; i++) spec_entry[i] = {i, i * static_cast<uint32_t>(sizeof(VkBool32)), sizeof(VkBool32)};
    const VkSpecializationInfo filter_spec{6, spec_entry, sizeof spec, spec};
    // The cache index and the constants are already taken from the full kind. From here on it just
    // selects the vertex record, modules and layout, which all textured variants share.
    if (kind >= VK_TEX) kind = 1;

    // Untextured: position, mask, corners, colours; textured: the 35-float record.
    const VkVertexInputAttributeDescription geo_attr[5] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8},
                                                           {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24},
                                                           {3, 0, VK_FORMAT_R32G32_SFLOAT, 40},
                                                           {4, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 48}};
    // The attributes are packed without gaps: the last starts at byte 124 and takes 16, ending at
    // 140, which is 35 floats of 4 bytes. A change to VkTexVertex must be repeated in these
    // offsets and in the vertex shader's locations.
    const VkVertexInputAttributeDescription tex_attr[13] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 32},
        {4, 0, VK_FORMAT_R32G32_SFLOAT, 40}, {5, 0, VK_FORMAT_R32_SFLOAT, 48},
        {6, 0, VK_FORMAT_R32_SFLOAT, 52},    {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
        {8, 0, VK_FORMAT_R32_SFLOAT, 72},    {9, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 76},
        {10, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 92}, {11, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 108},
        {12, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 124}};
    const VkVertexInputBindingDescription bind{0, kind == 0 ? static_cast<uint32_t>(sizeof(VkGeoVertex))
                                                            : static_cast<uint32_t>(sizeof(VkTexVertex)),
                                               VK_VERTEX_INPUT_RATE_VERTEX};
    auto vi = vk_info<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    // The blit keeps an empty vertex input. It draws six vertices without a buffer, and its
    // rectangle arrives in push constants.
    if (kind < 2) {
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &bind;
        vi.vertexAttributeDescriptionCount = kind == 0 ? 5 : 13;
        vi.pVertexAttributeDescriptions = kind == 0 ? geo_attr : tex_attr;
    }
    auto ds = vk_info<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    // The truncating pass changes colour bits alone, so it runs on every covered sample and leaves
    // the stored mask bits as they are.
    ds.stencilTestEnable = blend == VK_TRUNCATE ? VK_FALSE : VK_TRUE;
    VkStencilOpState so{};
    so.failOp = so.depthFailOp = VK_STENCIL_OP_KEEP;
    // Modes 0 and VK_STENCIL_OUT store the new mask bit, from the reference or from the shader.
    // Mode 1 tests without changing it. The remaining mode tests and flips: with reference 0 the
    // first fragment finds 0, passes and leaves 1, so a second one on the same sample fails.
    so.passOp = stencil == 0 || stencil == VK_STENCIL_OUT
                    ? VK_STENCIL_OP_REPLACE
                    : (stencil == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT);
    // Comparing for equality with reference 0 confines drawing to samples whose mask bit is clear.
    so.compareOp = stencil == 0 || stencil == VK_STENCIL_OUT ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
    // Bit 0 alone holds the mask bit, so tests and writes are limited to it; this also makes the
    // invert above a plain 0 to 1 switch.
    so.compareMask = so.writeMask = 1;
    ds.front = ds.back = so;
    VkPipelineColorBlendAttachmentState ba{};
    // Without colour the pass still runs its stencil operation, which allows the mask bits to be
    // updated separately.
    ba.colorWriteMask = nocolour ? 0
                                 : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                       VK_COLOR_COMPONENT_A_BIT;
    auto cb = vk_info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    if (blend == VK_TRUNCATE) {
        // A logic operation takes the place of blending and combines the stored bytes bit by bit:
        // a source byte of 0xF8 turns 0xB7 into 0xB0, clearing the low three bits.
        cb.logicOpEnable = VK_TRUE;
        cb.logicOp = VK_LOGIC_OP_AND;
    } else if (blend) {
        // The written alpha is the new mask bit.
        static const VkBlendFactor src[4] = {VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE,
                                             VK_BLEND_FACTOR_CONSTANT_ALPHA};
        // Read with src and constant, modes 1 to 4 give half of both, the sum, destination minus
        // source, and destination plus a quarter of the source. For source 100 over destination
        // 200 that is 150, 255 after clamping, 100 and 225.
        static const VkBlendFactor dst[4] = {VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE,
                                             VK_BLEND_FACTOR_ONE};
        static const float constant[4] = {0.5f, 1.0f, 1.0f, 0.25f};
        ba.blendEnable = VK_TRUE;
        if (dual) {  // the fragment's second output: the source's weight in alpha, the destination's in rgb
            // The weights come from each fragment, so one draw can mix opaque and blended texels:
            // alpha 1 with rgb 0 replaces the destination, while 0.5 in both averages the two.
            ba.srcColorBlendFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
            ba.dstColorBlendFactor = VK_BLEND_FACTOR_SRC1_COLOR;
            ba.colorBlendOp = VK_BLEND_OP_ADD;
        } else {
            ba.srcColorBlendFactor = src[blend - 1];
            ba.dstColorBlendFactor = dst[blend - 1];
            // Reverse subtract computes destination minus source; the plain subtract would give
            // the opposite sign.
            ba.colorBlendOp = blend == 3 ? VK_BLEND_OP_REVERSE_SUBTRACT : VK_BLEND_OP_ADD;
            for (float& c : cb.blendConstants) c = constant[blend - 1];
        }
        ba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        ba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        ba.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    VkPipelineDesc d;
    d.vs = t.mod[2 * kind];
    // The dual module is tested first because dual modes also carry VK_STENCIL_OUT and would
    // otherwise get the single-output shader.
    d.fs = dual ? t.mod[8] : stencil == VK_STENCIL_OUT ? t.mod[kind == 1 ? 6 : 7] : t.mod[2 * kind + 1];
    d.vertex_input = &vi;
    d.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    d.depth_stencil = &ds;
    d.blend = &cb;
    // Makes the stencil reference dynamic rather than setting it to 1. Users of these pipelines
    // must set a reference before drawing.
    d.stencil_reference = 1;
    d.layout = kind == 0 ? t.pl_geo : (kind == 1 ? t.pl_tex : t.pl_blit);
    d.render_pass = t.rpass;
    if (kind == 1) d.fs_spec = &filter_spec;
    // The description points at local structures, which is enough because they are read during
    // this call and not kept in the cache.
    const VkPipeline p = vk_make_pipeline(d);
    // A failure is not stored, so the next request for the same combination tries again.
    if (!p) {
        vk_log("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    t.pipes[idx] = p;
    return p;
}

// Turns a description into a pipeline with the fixed choices shared by its users: filled triangles
// or other given topology, no culling, one sample, subpass 0. The caller owns the result and keeps
// the pointed-to state alive until the return.
VkPipeline vk_make_pipeline(const VkPipelineDesc& d) {
    VkPipelineShaderStageCreateInfo st[2];
    for (int i = 0; i < 2; i++) {
        st[i] = vk_info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        st[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
        st[i].module = i ? d.fs : d.vs;
        st[i].pName = "main";
    }
    // Constants go to the fragment stage alone; a null pointer leaves the shader's defaults.
    st[1].pSpecializationInfo = d.fs_spec;
    auto ia = vk_info<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    ia.topology = d.topology;
    auto vp = vk_info<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Just the counts are given, since viewport and scissor are dynamic and must be set in the
    // command buffer.
    vp.viewportCount = vp.scissorCount = 1;
    auto rs = vk_info<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Primitives may come in either winding, and mirrored ones must not vanish.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    auto ms = vk_info<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    auto dy = vk_info<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    // The stencil reference stands last in dyn so that a count of 2 drops it for pipelines that do
    // not use it.
    dy.dynamicStateCount = d.stencil_reference ? 3 : 2;
    dy.pDynamicStates = dyn;
    auto gp = vk_info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    gp.stageCount = 2;
    gp.pStages = st;
    gp.pVertexInputState = d.vertex_input;
    gp.pInputAssemblyState = &ia;
    gp.pViewportState = &vp;
    gp.pRasterizationState = &rs;
    gp.pMultisampleState = &ms;
    gp.pDepthStencilState = d.depth_stencil;
    gp.pColorBlendState = d.blend;
    gp.pDynamicState = &dy;
    gp.layout = d.layout;
    gp.renderPass = d.render_pass;
    gp.subpass = 0;
    VkPipeline p = VK_NULL_HANDLE;
    if (g_vkfn.vkCreateGraphicsPipelines(g_vk.dev, VK_NULL_HANDLE, 1, &gp, nullptr, &p) != VK_SUCCESS) return VK_NULL_HANDLE;
    return p;
}
