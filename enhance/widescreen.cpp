// Widescreen layer attachment (widescreen.h).
#include "enhance/widescreen.h"

#include "enhance/widescreen_census.h"
#include "gpu/gpu_hooks.h"

void enhance_widescreen_attach(void) { gpu_gp0_attach(ws_census_observe); }
void enhance_widescreen_detach(void) { gpu_gp0_detach(ws_census_observe); }
