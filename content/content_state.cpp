// Content state entry (content_state.h): the texture-pack session is the one content module that
// holds state a machine reset must touch; the packs themselves are its settings.
#include "content/content_state.h"

#include "content/gpu_fmv_hd.h"
#include "content/gpu_hd_textures.h"
#include "content/hd_textures.h"
#include "machine/machine.h"

void content_state_register(void) {
    static const MachineStateEntry kEntry = {"hd_textures", hd_textures_reset_tracking, hd_textures_state_records};
    machine_state_register(&kEntry);
}

namespace {
void hd_texture_session_keep(void) {}
}  // namespace

void content_host_state_register(void) {
    static const MachineStateEntry kEntry = {"hd_texture_session", hd_texture_session_keep,
                                             gpu_hd_textures_state_records};
    machine_host_state_register(&kEntry);
    static const MachineStateEntry kGlueEntry = {"hd_textures_glue", hd_texture_session_keep,
                                                 hd_textures_glue_state_records};
    machine_host_state_register(&kGlueEntry);
    static const MachineStateEntry kFmvEntry = {"hd_fmv", gpu_fmv_hd_state_reset, gpu_fmv_hd_state_records};
    machine_host_state_register(&kFmvEntry);
}
