// Temporal interpolation: the game shown at a display rate above the rate it draws at, without
// motion vectors. Every real present is captured into one of two textures and the following source
// interval is fed blends of the two last captures at the output times of an interpolation
// schedule; a render-pass generation covering the interval is shown instead of the blend. The
// frame loop configures it; the VRAM present captures and presents through it while it owns the
// cadence. Runs where the context is current; the setters take the render thread first.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// enabled, the host's refresh, the wanted output rate (0: the host's), the source rate and the
// blend mode (0 linear, 1 change-adaptive, 2 hold). Out-of-range rates turn interpolation off.
void gl_renderer_set_interpolation(int enabled, double host_hz, double target_hz, double source_hz, int mode);
void gl_renderer_set_interpolation_blend(int mode);
void gl_renderer_set_interpolation_suspended(int flag);
// 1: a source picture is a new guest frame (flip); anything else: every present is one.
void gl_renderer_set_interpolation_source(int source);
void gl_renderer_interpolation_source_diag(int* source, uint32_t* vblanks_per_picture, uint64_t* captures,
                                           uint64_t* duplicates);
// True while interpolation paces the presents (on, not suspended, no headset presenting).
int gl_renderer_interpolation_owns_cadence(void);
// 1 when the last present was an interpolated interval (which slept until its output times): the
// frame loop then leaves pacing to it. Any thread.
int gl_renderer_interpolation_paced_last_present(void);
// Every present notes its path (4: an interpolated interval).
void gl_interp_note_present(int path);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz, double* target_hz,
                                    uint64_t* swaps);

// ---- the renderer's side (gl_present.cpp and the render-pass files) ----
typedef struct GlInterpView {
    int enabled, suspended, hold, adaptive, source;
    double source_hz, target_hz;
    int valid, w, h, path, origin_x, origin_y;
    unsigned prev_tex, cur_tex;
    int src_w, src_h;  // the captured source rectangle's size in surface pixels
} GlInterpView;
void gl_interp_view(GlInterpView* out);
// gl_renderer_interpolation_owns_cadence on the presenting thread, which resets on a headset change.
int gl_interp_owns_cadence(void);
// Where a capture came from; a render-pass generation is shown only over captures of its own
// surface (0 the scaled VRAM surface, 1 a native-wide surface).
enum {
    GL_INTERP_PATH_VRAM = 0,
    GL_INTERP_PATH_WIDE = 1,
    GL_INTERP_PATH_IMAGE = 2,     // a CPU-side image (a 24-bit movie frame)
    GL_INTERP_PATH_MOVIE_HD = 3,  // a replacement movie frame
};
// A real present of (x, y, w, h) of fbo in surface pixels (the display origin ox, oy), kept at
// cw x ch (scaled when that is another size): 2 captured, 1 the present showed no new picture.
// flip: the present's picture changed.
int gl_interp_capture(unsigned fbo, int x, int y, int w, int h, int cw, int ch, int linear, int force_4_3, int path,
                      int ox, int oy, int flip);
// A present of an image from memory, placed as the present places it.
typedef struct GlInterpImage {
    const void* pixels;  // rows top first: BGRA words, or RGBA bytes when rgba is set
    int rgba;
    int w, h, row;       // the captured columns and rows; pixels a row in memory
    int full_w;          // the image's width before a crop to w columns (0: no crop)
    int own_aspect;      // placed by its own proportions (a replacement movie frame)
    int short_pitch;     // a short picture is narrowed as the CPU-side present narrows it
} GlInterpImage;
// As gl_interp_capture; flip -1: the picture is new when its pixels differ from the last image's.
int gl_interp_capture_image(const GlInterpImage* im, int linear, int force_4_3, int path, int flip);
// Presents every output frame due in the current source interval.
void interp_present_source_interval(void);
// One blended picture into the window, swapped.
void gl_interp_present_pair(unsigned prev, unsigned cur, float weight, int adaptive);
// The schedule's next output slot due now, within one source frame past the interval: its time.
int gl_interp_present_due(uint64_t* time_out);
void gl_interp_consume_slot(void);
// Figures the pass plan latches per plan: source intervals presented, idle and present ticks.
typedef struct GlInterpLedger {
    uint64_t intervals, idle_ticks, present_ticks;
    double present_avg;  // running average of one present's ticks
    double output_interval, next_output, interval_begin, interval_end;
    uint64_t frequency;
} GlInterpLedger;
void gl_interp_ledger_take(GlInterpLedger* out);
// Clears the captures, schedule and generations (a setting that changes the pictures changed).
void gl_interp_reset(void);
// The suspension applied (a changed flag resets the interpolation state): at once, or when the
// render thread executes the recorded command.
void gl_interp_apply_suspended(int flag);
void gl_interp_context_down(void);

#ifdef __cplusplus
}
#endif
