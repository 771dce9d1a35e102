// The video part's entries in the host-side state list (video_state.h), start-up's records first,
// then the frame's path from pacing to the window.
#include "host/video/video_state.h"

#include "host/video/psx_window_icon.h"
#include "machine/machine.h"

namespace {

void keep_settings(void) {}

const MachineStateEntry kEntries[] = {
    {"video_startup", keep_settings, video_startup_state_records},
    {"live_video", keep_settings, video_live_state_records},
    {"video_hooks", keep_settings, video_hooks_state_records},
    {"video_fov", keep_settings, video_fov_state_records},
    {"window_icon", psx_window_icon_reset, video_window_icon_state_records},
    {"frame_pacing", frame_pacing_state_reset, frame_pacing_state_records},
    {"display_look", video_display_look_state_reset, video_display_look_state_records},
    {"dynres_host", video_dynres_host_state_reset, video_dynres_host_state_records},
    {"fmv_hd_source", video_fmv_hd_source_state_reset, video_fmv_hd_source_state_records},
    {"present_sdl", video_present_sdl_state_reset, video_present_sdl_state_records},
};

}  // namespace

void video_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
