// The Vulkan renderer's state in the host-side list. The dispatch table, the device, its targets,
// staging buffers, swapchain and side surfaces are device objects that live as long as the
// session, and so are the upload list and coherency flags that say what the device's VRAM image
// holds: a reset cannot make them fresh, and the backend's init on the GPU core's reset brings the
// image to the cleared VRAM. The drawing state is rebuilt from the GPU's registers by that init;
// the settings are kept; the fill's parts are one call's scratch, and the present log and the
// counts of the frame being drawn are reports.
#include "render_vk/vk_state.h"

#include "machine/machine.h"
#include "render_vk/vk_internal.h"

namespace {

void vk_state_reset(void) {
    vk_vram_state_reset();
    vk_upload_state_reset();
    psx_record_reset(g_vk_perf_cur);
}

const PsxStateRecord* vk_state_records(size_t* count) {
    static const std::vector<PsxStateRecord> kRecords = [] {
        std::vector<PsxStateRecord> all = {
            PSX_STATE_RECORD("vk_renderer.draw", g_vds, PSX_STATE_SCRATCH),
            PSX_STATE_RECORD("vk_renderer.batches", g_vkb, PSX_STATE_SESSION),
            PSX_STATE_RECORD("vk_renderer.targets", g_vkt, PSX_STATE_SESSION),
            PSX_STATE_RECORD("vk_renderer.wide", g_vkw, PSX_STATE_SESSION),
        };
        vk_device_state_records(&all);
        vk_present_state_records(&all);
        vk_upload_state_records(&all);
        vk_vram_state_records(&all);
        return all;
    }();
    *count = kRecords.size();
    return kRecords.data();
}

}  // namespace

void vk_state_register(void) {
    static const MachineStateEntry kEntry = {"vk_renderer", vk_state_reset, vk_state_records};
    machine_host_state_register(&kEntry);
}
