// The host's display look and the small video setters of mods and the debug server. The look
// (screen kind, scanlines and their strength, image filtering, texture and movie filters,
// enhanced audio) starts from what start-up configured and takes the host-enhancement requests of
// plug-ins at session start and, live, whenever the mod runtime applies changed requests. The
// setters change the display aspect, native-wide rendering, scanlines, the texture filter, the
// guest's VBlank pacing, frame interpolation and the bezel, each checked first and reporting what
// it accepted on standard output and what it refused on standard error. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Widescreen engagement and the adaptive view aspect: the host frame decides them each frame,
// the look, the window and the presenters read them through video_display_widescreen() and change them
// through display_widescreen_set_<field>(); host_frame_reset puts them back with
// video_display_widescreen_reset(). Engaged, the projection refresh (-1: recompute), the adaptive view
// with its widest aspect (0:0 no limit), and native-wide rendering.
#define DISPLAY_WIDESCREEN_FIELDS(X) \
    X(uint8_t, engaged, 0)           \
    X(int, projection_mode, 0)       \
    X(uint8_t, adaptive_view, 0)     \
    X(int, adaptive_max_num, 0)      \
    X(int, adaptive_max_den, 0)      \
    X(int, native_wide, 0)

#define DISPLAY_WIDESCREEN_FIELD(type, name, value) type name = value;
struct DisplayWidescreen {
    DISPLAY_WIDESCREEN_FIELDS(DISPLAY_WIDESCREEN_FIELD)
};
#undef DISPLAY_WIDESCREEN_FIELD

const DisplayWidescreen& video_display_widescreen();
#define DISPLAY_WIDESCREEN_SETTER(type, name, value) void video_display_widescreen_set_##name(type v);
DISPLAY_WIDESCREEN_FIELDS(DISPLAY_WIDESCREEN_SETTER)
#undef DISPLAY_WIDESCREEN_SETTER
void video_display_widescreen_reset();

#ifdef __cplusplus
extern "C" {
#endif

// The look start-up configured, before any plug-in asked: screen kind, scanlines on, scanline
// strength in percent (0..100), image filtering on, texture filter, movie filter, enhanced audio.
typedef struct PsxTitleLook {
    int32_t screen_kind, scanlines, scanline_strength, image_filtering, texture_filter, movie_filter, enhanced_audio;
} PsxTitleLook;

// The title look from the session's configured video variables (start-up, before session_host_look).
void video_display_look_take_title(void);

// The look of the session: the title look with the requests applied, stored in the session's video
// variables (the renderers get them from start-up), with one line naming the requests present.
// Without a rewind request the player's own rewind settings stay.
void session_host_look(void);
// The mod runtime's live applier: the same look again, pushed to the GPU and renderers (a strength
// out of 0..100 % keeps the current one; rewind and enhanced audio stay as the session began).
void host_look_apply_live(void);

// The look's values, outside the session variables: what session_host_look stores.
typedef struct PsxHostLook {
    int32_t screen_kind, scanlines;
    float scanline_strength;
    int32_t image_filtering, texture_filter, movie_filter, enhanced_audio;
} PsxHostLook;
// `title` with the requests of `requests` (a PsxHostEnhRequests) applied.
struct PsxHostEnhRequests;
PsxHostLook video_display_look_compute(const PsxTitleLook* title, const struct PsxHostEnhRequests* requests);

// The bezel artwork a mod chose ("" none); the OpenGL presenter draws it (bezel_artwork.h).
const char* video_display_look_bezel_path(void);
// The mod session's start: the interpolation blend and source back to 0, the bezel forgotten.
void video_display_look_session_reset(void);

int psx_smooth_60fps_set(int on);
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
void psx_mod_set_texture_filter(int filter);
int psx_presentation_fast_forward(void);
int psx_mod_set_widescreen_hud_size(int size);
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t presents_per_second);
int psx_mod_set_frame_interpolation_blend(uint32_t blend);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_bezel_artwork(const char* image_path);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);
int psx_debug_window_size(int width, int height);
// Each output optional.
void psx_video_resolution_info(int32_t* internal_resolution, int32_t* ref_lines, int32_t* requested_scale,
                               int32_t* hidpi, int32_t* window_w, int32_t* window_h, int32_t* pixels_w,
                               int32_t* pixels_h);
typedef struct PsxVideoConfigTelemetry {
    int32_t backend;  // 2 OpenGL, 3 Vulkan, 1 software with a window, 0 headless
    int32_t internal_resolution;
    int32_t aspect_num, aspect_den;
    int32_t widened;  // widescreen engaged and the aspect is not 4:3
} PsxVideoConfigTelemetry;
void psx_video_config_telemetry(PsxVideoConfigTelemetry* out);
// The netplay local viewport of game.toml's [netplay]: on for "vertical_split"; the aspect option
// 1 "16:9", 2 "21:9", 3 "adaptive" (16:9 fitted up to 21:9), 4 "fixed" (21:9 when the aspect is
// 21:9, else 16:9), 0 none; the projection renderer rather than native-wide.
typedef struct NetplayLocalViewport {
    int enabled, aspect, projection;
} NetplayLocalViewport;
void video_netplay_local_viewport_set(const NetplayLocalViewport* view);
const struct PsxStateRecord* video_netplay_local_viewport_state_records(size_t* count);
// A match's local viewport for this player's port with its aspect, when enabled and configured;
// otherwise (and when the match ends) the viewport is switched off.
void apply_netplay_local_viewport_aspect(int enable);

#ifdef __cplusplus
}
#endif
