// Software present path. The staging buffer and texture only grow, so steady frames allocate
// nothing; the screenshot request is guarded by a mutex because the debug server asks from its
// own thread, and it is served by the next present, before SDL_RenderPresent, from the back
// buffer.
#include "host/video/present_sdl.h"
#include "host/video/present_sdl_internal.h"
#include "host/video/video_settings_internal.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "content/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "enhance/widescreen_mode.h"
#include "cop/mdec.h"
#include "host/video/frame_pacing_internal.h"
#include "host/osd/host_osd.h"
#include "host/video/video_hooks.h"
#include "core/psx_cycles.h"
#include "core/trace_hooks.h"
#include "diag/latency_ring.h"
#include "diag/present_image_ring.h"
#include "diag/present_trace.h"
#include "diag/video_telemetry.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "host/video/display_look.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "config/runtime_paths.h"
#include "core/state_contents.h"
#include "host/video/video_state.h"

// Turns the console's current display area into one window frame per video_present_submit call.
// Submit hands the frame to the OpenGL or Vulkan renderer when one of them owns the window;
// otherwise it builds an ARGB picture in sdl_pixel_buf, may average it with the previous one,
// uploads it to the streaming texture and lets draw_and_present copy, overlay and show it. The
// buffer has to be large enough before the picture is rendered, and the texture before the upload.
// g_present_sdl holds sizes and window state, s_session what must be forgotten between sessions.
// Around that path sit the fullscreen switch, the screenshot hand-over, a ring of present records
// and the resets.
PresentSdlState g_present_sdl = {{0, 0, 0, 0, 0, 0, 1, 1, 1}, 0, 0, 0, 0, 0};
// Owned here and managed with realloc and free, so it must not come from new. Its size in pixels,
// not bytes, is g_present_sdl.pixel_buf_capacity; the two change together.
static uint32_t* sdl_pixel_buf = nullptr;

const PresentSdlState* video_present_sdl_state(void) { return &g_present_sdl; }
int video_present_sdl_fullscreen_set(SDL_Window* window, int mode) {
    return psx_window_fullscreen_set(window, &g_present_sdl.window_fullscreen, mode);
}

// Guards the path and the pending flag. The sequence number and result below are atomics, so they
// can be polled without it.
static std::mutex s_present_shot_mtx;
static char s_present_shot_path[512];
static bool s_present_shot_pending = false;
static std::atomic<uint32_t> s_present_shot_seq{0};
static std::atomic<int> s_present_shot_ok{0};

// Entry n lives in slot n % 4096, so entry 5000 overwrites entry 904.
static constexpr uint64_t kRingSize = 4096;
static PresentRingEntry s_ring[kRingSize];
// Count of entries committed so far, which is also the sequence number the next one gets.
static std::atomic<uint64_t> s_ring_total{0};
static uint32_t s_ring_frame = 0;

// Filter last set on the current texture: 1 nearest, 0 linear, -1 unknown. It belongs to the
// texture, so whoever replaces the texture must update it too.
static int s_sw_scale_nearest = -1;
static std::vector<uint32_t> s_black_pad;
static uint32_t g_present_slow_count = 0;
uint32_t present_slow_count(void) { return g_present_slow_count; }

// What one session's frames leave behind; present_session_reset assigns a fresh record (and the
// record's cut-over count beside it).
struct PresentSessionState {
    // Set once a blank frame has been shown for a switched-off display, so that submit skips the
    // repeats until a picture comes back.
    uint8_t disabled_frame_presented = 0;
    // Lets one blank frame through that skip after a state load, since the window still shows the
    // picture from before the load.
    uint8_t force_present_after_load = 0;
    // The two rectangles below mean something only while this is 1; draw_and_present fills them
    // whenever it copies a picture.
    int sw_hold_valid = 0;
    SDL_Rect sw_hold_src{}, sw_hold_dst{};
    // Whether the MDEC counted as recently active at the previous 24-bit note; it makes the
    // cut-over fire on the change and not on each frame.
    int d24_prev_mdec = 0;
    // Set when 24-bit output stopped or the MDEC went idle for longer; a cut-over needs it and
    // consumes it.
    int d24_saw_gap = 0;
};
static PresentSessionState s_session;

// History of the 60 FPS smoothing. prev holds the last picture as it was rendered, never the
// averaged one, and repeat_seen records that this picture came a second time unchanged.
struct Smooth60State {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    int width = 0, height = 0;
    bool valid = false, repeat_seen = false, announced = false;
};
static Smooth60State g_smooth_60_state;

static constexpr int kBlendMaxPixels = 327680;  // 640 x 512, the size of the blend's history
// -1 until PSX_FRAME_BLEND has been read; both resets return it to -1, so the variable is read
// again afterwards.
static int s_blend_cfg = -1;
static uint32_t s_blend_prev[kBlendMaxPixels];
// Pixels held in s_blend_prev; 0 means no history, so the next frame is stored and shown
// unblended.
static int s_blend_prev_px = 0;

// Same starting values as the initializer of g_present_sdl; the two must be kept in step.
extern "C" void psx_window_fullscreen_reset(PsxWindowFullscreen* s) { *s = {0, 0, 0, 0, 0, 0, 1, 1, 1}; }

// SDL applies these attributes when it creates an OpenGL window and context, so this has to run
// before either exists.
extern "C" void configure_core_gl_context_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// Picks a window size of ratio num:den. A width of 0 or less asks for a default, and uw and uh are
// the usable desktop area, with 0 meaning unknown. With 4:3, width 0 and 1920x1080 usable, base is
// 4 * 3 * 240 = 2880, so the result is 960x720.
extern "C" void clamp_window_aspect_in(int* w, int* h, int num, int den, int uw, int uh) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    int width = *w;
    if (uw > 0 && uh > 0) {
        if (width <= 0) {
            int base = num * 480;
            // The integer division makes the default height grow in steps of 240 lines: 1080
            // usable lines give 3 steps, 768 give 2.
            if (uh >= 720) base = num * (uh / 360) * 240;
            width = std::max(640, base / den);
        } else {
            width = std::max(640, width);
        }
        width = std::min(width, uw);
        // The usable height outranks both the wanted width and the 640 minimum. For 4:3, width
        // 1280 and 600 usable lines, 960 lines would be needed, so the width drops to 800.
        if (uh < den * width / num) width = uh * num / den;
    } else {
        // With the desktop area unknown only the 640 minimum applies, and the window may come out
        // larger than the screen.
        width = width > 0 ? std::max(640, width) : std::max(640, num * 480 / den);
    }
    *w = width;
    *h = den * width / num;
}

extern "C" void clamp_window_aspect(int* w, int* h, int num, int den) {
    SDL_Rect u = {0, 0, 0, 0};
    // Measures display 0. If video is not initialised or the query fails, the zero rectangle tells
    // the sizing code that the area is unknown.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(0, &u) != 0) u = {0, 0, 0, 0};
    clamp_window_aspect_in(w, h, num, den, u.w, u.h);
}

// Moves the window between 0 (windowed), 1 (borderless over the display) and 2 (SDL's exclusive
// fullscreen). s->mode changes only after the steps that can return -1 have passed, so after a
// failure it still names the old mode and the same request can be made again.
extern "C" int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* s, int mode) {
    if (mode > 2 || mode < 0 || !window || !s) return -1;
    if (mode == s->mode) return 0;
    // The window's look is recorded only when leaving mode 0. Going 0, 1, 2 and back to 0
    // therefore restores the original window and not the borderless one.
    if (s->mode == 0) {
        const Uint32 flags = SDL_GetWindowFlags(window);
        s->maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        s->bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
        s->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
        // A maximized window is restored first so that the position and size read next are its
        // normal ones; the way back maximizes it again from those.
        if (s->maximized) SDL_RestoreWindow(window);
        SDL_GetWindowPosition(window, &s->x, &s->y);
        SDL_GetWindowSize(window, &s->w, &s->h);
        s->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    }
    const int display = SDL_GetWindowDisplayIndex(window);
    if (mode == 1) {
        SDL_Rect b;
        if (display < 0 || SDL_GetDisplayBounds(display, &b) != 0) return -1;
        // Desktop fullscreen is a borderless window over the display: no mode switch.
        if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
        // SDL's own fullscreen is off by now, which matters when coming from mode 2. Border and
        // resizing go before the window is laid exactly over the display bounds.
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowResizable(window, SDL_FALSE);
        SDL_SetWindowPosition(window, b.x, b.y);
        SDL_SetWindowSize(window, b.w, b.h);
        s->mode = 1;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    if (mode == 2) {
        SDL_DisplayMode desk, want, closest;
        if (display < 0 || SDL_GetDesktopDisplayMode(display, &desk) != 0) return -1;
        want = desk;
        // Optional refresh rate for mode 2; values outside 30 to 1000, including text that atof
        // reads as 0, leave the desktop mode in place.
        if (const char* e = getenv("PSX_EXCLUSIVE_REFRESH_HZ")) {
            const double hz = atof(e);
            if (hz >= 30 && hz <= 1000) {
                SDL_DisplayMode req = desk;
                req.refresh_rate = static_cast<int>(hz + 0.5);
                // The mode is taken only at the desktop's resolution and within 0.2 percent of the
                // wanted rate. For 59.94 the request is 60, and the difference of 0.06 is inside
                // 0.12; for 59.5 a 60 Hz mode is 0.5 away and the desktop mode stays.
                if (SDL_GetClosestDisplayMode(display, &req, &closest) && closest.w == desk.w && closest.h == desk.h &&
                    std::abs(closest.refresh_rate - hz) <= hz * 0.002)
                    want = closest;
            }
        }
        // Resolved before the window is touched, so a display without a usable mode leaves the
        // window as it was.
        if (!SDL_GetClosestDisplayMode(display, &want, &closest)) return -1;
        if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
        SDL_SetWindowDisplayMode(window, &closest);
        // Mode 1 may have removed the border and the resizing; the recorded values return before
        // the exclusive switch.
        SDL_SetWindowBordered(window, s->bordered ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window, s->resizable ? SDL_TRUE : SDL_FALSE);
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return -1;
        s->mode = 2;
        SDL_ShowCursor(SDL_DISABLE);
        return 0;
    }
    if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
    SDL_SetWindowBordered(window, s->bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, s->resizable ? SDL_TRUE : SDL_FALSE);
    // Size and position come before maximizing, so the window remembers them as its normal
    // geometry. A recorded size of 0 means there is none to restore.
    if (s->w > 0 && s->h > 0) SDL_SetWindowSize(window, s->w, s->h);
    SDL_SetWindowPosition(window, s->x, s->y);
    if (s->maximized) SDL_MaximizeWindow(window);
    s->mode = 0;
    SDL_ShowCursor(s->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

// Height of the display's current mode, or 0 when it can't be determined. A null window asks about
// display 0.
extern "C" int psx_sdl_display_pixel_height(SDL_Window* window) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    SDL_DisplayMode mode;
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    // SDL2 reports modes in pixels already; the density factor of a high-density window is 1.
    return mode.h;
}

// The renderer is created without vsync, which is then requested unless present_mode is 1. A
// driver that refuses vsync still yields a usable renderer, because that result is ignored.
extern "C" SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int present_mode) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    if (r && present_mode != 1) SDL_RenderSetVSync(r, 1);
    return r;
}

extern "C" int ensure_sdl_present_texture(int width, int height) {
    if (g_video_window.sdl_texture && g_present_sdl.texture_width >= width && g_present_sdl.texture_height >= height) return 0;
    // Each side keeps its largest size so far: a 640x480 texture asked for 320x512 becomes
    // 640x512, and switching between the two shapes then needs no new texture.
    const int w = std::max(width, g_present_sdl.texture_width), h = std::max(height, g_present_sdl.texture_height);
    // The new texture is created before the old one is destroyed, so on failure the old one and
    // its recorded size stay valid.
    SDL_Texture* t = SDL_CreateTexture(g_video_window.sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!t) {
        printf("ambertide: SDL_CreateTexture %dx%d failed: %s\n", w, h, SDL_GetError());
        return -1;
    }
    SDL_SetTextureScaleMode(t, g_video_settings.aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    s_sw_scale_nearest = g_video_settings.aa ? 0 : 1;
    if (g_video_window.sdl_texture) SDL_DestroyTexture(g_video_window.sdl_texture);
    g_video_window.sdl_texture = t;
    g_present_sdl.texture_width = w;
    g_present_sdl.texture_height = h;
    return 0;
}

// Returns 1 on success and 0 on failure, the reverse of the ensure functions for the texture and
// the renderer. Growing may move the buffer, so no pointer into it may be kept across this call.
extern "C" int ensure_sdl_pixel_buf_capacity(size_t pixels) {
    if (sdl_pixel_buf && g_present_sdl.pixel_buf_capacity >= pixels) return 1;
    void* p = realloc(sdl_pixel_buf, pixels * sizeof(uint32_t));
    // A failed realloc leaves the old block alive; pointer and capacity are untouched and still
    // agree.
    if (!p) {
        printf("ambertide: failed to allocate %zu present pixels\n", pixels);
        return 0;
    }
    sdl_pixel_buf = static_cast<uint32_t*>(p);
    g_present_sdl.pixel_buf_capacity = pixels;
    return 1;
}

// Creates whichever of renderer, texture and staging buffer is missing and returns 0 once all
// three exist, -1 otherwise. Repeated calls are cheap, and a call after a failure continues with
// what is still missing.
extern "C" int ensure_sw_sdl_present(void) {
    if (!g_video_window.sdl_window) return -1;
    // A netplay session pins the simulation raster to native scale.
    const bool pinned = g_video_window.netplay_sw_gpu_locked || g_video_window.netplay_gl_present || g_video_window.netplay_sim_native_scale;
    const int scale = pinned ? 1 : std::max(1, g_video_settings.scale);
    if (!g_video_window.sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        // A swap interval of 0 becomes present mode 1, which leaves vsync off; other intervals ask
        // for it.
        g_video_window.sdl_renderer = psx_sdl_create_renderer(g_video_window.sdl_window, present_effective_swap_interval() == 0 ? 1 : 3);
        if (!g_video_window.sdl_renderer) g_video_window.sdl_renderer = SDL_CreateRenderer(g_video_window.sdl_window, -1, 0);
        if (!g_video_window.sdl_renderer) {
            printf("ambertide: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
            return -1;
        }
        // The old texture belonged to the renderer that is gone.
        g_video_window.sdl_texture = nullptr;
        g_present_sdl.texture_width = g_present_sdl.texture_height = 0;
        // The cached filter and the held picture described the old texture, so both are forgotten
        // with it.
        s_sw_scale_nearest = -1;
        s_session.sw_hold_valid = 0;
        // This width is used by submit when the output size can't be read. At scale 2 and 16:9 it
        // is 2 * 16 * 480 / 9 = 1706; an unusable ratio gives 640.
        const int w = g_video_settings.aspect_den > 0 ? scale * g_video_settings.aspect_num * 480 / g_video_settings.aspect_den : 0;
        g_video_window.logical_w = w > 0 ? w : 640;
    }
    if (!g_video_window.sdl_texture) {
        SDL_Texture* t = SDL_CreateTexture(g_video_window.sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           640 * scale, 576 * scale);
        if (!t) {
            printf("ambertide: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
            return -1;
        }
        SDL_SetTextureScaleMode(t, g_video_settings.aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        s_sw_scale_nearest = g_video_settings.aa ? 0 : 1;
        g_video_window.sdl_texture = t;
        g_present_sdl.texture_width = 640 * scale;
        g_present_sdl.texture_height = 576 * scale;
    }
    if (!sdl_pixel_buf) {
        // The first allocation is capped at scale 4, which is 16 * 640 * 576 = 5898240 pixels;
        // submit enlarges the buffer if a frame needs more.
        const size_t sb = static_cast<size_t>(std::min(scale, 4));
        if (!ensure_sdl_pixel_buf_capacity(sb * sb * 640 * 576)) {
            printf("ambertide: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

extern "C" int psx_video_telemetry_capture(const char* path) {
    // A path that would not fit with its terminator is refused here rather than cut short, so 511
    // characters is the longest accepted. Null is turned down by the request itself.
    if (path && strlen(path) >= sizeof s_present_shot_path) return 0;
    return present_shot_request(path);
}

// Returns 1 when the request is queued, not when the file exists; completion shows in
// present_shot_seq. There is one slot, so a second request before the next capture replaces the
// first path.
extern "C" int present_shot_request(const char* path) {
    if (!path || !*path || runtime_paths_headless() || g_video_window.vk_active) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    s_present_shot_pending = true;
    return 1;
}

// Claims the pending request for the caller, who then has to write the image and call
// present_shot_done. A null buffer or a size of 0 still consumes the request, and its path is
// lost.
extern "C" int present_shot_take(char* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    if (buffer && size) snprintf(buffer, size, "%s", s_present_shot_path);
    s_present_shot_pending = false;
    return 1;
}

extern "C" void present_shot_done(int ok) {
    // The result is stored before the sequence number moves, so a poller that sees a new number
    // reads the result belonging to it.
    s_present_shot_ok = ok != 0;
    s_present_shot_seq.fetch_add(1);
}
extern "C" uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }
extern "C" int present_shot_ok(void) { return s_present_shot_ok.load(); }

extern "C" int png_write_channels(const char* path, const uint8_t* pixels, int width, int height, int channels) {
    if (!path || !pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return 0;
    const std::string png = png_encode(static_cast<uint32_t>(width), static_cast<uint32_t>(height), channels, pixels);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands on the left so that the file is closed even after a short write. Its result
    // counts because buffered bytes may reach the disk only at that point.
    ok = (fclose(f) == 0) && ok;
    return ok ? 1 : 0;
}

extern "C" void software_present_capture(SDL_Renderer* renderer) {
    char path[512];
    {
        // The path is copied and the flag cleared under the lock, which is then released, so the
        // requesting thread never waits for the pixel read and the PNG encoding.
        std::lock_guard<std::mutex> lock(s_present_shot_mtx);
        if (!s_present_shot_pending) return;
        snprintf(path, sizeof path, "%s", s_present_shot_path);
        s_present_shot_pending = false;
    }
    // Stays 0 if the output has no size, the read fails or the file can't be written.
    // present_shot_done runs in each case, so a waiting requester sees the sequence advance.
    int ok = 0;
    SDL_Rect vp;
    SDL_RenderGetViewport(renderer, &vp);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    // Read the whole output, bars included, exactly as the window shows it: any viewport,
    // logical size or scale is lifted for the read.
    if (w > 0 && h > 0) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        SDL_Rect all = {0, 0, w, h};
        SDL_RenderSetViewport(renderer, nullptr);
        const float sx = 1, sy = 1;
        float osx, osy;
        SDL_RenderGetScale(renderer, &osx, &osy);
        int lw, lh;
        SDL_RenderGetLogicalSize(renderer, &lw, &lh);
        SDL_RenderSetLogicalSize(renderer, 0, 0);
        SDL_RenderSetScale(renderer, sx, sy);
        if (SDL_RenderReadPixels(renderer, &all, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) == 0)
            ok = png_write_channels(path, rgb.data(), w, h, 3);
        // SDL derives the scale from a logical size, so with one set it is enough to put that
        // back; otherwise the plain scale is restored.
        if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
        else SDL_RenderSetScale(renderer, osx, osy);
    }
    present_shot_done(ok);
}

extern "C" void software_present_with_telemetry(SDL_Renderer* renderer) {
    // The capture has to come first: SDL treats the back buffer's contents as undefined once it
    // has been presented.
    software_present_capture(renderer);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    // SDL2's present reports no status: every present counts as completed.
    SDL_RenderPresent(renderer);
    psx_video_telemetry_present(1);
}

// Records one presented frame and returns its slot. The callers use kind 0 for a blank frame, 1
// for a native 4:3 picture and 3 for a widescreen one. The total is loaded and stored in separate
// steps, so commits must come from one thread only.
extern "C" PresentRingEntry* present_ring_commit(uint8_t kind, uint16_t dw, uint16_t dh, uint16_t pw) {
    const uint64_t n = s_ring_total.load();
    PresentRingEntry* r = &s_ring[n % kRingSize];
    *r = {};
    r->seq = n;
    r->frame = s_ring_frame;
    r->display_width = dw;
    r->display_height = dh;
    r->presented_width = pw;
    r->kind = kind;
    // Of the widescreen snapshot this build's widescreen layer has the native-wide offset and the
    // 4:3 presentation answer; tag stamps, vertex and overhead counts and backdrop stamps stay 0.
    r->native_wide_offset = static_cast<uint16_t>(std::clamp(ws_nw_offset(), 0, 65535));
    r->native_wide_state = gpu_ws_params()->ws_mode != 0 && gpu_ws_present_native_43() ? 1 : 0;
    // Published after the fields are filled, so a reader that sees the new total finds a complete
    // entry.
    s_ring_total.store(n + 1);
    return r;
}
extern "C" uint64_t present_ring_total(void) { return s_ring_total.load(); }
extern "C" int present_ring_get(uint64_t n, PresentRingEntry* out) {
    const uint64_t total = s_ring_total.load();
    // Only the last 4096 entries can still be read: with a total of 5000, numbers 904 to 4999 are
    // valid. A null out merely tests whether the entry is available.
    if (n >= total || total - n > kRingSize) return 0;
    if (out) *out = s_ring[n % kRingSize];
    return 1;
}

// Drops the history. Keeping announced stops the activation message from being printed again after
// each interruption.
static void smooth_60_clear(bool keep_announced) {
    const bool announced = g_smooth_60_state.announced;
    g_smooth_60_state.prev.clear();
    g_smooth_60_state = Smooth60State{};
    if (keep_announced) g_smooth_60_state.announced = announced;
}

// Mixes each stride-th pixel and the count into one number. Unequal results prove a different
// picture; equal ones do not prove the same picture, so the caller still compares the memory.
static uint64_t smooth_60_hash(const uint32_t* px, size_t count, size_t stride) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < count; i += stride) {
        h ^= px[i];
        h *= 0x100000001B3ull;
    }
    h ^= count;
    return h * 0x100000001B3ull;
}

static inline uint32_t mean_argb(uint32_t a, uint32_t b) {
    // Halving first and masking each byte's top bit keeps a channel's low bit out of its
    // neighbour, and 0x7F + 0x7F can't carry. The lost low bits can make a mean one too low: 0xFF
    // with 0xFF gives 0xFE. Alpha is forced to opaque.
    return (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu)) | 0xFF000000u;
}

// Softens games that draw a new picture on every second frame. For the input A A B B it shows A,
// A, the mean of A and B, then B. Without a preceding repeat, as in A B C, pictures pass
// unchanged. The result replaces the contents of pixels.
extern "C" void smooth_60_present(uint32_t* pixels, int width, int height, int eligible) {
    Smooth60State& st = g_smooth_60_state;
    if (!eligible || !pixels || !g_present_sdl.smooth_60fps) {
        // The history goes as soon as a frame is not eligible, so a later picture is never mixed
        // with one from before the break.
        if (st.valid) smooth_60_clear(true);
        return;
    }
    if (width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * height;
    // Limits hashing and comparison to a few thousand samples: 320x240 is 76800 pixels, giving
    // stride 18 and 4267 samples.
    const size_t stride = count < 4096 ? 1 : count / 4096;
    const uint64_t hash = smooth_60_hash(pixels, count, stride);
    if (!st.valid || st.width != width || st.height != height) {
        st.prev.assign(pixels, pixels + count);
        st.hash = hash;
        st.width = width;
        st.height = height;
        st.valid = true;
        return;
    }
    // The hash rejects most changed pictures cheaply; the full compare then makes sure that a
    // change between the sampled pixels is not taken for a repeat.
    if (hash == st.hash && std::memcmp(st.prev.data(), pixels, count * sizeof(uint32_t)) == 0) {
        st.repeat_seen = true;
        return;
    }
    bool blend = false;
    if (st.repeat_seen) {
        // d adds the three channel differences, at most 765 per sample. Blending is dropped only
        // if more than three quarters of the samples exceed 320 and the mean is above 360. Black
        // to white gives 765 everywhere and counts as a cut; if just half the picture does that,
        // it is still blended.
        uint64_t n = 0, big = 0, sum = 0;
        for (size_t i = 0; i < count; i += stride) {
            const uint32_t a = pixels[i], b = st.prev[i];
            uint32_t d = 0;
            for (int sh = 0; sh < 24; sh += 8) d += static_cast<uint32_t>(std::abs(int(a >> sh & 0xFF) - int(b >> sh & 0xFF)));
            n++;
            big += d > 320;
            sum += d;
        }
        // A scene cut (most pixels changed strongly and a large mean change) is shown as it is.
        blend = n == 0 || 3 * n >= 4 * big || 360 * n >= sum;
    }
    // A new picture has arrived, so the next change blends only if this one repeats first.
    st.repeat_seen = false;
    st.hash = hash;
    if (!blend) {
        std::memcpy(st.prev.data(), pixels, count * sizeof(uint32_t));
        return;
    }
    if (!st.announced) {
        st.announced = true;
        printf("ambertide: 60 FPS smoothing active (guest timing preserved)\n");
        fflush(stdout);
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t old = st.prev[i];
        // The unblended pixel is saved before the mean overwrites it; otherwise older pictures
        // would trail on through later means.
        st.prev[i] = pixels[i];
        pixels[i] = mean_argb(old, pixels[i]);
    }
}

// Averages each frame with the one before it, in place, without looking for repeats. It works when
// PSX_FRAME_BLEND begins with "1"; pictures over the history's size pass through unchanged.
extern "C" void video_present_frame_blend(uint32_t* pixels, int count) {
    if (s_blend_cfg < 0) {
        const char* v = getenv("PSX_FRAME_BLEND");
        s_blend_cfg = (v && v[0] == '1') ? 1 : 0;
    }
    if (!s_blend_cfg || !pixels || count <= 0 || count > kBlendMaxPixels) return;
    // With no history or a different pixel count there is nothing to match pixel by pixel, so this
    // frame only seeds the history.
    if (s_blend_prev_px != count) {
        std::memcpy(s_blend_prev, pixels, static_cast<size_t>(count) * sizeof(uint32_t));
        s_blend_prev_px = count;
        return;
    }
    for (int i = 0; i < count; i++) {
        const uint32_t now = pixels[i];
        pixels[i] = mean_argb(now, s_blend_prev[i]);
        s_blend_prev[i] = now;
    }
}

// Detects the start of a movie: 24-bit output with the MDEC newly active after a gap. It then asks
// for two black pictures. Submit calls it for each frame whichever presenter is in use, and before
// staging, so that the first picture is already covered.
extern "C" void video_present_depth24_cutover_note(int depth24) {
    if (!depth24) {
        s_session.d24_prev_mdec = 0;
        g_present_sdl.d24_cutover_blank = 0;
        s_session.d24_saw_gap = 1;
        return;
    }
    const int recent = mdec_recently_active(3) ? 1 : 0;
    // The longer window separates a real gap from a short stall. If activity fails the test with 3
    // but still passes the one with 30, no gap is noted and the resuming movie is not blanked
    // again.
    if (!mdec_recently_active(30)) s_session.d24_saw_gap = 1;
    if (recent && s_session.d24_saw_gap && !s_session.d24_prev_mdec) {
        g_present_sdl.d24_cutover_blank = 2;
        s_session.d24_saw_gap = 0;
    }
    s_session.d24_prev_mdec = recent;
}

extern "C" void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int stride) {
    // With FMV cropping on, the trailing margin counts only if it was set explicitly; without
    // cropping the setting is used as it is.
    const int margin = (!g_video_settings.fmv_crop || g_video_settings.depth24_trailing_margin_set) ? g_video_settings.depth24_trailing_margin : 0;
    const int rows = gpu_depth24_stage_scanout(info, pixels, stride, margin);
    // Counted down only when rows were really staged, so an empty frame does not use up one of the
    // black pictures. The staged picture is overwritten after the scan-out has run as usual.
    if (rows > 0 && stride > 7 && g_present_sdl.d24_cutover_blank > 0) {
        g_present_sdl.d24_cutover_blank--;
        std::fill(pixels, pixels + static_cast<size_t>(stride) * info->screen_height, 0xFF000000u);
    }
}

// Forgets what belongs to one session's frames but keeps the texture, the staging buffer and the
// present ring.
extern "C" void present_session_reset(void) {
    smooth_60_clear(true);
    s_session = PresentSessionState{};
    g_present_sdl.d24_cutover_blank = 0;
    g_frame_pacing.frame_pacer = 0;
    gpu_vblank_clear_deferred_present();
}

extern "C" void video_present_after_state_load(void) {
    smooth_60_clear(true);
    s_session.disabled_frame_presented = 0;
    s_session.force_present_after_load = 1;
    // No gap, together with the previous-activity flag taken from the loaded display mode, keeps a
    // state saved in the middle of a movie from starting with black pictures.
    s_session.d24_saw_gap = 0;
    s_session.d24_prev_mdec = gpu_display_is_depth24();
    g_present_sdl.d24_cutover_blank = 0;
    g_frame_pacing.frame_pacer = 0;
}

// Fits the picture into the output and returns a rectangle counted from the top left. Pillarbox
// ignores num and den and fits 4:3 instead. For an output height of 1080 and a fit at 40 from the
// bottom, 960 high, y becomes 80.
extern "C" void video_present_sdl_picture_rect(int out_w, int out_h, int num, int den, int pillarbox, int depth24, int pic_h,
                                               int* x, int* y, int* w, int* h) {
    const GlFitRect f = pillarbox ? gl_present_picture_rect(out_w, out_h, 4, 3, pic_h, depth24)
                                  : gl_present_picture_rect(out_w, out_h, num, den, pic_h, depth24);
    *x = f.x;
    *y = out_h - f.y - f.h;  // the fit counts from the bottom edge
    *w = f.w;
    *h = f.h;
}

// Draws one complete frame: black, picture, panels, on-screen display, present. With tw or th 0 it
// shows black under the overlays, does not read dst, which may then be null, and leaves the held
// picture's record alone.
static void draw_and_present(int tw, int th, const SDL_Rect* dst) {
    // The picture rectangle is fitted to the output size read this frame; the renderer's own
    // viewport follows only the resize events it saw, and a window manager that answers a resize
    // with sizes of its own can leave it on an older one.
    int ow = 0, oh = 0;
    SDL_Rect vp{};
    SDL_RenderGetViewport(g_video_window.sdl_renderer, &vp);
    // A null viewport makes SDL use the whole output again, so dst, computed from the real size,
    // is not shifted or clipped by an outdated one.
    if (SDL_GetRendererOutputSize(g_video_window.sdl_renderer, &ow, &oh) == 0 && (vp.x || vp.y || vp.w != ow || vp.h != oh))
        SDL_RenderSetViewport(g_video_window.sdl_renderer, nullptr);
    SDL_SetRenderDrawColor(g_video_window.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_video_window.sdl_renderer);
    if (tw > 0 && th > 0) {
        const SDL_Rect src = {0, 0, tw, th};
        SDL_RenderCopy(g_video_window.sdl_renderer, g_video_window.sdl_texture, &src, dst);
        // Remembered so that video_present_sdl_present_held can draw the same texture area again
        // without a new upload.
        s_session.sw_hold_src = src;
        s_session.sw_hold_dst = *dst;
        s_session.sw_hold_valid = 1;
    }
    video_draw_panels_sdl(g_video_window.sdl_renderer);
    host_osd_draw_sdl(g_video_window.sdl_renderer);
    latency_ring_mark(LATENCY_SWAP_BEGIN);
    // Times only the capture and the present, so slow drawing of the overlays is not blamed on
    // vsync.
    const uint64_t t0 = SDL_GetPerformanceCounter();
    software_present_with_telemetry(g_video_window.sdl_renderer);
    const uint64_t ticks = SDL_GetPerformanceCounter() - t0;
    latency_ring_mark(LATENCY_SWAP_END);
    // Three presents that each blocked for more than 250 ms mean the driver's vsync is broken.
    if (!g_frame_pacing.present_vsync_disabled && ticks * 4 > SDL_GetPerformanceFrequency()) {
        // The slow presents need not follow one another: a fast one does not reset the count. If
        // vsync can't be switched off, the next slow present tries again; once it is off, the flag
        // ends the check.
        if (++g_present_slow_count >= 3 && SDL_RenderSetVSync(g_video_window.sdl_renderer, 0) == 0) g_frame_pacing.present_vsync_disabled = 1;
    }
}

// Shows the last picture again from the texture with a fresh on-screen display, but without panels
// or a ring entry. Returns 0 if no picture has been drawn since the last session reset or new
// renderer.
extern "C" int video_present_sdl_present_held(void) {
    if (!g_video_window.sdl_renderer || !g_video_window.sdl_texture || !s_session.sw_hold_valid) return 0;
    SDL_SetRenderDrawColor(g_video_window.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_video_window.sdl_renderer);
    SDL_RenderCopy(g_video_window.sdl_renderer, g_video_window.sdl_texture, &s_session.sw_hold_src, &s_session.sw_hold_dst);
    host_osd_draw_sdl(g_video_window.sdl_renderer);
    software_present_with_telemetry(g_video_window.sdl_renderer);
    return 1;
}

// Width of the native-wide frame to present (0: the 4:3 picture), at 1x.
static int native_wide_present_width(bool native43) {
    return !native43 && ws_native_wide_active() && gr_wide_supported() ? ws_nw_present_width() : 0;
}

// What a renderer that presents into the window shows this frame: the picture's size and form,
// recorded in the present ring. False when the display shows nothing: blank was presented.
struct WindowFrame {
    int W, H, wide_w;
    bool native43;
};
static bool window_frame_begin(const GpuDisplayInfo& info, void (*blank)(void), WindowFrame* f) {
    f->W = info.width;
    // A display with zero width or height is handled like a disabled one.
    if (info.disabled || f->W == 0 || info.height == 0) {
        present_ring_commit(0, static_cast<uint16_t>(f->W), static_cast<uint16_t>(info.height), 0);
        blank();
        return false;
    }
    // A 24-bit picture takes the screen height when there is one; other pictures take the display
    // area's own height.
    f->H = (info.depth24 && info.screen_height) ? info.screen_height : info.height;
    // 24-bit frames count as native 4:3 even while widescreen is engaged.
    f->native43 = info.depth24 || !video_display_widescreen().engaged || gpu_ws_params()->ws_mode == 0 || gpu_ws_present_native_43();
    f->wide_w = native_wide_present_width(f->native43);
    present_ring_commit(f->native43 ? 1 : 3, static_cast<uint16_t>(f->W), static_cast<uint16_t>(f->H),
                        static_cast<uint16_t>(f->wide_w > f->W ? f->wide_w : f->W));
    return true;
}

// The 24-bit picture built on the CPU side into the staging buffer; false when it cannot be had.
static bool window_stage_depth24(const GpuDisplayInfo& info, const WindowFrame& f) {
    // Sized for the taller of the two heights, because the cut-over blanking fills screen_height
    // rows of the same buffer.
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(std::max(f.H, info.height)) * f.W)) return false;
    depth24_stage_scanout(&info, sdl_pixel_buf, f.W);
    return true;
}

// The OpenGL renderer presents the displayed area at internal scale straight from its surface, and
// a native-wide frame straight from its wide target; a 24-bit movie frame, which never reaches
// those surfaces, goes through the CPU-side image.
// The renderer's temporal interpolation follows the frame loop's settings; each change is handed
// over once (the renderer announces every configuration).
static void gl_interpolation_sync(void) {
    struct Last {
        int on, blend, source;
        double host, target, guest;
    };
    // The -1 in on can never equal 0 or 1, so the first call hands over a full configuration.
    static Last last{-1, -1, -1, 0, 0, 0};
    // Turns the frame period into a rate: 20 ms gives 50 Hz. A period that is not known yet gives
    // 0.
    const double guest = g_frame_pacing.guest_frame_period_ms > 0 ? 1000.0 / g_frame_pacing.guest_frame_period_ms : 0;
    const Last now{g_frame_pacing.frame_interpolation ? 1 : 0, g_video_settings.frame_interpolation_blend, g_video_settings.frame_interpolation_source,
                   g_frame_pacing.host_refresh_hz, double(g_frame_pacing.frame_interpolation_fps), guest};
    if (now.source != last.source) gl_renderer_set_interpolation_source(now.source);
    // The full call already carries the blend mode, so the blend-only call is needed just when
    // nothing else but the blend changed.
    if (now.on != last.on || now.host != last.host || now.target != last.target || now.guest != last.guest)
        gl_renderer_set_interpolation(now.on, now.host, now.target, now.guest, now.blend);
    else if (now.blend != last.blend)
        gl_renderer_set_interpolation_blend(now.blend);
    last = now;
}

static int gl_window_present(const GpuDisplayInfo& info) {
    gl_interpolation_sync();
    WindowFrame f;
    if (!window_frame_begin(info, gl_renderer_present_blank, &f)) return 1;
    gl_renderer_note_present_depth24(info.depth24);
    // If the wide present returns 0, the frame goes on to the ordinary paths below instead of
    // being lost.
    if (f.wide_w > f.W && gl_renderer_present_wide_fbo(info.display_x, info.display_y, f.H, g_video_settings.aa)) return 1;
    if (info.depth24) {
        // Must come before staging: the 24-bit picture is built from the CPU-side memory, which
        // this brings up to date.
        gl_renderer_sync_cpu();
        if (window_stage_depth24(info, f)) gl_renderer_present(sdl_pixel_buf, f.W, f.H, g_video_settings.aa, 1, 0);
        return 1;
    }
    gl_renderer_present_vram(info.display_x, info.display_y, f.W, f.H, g_video_settings.aa, f.native43 ? 1 : 0);
    return 1;
}

// The Vulkan renderer presents the displayed area from its VRAM image and a native-wide frame
// from its side surface; a 24-bit movie frame, which lives only on the CPU side, goes through a
// CPU-built picture.
static int vk_window_present(const GpuDisplayInfo& info) {
    WindowFrame f;
    if (!window_frame_begin(info, vk_renderer_present_blank, &f)) return 1;
    // As in the OpenGL path, a wide present that returns 0 leads on to the normal picture.
    if (f.wide_w > f.W && vk_renderer_present_wide(info.display_x, info.display_y, f.H, g_video_settings.aa)) return 1;
    // The movie's words are the CPU side's own (they never reach the device): no read-back.
    if (info.depth24) {
        if (window_stage_depth24(info, f)) vk_renderer_present_cpu(sdl_pixel_buf, f.W, f.H, 0, 1);
        return 1;
    }
    vk_renderer_present_vram(info.display_x, info.display_y, f.W, f.H, g_video_settings.aa, f.native43 ? 1 : 0);
    return 1;
}

// The software presenter's frame stage trace record: shown once draw_and_present ran.
struct SoftwarePresentTrace {
    uint64_t begun = present_trace_begin();
    uint32_t frame;
    bool shown = false;
    explicit SoftwarePresentTrace(uint32_t f) : frame(f) {}
    ~SoftwarePresentTrace() { present_trace_end(begun, "software", frame, psx_get_cycle_count(), shown ? 1 : 0, 0, 0); }
};

// Presents one frame by whichever path is active. It returns 1 even when a buffer, texture or
// renderer can't be had; the frame is then skipped and the next call tries again.
extern "C" int video_present_submit(uint32_t frame_number) {
    // Set before any commit, since present_ring_commit stamps this number into its entry.
    s_ring_frame = frame_number;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int W = info.width;
    video_present_depth24_cutover_note(info.depth24);
    if (video_gl_presents()) return gl_window_present(info);
    if (video_vk_presents()) return vk_window_present(info);
    SoftwarePresentTrace trace(frame_number);
    if (info.disabled || W == 0 || info.height == 0) {
        // A null picture makes the smoothing drop its history, so the first picture after the
        // blank is not mixed with the last one before it.
        smooth_60_present(nullptr, 0, 0, 0);
        present_ring_commit(0, static_cast<uint16_t>(W), static_cast<uint16_t>(info.height), 0);
        // A display that stays off is drawn black once; further frames leave the window alone
        // until a picture returns or a state is loaded.
        if (s_session.disabled_frame_presented && !s_session.force_present_after_load) return 1;
        s_session.disabled_frame_presented = 1;
        s_session.force_present_after_load = 0;
        if (g_video_window.sdl_renderer || ensure_sw_sdl_present() == 0) draw_and_present(0, 0, nullptr), trace.shown = true;
        return 1;
    }
    s_session.disabled_frame_presented = 0;
    s_session.force_present_after_load = 0;
    const int H = (info.depth24 && info.screen_height) ? info.screen_height : info.height;
    // Largest scale either picture path may use, limited to 8. It enters the buffer size squared:
    // 640x480 at scale 2 needs 1228800 pixels.
    const int s = std::clamp(std::max(gr_scale(), g_video_settings.scale), 1, 8);
    // The 1x and 24-bit paths read the emulation-side VRAM, which the OpenGL renderer keeps current
    // only on request.
    if (gr_backend() == GPU_BACKEND_OPENGL && info.depth24) gl_renderer_sync_cpu();
    else if (gr_backend() == GPU_BACKEND_OPENGL && g_video_settings.scale < 2)
        gl_renderer_sync_rect(info.display_x, info.display_y, W, H);
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(std::max(H, info.height)) * W * s * s)) return 1;
    // Every frame is native 4:3 until widescreen engages. A native-wide frame shows the renderer's
    // wide surface at its internal scale; a squeezed one (mode 1) is stretched over the wide window.
    const bool native43 = info.depth24 || !video_display_widescreen().engaged || gpu_ws_params()->ws_mode == 0 || gpu_ws_present_native_43();
    const int wide_scale = std::max(1, gr_scale());
    const int wide_w = native_wide_present_width(native43);
    const bool pillarbox = native43;
    if (wide_w > W &&
        !ensure_sdl_pixel_buf_capacity(static_cast<size_t>(std::max(H, info.height)) * wide_w * wide_scale * wide_scale))
        return 1;
    present_ring_commit(native43 ? 1 : 3, static_cast<uint16_t>(W), static_cast<uint16_t>(H),
                        static_cast<uint16_t>(wide_w > W ? wide_w : W));
    if ((!g_video_window.sdl_renderer || !g_video_window.sdl_texture) && ensure_sw_sdl_present() != 0) return 1;
    // f is the scale at which the picture lies in the buffer, and pw its width at 1x; every later
    // size is derived from these two.
    int f = 1;
    int pw = W;
    // Tries the sources in order: wide surface, 24-bit staging, high-resolution picture, then
    // single pixels at 1x. The wide and high-resolution renderers report failure with 0 or less,
    // which leaves f and pw unchanged for the next choice. Their pitch is in bytes, hence the
    // factor 4.
    if (wide_w > W && gr_render_wide_display(sdl_pixel_buf, wide_w * wide_scale * 4, info.display_x, info.display_y, H) > 0) {
        pw = wide_w;
        f = wide_scale;
    } else if (info.depth24) {
        depth24_stage_scanout(&info, sdl_pixel_buf, W);
    } else if (g_video_settings.scale >= 2 &&
               gr_render_display_hires(sdl_pixel_buf, W * g_video_settings.scale * 4, info.display_x, info.display_y, W, H) > 0) {
        f = g_video_settings.scale;
    } else {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) sdl_pixel_buf[y * W + x] = gpu_display_pixel_argb(&info, x, y) | 0xFF000000u;
    }
    // Only widescreen pictures that are not 24-bit are eligible; any other frame clears the
    // smoothing history.
    smooth_60_present(sdl_pixel_buf, pw * f, H * f, !info.depth24 && !native43);
    // Held back while smoothing is on, so that no frame is averaged twice, and limited to 1x
    // pictures.
    if (!info.depth24 && f == 1 && !g_present_sdl.smooth_60fps) video_present_frame_blend(sdl_pixel_buf, pw * H);
    const int tw = std::max(1, pw * f), th = std::max(1, H * f);
    // Taken after smoothing and blending, so the ring holds what is uploaded, without scaling,
    // panels or on-screen display.
    present_image_ring_push_argb(frame_number, sdl_pixel_buf, tw, th, tw);
    if (ensure_sdl_present_texture(tw, th) != 0) return 1;
    const SDL_Rect rect = {0, 0, tw, th};
    // The texture may be larger than the picture. Only its top left corner is replaced, and
    // draw_and_present copies the same corner.
    SDL_UpdateTexture(g_video_window.sdl_texture, &rect, sdl_pixel_buf, tw * 4);
    GpuDisplayInfo now;
    gpu_get_display_info(&now);
    // Packs the display origin as y in the upper and x in the lower 16 bits: x 320, y 16 becomes
    // 0x00100140.
    gpu_timeline_note(GPU_TIMELINE_PRESENT, 3, uint32_t(now.display_y) << 16 | uint32_t(now.display_x));
    const int o = std::max(1, g_video_settings.scale);
    // The pad needs a free texture row under the picture, so it is skipped when the picture fills
    // the texture's height.
    if (th < o * 576 && th < g_present_sdl.texture_height) {
        // One black row below the picture so linear filtering never reads stale texels.
        if (s_black_pad.size() < static_cast<size_t>(tw)) s_black_pad.assign(tw, 0xFF000000u);
        const SDL_Rect pad = {0, th, tw, 1};
        SDL_UpdateTexture(g_video_window.sdl_texture, &pad, s_black_pad.data(), tw * 4);
    }
    int ow = 0, oh = 0;
    // Without a usable output size the fit works with the logical width and 480 lines per scale
    // step.
    if (SDL_GetRendererOutputSize(g_video_window.sdl_renderer, &ow, &oh) != 0 || ow < 1 || oh < 1) ow = g_video_window.logical_w, oh = o * 480;
    SDL_Rect dst;
    video_present_sdl_picture_rect(ow, oh, g_video_settings.aspect_num, g_video_settings.aspect_den, pillarbox, info.depth24, H, &dst.x, &dst.y,
                                   &dst.w, &dst.h);
    // 24-bit pictures are drawn unfiltered even with aa on. This follows the texture check because
    // a replaced texture starts with the filter from the settings and has updated the cached
    // value.
    const int nearest = (info.depth24 || !g_video_settings.aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(g_video_window.sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_sw_scale_nearest = nearest;
    }
    draw_and_present(tw, th, &dst);
    trace.shown = true;
    return 1;
}

// Gives up the texture, the buffer and the learnt state, but neither the renderer nor the window.
// It has to run while the renderer still exists, because SDL frees a renderer's textures along
// with it and the pointer here would then be stale.
extern "C" void video_present_sdl_reset(void) {
    if (g_video_window.sdl_texture) SDL_DestroyTexture(g_video_window.sdl_texture);
    g_video_window.sdl_texture = nullptr;
    g_present_sdl.texture_width = g_present_sdl.texture_height = 0;
    free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    g_present_sdl.pixel_buf_capacity = 0;
    s_sw_scale_nearest = -1;
    s_black_pad.clear();
    g_present_slow_count = 0;
    // Forgets the announcement too, so the smoothing message can appear again; the session reset
    // below keeps that cleared value.
    smooth_60_clear(false);
    s_blend_cfg = -1;
    s_blend_prev_px = 0;
    psx_window_fullscreen_reset(&g_present_sdl.window_fullscreen);
    present_session_reset();
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    // Drops a waiting screenshot without moving the sequence number, so its requester sees no
    // completion.
    s_present_shot_pending = false;
}

// Passes on each field of Smooth60State, the pixels in prev included; a field added to the struct
// has to be added here as well.
static void psx_contents(std::string& out, const Smooth60State& st) {
    psx_contents_of(out, st.prev, st.hash, st.width, st.height, st.valid, st.repeat_seen, st.announced);
}

// What the frames learnt: the staging buffer, the smoothing and blend history, the screenshot
// request and the ring; the window, its texture and the smoothing switch stay.
void video_present_sdl_state_reset(void) {
    free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    g_present_sdl.pixel_buf_capacity = 0;
    s_sw_scale_nearest = -1;
    s_black_pad = {};
    g_present_slow_count = 0;
    smooth_60_clear(false);
    // Clearing a vector need not return its memory, so the release is requested explicitly.
    g_smooth_60_state.prev.shrink_to_fit();
    s_blend_cfg = -1;
    s_blend_prev_px = 0;
    std::memset(s_blend_prev, 0, sizeof s_blend_prev);
    present_session_reset();
    std::memset(static_cast<void*>(s_ring), 0, sizeof s_ring);
    // With the total at 0, present_ring_get refuses every number until new entries are committed,
    // and numbering starts over.
    s_ring_total = 0;
    s_ring_frame = 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    s_present_shot_pending = false;
    std::memset(s_present_shot_path, 0, sizeof s_present_shot_path);
    // The sequence restarts at 0, so a number noted before this reset can't be compared with later
    // ones.
    s_present_shot_seq = 0;
    s_present_shot_ok = 0;
}

// Describes this module's variables and the kind of state each one holds, and writes the row count
// through count, which must not be null. The table is static, so the returned pointer stays valid,
// and the count follows from its size when a row is added.
const PsxStateRecord* video_present_sdl_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("present_sdl.window_fullscreen", g_present_sdl.window_fullscreen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_sdl.pixel_buf_capacity", g_present_sdl.pixel_buf_capacity, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.texture_width", g_present_sdl.texture_width, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_sdl.texture_height", g_present_sdl.texture_height, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_sdl.smooth_60fps", g_present_sdl.smooth_60fps, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("present_sdl.d24_cutover_blank", g_present_sdl.d24_cutover_blank, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.pixel_buf", sdl_pixel_buf, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.shot_path", s_present_shot_path, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.shot_pending", s_present_shot_pending, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("present_sdl.shot_seq", s_present_shot_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("present_sdl.shot_ok", s_present_shot_ok, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("present_sdl.ring", s_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("present_sdl.ring_total", s_ring_total, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("present_sdl.ring_frame", s_ring_frame, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("present_sdl.sw_scale_nearest", s_sw_scale_nearest, PSX_STATE_CACHE),
        PSX_STATE_OBJECT("present_sdl.black_pad", s_black_pad, PSX_STATE_CACHE),
        PSX_STATE_RECORD("present_sdl.slow_count", g_present_slow_count, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("present_sdl.session", s_session, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("present_sdl.smooth_60", g_smooth_60_state, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.blend_cfg", s_blend_cfg, PSX_STATE_CACHE),
        PSX_STATE_RECORD("present_sdl.blend_prev", s_blend_prev, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.blend_prev_px", s_blend_prev_px, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("present_sdl.screenshot_lock", s_present_shot_mtx, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
