// The backdrop-stretch switches' record as the inline reader of widescreen_backdrop_debug.h reaches
// it; other folders read it there and change it through ws_backdrop_debug_set.
#pragma once
#include <stdint.h>

struct WsBackdropDebug {
    int g_ws_bd_phase_thresh = 0, g_ws_bd_phase_mode = 1;
    int g_ws_bd_margin = 0;  // -2 adaptive, other negatives whole row, 0 off, positive widened columns
    int g_dbg_mode = 0;
    uint32_t g_dbg_lo = 0, g_dbg_hi = 0;  // guest address window, 29-bit physical
    uint16_t g_dbg_clut = 0;
    int g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
    uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;
    int g_dbg_match_n = 0, g_dbg_match_tagged = 0;
};
extern WsBackdropDebug g_ws_bd_debug;
