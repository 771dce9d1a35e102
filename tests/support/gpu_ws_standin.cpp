// Widescreen stand-in: hook functions answering from ws_standin (gpu_ws_standin.h).
#include "tests/support/gpu_ws_standin.h"

#include <stdio.h>

#include "gpu/gpu_ws_hooks.h"

// Holds the answers that the installed hooks read at the moment they are called, so a test can
// change a field between draws without installing again. Hooks with an effect of their own report
// through the optional trace callback instead. Removal detaches the hooks first and then resets
// every answer.
WsStandIn ws_standin;

namespace {

// Formats that use fewer than four values ignore the rest. The line lives on the stack, so a
// callback must copy the text if it wants to keep it.
void trace(const char* fmt, int a = 0, int b = 0, int c = 0, int d = 0) {
    if (!ws_standin.trace) return;
    char line[96];
    snprintf(line, sizeof line, fmt, a, b, c, d);
    ws_standin.trace(line);
}

// Writes the position even when the answer is "off", so the caller's variable is overwritten
// either way.
int target(int* x, int on, int at) {
    *x = at;
    return on;
}

}  // namespace

namespace psx_test {

void gpu_ws_standin_install() {
    // Zeroed first, so a hook not assigned below stays null.
    GpuWsHooks h = {};
    h.nw_offset = [] { return ws_standin.nw_offset; };
    h.nw_configured_offset = [] { return ws_standin.nw_configured_offset; };
    h.bg2d_host_packet = [](uint32_t) { return (int)ws_standin.bg2d_packet; };
    h.bdx_evaluate = [] { trace("ws_bdx_evaluate %d %d", (int)gpu_ws_backdrop_grid()->frame, (int)gpu_ws_backdrop_grid()->count); };
    h.local_viewport_draw_target = [](int* x) {
        return target(x, ws_standin.local_target, ws_standin.local_target_x);
    };
    h.display_viewport_draw_target = [](int* x) {
        return target(x, ws_standin.display_target, ws_standin.display_target_x);
    };
    h.local_viewport_layout = [](int* x) { return target(x, ws_standin.local_layout, ws_standin.local_layout_x); };
    h.screen_tag = [](uint32_t, int* anchor, int* tile_w, int* tex_w) {
        *anchor = ws_standin.screen_anchor;
        *tile_w = ws_standin.screen_tile_w;
        *tex_w = ws_standin.screen_tex_w;
        return ws_standin.screen_tag;
    };
    h.tagged_anchor = [](uint32_t, int* anchor) { return target(anchor, ws_standin.tagged_anchor, ws_standin.anchor); };
    h.repeat_textured_rect_reveal = [](int x, int y, int w, int h, int, int, int, int) {
        trace("ws_repeat_reveal %d %d %d %d", x, y, w, h);
    };
    gpu_set_ws_hooks(&h);
}

void gpu_ws_standin_remove() {
    gpu_set_ws_hooks(nullptr);
    ws_standin = WsStandIn{};
}

}  // namespace psx_test
