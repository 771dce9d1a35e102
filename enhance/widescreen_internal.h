// The widescreen site rules' switches and the backdrop scan's findings, for enhance/'s widescreen
// files, which read them on the interpreter's path; other folders use widescreen.h and
// widescreen_sites.h.
#pragma once
#include <stdint.h>

// Nonzero while any site rule may answer; ws_sites_attach hands it to the interpreter's gate.
extern int g_psx_ws_sites_live;
// The screen-XY cull sites the tables hold.
extern int g_psx_ws_sxy_cull_n;
// The backdrop scan ran from the interpreter (the edge pass reads and clears it), and the guest
// address range of the table it found last.
extern int g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
