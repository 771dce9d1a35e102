// High-resolution window of the OpenGL renderer: when the GPU cannot hold all of VRAM at the
// requested scale, VRAM stays at 1x (the source of textures and reads) and only the displayed
// columns are drawn at the output scale, in up to four tiles of 64-column multiples, each all 512
// rows high. Every batch goes to the 1x surface at once and into a queue; the queue is replayed
// into the tiles whenever they must be current (before anything reads, copies, fills, uploads or
// presents). Runs on the thread that owns the context.
#pragma once
#include <epoxy/gl.h>
#include <stdint.h>

#include <functional>

// Outputs start as the requested size; in the window mode, with a known window, the window's
// area fitted to 4:3 (flag set) or to the display aspect is returned when it is smaller, so a
// capture for holding or interpolating the picture never exceeds what the window shows.
void hiw_capture_size(int width, int height, int force_4_3, int* out_w, int* out_h);

// Scale choice at context start: the full-surface scale n within the GPU limit d and the budget
// (bytes, 0 unlimited), and whether the window mode takes over at scale m.
struct GlScaleChoice {
    int full = 1;        // n
    int window = 1;      // m
    int hiw = 0;         // 1: VRAM at 1x, the displayed area at m
    int reason = 0;      // bit 1 texture limit, bit 2 memory budget
    uint64_t budget = 0;
    int max_dim = 0;
    int retries = 0;  // failed allocations of the scaled surface at start-up
};
// Reads PSX_GL_VRAM_BUDGET_MB, PSX_GL_MAX_DIM and PSX_GL_HIRES_WINDOW and prints the scale line.
GlScaleChoice gl_choose_scale(int request, int gpu_max_dim);

// Mode and tiles for the context as chosen; after the 1x surface and the programs exist.
void gl_hiw_context_up(const GlScaleChoice& choice);
const GlScaleChoice& gl_hiw_choice(void);
void gl_hiw_context_down(void);
int gl_hiw_on(void);
int gl_hiw_scale(void);  // output scale in the window mode, else the scaled surface's
// PSX_GL_WIDE_QUEUE (read at context start; on unless it begins with "0"): outside the window
// mode too, batches for a wide target wait in the queue, so a run of them reaches the surface with
// one framebuffer switch.
int gl_hiw_wide_queue(void);

struct GlHiwTile {
    int x0, x1;  // VRAM columns [x0, x1)
    GLuint tex, ds, fbo;
};
// The tile covering columns [x0, x1) (queued draws replayed first), grown or merged as needed;
// null when none can be made (that display presents at 1x).
const GlHiwTile* hiw_ensure(int x0, int x1);
// The surface that holds the picture of columns [x, x + w): the scaled surface (columns 0..1024
// at its scale) or, in the window mode, the tile over them at the output scale; when the window
// mode has no tile for them, the 1x surface (scale 1).
GlHiwTile gl_picture_source(int x, int w, int* scale);
// The tiles for reports.
int gl_hiw_tiles(GlHiwTile* out, int capacity);
uint64_t gl_hiw_grows(void);
void gl_hiw_note_presented(int x0, int x1);
void gl_hiw_last_presented(int* x0, int* x1);

// Queuing of a batch just drawn into the 1x surface, for the tiles it meets (tiles set) and for
// the current wide target (wide set; the window mode's wide surfaces are at the output scale and
// take their batches only from here). Flat: vertices of GlGeoV, the GL mode, the blend class (-1
// opaque), mask set and check, row parity, whether the truncation pass follows; form: the
// untextured program's build that draws it (kGlGeoNarrow, kGlGeoWide or kGlGeoEither).
void hiw_enqueue_flat(const void* verts, int n, int form, GLenum mode, int semi, int mask_set, int mask_check, int row_skip,
                      int truncate, int tiles, int wide);
// Textured: GlTexV vertices, the texel, palette and replacement textures as bound, blend class,
// mask set and check, row parity, truncation.
void hiw_enqueue_tex(const void* verts, int n, const GLuint textures[3], int cls, int mask_set, int mask_check,
                     int row_skip, int truncate, int tiles, int wide);
// Replays every queued batch into the tiles it meets, then into its wide surface, in queue order,
// and empties the queue.
void hiw_flush_queue(void);
// The 1x surface's rectangle (a transfer, fill or copy just written there) copied into the tiles
// it meets, scaled, after the queue; their mask stencil is rebuilt before the next masked draw.
void hiw_refresh_rect(int x, int y, int w, int h);
// A VRAM copy just made on the 1x surface, as pieces that do not wrap (source x, y, destination
// x, y, width, height): copied between the tiles at the output scale when every source lies in
// a tile and no mask bit is tested or forced (the sources all read before any is written), else
// the destinations refreshed from the 1x surface.
void hiw_copy_pieces(const int (*pieces)[6], int count);
// A fresh depth pass: the tiles' depths over the drawing area cleared (after the queue).
void hiw_clear_depth(void);
// Queued entries and the batches replayed (diagnostics and tests).
uint64_t gl_hiw_replayed(void);
int gl_hiw_queued(void);
