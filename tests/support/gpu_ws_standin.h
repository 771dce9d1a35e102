// Widescreen stand-in for GPU and present tests: installed into the GPU's widescreen hooks, it
// gives the single answers a test sets in ws_standin (all zero: widescreen off) and traces the
// calls that have effects of their own.
#pragma once
#include <stdint.h>

typedef struct WsStandIn {
    int nw_offset, nw_configured_offset;
    int screen_tag, screen_anchor, screen_tile_w, screen_tex_w;
    int tagged_anchor, anchor;
    uint32_t bg2d_packet;
    int local_target, local_target_x, display_target, display_target_x;
    int local_layout, local_layout_x;
    void (*trace)(const char* line);
} WsStandIn;
extern WsStandIn ws_standin;

namespace psx_test {
// Fills the answering hooks of gpu_ws_hooks; remove restores "widescreen off" and clears ws_standin.
void gpu_ws_standin_install();
void gpu_ws_standin_remove();
}  // namespace psx_test
