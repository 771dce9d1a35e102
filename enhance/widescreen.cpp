// Widescreen layer attachment (widescreen.h).
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"

#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_census.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_split.h"
#include "enhance/widescreen_steps.h"
#include "enhance/widescreen_tags.h"
#include "enhance/code_patch_sites.h"
#include "enhance/widescreen_aspect_cone.h"
#include "enhance/widescreen_tables.h"
#include "exec/overlay_loader.h"
#include "gpu/gpu_hooks.h"

namespace {
// Compiled code reaches the widescreen site rules through its callback table.
void ws_callback_slots_attach() {
    // Each row ties a fixed slot number to the hook that must sit there. The number is the whole
    // contract with the caller, and the cast to void* drops the signature, so a changed parameter
    // list still compiles here and only shows when the slot is called. Gaps in the numbering
    // belong to slots this table does not set.
    const struct {
        int slot;
        void* entry;
    } slots[] = {
        {12, reinterpret_cast<void*>(&psx_ws_backdrop_x)},       {13, reinterpret_cast<void*>(&psx_ws_x_margin)},
        {14, reinterpret_cast<void*>(&psx_ws_sprite_tag)},       {15, reinterpret_cast<void*>(&psx_ws_backdrop_value)},
        {34, reinterpret_cast<void*>(&psx_ws_player_x_bound)},   {36, reinterpret_cast<void*>(&psx_ws_depth_bound)},
        {37, reinterpret_cast<void*>(&psx_ws_plane_nx)},         {38, reinterpret_cast<void*>(&psx_ws_xclip_bound)},
        {39, reinterpret_cast<void*>(&psx_ws_cull_keep_result)}, {40, reinterpret_cast<void*>(&psx_ws_aspect_cone_result)},
        {41, reinterpret_cast<void*>(&psx_ws_angle_widen)},      {44, reinterpret_cast<void*>(&psx_ws_screen_x_bound)},
        {47, reinterpret_cast<void*>(&psx_ws_masked_reject)},    {48, reinterpret_cast<void*>(&psx_ws_nclip_branch)},
        {49, reinterpret_cast<void*>(&psx_ws_cull_scale)},       {53, reinterpret_cast<void*>(&psx_mod_immediate_select)},
    };
    for (const auto& s : slots) overlay_loader_set_callback_slot(s.slot, s.entry);
}
}  // namespace

// The callback slots and the GP0 observer go in first, then the parts follow one by one. A part
// such as the auto-UI copies the current hook table, changes its own entries and writes it back,
// so parts attach in turn without erasing each other's hooks.
void enhance_widescreen_attach(void) {
    ws_callback_slots_attach();
    gpu_gp0_attach(ws_census_observe);
    ws_sites_attach();
    ws_steps_attach();
    ws_mode_attach();
    ws_tags_attach();
    ws_auto_ui_attach();
    ws_native_view_attach();
    ws_bg2d_attach();
    ws_backdrop_phase_attach();
    ws_split_attach();
}
// Undoes the GP0 observer and the parts listed here; there is no matching call for the callback
// slots or for ws_sites_attach.
void enhance_widescreen_detach(void) {
    gpu_gp0_detach(ws_census_observe);
    ws_steps_detach();
    ws_mode_detach();
    ws_tags_detach();
    ws_auto_ui_detach();
    ws_native_view_detach();
    ws_bg2d_detach();
    ws_backdrop_phase_detach();
    ws_split_detach();
}
void refresh_widescreen_projection(int engaged, int num, int den) { ws_refresh(engaged, num, den); }

// Raised to 1 by gpu_ws_set_aspect_cone when at least one site is configured; an empty cone
// configuration leaves it as it was.
int g_psx_ws_sites_live = 0;
int g_psx_ws_sxy_cull_n = 0;
