// Render-pass frame and rate hooks: the glue a plug-in uses for smooth motion on a fast display.
// Activation switches presentation to interpolated output with render-pass in-between frames at a
// rate read from a mod option; once per guest picture the frame call plans the in-between phases
// that fit and runs one frame pass for each. Also the flip switch and the netplay permission.
// Emulation thread only; the presentation setters belong to the frame loop, which fills them.
#include <cstdlib>
#include <cstring>

#include "enhance/render_pass_internal.h"
#include "mods/mod_host_api.h"

namespace {

RenderPassRateHooks s_rate{};

// 0 (follow the display) unless the option holds a whole decimal number.
uint32_t option_rate(const char* package, const char* feature, const char* option) {
    if (!package || !feature || !option) return 0;
    char text[16] = {};
    if (!psx_mod_option_value(package, feature, option, text, sizeof text)) return 0;
    if (std::strcmp(text, "display") == 0) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return end != text && end && *end == '\0' ? uint32_t(v) : 0;
}

void set_blend(int mode) {
    if (s_rate.set_interpolation_blend) s_rate.set_interpolation_blend(mode);
}

}  // namespace

extern "C" {

void render_pass_set_rate_hooks(const RenderPassRateHooks* hooks) { s_rate = hooks ? *hooks : RenderPassRateHooks{}; }

int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, int flip) {
    const uint32_t rate = option_rate(package, feature, option);
    g_rp.crossfade = 0;
    if (!s_rate.set_interpolation_source) return 0;
    if (const int r = s_rate.set_interpolation_source(1); !r) return r;
    if (!psx_mod_set_render_pass_flip(flip)) return 0;
    if (!s_rate.set_interpolation_blend || !s_rate.set_interpolation_blend(2)) return 0;
    return s_rate.set_interpolation_rate ? s_rate.set_interpolation_rate(rate) : 0;
}

uint32_t psx_mod_render_pass_frame(CPUState* cpu, const RenderPassFrameRequest* request, RenderPassFn fn, void* user) {
    // Passes refused by the renderer or disabled after faults fall back to the change-adaptive
    // blend; the blend is set only when that choice changes.
    const int gate = transaction_status(RENDER_PASS_KIND_FRAME);
    const int crossfade = gate == RENDER_PASS_REFUSED || gate == RENDER_PASS_DISABLED;
    if (crossfade != g_rp.crossfade) {
        g_rp.crossfade = crossfade;
        set_blend(crossfade ? 1 : 2);
    }
    if (!cpu || !request || !fn || request->size < 20 || request->period == 0 || !request->width || !request->height)
        return 0;
    uint32_t phases[16];
    const uint32_t n = psx_mod_render_pass_plan(request->period, request->offset, phases, 16);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const RenderPassRequest pass{16, phases[i], request->x, request->y, request->width, request->height};
        if (psx_mod_render_pass(cpu, &pass, fn, user)) kept++;
    }
    return kept;
}

int psx_mod_set_render_pass_flip(int flip) {
    if (flip != 0 && flip != 1) return 0;
    rp_renderer().set_flip_shown(flip);
    return 1;
}

int psx_mod_set_render_pass_netplay(int allowed) {
    g_rp.netplay_allowed = allowed != 0;
    return 1;
}

int render_pass_netplay_enabled(void) { return g_rp.netplay_allowed; }

}  // extern "C"

const PsxStateRecord* rp_frame_state_records(size_t* count) {
    // Filled by the frame loop for the session.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("render_pass.rate_hooks", s_rate, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}
