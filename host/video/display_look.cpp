// Display look and the mod video setters (see the header).
#include "host/video/display_look.h"
#include "host/video/video_settings_internal.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "enhance/widescreen.h"
#include "enhance/widescreen_auto_ui.h"
#include "enhance/widescreen_split.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "host/video/frame_pacing_internal.h"
#include "host/video/video_hooks.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "mods/host_enhancements.h"
#include "mods/mod_runtime.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/rewind.h"
#include "host/video/present_sdl_internal.h"
#include "core/state_contents.h"
#include "core/state_record.h"
#include "host/video/video_state.h"

// Combines the look start-up configured with what plug-ins ask for, and holds the widescreen state
// that mods and the debug server change. The start-up look stays in s_title_look; session start
// and each live update compute from it afresh and write the result to g_video_settings, so a
// withdrawn picture request falls back to the start-up value. The title look has to be taken
// first, since session_host_look overwrites the variables it is read from. Setters that can refuse
// a value check it before storing anything. Some only store for a later reader, others also push
// the value to the renderers at once.
static PsxTitleLook s_title_look = {0, 0, 50, 1, 0, 0, 0};
static DisplayWidescreen s_ws;

// The reference is to the live state, so a caller that holds on to it sees later setter calls and
// resets.
const DisplayWidescreen& video_display_widescreen() { return s_ws; }
#define DISPLAY_WIDESCREEN_SETTER(type, name, value) \
    void video_display_widescreen_set_##name(type v) { s_ws.name = v; }
// Expands to one setter per entry of the field list, so a field added there gets its member,
// declaration and definition together. The setters store without any range check.
DISPLAY_WIDESCREEN_FIELDS(DISPLAY_WIDESCREEN_SETTER)
#undef DISPLAY_WIDESCREEN_SETTER
// Padding included: the host-side list compares the record byte for byte with a fresh process's.
void video_display_widescreen_reset() { psx_record_reset(s_ws); }


namespace {

// A copy of the mod's text, so the caller's buffer need not outlive the call.
std::string s_bezel_path;

// Indexed directly by the blend number; the setter's upper limit of 2 must follow the size of this
// table.
const char* const kBlendNames[3] = {"linear crossfade", "motion-adaptive clarity",
                                    "hold (render passes supply in-between frames)"};

// 1..99 each and not narrower than 4:3.
bool aspect_ok(uint32_t num, uint32_t den) {
    // The ratio test is cross-multiplied to stay in whole numbers: 16:9 gives 48 >= 36 and passes,
    // 5:4 gives 15 >= 16 and fails. The 1..99 checks come first, which keeps the products from
    // wrapping and zero out of the later divisions by den.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// The look in the session variables; strength in 0..1 (out of range: the current one stays).
void store_look(const PsxHostLook& l) {
    // Enhanced audio is left out on purpose of this step: session_host_look stores it itself, and
    // a live update must not change it.
    g_video_settings.screen = l.screen_kind;
    g_video_settings.scanlines = l.scanlines;
    // A NaN fails both comparisons, so it keeps the current strength as well.
    if (l.scanline_strength >= 0.0f && l.scanline_strength <= 1.0f) g_video_settings.scanline_strength = l.scanline_strength;
    g_video_settings.aa = l.image_filtering;
    g_video_settings.texfilter = l.texture_filter;
    g_video_settings.fmv_filter = l.movie_filter;
}

// Clearing adaptive_view ends an earlier adaptive choice; its limits stay in s_ws. Only stored
// values change here, so a caller that needs the new shape at once must push it to the renderers,
// as psx_debug_display_aspect does.
void set_fixed_aspect(uint32_t num, uint32_t den) {
    g_video_settings.aspect_num = int(num);
    g_video_settings.aspect_den = int(den);
    s_ws.adaptive_view = 0;
    std::printf("ambertide: mod selected fixed display aspect %u:%u\n", num, den);
}

// Keeps the setting and the mod runtime's note of it together, so neither changes without the
// other.
void vsync_forced_off() {
    g_video_settings.vsync = 0;
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

// Calling this after session_host_look would take plug-in requests into the title look, and they
// would then remain after the plug-in withdrew them.
void video_display_look_take_title(void) {
    // Adding 0.5 before the cut to int rounds to the nearest percent: 0.506 becomes 50.6, then
    // 51.1, then 51. The clamps below bring a value such as 1.2 from 120 back to 100.
    int strength = int(g_video_settings.scanline_strength * 100.0f + 0.5f);
    if (strength < 0) strength = 0;
    if (strength > 100) strength = 100;
    s_title_look = {g_video_settings.screen, g_video_settings.scanlines ? 1 : 0, strength, g_video_settings.aa ? 1 : 0, g_video_settings.texfilter,
                    g_video_settings.fmv_filter, g_video_settings.audio_spu_hq ? 1 : 0};
}

// Works only on its arguments and changes no session state, so session start and the live path
// share the same rules. In a request, -1 means that this value was not asked for and the title's
// stays.
PsxHostLook video_display_look_compute(const PsxTitleLook* title, const PsxHostEnhRequests* r) {
    PsxHostLook l{title->screen_kind, title->scanlines, float(title->scanline_strength) / 100.0f,
                  title->image_filtering, title->texture_filter, title->movie_filter, title->enhanced_audio};
    if (r->crt_requested) {
        if (r->screen_kind != -1) l.screen_kind = r->screen_kind;
        // The requested strength counts only when the same request turns scanlines on. With a
        // title strength of 50, a request for on at 80 gives 0.8, while a request for off leaves
        // 0.5. A strength of 150 becomes 1.5 here and is refused later by store_look.
        if (r->scanlines != -1) {
            l.scanlines = r->scanlines != 0;
            if (l.scanlines) l.scanline_strength = float(r->scanline_strength) / 100.0f;
        }
    }
    if (r->image_requested) {
        if (r->smoothing != -1) l.image_filtering = r->smoothing != 0;
        if (r->texture_filter != -1) l.texture_filter = r->texture_filter;
        if (r->movie_filter != -1) l.movie_filter = r->movie_filter;
    }
    // A request can only switch enhanced audio on; without one the title's choice stands.
    if (r->audio_requested) l.enhanced_audio = 1;
    return l;
}

void session_host_look(void) {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    const PsxHostLook l = video_display_look_compute(&s_title_look, &r);
    store_look(l);
    g_video_settings.audio_spu_hq = l.enhanced_audio;
    // The player's own rewind choice stays unless a plug-in asked for rewind: rewind is a setting
    // of its own here, not a host enhancement only.
    if (r.rewind_requested) {
        psx_rewind_set_depth(r.rewind_depth);
        psx_rewind_set_interval(r.rewind_interval);
        psx_rewind_set_enabled(1);
    }
    // The window sizes itself from the effective internal resolution, which is read after this.
    if (r.resolution_requested) psx_video_set_mod_internal_resolution(r.resolution);
    // A requested 0 still reaches the setter above but is not announced.
    if (r.resolution_requested && r.resolution != 0) {
        const char* label = video_ir_label(r.resolution);
        std::printf("ambertide: host enhancements: Internal Resolution %s\n", label ? label : "?");
    }
    if (r.crt_requested || r.image_requested || r.audio_requested || r.rewind_requested)
        std::printf("ambertide: host enhancements:%s%s%s%s\n", r.crt_requested ? " CRT Filter" : "",
                    r.image_requested ? " Image Filtering" : "", r.audio_requested ? " Enhanced Audio" : "",
                    r.rewind_requested ? " Rewind" : "");
}

// Starts again from the title look rather than the current variables, which is how a request that
// has gone away is undone.
void host_look_apply_live(void) {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    PsxHostLook l = video_display_look_compute(&s_title_look, &r);
    l.enhanced_audio = g_video_settings.audio_spu_hq;
    store_look(l);
    // The stored values are pushed, not those in `l`, because store_look may have kept the old
    // strength.
    gl_renderer_set_scanlines(g_video_settings.scanlines, g_video_settings.scanline_strength);
    gpu_set_screen_kind(g_video_settings.screen);
    // A filter a mod set directly through psx_mod_set_texture_filter outranks the look. A negative
    // mod_texfilter means there is none; the look's filter is stored in either case.
    if (g_video_settings.mod_texfilter < 0) gr_set_texture_filter(g_video_settings.texfilter);
    if (g_video_window.gl_active) gl_renderer_set_fmv_filter(g_video_settings.fmv_filter);
}

// The pointer is valid only until the path is next set or cleared.
const char* video_display_look_bezel_path(void) { return s_bezel_path.c_str(); }

// The title look and the widescreen state are not touched here.
void video_display_look_session_reset(void) {
    VIDEO_LOOK_FIELDS(VIDEO_SETTINGS_RESET)
    s_bezel_path.clear();
}

// Any nonzero `on` is stored and returned as 1.
int psx_smooth_60fps_set(int on) {
    g_present_sdl.smooth_60fps = on ? 1 : 0;
    return g_present_sdl.smooth_60fps;
}

// An out-of-range strength is ignored while the on/off part still applies. The title look does not
// learn of this change, so the next host_look_apply_live replaces it with the computed look.
void psx_video_set_scanlines(int on, float strength) {
    g_video_settings.scanlines = on ? 1 : 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_settings.scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_settings.scanlines, g_video_settings.scanline_strength);
}

// `strength` may be null when only the on/off state is wanted.
int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_video_settings.scanline_strength;
    return g_video_settings.scanlines;
}

// An out-of-range filter is dropped silently. Once a filter is accepted, host_look_apply_live
// stops sending its own, and no value passed here can return to that state.
void psx_mod_set_texture_filter(int filter) {
    if (filter < 0 || filter > 2) return;
    g_video_settings.mod_texfilter = filter;
    gr_set_texture_filter(filter);
}

// The audio update and the fast-forward step keep the frame's at-speed mark; render passes ask here.
int psx_presentation_fast_forward(void) { return g_frame_pacing.presentation_fast_forward; }

int psx_mod_set_widescreen_hud_size(int size) {
    if (size != 0 && size != 1) return 0;
    gpu_ws_set_auto_ui_proportional(size);
    return 1;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "ambertide: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    set_fixed_aspect(num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den) {
    // Only 0:0 means no limit. A single zero, as in 0:9, goes on to aspect_ok and is refused.
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_ok(max_num, max_den)) {
        std::fprintf(stderr, "ambertide: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // Only the widest shape is recorded; the current aspect_num and aspect_den stay as the initial
    // shape.
    s_ws.adaptive_view = 1;
    s_ws.adaptive_max_num = int(max_num);
    s_ws.adaptive_max_den = int(max_den);
    if (unlimited)
        std::printf("ambertide: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_settings.aspect_num, g_video_settings.aspect_den);
    else
        std::printf("ambertide: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                    g_video_settings.aspect_num, g_video_settings.aspect_den, max_num, max_den);
    return 1;
}

// 0 asks for uncapped pacing; otherwise 60 to 1000 is accepted, and a refused rate leaves the
// pacing as it was.
int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "ambertide: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_frame_pacing.mod_native_vblank_rate = 1;
    if (fps == 0) {
        // Zero is handled before the division below, which would otherwise yield an infinite
        // period.
        g_frame_pacing.frame_period_ms = g_frame_pacing.guest_frame_period_ms = 0;
        vsync_forced_off();
        std::printf("ambertide: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    // The floating 1000.0 keeps the fraction: 144 gives about 6.9444 ms, where whole-number
    // division would give 6.
    g_frame_pacing.frame_period_ms = g_frame_pacing.guest_frame_period_ms = 1000.0 / fps;
    // 60 leaves vsync as it is; it does not turn it back on after an earlier call forced it off.
    if (fps != 60) vsync_forced_off();
    std::printf("ambertide: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, g_frame_pacing.frame_period_ms);
    return 1;
}

// 0 follows the display's refresh. Unlike the native rate setter, this leaves the frame periods
// alone, so the guest keeps its own timing.
int psx_mod_set_frame_interpolation(uint32_t presents_per_second) {
    const uint32_t r = presents_per_second;
    if (r != 0 && (r < 60 || r > 1000)) {
        std::fprintf(stderr, "ambertide: mod rejected invalid interpolated frame rate %u FPS\n", r);
        return 0;
    }
    g_video_settings.renderer = 1;
    // Applies at every accepted rate, 60 and 0 included.
    vsync_forced_off();
    g_frame_pacing.frame_interpolation = 1;
    g_frame_pacing.frame_interpolation_fps = int(r);
    if (r)
        std::printf("ambertide: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                    "remains stock (no motion vectors)\n",
                    r);
    else
        std::printf("ambertide: mod selected display-refresh presentation-only temporal blending; guest timing "
                    "remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t blend) {
    // Also guards the kBlendNames lookup below; the type is unsigned, so an upper limit is enough.
    if (blend > 2) {
        std::fprintf(stderr, "ambertide: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    // Kept for the interpolation pass; the OpenGL renderer of this build has no blend setting.
    g_video_settings.frame_interpolation_blend = int(blend);
    std::printf("ambertide: frame-interpolation blend = %s\n", kBlendNames[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source) {
    if (source > 1) {
        std::fprintf(stderr, "ambertide: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    g_video_settings.frame_interpolation_source = int(source);
    std::printf("ambertide: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

// The file is not opened here: 1 means the path was stored, not that the picture can be read.
int psx_mod_set_bezel_artwork(const char* image_path) {
    if (!image_path || !*image_path) {
        std::fprintf(stderr, "ambertide: mod rejected empty bezel artwork path\n");
        return 0;
    }
    s_bezel_path = image_path;
    g_video_settings.renderer = 1;
    std::printf("ambertide: mod selected bezel artwork %s\n", image_path);
    return 1;
}

void psx_ws_set_native_wide(int on) {
    // -1 asks for the projection to be recomputed, so it and native_wide are both set before the
    // refresh call.
    s_ws.projection_mode = -1;
    s_ws.native_wide = on ? 1 : 0;
    refresh_widescreen_projection(s_ws.engaged, g_video_settings.aspect_num, g_video_settings.aspect_den);
}

int psx_ws_get_native_wide(void) { return s_ws.native_wide; }

// The adaptive case only stores the limits and returns. The fixed case also updates the running
// renderers, so the change shows without a restart.
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
    gl_renderer_set_display_aspect(int(num), int(den));
    vk_renderer_set_display_aspect(int(num), int(den));
    if (g_video_window.sdl_renderer) {
        // The plain window renderer letterboxes a logical presentation of the new shape.
        const int scale = g_video_settings.scale > 0 ? g_video_settings.scale : 1;
        // Multiplying before dividing keeps the precision: 16:9 at scale 2 gives 15360 / 9 = 1706
        // by 960, whereas 16 / 9 taken first would be 1.
        g_video_window.logical_w = int(num) * scale * 480 / int(den);
        SDL_RenderSetLogicalSize(g_video_window.sdl_renderer, g_video_window.logical_w, scale * 480);
    }
    s_ws.projection_mode = -1;
    refresh_widescreen_projection(s_ws.engaged, g_video_settings.aspect_num, g_video_settings.aspect_den);
    return 1;
}

int psx_debug_window_size(int width, int height) {
    if (width < 64 || width > 16384 || height < 64 || height > 16384 || !g_video_window.sdl_window) return 0;
    SDL_SetWindowSize(g_video_window.sdl_window, width, height);
    return 1;
}

void psx_video_resolution_info(int32_t* internal_resolution, int32_t* ref_lines, int32_t* requested_scale,
                               int32_t* hidpi, int32_t* window_w, int32_t* window_h, int32_t* pixels_w,
                               int32_t* pixels_h) {
    const int32_t ir = effective_internal_resolution();
    // An effective value of -2 is reported as -1, here and in the telemetry, so callers cannot
    // tell the two apart.
    if (internal_resolution) *internal_resolution = ir == -2 ? -1 : ir;
    if (ref_lines) *ref_lines = g_video_settings.ref_lines;
    if (requested_scale) *requested_scale = g_video_settings.requested_scale;
    if (hidpi) *hidpi = g_video_settings.hidpi_window;
    // Without a window, all four sizes are reported as 0.
    int w = 0, h = 0, pw = 0, ph = 0;
    if (g_video_window.sdl_window) {
        SDL_GetWindowSize(g_video_window.sdl_window, &w, &h);
        // The size in pixels can exceed the window size on a high-density display, hence the two
        // separate pairs.
        SDL_GetWindowSizeInPixels(g_video_window.sdl_window, &pw, &ph);
    }
    if (window_w) *window_w = w;
    if (window_h) *window_h = h;
    if (pixels_w) *pixels_w = pw;
    if (pixels_h) *pixels_h = ph;
}

void psx_video_config_telemetry(PsxVideoConfigTelemetry* out) {
    if (!out) return;
    const int32_t ir = effective_internal_resolution();
    // The OpenGL and Vulkan flags are tested before the window, so a window counts as software
    // only when neither is active.
    out->backend = g_video_window.gl_active ? 2 : g_video_window.vk_active ? 3 : g_video_window.sdl_window ? 1 : 0;
    out->internal_resolution = ir == -2 ? -1 : ir;
    out->aspect_num = g_video_settings.aspect_num;
    out->aspect_den = g_video_settings.aspect_den;
    // Cross-multiplied so that any form of 4:3 counts as not widened: 8:6 gives 24 and 24, 16:9
    // gives 48 and 36.
    out->widened = s_ws.engaged && g_video_settings.aspect_num * 3 != g_video_settings.aspect_den * 4;
}

static NetplayLocalViewport s_local_view = {0, 0, 0};

// Copies the record, which takes effect at the next apply_netplay_local_viewport_aspect; `view`
// must not be null.
void video_netplay_local_viewport_set(const NetplayLocalViewport* view) { s_local_view = *view; }

void apply_netplay_local_viewport_aspect(int enable) {
    if (!enable || !s_local_view.enabled || s_local_view.aspect < 1 ||
        s_local_view.aspect > 4) {
        // Switching off affects the viewport only; the aspect and adaptive fields keep their
        // current values.
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, video_netplay_local_port());
    const int option = s_local_view.aspect;
    // Has to be worked out before the aspect is overwritten below, since option 4 looks at the
    // present one. The products match for any multiple of 21:9: 42:18 gives 378 on both sides.
    const bool wide21 = option == 2 || (option == 4 && g_video_settings.aspect_num * 9 == g_video_settings.aspect_den * 21);
    g_video_settings.aspect_num = wide21 ? 21 : 16;
    g_video_settings.aspect_den = 9;
    // Option 3 starts at 16:9 and may widen to 21:9. The other options clear the adaptive state,
    // so limits a mod set earlier do not carry into the match.
    s_ws.adaptive_view = option == 3;
    s_ws.adaptive_max_num = option == 3 ? 21 : 0;
    s_ws.adaptive_max_den = option == 3 ? 9 : 0;
    std::printf("ambertide: netplay local viewport %d:9%s\n", g_video_settings.aspect_num,
                option == 3 ? " (adaptive up to 21:9)" : "");
}

// The table is static, so the returned pointer stays valid; `count` is required.
const PsxStateRecord* video_netplay_local_viewport_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("netplay_local_viewport", s_local_view, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The widescreen state is marked scratch, in line with video_display_look_state_reset, which
// resets it and leaves the two settings entries alone.
const PsxStateRecord* video_display_look_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("display_look.title_look", s_title_look, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("display_widescreen", s_ws, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("display_look.bezel_path", s_bezel_path, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// What the frames decided; the look and the bezel are start-up's and the mods'.
void video_display_look_state_reset(void) {
    psx_record_reset(s_ws);
}
