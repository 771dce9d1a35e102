// Render command records: the recorder table the GPU core drives while the render thread runs
// (each call one record, in call order; getters answer from mirrors; reads take the render thread
// over and run directly), and the replay that turns each record back into the same direct call.
#pragma once
#include <stdint.h>

#include <atomic>

#include "render_gl/gl_backdrop.h"
#include "render_gl/gl_ring.h"

struct GpuRenderBackend;
struct GlPresentHost;

constexpr uint32_t kGlRecColour24 = 0x80000000u;

enum RenderCommandKind : uint16_t {
    RCMD_SET_SEMI_TRANSPARENCY = 1,
    RCMD_SET_MASK_BITS = 2,
    RCMD_SET_TEXTURE_WINDOW = 3,
    RCMD_SET_COLOR_MODULATION = 4,
    RCMD_SET_PRECISE_TRIANGLE = 5,
    RCMD_SET_PERSPECTIVE_TRIANGLE = 6,
    RCMD_FILL_RECT = 7,
    RCMD_COPY_RECT = 8,
    RCMD_DRAW_FLAT_TRIANGLE = 9,
    // x, y, colour per corner: a 15-bit word, or 0xBBGGRR with kGlRecColour24 set in every colour
    // (the 24-bit entry), so that the free camera's capture and replay take both as one kind.
    RCMD_DRAW_GOURAUD_TRIANGLE = 10,
    RCMD_DRAW_TEXTURED_TRIANGLE = 11,
    RCMD_DRAW_SHADED_TEXTURED_TRIANGLE = 12,
    RCMD_DRAW_FLAT_RECT = 13,
    RCMD_DRAW_TEXTURED_RECT = 14,
    RCMD_DRAW_TEXTURED_RECT_SCALED = 15,
    RCMD_DRAW_LINE = 16,
    RCMD_DRAW_SHADED_LINE = 17,  // colours as for RCMD_DRAW_GOURAUD_TRIANGLE
    RCMD_VRAM_WRITE = 18,
    RCMD_VRAM_TRANSFER_IN = 19,
    RCMD_SET_DRAW_AREA = 20,
    RCMD_SET_DRAW_OFFSET = 21,
    RCMD_WIDE_CONFIGURE = 22,
    RCMD_WIDE_SET_VIEW = 23,
    RCMD_WIDE_SET_TARGET = 24,
    RCMD_WIDE_DISABLE_TARGET = 25,
    RCMD_WIDE_CLEAR = 26,
    RCMD_WIDE_CLEAR_MARGINS = 27,
    // A projected triangle: its three vertices (8 doubles each), then texture page, palette x and
    // y, raw flag, semi-transparency mode and perspective flag as 32-bit words (216 bytes).
    RCMD_DRAW_PROJECTED_TRIANGLE = 28,
    // The temporal interpolation's suspension (one word, 0 or 1), in order with the frames.
    RCMD_SET_INTERP_SUSPENDED = 30,
    RCMD_PRESENT_VRAM = 31,
    // The present of a native-wide surface: base x, y, height, linear.
    RCMD_PRESENT_WIDE_FBO = 32,
    // The widescreen layer's answers the records after it were written under (flat backdrop,
    // local viewport width, full background composite), sent whenever they change while a
    // native-wide width is configured.
    RCMD_WIDE_MODE = 33,
    // A read of the GL side of a VRAM rectangle at its place in the stream: x, y, w, h, then the
    // destination and the word set to 1 once it is filled (two 64-bit pointers).
    RCMD_FBO_PEEK = 34,
    // A scale step: target scale, then the displayed area the step keeps (disabled flag in the
    // low byte, VRAM x, y, width, height), as the emulation thread saw it when it asked.
    RCMD_SCALE_STEP = 36,
    RCMD_FRAME_BOUNDARY = 37,
    RCMD_SET_DEPTH_TRIANGLE = 39,
    RCMD_HD_TEXTURE_NOTE = 40,
    RCMD_SET_DITHER = 41,
    RCMD_WIDE_FEEDBACK_RECT = 42,
    // Opening and closing a CPU upload: the direct slot makes the CPU copy current at the open,
    // so it must run in stream order with the draws.
    RCMD_VRAM_UPLOAD_OPEN = 43,
    // The row parity an interlaced display keeps the drawing records after it from (-1 none).
    RCMD_ROW_SKIP = 44,
    // The software rasteriser's backdrop stretch for the triangles and rectangles after it (-1
    // none, else percent, 0 automatic): the widescreen layer's answer belongs to this thread.
    RCMD_BACKDROP = 45,
};

// The payload of RCMD_FBO_PEEK. The destination must stay valid until the record has run; `done`
// (may be null) is stored 1 with release order once the words are in.
struct GlRecPeek {
    int32_t rect[4];
    uint16_t* out;
    int* done;
};

// Fixed part of a present record; the overlay pixels follow, image by image in index order.
enum { kGlRecOverlays = 6 };
struct RenderPresentPayload {
    uint32_t needs_present;
    uint32_t mask;  // bit i: image i follows
    int32_t w[kGlRecOverlays], h[kGlRecOverlays];
    float slide;
    int32_t args[8];
    uint32_t count;
    uint32_t vsync_owns_cadence;  // the host's answer when the present was recorded
};
static_assert(sizeof(RenderPresentPayload) == 100, "present record fixed part");

// What the recorder and the replay are wired to. The render-thread control fills it; tests
// may wire a recording table and their own present.
struct GlRecLink {
    int on = 0;                                // recording (the render thread runs)
    const GpuRenderBackend* direct = nullptr;  // the table records replay into
    void (*take)(const char* reason) = nullptr;
    void (*set_pub)(uint16_t* vram) = nullptr;  // the init slot's new emulation-side VRAM
    // Where present records read their overlays (on the emulation thread), and the present
    // replayed on the render thread with the recorded overlays standing in for the host's.
    const GlPresentHost* host = nullptr;
    void (*present_vram)(const int32_t args[6], const GlPresentHost* recorded) = nullptr;
    void (*present_wide)(const int32_t args[4], const GlPresentHost* recorded) = nullptr;
    // Frame cost measurement on the render thread: opened at the first record of a frame while
    // wanted (g_rec_meas_want), closed at the frame-boundary record.
    int meas_open = 0;  // render thread
    void (*frame_open)(void) = nullptr;
    void (*frame_close)(void) = nullptr;
};

// Recording condition: on, not the render thread, not held, not a 24-bit display (which takes).
bool rth_record_mode(void);
// The recorder table for the current direct table (its empty slots stay empty).
const GpuRenderBackend* gl_rec_table(void);
// Mirrors of renderer state the recorder answers from, seeded at every start and resume.
void gl_rec_seed(void);
void gl_rth_exec(void* user, const RenderCommandHeader* h, const void* payload);
// One drawing or state record (not a present or frame boundary) into the direct table; frame
// generation's replay draws its captured records through it.
void gl_rec_dispatch(int kind, const void* payload);
// A present as a record for the render thread: kind RCMD_PRESENT_VRAM with its six arguments
// (x, y, w, h, linear, force 4:3), or RCMD_PRESENT_WIDE_FBO with four (base x, y, h, linear).
// 1 recorded; 0 when not recording, refused (the render thread is then taken) or another kind.
int rth_record_present(int kind, int count, const int32_t* params);
// Whether the queued records leave a native-wide surface widening `base` (the recorder's mirror).
bool gl_rec_wide_surface_mirrored(int base);
// The widescreen answers of RCMD_WIDE_MODE in force: on the render thread those of the records
// replayed so far (-1 each before the first), elsewhere the widescreen layer's own.
void gl_rec_wide_mode(int32_t out[3]);
void gl_rec_frame_boundary(int measure);
// A scale step to `scale` as a record (the recorder's scale mirror follows at once): 1 recorded,
// 0 when not recording or the ring had no room. The mirror: the scale after the queued records.
int gl_rec_scale_step(int scale);
// The interpolation's suspension as a record: 1 recorded, 0 when not recording (apply it at
// once), -1 when the ring refused it (nothing changes).
int gl_rec_interp_suspended(int flag);
int gl_rec_mirrored_scale(void);
// The widescreen layer's backdrop answers for the primitive being drawn (gl_backdrop.h): asked
// on the emulation thread, the recorded ones on the render thread.
GlBdAnswers gl_rec_backdrop_now(void);
// Wide-fast's gate (0: open; bit 0 a split-screen local viewport, bit 1 a background needing the
// full composite), from the widescreen answers of gl_rec_wide_mode.
int gl_rec_wide_fast_gate(void);
// Whether the queued records end with a wide target current (the recorder's mirror).
bool gl_rec_wide_target_mirrored(void);
// A projected triangle's record (row parity first); false when the ring had no room.
bool gl_rec_draw_projected(const void* payload, uint32_t bytes);
// Presents the replay skipped because the producer was two or more frames ahead.
uint64_t gl_rec_presents_stale(void);
uint64_t gl_rec_presents(void);
// Time the render thread spent in window swaps (left out of the frame costs).
void gl_rec_note_swap(uint64_t ns);
uint64_t gl_rec_swap_ns(void);
