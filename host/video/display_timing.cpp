// Display-timing report (see the header).
#include "host/video/display_timing.h"

#include <algorithm>
#include <cstdio>

#include "core/psx_video_timing.h"
#include "host/video/frame_pacing_internal.h"
#include "host/video/video_settings_internal.h"
#include "render_gl/gl_present.h"
#include "spu/spu_shadow.h"

// Gathers timing state from the pacer, the video settings, the presenter, the audio shadow and the
// GL swap log into one text fragment of JSON members. Nothing is cached, so each call reports the
// values of that moment. The caller adds the surrounding braces and owns the buffer.
extern "C" int psx_display_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    char swaps[2048];
    // An empty string keeps the %s below valid even if nothing gets written here.
    swaps[0] = 0;
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    const int pal = psx_video_timing_is_pal() ? 1 : 0;
    const int n = std::snprintf(
        buf, static_cast<size_t>(size),
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,\"swap_requested\":%d,"
        "\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,"
        "\"spu_hq_correlation\":%.6f,\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
        "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal, pal ? 50.0 : 59.94, g_frame_pacing.frame_period_ms > 0 ? 1000.0 / g_frame_pacing.frame_period_ms : 0.0, g_frame_pacing.host_refresh_hz,
        g_video_settings.vsync, present_effective_swap_interval(), psx_present_vsync_owns_cadence(),
        g_frame_pacing.presentation_fast_forward ? 1 : 0, hq.state != 0 ? 1 : 0, hq.proven, static_cast<unsigned long long>(hq.reverts),
        hq.correlation, hq.level_ratio, hq.gain, manual_fast_forward_multiplier(), g_frame_pacing.fast_forward_toggle_mode, swaps);
    // snprintf returns the length the full text needed, not what fitted: 900 needed with size 512
    // gives 511, and the text is then cut short.
    return n < 0 ? 0 : std::min(n, size - 1);
}
