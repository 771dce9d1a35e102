// OpenGL renderer: the GPU core's "opengl" backend table. It draws the console's VRAM at an
// integer internal scale on an OpenGL 3.3 core context (scaled colour surface with the mask bit
// in alpha and its mirror in stencil bit 0) and keeps the emulation-side VRAM exact on demand:
// reads, downloads, uploads and gl_renderer_sync_cpu pack the surface back into 16-bit words.
// All entries run on the thread that made the context; the settings setters are safe before one.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuRenderBackend;
struct SDL_Window;

// Fills the GPU core's renderer hook so gr_set_backend(1) finds this table.
void gl_renderer_register(void);
const struct GpuRenderBackend* gl_backend_get(void);
// 1 when the GPU pipeline is up on a new context made on window (created with SDL_WINDOW_OPENGL);
// 0 on any failure, with the reason printed (the caller then uses the software renderer).
int gl_renderer_init_context(struct SDL_Window* window);
void gl_renderer_shutdown(void);
int gl_renderer_ready(void);
int gl_renderer_vendor_is_nvidia(void);
// Draws what is batched and makes the emulation-side VRAM current (the host frame calls it
// before it reads the picture from VRAM).
void gl_renderer_sync_cpu(void);
// Only the rectangle (a displayed picture) made current; other reads still find the rest exact.
void gl_renderer_sync_rect(int x, int y, int w, int h);
// After a save state was applied: the whole emulation-side VRAM goes to both GPU views, what the
// GL side drew before it is forgotten (never read back over the loaded words) and the precise
// depths are cleared. The caller also forgets the held present (gl_renderer_invalidate_present).
void gl_renderer_restage_vram_after_savestate(void);

// Settings handed over by start-up and the host frame's hotkeys.
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
void gl_renderer_set_pgxp_depth(int on);
void gl_renderer_set_fmv_chroma_smoothing(int on);
void gl_renderer_set_texture_lod(int lod, int aniso);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);
void gl_renderer_set_pgxp_color_perspective(int on);
void gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float value);
// Precise depth (opaque precise triangles depth-tested at the internal resolution).
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_get_pgxp_seam(void);
float gl_renderer_get_pgxp_depth_threshold(void);
// Whether the renderer uses precise depths at all (depth, colour perspective or seams on).
int gl_renderer_pgxp_render_wanted(void);
// Clears by reason: switched, drawing area, VRAM fill, depth jump, present.
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out5);
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris);
// The scaled surface's depth-stencil texture (GL_DEPTH24_STENCIL8, 1024 S x 512 S; 1.0 is far,
// and only depth-tested triangles write it), or 0 without a context.
unsigned gl_renderer_depth_texture(void);
// Native-wide triangles drawn in full that the console would not draw (counted while a wide
// target is bound), and the frame-generation switch.
void gl_renderer_note_wide_triangle_recovery(int oversize);
// Cost measurements of the wide surfaces: 0 normal, 1 no second drawing and no wide clears, 2 the
// second drawing issues no draw calls, 3 it draws into the bound surface; other values store 0.
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);
// The fast native-wide path's switch (on at start), stored as 0 or 1 and returned.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
int gl_renderer_frame_generation(void);
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);

// Batch counters: total textured batches drawn, then flushes by compatibility reason 0..7.
typedef struct GpuBatchDiag {
    uint64_t total;
    uint64_t reason[8];
} GpuBatchDiag;
void gl_renderer_batch_diag(GpuBatchDiag* out);
// Where a batch was flushed: the identities the flush counts report (gl_renderer_batch_sites and
// the debug server's lists print these numbers), so each value stays as it is. Two occasions share
// a value where the counts never told them apart.
typedef enum GlFlushSite {
    GL_FLUSH_SAMPLING_HAZARD = 3221,  // texture page or CLUT about to be read overlaps the drawn area
    GL_FLUSH_HD_CACHE_EVICT = 3651,
    GL_FLUSH_TEXTURE_BANK_FORGET = 3652,
    GL_FLUSH_HD_CACHE_CLEAR = 3653,
    GL_FLUSH_HD_TEXTURE_MODE = 3654,
    GL_FLUSH_UNTEXTURED_AFTER_TEXTURED = 4661,
    GL_FLUSH_LINE_STATE = 4732,  // line quads: state differs
    GL_FLUSH_LINE_FULL = 4734,
    GL_FLUSH_TRIANGLE_STATE = 4831,  // untextured triangle: state differs
    GL_FLUSH_TRIANGLE_FULL = 4833,
    GL_FLUSH_BLEND_OVERLAP_FLAT = 4835,  // a blended primitive over one of the open batch
    GL_FLUSH_COLOUR_FORM = 4836,  // untextured: a primitive of the other colour form
    GL_FLUSH_TEXTURED_AFTER_UNTEXTURED = 4965,
    GL_FLUSH_TEXTURED_COMPATIBILITY = 4998,
    GL_FLUSH_TEXTURED_CAPACITY = 5000,
    GL_FLUSH_BLEND_OVERLAP_TEX = 5002,
    GL_FLUSH_TEXTURED_ISOLATED = 5060,
    GL_FLUSH_VRAM_FILL = 5190,
    GL_FLUSH_VRAM_COPY = 5200,
    GL_FLUSH_MASK_CHECK = 5300,
    GL_FLUSH_DRAW_AREA = 5426,
    GL_FLUSH_DRAW_OFFSET = 5428,
    GL_FLUSH_TEXTURE_LOD = 5500,
    GL_FLUSH_DITHERING = 5501,
    GL_FLUSH_ACCURATE_BLENDING = 5502,
    GL_FLUSH_VRAM_TO_CPU = 5600,
    GL_FLUSH_DISPLAY_HIRES = 5601,
    GL_FLUSH_VRAM_SYNC_RECT = 5602,
    GL_FLUSH_FBO_PEEK = 5610,
    GL_FLUSH_VRAM_DIFF = 5611,
    GL_FLUSH_VRAM_UPLOAD = 5620,
    GL_FLUSH_PRESENT_VRAM = 5700,
    GL_FLUSH_DEPTH24_POLICY = 5700,
    GL_FLUSH_PRESENT_WIDE = 5701,
    GL_FLUSH_WIDE_FILL = 5702,
    GL_FLUSH_WIDE_TARGET = 5703,
    GL_FLUSH_WIDE_CONFIGURE = 5704,
    GL_FLUSH_WIDE_VIEW = 5705,
    GL_FLUSH_WIDE_DISPLAY = 5706,
    GL_FLUSH_WIDE_DUMP = 5707,
    GL_FLUSH_WIDE_FEEDBACK = 5708,
    GL_FLUSH_BACKDROP_BEFORE = 5710,  // native-wide backdrop rectangle
    GL_FLUSH_SCALED_READBACK = 5710,
    GL_FLUSH_BACKDROP_SCALED = 5711,
    GL_FLUSH_BACKDROP_WIDE = 5712,
    GL_FLUSH_DEPTH_CLEAR = 7101,
    GL_FLUSH_PGXP_DEPTH = 7102,
    GL_FLUSH_SCALE_STEP = 7110,
    GL_FLUSH_RENDER_THREAD_START = 14982,
    GL_FLUSH_RENDER_PASS = 14990,  // a render pass opens, journals a write or ends
} GlFlushSite;
// Flush counts by call site: half 0 textured, any other half untextured; returns entries copied.
int gl_renderer_batch_sites(int half, uint32_t* ids, uint64_t* counts, int capacity);
// Draw calls issued since the context came up (batches, fills, copies, uploads).
uint64_t gl_renderer_draw_calls(void);

// Coherency events: every change and exchange between the two VRAM copies, in a ring of the last
// 65536. Kinds: 1 upload, 2 fill, 3 copy source, 4 copy destination, 5 draw, 6 pack of the
// surface into words, 7 read-back into the emulation side, 9 CPU transfer in, 10 peek,
// 11 whole-VRAM comparison. Corners are inclusive, as the recorder passed them.
typedef struct GlCohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
} GlCohEvent;
enum { GL_COH_RING = 65536 };
uint64_t gl_renderer_coh_total(void);
// 1 with event `index` copied, 0 when it lies in the future or has been overwritten.
int gl_renderer_coh_get(uint64_t index, GlCohEvent* out);

// The GL side's words of a rectangle (w words a row), packed from the scaled surface exactly as a
// read-back would deliver them; 0 without a GL pipeline or for a rectangle outside VRAM.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
// The same for a caller that waits on another thread: *done becomes 1 (release order) only once
// every word is in out; it stays 0 when the peek fails (result 0).
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out, int* done);
// Compares the GL side's words with the emulation-side copy: the count and bounding box
// (1024, 512, -1, -1 when equal) of differing pixels and up to 8 samples (the 1st, 978th, ...
// difference in row order; value = emulation word << 16 | GL word). Returns samples + 1, or 0
// without a GL pipeline.
int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t sample_xy[16], uint32_t sample_val[8]);

// GPU-dirty flag; pending uploads (count then box, none queued here: uploads land at once) and the
// pack rectangle (valid flag then x0, y0, x1, y1). Each output may be null.
void gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5]);
// CPU-to-surface uploads while PSX_RUNTIME_PERF_DIAG is on (read once): upload flushes,
// rectangles, pixels, then host performance-counter ticks of conversion (none: the words go up as
// they are), texture upload and surface draw. Copied as they stand, without taking the render
// thread, so a report may mix two moments.
void gl_renderer_runtime_diag(uint64_t out[6]);
// Primitives drawn through OpenGL, all and textured; never reset.
void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);
uint64_t gl_renderer_perf_prim_split(double* textured_share);
// Averages over the recorded per-frame GPU timings of all frames (selector -1), native-wide frames
// (1) or 4:3 frames (0); returns the number of samples (0 without timer queries).
typedef struct GlPerfAggregate {
    double n, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
        present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
        cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
} GlPerfAggregate;
int gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out);

// Replacement-texture mode: while a texture pack replaces textures, textured draws show its
// images on the GL side only; the software rasteriser draws everything into the emulation-side
// VRAM as the exact authority (console texels), the 16-bit texture is fed from that copy and
// nothing is read back, so what the game reads never depends on the pack. The renderer follows
// the pack session by itself at textured draws; this switch is for callers that know sooner.
void gl_renderer_set_hd_texture_mode(int on);
int gl_renderer_hd_texture_mode(void);

// HD texture cache, keyed by the pack layer's two keys (image identity, session generation).
// Budget: PSX_HD_GL_CACHE_MIB (64..16384, 2048 when unset), read on the first upload.
int gl_renderer_hd_texture_cached(uint64_t k1, uint64_t k2, uint32_t* width, uint32_t* height);
void gl_renderer_clear_hd_texture_cache(void);
typedef struct GlHdCacheStats {
    uint64_t inserted, evicted, applied;  // uploads, evictions, primitives drawn with a replacement
    uint64_t bytes, entries;              // now
} GlHdCacheStats;
void gl_renderer_hd_cache_stats(GlHdCacheStats* out);

// Mod texture banks: 16-bit images in the console's VRAM layout, one per bank id (low 16 bits;
// 0 is no bank). A selected bank is sampled instead of VRAM, with its own palette or, in the
// live-CLUT form, the palette from VRAM. The source hands out a bank's pixels (w x h words) or
// null; each bank is uploaded once, until its range is forgotten.
typedef const uint16_t* (*GlTextureBankSource)(uint32_t bank, int* width, int* height);
void gl_renderer_set_texture_bank_source(GlTextureBankSource source);
int gl_renderer_texture_banks_supported(void);
// In dual-raster mode (a netplay match) banks are offered only while this answers 1: the host
// asks whether a title netplay profile session that requires banks is active. Null: never.
void gl_renderer_set_netplay_bank_query(int (*allowed)(void));
// 1 when selected; id with low 16 bits 0 deselects (1). 0 and nothing selected when refused.
int gl_renderer_select_texture_bank(int id);
int gl_renderer_select_texture_bank_live_clut(int id);
// Nothing when first's low 16 bits are 0, count is 0 or the range passes 65535.
void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);

#ifdef __cplusplus
}
#endif
