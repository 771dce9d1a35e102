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
#include "gpu/gpu_hooks.h"

void enhance_widescreen_attach(void) {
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

int g_psx_ws_sites_live = 0;
int g_psx_ws_sxy_cull_n = 0;
