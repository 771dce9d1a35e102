// Enhancement state entries (enhance_state.h): one per module, in the order the GPU's draw path
// meets them; each reset clears what the module learnt from guest code and keeps its settings.
#include "enhance/enhance_state.h"

#include "enhance/code_patch_sites.h"
#include "enhance/render_pass.h"
#include "enhance/render_pass_motion.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_census.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_nclip.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_split.h"
#include "enhance/widescreen_tables.h"
#include "enhance/widescreen_tags.h"
#include "machine/machine.h"

namespace {

// The local-viewport configuration and the plug-ins' backface tables are all settings (filled
// before the machine starts): nothing to clear.
void ws_split_keep(void) {}

// Nothing a reset clears: the render pass keeps its session, the motion memory its wiring.
void render_pass_keep(void) {}

const MachineStateEntry kEntries[] = {
    {"ws_mode", ws_mode_reset_runtime, ws_mode_state_records},
    {"ws_tables", ws_tables_reset_runtime, ws_tables_state_records},
    {"ws_nclip", ws_split_keep, ws_nclip_state_records},
    {"ws_sites", ws_sites_reset, ws_sites_state_records},
    {"ws_backdrop", ws_backdrop_reset, ws_backdrop_state_records},
    {"ws_backdrop_edges", ws_backdrop_edges_reset_runtime, ws_backdrop_edges_state_records},
    {"ws_aspect_cone", ws_aspect_cone_reset_runtime, ws_aspect_cone_state_records},
    {"ws_split", ws_split_keep, ws_split_state_records},
    {"ws_tags", ws_tags_reset_runtime, ws_tags_state_records},
    {"ws_auto_ui", ws_auto_ui_reset_runtime, ws_auto_ui_state_records},
    {"ws_native_view", ws_native_view_reset_runtime, ws_native_view_state_records},
    {"ws_bg2d", ws_bg2d_reset_runtime, ws_bg2d_state_records},
    {"ws_backdrop_phase", ws_backdrop_phase_reset, ws_backdrop_phase_state_records},
    {"ws_census", ws_census_reset, ws_census_state_records},
    {"code_patch_sites", code_patch_sites_reset, code_patch_sites_state_records},
    {"render_pass_motion", render_pass_keep, render_pass_motion_state_records},
};

}  // namespace

void enhance_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_state_register(&e);
}

void enhance_host_state_register(void) {
    static const MachineStateEntry kEntry = {"render_pass", render_pass_keep, render_pass_state_records};
    machine_host_state_register(&kEntry);
}
