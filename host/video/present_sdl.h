// Present paths of the software GPU: window geometry and fullscreen modes, the SDL renderer,
// streaming texture and staging buffer, the screenshot hand-off with its PNG writer, the present
// ring, the per-session reset, and the present submission the host frame runs at every VBlank.
// Main thread, except the screenshot request, which any thread may make.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct SDL_Renderer;
struct GpuDisplayInfo;

typedef struct PsxWindowFullscreen {
    int mode;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
    int x, y, w, h;
    uint8_t maximized, bordered, resizable, cursor_visible;
} PsxWindowFullscreen;
void psx_window_fullscreen_reset(PsxWindowFullscreen* state);

// The software present path's state other parts read (host/video's own files reach the record
// itself through present_sdl_internal.h): the game window's fullscreen mode and the placement it
// left, the staging buffer's capacity in pixels, the streaming texture's size, 60 FPS smoothing
// on (psx_smooth_60fps_set), and the frames still blanked after a 24-bit cut-over.
typedef struct PresentSdlState {
    PsxWindowFullscreen window_fullscreen;
    size_t pixel_buf_capacity;
    int texture_width, texture_height;
    int smooth_60fps;
    int d24_cutover_blank;
} PresentSdlState;
const PresentSdlState* video_present_sdl_state(void);
// psx_window_fullscreen_set on the game window's own fullscreen state.
int video_present_sdl_fullscreen_set(struct SDL_Window* window, int mode);

// Before an OpenGL window is created: core profile 3.3, double buffered, 8-bit stencil.
void configure_core_gl_context_attributes(void);
void clamp_window_aspect(int* w, int* h, int num, int den);
// The same rule against given usable bounds (0 x 0: unknown).
void clamp_window_aspect_in(int* w, int* h, int num, int den, int usable_w, int usable_h);
int psx_window_fullscreen_set(struct SDL_Window* window, PsxWindowFullscreen* state, int mode);
int psx_sdl_display_pixel_height(struct SDL_Window* window);
struct SDL_Renderer* psx_sdl_create_renderer(struct SDL_Window* window, int present_mode);
int ensure_sdl_present_texture(int width, int height);
int ensure_sdl_pixel_buf_capacity(size_t pixels);
// Creates whichever of renderer, texture and staging buffer is missing, for a window that had no
// SDL renderer (a netplay match forcing the software GPU, or a lost renderer). 0, or -1 without a
// window or when a resource cannot be made.
int ensure_sw_sdl_present(void);
// The last software picture shown again (black around it, the OSD over it): a netplay match
// holding its picture while peers catch up. 0 when no picture is held.
int video_present_sdl_present_held(void);

// Screenshots.
int present_shot_request(const char* path);
// The same request, refusing paths of 512 bytes or more rather than truncating them.
int psx_video_telemetry_capture(const char* path);
int present_shot_take(char* buffer, size_t size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);
// Swaps of the software presenter that blocked over 250 ms with vsync on.
uint32_t present_slow_count(void);
void software_present_capture(struct SDL_Renderer* renderer);
void software_present_with_telemetry(struct SDL_Renderer* renderer);
// PNG of tightly packed 8-bit rows (3 channels RGB or 4 RGBA), stored deflate blocks.
int png_write_channels(const char* path, const uint8_t* pixels, int width, int height, int channels);

// Present ring.
// One record a presented frame; the widescreen fields are the widescreen layer's state at the
// present (0 where this build's widescreen layer keeps no such state).
typedef struct PresentRingEntry {
    uint64_t seq;
    uint32_t frame;
    uint16_t display_width, display_height;
    uint16_t presented_width;   // 0 for a blank present
    uint16_t native_wide_offset;
    uint8_t kind;  // 0 blank, 1 native 4:3, 2 wide, 3 canonical
    uint8_t fallback;
    uint8_t game_mode;
    uint8_t native_wide_state;
    int32_t frames_since_tag;
    uint16_t vertex_count, overhead_count;
    uint8_t backdrop_recent;
} PresentRingEntry;
PresentRingEntry* present_ring_commit(uint8_t kind, uint16_t display_width, uint16_t display_height,
                                       uint16_t presented_width);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t n, PresentRingEntry* out);

// Frame preparation of the CPU picture before upload.
// 60 FPS smoothing: for a game that shows each frame on two VBlanks, the first VBlank of a new
// frame shows the mean of it and the previous one. Blends `pixels` in place.
void smooth_60_present(uint32_t* pixels, int width, int height, int eligible);
// PSX_FRAME_BLEND: every shown frame is the mean of the current and the previous guest frame.
// Blends `pixels` in place; frames above 640 x 512 pass unchanged.
void video_present_frame_blend(uint32_t* pixels, int count);
// Stages a 24-bit frame (`stride` pixels a row) and blacks it out while the movie cut-over asks.
void depth24_stage_scanout(const struct GpuDisplayInfo* info, uint32_t* pixels, int stride);
// The movie cut-over decision of one frame: arms two black frames when a movie starts after
// 15-bit frames or after 30 frames without decoding.
void video_present_depth24_cutover_note(int depth24);

// The window rectangle, in output pixels from the top-left corner, that the software presenter
// draws a picture of `pic_h` lines into: 4:3 when `pillarbox`, else num:den, placed exactly as the
// OpenGL presenter places the same frame (a 24-bit frame is a CPU-side image there).
void video_present_sdl_picture_rect(int out_w, int out_h, int num, int den, int pillarbox, int depth24, int pic_h,
                                    int* x, int* y, int* w, int* h);

void present_session_reset(void);
// After a save state was applied: the next frame is presented whatever it shows (also a disabled
// display), the 60 fps smoothing and the pacer start afresh, and the 24-bit cut-over starts from
// the loaded display (no blank, no gap seen, the previous-movie flag as the display is now).
void video_present_after_state_load(void);
// Shows the guest's displayed picture (blank or picture frame). Returns 1 when the frame counts
// as presented.
int video_present_submit(uint32_t frame_number);
// Forgets the present resources and state, the cached PSX_FRAME_BLEND included (tests).
void video_present_sdl_reset(void);

#ifdef __cplusplus
}
#endif
