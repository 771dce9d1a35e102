// OpenGL presentation: the displayed picture drawn into the context's window at the display
// aspect (letterbox or pillarbox), the host's on-screen images over it, screenshots served before
// the swap, the swap interval, and a ring of present records for diagnostics. Every entry runs on
// the thread that holds the renderer's context; without a context each one does nothing.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// On-screen image from the host: 32-bit BGRA (0xAARRGGBB words), top row first, drawn opaque.
#define GL_OSD_IMAGES 6
typedef struct GlOsdImage {
    const uint32_t* px;
    int w, h;
} GlOsdImage;

// What the presenter asks of the host frame at every swap; any member may be null.
typedef struct GlPresentHost {
    // Images: 0 notices, 1 volume bar, 2 rewind browser, 3 in-game menu, 4 recording indicator,
    // 5 save-state slot panel; *slide is the rewind panel's position 0..1. The slot panel is
    // drawn first, under the rest; the others in index order.
    void (*overlay_images)(GlOsdImage out[GL_OSD_IMAGES], float* slide);
    int (*overlay_needs_present)(void);
    // 1 while driver vsync paces the frames: then no present may be skipped.
    int (*vsync_owns_cadence)(void);
    // The host's own GL drawing over the picture (window pixels W x H), on the presenter's
    // context while it is current: the HUD and the in-game menu's picture.
    void (*overlay_draw)(int w, int h);
    void (*overlay_done)(void);
    // A pending screenshot request (path into buf, 1) and its completion.
    int (*shot_take)(char* buf, int size);
    void (*shot_done)(int ok);
} GlPresentHost;
void gl_present_set_host(const GlPresentHost* host);

// Window fit of an a:b picture into W x H: letterbox when the window is as tall or taller.
typedef struct GlFitRect {
    int x, y, w, h;
} GlFitRect;
GlFitRect gl_present_fit(int win_w, int win_h, int num, int den);
// Where the displayed picture of `pic_h` lines lands in a W x H window at a:b; y counts from the
// window's bottom edge, as a GL viewport does. Every presenter places its picture through this:
// the picture fills the fit, except that a CPU-side image (`short_pitch`) of 1..191 lines keeps the
// line pitch of a 240-line frame, centred in the fit.
GlFitRect gl_present_picture_rect(int win_w, int win_h, int num, int den, int pic_h, int short_pitch);

// The widest display aspect a native-wide surface of a `width`-column display can hold: num:den
// is lowered when the surface the aspect needs would pass the GPU's texture limit at the internal
// scale. 1 when it was lowered. The second form takes the limit and scale as arguments.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_present_fit_wide_aspect(int max_dim, int scale, int width, int* num, int* den);

// The displayed VRAM rectangle at internal scale. linear: bilinear scaling.
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// The native-wide surface widening the frame buffer at VRAM x base_x, rows [y, y + h), drawn
// straight from the GPU at the display aspect. 1 presented (or skipped as unchanged), 0 when no
// surface widens base_x: the caller presents the VRAM area instead.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear);
// Reads of native-wide surfaces into CPU memory so far (display read-backs and dumps).
uint64_t gl_renderer_wide_cpu_reads(void);
void gl_renderer_present_blank(void);
// 1 when the last drawn window was shown again; 0 with nothing held.
int gl_renderer_present_hold_last(void);
// The next 8 presents are drawn whatever changed (after a state load).
void gl_renderer_invalidate_present(void);
// A CPU-side picture (32-bit BGRA words, width x height): 24-bit movie frames and the like.
// crop_w: 0, or the visible columns of a wider image.
void gl_renderer_present(const uint32_t* bgra, int width, int height, int linear, int force_4_3, int crop_w);

// An HD movie pack's frame shown in place of a 24-bit movie picture: RGBA bytes, top row first;
// the serial changes whenever the pixels do.
typedef struct GlFmvHdFrame {
    const uint8_t* rgba;
    int w, h;
    uint64_t serial;
} GlFmvHdFrame;
typedef struct GlFmvHdSource {
    // 1 with a frame for this picture; the source keys it by the movie's stream position itself.
    int (*lookup)(const uint32_t* bgra, int width, int height, int crop_w, GlFmvHdFrame* out);
    // A CPU-side present of a picture that is not 24-bit: forget the movie being followed.
    void (*reset)(void);
} GlFmvHdSource;
// Asked at every CPU-side present while the display is 24-bit (gl_renderer_note_present_depth24);
// null: none.
void gl_renderer_set_fmv_hd_source(const GlFmvHdSource* source);

// Two views of one frame, each a GL texture (top row first): two eyes (stereo) or two players
// (local). Side by side in an 8:3 area (stereo: twice the display aspect); while a headset session
// runs the desktop mirror may show one eye alone, fitted by its own aspect. 1 when presented.
typedef struct GlViewPair {
    unsigned left_tex, right_tex;
    int eye_w, eye_h;
    int local;
    int x, y, w, h;  // the pair's picture in VRAM
} GlViewPair;
int gl_renderer_present_pair(const GlViewPair* pair);

// Two players' views on one screen: until the renderer draws a pair of views, every presented
// picture is shown in both halves of an 8:3 area.
void gl_renderer_set_local_pair(int on);

int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel(void);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
void gl_renderer_present_probe_reset(void);
// Skipped presents, swaps and dirty marks since the last take (each zeroed); forced presents left.
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int32_t* forced);

// 1 vsync, 0 immediate, -1 adaptive (falls back to 1 when the driver refuses it).
// Swaps the window, with the blocked-swap guard and the swap timing; the present thread
// swaps through it too.
void gl_window_swap(void);
void gl_renderer_set_swap_interval(int n);
// -2 without a context or when the driver cannot say.
int gl_renderer_get_swap_interval(void);
uint64_t gl_renderer_swaps_total(void);
// The swap-gap histogram (PSX_PRESENT_TIMING=1) as JSON members without braces: a "measured"
// flag and 64 counts of gaps by whole milliseconds, the last one 63 ms and longer.
int gl_renderer_swap_timing_json(char* buf, int size);
// 1 once three swaps blocked for more than 250 ms and vsync was switched off for the run.
int gl_renderer_vsync_disabled(void);

int gl_renderer_get_scanlines(float* strength);
// 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; other values are ignored.
void gl_renderer_set_fmv_filter(int f);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_note_present_depth24(int flag);

// Present records (36 bytes each, the last 4096 kept). Paths: 0 VRAM, 1 native-wide, 2 CPU image,
// 3 blank, 5 pair.
typedef struct GlPresRecord {
    uint32_t frame;
    uint32_t ticks_ms;
    uint8_t path;
    uint8_t win_rgb[3];
    uint16_t gl_error;
    uint16_t src_x, src_y, src_w, src_h;
    uint16_t dst_x, dst_y, dst_w, dst_h;
    uint8_t src_rgb[3];
    uint8_t src_sampled;
    uint16_t reserved;
} GlPresRecord;
#ifdef __cplusplus
static_assert(sizeof(GlPresRecord) == 36, "present record layout");
#endif
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t n, GlPresRecord* out);

#ifdef __cplusplus
}
#endif
