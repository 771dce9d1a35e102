// State shared by the renderer's source files (one record, reset at context set-up).
#pragma once
#include <epoxy/gl.h>
#include <stdint.h>

#include <functional>

#include "render_gl/gpu_gl_renderer.h"

struct SDL_Window;

// Untextured vertex: position in VRAM pixels, colour 0..1 and the alpha code (mask bit + 262144 x
// dither eligibility); triangles also carry their three vertices and 15-bit colours for the
// per-fragment walk (exact = 1; 3 with 24-bit colours), lines at 1x their two end points and
// colours (exact = 2; 4), lines above 1x none (exact = 0).
struct GlGeoV {
    float x, y, r, g, b, a;
    float t0x, t0y, t1x, t1y, t2x, t2y;
    float k0, k1, k2, exact;
};
static_assert(sizeof(GlGeoV) == 64, "untextured vertex stride");

// Textured vertex, attribute order of the textured program.
struct GlTexV {
    float x, y, u, v, r, g, b, a, page_x, page_y, clut_x, clut_y, depth, raw;
    float umin, vmin, umax, vmax, semi, q, twin, hd_x, hd_y, hd_w, hd_h, hd_mode, filter;
    // An affine unfiltered triangle's texture planes, which give its texels at 1x (sw_tex_plane):
    // u's nx, ny, v's nx, ny, then d, the core corner's x, y and u + 256 v; d 0 for any other primitive.
    float plane[8];
    // With the planes, the colour's (sw_colour_plane): red's, green's and blue's nx, the core
    // corner's 24-bit colour, then their ny and 1.
    float cplane[8];
    // A walked triangle's own corners (VRAM pixels), then 1 (all 0: not walked): the program
    // keeps the pixels the rasteriser's walk covers, at the surface's scale, of the triangle x, y
    // holds grown a little.
    float corner[7];
};
static_assert(sizeof(GlTexV) == 200, "textured vertex stride");

enum { kGlBatchVerts = 8190 };

// The untextured program's colour forms: the 5-bit walk (exact 1, 2) and the 24-bit one (3, 4).
// A batch is of one form; kGlGeoEither: so far only primitives both builds draw alike, written in
// the 24-bit form (the one the console's own shaded primitives take).
enum { kGlGeoEither = -1, kGlGeoNarrow = 0, kGlGeoWide = 1 };

// The untextured program's uniforms as the next draw wants them; gl_geo_use gives the build it
// binds whichever of them that build does not hold yet.
struct GlGeoUniforms {
    float shift = 0.484375f, xoff = 0.0f, xhalf = 512.0f, zbias = 0.0f;
    int scale = 1, qoff = 0, dither = 0, accurate = 0, truncate = 0;
    int rowskip[2] = {0, 0};  // (scale, parity) of the rows an interlaced draw leaves; scale 0 none
};
struct GlGeoBuild {
    GLuint prog = 0;
    GLint u_shift = -1, u_xoff = -1, u_xhalf = -1, u_zbias = -1, u_scale = -1, u_qoff = -1, u_dither = -1;
    GLint u_accurate = -1, u_truncate = -1, u_rowskip = -1;
    GlGeoUniforms held;
    bool given = false;    // held is what the program has
    bool refused = false;  // the driver would not build it
};

struct GlRect {  // inclusive VRAM coordinates; valid = 0 means empty
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, valid = 0;
    void grow(int ax1, int ay1, int ax2, int ay2) {
        if (!valid) { x1 = ax1; y1 = ay1; x2 = ax2; y2 = ay2; valid = 1; return; }
        if (ax1 < x1) x1 = ax1;
        if (ay1 < y1) y1 = ay1;
        if (ax2 > x2) x2 = ax2;
        if (ay2 > y2) y2 = ay2;
    }
    bool meets(int ax1, int ay1, int ax2, int ay2) const {
        return valid && ax1 <= x2 && ax2 >= x1 && ay1 <= y2 && ay2 >= y1;
    }
};

// The boxes of a batch's blended primitives: a blended primitive meeting one of another unit (a
// rectangle's two triangles are one unit) waits for the next batch, so that no pixel is blended
// twice before the batch's truncation pass. When the boxes run out the last one grows.
struct GlBlendGroup {
    enum { kMax = 32 };
    GlRect box[kMax];
    uint32_t unit[kMax] = {};
    int n = 0;
    void clear() { n = 0; }
    bool meets(const GlRect& r, uint32_t u) const {
        for (int i = 0; i < n; i++)
            if (unit[i] != u && box[i].meets(r.x1, r.y1, r.x2, r.y2)) return true;
        return false;
    }
    void add(const GlRect& r, uint32_t u) {
        if (n == kMax) {
            box[n - 1].grow(r.x1, r.y1, r.x2, r.y2);
            unit[n - 1] = 0;
            return;
        }
        box[n] = r;
        unit[n++] = u;
    }
};

struct GlState {
    SDL_Window* win = nullptr;
    void* ctx = nullptr;
    int raster_ok = 0;
    int vendor_nvidia = 0;
    uint16_t* vram = nullptr;

    // Drawing state pushed by the GPU core.
    int semi_en = 0, semi_mode = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;
    int off_x = 0, off_y = 0;
    int mask_set = 0, mask_check = 0;
    int dither_bit = 0;
    int prim_shaded = 0, prim_rect = 0;

    // Scale.
    int hr_scale = 1;  // S of the scaled surface
    float shift = 0.484375f;
    GLint max_dim = 0;

    // GL objects.
    GLuint raw_prog = 0, copy_prog = 0, pack_prog = 0, stencil_prog = 0;
    GLuint geo_vao = 0, geo_vbo = 0, tex_vao = 0, tex_vbo = 0, rect_vao = 0, rect_vbo = 0, empty_vao = 0;
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0, scratch_tex = 0, scratch_fbo = 0;
    GLuint raw_tex = 0, raw_fbo = 0;
    // PSX_GL_PBO_UPLOAD (read as the context comes up): the replacement mode's word uploads go
    // through a pixel-unpack buffer, made on first use.
    int pbo_upload = 0;
    GLuint raw_pbo = 0;
    GLint raw_u_accurate = -1;
    GLint raw_u_scale = -1, raw_u_stp_pass = -1;
    GLint copy_u_off = -1, copy_u_maskset = -1, copy_u_stp_pass = -1;
    GLint pack_u_scale = -1;
    GLint tex_u_aniso = -1;
    // The untextured program's builds, by form * 2 + (scale above 1x), what they should hold, and
    // the form of the build bound last.
    GlGeoBuild geo_build[4];
    GlGeoUniforms geo;
    int geo_form = kGlGeoNarrow;
    // The textured program's three builds: tex in full, tex_plain for batches with no filter and no
    // replacement texture (tb_full clear).
    struct TexProgram {
        GLuint prog = 0;
        GLint u_shift = -1, u_dither = -1, u_accurate = -1, u_semipass = -1, u_semimode = -1, u_maskset = -1;
        GLint u_rowskip = -1, u_truncate = -1, u_scale = -1;
    } tex, tex_plain;

    // Coherency: gpu_dirty = the surface holds drawing the emulation-side VRAM lacks; pack_dirty
    // = area drawn since the 16-bit texture was last packed from the surface.
    // cpu_dirty = where the emulation-side copy lacks that drawing (whole VRAM when not valid).
    int gpu_dirty = 0;
    GlRect pack_dirty;
    GlRect cpu_dirty;
    int stencil_valid = 1;
    // 24-bit display (movies): frame uploads onto the displayed band stay out of the GL side,
    // the software rasteriser keeps the emulation-side copy exact, nothing is read back.
    int depth24_skip = 0;
    // Precise corners drawn at more than 1x move edges off the console's grid: the software
    // rasteriser keeps the emulation-side words exact while they are in use (pgxp_seen: one was
    // drawn since the last present).
    int pgxp_exact = 0, pgxp_seen = 0;
    GlRect d24_band;  // where the GL side lacks the skipped frames
    // Replacement-texture mode (gl_renderer_set_hd_texture_mode) and the pack session it follows.
    int hd_authority = 0;
    uint64_t hd_seen_gen = 0;
    // Selected mod texture bank (GL texture, 0 none) and whether its palette is VRAM's.
    GLuint sel_bank_tex = 0;
    int sel_bank_live = 0;

    // Coherency event ring (diagnostics) and primitive counters; never reset while the context lives.
    uint64_t coh_seq = 0;
    uint64_t scene_prims = 0, scene_prims_tex = 0;
    uint64_t vram_uploads = 0;  // CPU-to-VRAM uploads onto the scaled surface

    // VRAM row parity an interlaced display keeps from drawing (the shown field), -1 none; on the
    // render thread the value recorded with the draws, as the core's state is not its own.
    int row_skip = -1;

    // Untextured batch.
    int fb_skip = -1;
    int fb_n = 0, fb_mode = GL_TRIANGLES, fb_semi = -2, fb_mask = -1;
    int fb_form = kGlGeoEither;
    // Each batch holds only precise 3D primitives (positions and depths) or none while bloom
    // sources are marked: the marking pass tells them apart by batch.
    int fb_b3d = 0, tb_b3d = 0;
    // Textured batch.
    int tb_skip = -1;
    int tb_n = 0, tb_semi = -2, tb_mask = -1, tb_filter = 0, tb_twin = -1;
    GLuint tb_bank_tex = 0, tb_hd_tex = 0;
    int tb_full = 0;  // a primitive of the batch filters or replaces its texels
    int tb_bank_live = 0;

    // Blended primitives of the open batches, and the unit the primitive being built belongs to
    // (0: a unit of its own).
    GlBlendGroup fb_blended, tb_blended;
    uint32_t blend_unit = 0, blend_units = 0;

    // A flat batch drawn only into the scaled surface, or only into the wide target.
    int wide_skip = 0, wide_only = 0;

    uint64_t batch_total = 0, batch_reason[8] = {};
    uint64_t draw_calls = 0;
};

extern GlState g_gl;
extern GlGeoV g_gl_fb[kGlBatchVerts];
extern GlTexV g_gl_tb[kGlBatchVerts];

// Settings kept across contexts (start-up sets them before the context exists).
struct GlSettings {
    int req_scale = 1;
    int tex_filter = 0;  // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
    int dither_mode = 1;
    int accurate = 1;
    int tex_lod = 0, tex_aniso = 1;
    int twin_batching = 0;
    int cpu_auth_dual = 0;
};
extern GlSettings g_gl_set;

void gl_make_current(void);
// A nearest-filtered, edge-clamped texture; a framebuffer over a colour texture and an optional
// depth-stencil texture (0 when incomplete, with nothing left bound).
GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type);
int gl_make_fbo(GLuint* out, GLuint tex, GLuint depth_stencil);
// Colour (0, 0, 0, 0), depth 1 and stencil 0 over the whole of a target; nothing left bound.
void gl_clear_target(GLuint fbo);

// Render thread (gl_thread.cpp): an entry point about to touch the context on a thread other
// than the render thread takes the render thread over first; nothing while it is off.
struct GpuRenderBackend;
void gl_rth_entry(const char* name);
// The render thread's real-frame cost measurement leaves out a generated frame drawn meanwhile.
void gl_rth_measure_pause(void);
void rthf_resume(void);
int gl_rth_display_depth24(void);
// The host frame number for diagnostics; on the render thread, that of the frame being replayed.
uint32_t gl_frame_number(void);
const GpuRenderBackend* gl_rth_backend(void);  // the recorder table while the render thread runs
const GpuRenderBackend* gl_backend_direct(void);
// A vertex + fragment program (no dual-source outputs); 0 with the compiler's log printed.
GLuint gl_build_program(const char* vs, const char* fs, const char* fs_prelude = nullptr);
// The untextured program (gl_geo.cpp). gl_geo_use binds the build of `form` (kGlGeoEither: the
// 24-bit one) for the wanted scale, made at its first use, and gives it the wanted uniforms;
// gl_geo_sync gives the build bound last those changed since. Every setting of the program's
// uniforms goes through these. gl_geo_build_first makes the build a session at the context's
// scale starts with (0: the driver refused the program).
int gl_geo_build_first(void);
void gl_geo_use(int form);
void gl_geo_sync(void);
// The wanted row skip: the rows of `parity` (-1 none) at `scale`.
void gl_geo_row_skip(int parity, int scale);
// The precise-depth mode's state around a batch of the bound build (gl_depth_apply and
// gl_depth_restore with the program's bias given through its wanted uniforms).
void gl_geo_depth_apply(int depth);
void gl_geo_depth_restore(int depth, void (*redraw)(void* ctx), void* ctx);
void batch_site_note(int half, GlFlushSite site);
// A batch drawn and emptied, its site counted first; the _impl forms draw a non-empty batch.
void gl_flush_flat(GlFlushSite site);
void gl_flush_tex(GlFlushSite site);
void flush_flat_batch_impl(void);
void flush_tex_batch_impl(void);
// Textured batch rules: the low 32 bits the batch class (-1 opaque, 0..3 a console mode, 4
// dual-source), the high 32 bits the isolate flag. The HLE rule is the one in effect.
uint64_t gl_batch_policy_lle(int semi, int check_mask, int bank_batchable);
uint64_t gl_batch_policy_hle(int semi, int check_mask, int bank_batchable);
uint64_t gl_batch_classify(int semi, int check_mask, int bank_batchable);
const char* gl_batch_policy_name(void);
void gl_flush_all(GlFlushSite site);
// The row parity in force for the primitive being submitted (row_skip, read from the GPU core off
// the render thread), and the replay's setter of it.
int gl_row_skip(void);
void gl_set_row_skip(int parity);
// A bound draw program's u_rowskip for rows of `parity` (-1 draws every row).
void gl_apply_row_skip(GLint loc, int parity);
// The software rasteriser is the exact VRAM authority (dual-raster, replacement or 24-bit mode).
inline bool gl_sw_authority(void) {
    // pgxp_exact changes on the render thread while the emulation thread checks eligibility.
    return g_gl_set.cpu_auth_dual || g_gl.hd_authority || g_gl.depth24_skip ||
           __atomic_load_n(&g_gl.pgxp_exact, __ATOMIC_RELAXED);
}
void hr_begin(void);
void gl_reset_draw_state(void);
// Stencil bit 0 of the bound target rebuilt from the mask bits of a colour copy.
void gl_stencil_from_texture(GLuint tex);
// Console blending and the mask bit as GL state (gl_blend.cpp).
void gl_apply_mask_stencil(int set_mask, int check_mask);
void apply_psx_blend(int mode);
// Whether a blend in `mode` is followed by the truncation pass: the draw programs' u_truncate
// pass over the fragments just blended, between gl_truncate_begin and gl_truncate_end.
bool gl_blend_truncates(int mode);
struct GlTruncation {
    GLboolean stencil, blend;
};
GlTruncation gl_truncate_begin(GLint truncate_uniform);
void gl_truncate_end(GLint truncate_uniform, GlTruncation saved);
// A primitive of blend `semi` covering `box` (inclusive VRAM pixels) joins the open batch's
// group; when it meets another unit's box the batch is drawn first, with `flush` at `site`.
void gl_blend_join(GlBlendGroup& group, int semi, const GlRect& box, void (*flush)(GlFlushSite), GlFlushSite site);
// Opens (a fresh unit) or closes a unit of primitives that never share a pixel.
void gl_blend_unit(bool open);
void rebuild_mask_stencils(void);
// A flat batch's colour draw (and its truncation pass) with its program and vertices bound.
void gl_flat_draw(GLenum mode, int n, bool truncate);
// The colour and stencil passes of a textured batch of blend class cls with its program, textures
// and vertices bound: pass(semipass) draws into the targets; stale() is told when a pass leaves
// mask bits the stencil does not mirror. truncate_loc: the bound program's u_truncate.
void gl_tex_passes(int cls, int set, int check, bool truncate, GLint truncate_loc, const std::function<void(int)>& pass,
                   const std::function<void()>& stale);

// VRAM coherency (gl_vram.cpp).
void gl_vram_upload_rect(int x, int y, int w, int h);
void pack_flush(void);
void ensure_cpu(void);
void gl_vram_sync_rect(int x, int y, int w, int h);
// The emulation-side copy becomes both GPU views again (after a save state was applied).
void gl_vram_restage(void);
void gl_vram_fill(int x, int y, int w, int h, uint16_t colour);
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void depth24_upload_policy(void);
// True when a CPU transfer is a movie frame on the displayed 24-bit band, kept out of the GL side.
bool gl_depth24_skip_upload(int x, int y, int w, int h);
int gl_vram_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gl_mark_drawn(int x1, int y1, int x2, int y2);
// What the GL side drew over an inclusive VRAM rectangle (already inside VRAM): the 16-bit
// texture and, outside the dual-raster mode, the emulation-side copy are now behind there.
void gl_mark_gpu_rect(int x1, int y1, int x2, int y2);

// Bloom-source marking (gl_post.cpp), on while a post effect reads the mask: after a batch's
// colour passes, with its program and vertices still bound, stencil bit 1 of the scaled surface
// is set over its additive pixels and cleared over its opaque ones; a batch of precise 3D
// primitives (b3d) marks every pixel it drew.
extern int g_gl_bloom_mark;
void gl_bloom_mark_flat(GLenum mode, int n, int semi, bool b3d);
void gl_bloom_mark_tex(GLuint prog, int n, bool b3d);  // prog: the bound textured program

// Coherency events, one ring record each (kinds in gpu_gl_renderer.h).
void gl_coh_record(int kind, int x0, int y0, int x1, int y1);

// Wide surfaces (gl_wide.cpp): while a target is selected every batch is drawn into it again.
bool gl_wide_drawing(void);
// The current target's depths over the drawing area's rows, every column: a fresh depth pass.
void gl_wide_clear_depth(void);
// The bases of the four slots (-1 free) and the margin, for the recorder's mirror.
void gl_wide_slot_bases(int bases[4]);
int gl_wide_margin(void);
// One of the wide surfaces is allocated (a render pass cannot back it up for a stereo eye).
bool gl_wide_target_exists(void);
// VRAM rows y0..y1 (clipped to VRAM) of the wide picture changed: the next present draws them.
void gl_wide_note_rows(int y0, int y1);
// Draws the batch bound for `prog` (a textured build, or 0 for the untextured program) into the wide target, then
// binds the scaled surface and the drawing area again.
void gl_wide_replay(GLuint prog, GLenum mode, int n);
// The window mode's queue carries the batch to the current wide target instead: its framebuffer,
// width, x translation, drawable columns [x0, x1) and rows [y0, y1] (inclusive).
struct GlWideQueued {
    GLuint fbo;
    int width, xoff, x0, x1, y0, y1;
    int box[4];  // the batch's box in wide-local pixels (inclusive), for the stale stencil
};
bool gl_wide_queued(GlWideQueued* out);
// A queued batch left the surface's mask stencil stale / rebuilds it before a masked one.
void gl_wide_queued_stale(const GlWideQueued& q);
void gl_wide_queued_stencil(GLuint fbo);
// A rectangle over the whole 4:3 picture is a background: it covers the margins too.
bool gl_wide_covers_picture(int x, int w);
// The VRAM x range the replay maps onto the drawable columns of the wide target.
void gl_wide_picture_span(int* x0, int* x1);
// The backdrop class (gl_bd_gate) of a primitive with vertex x coordinates xs while a target is
// current, 0 none; the answers it was decided from in *answers. The target then takes it
// stretched (gl_wide_backdrop_x), so the margins hold it too.
struct GlBdAnswers;
int bd_prim_gate(const int* xs, int n, bool skip_flat, GlBdAnswers* answers);
int gl_wide_backdrop_x(int x, int gate, const GlBdAnswers& answers);
// Drops the surfaces (deleting them while the context lives); the geometry and view stay.
void gl_wide_forget(bool delete_objects);
void glw_configure(int width, int offset);
int glw_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* glw_set_target(int base);
void glw_disable_target(void);
void glw_clear(int base, int y, int h, uint16_t value);
void glw_clear_margins(int base, int y, int h, uint16_t value, int flags);
int glw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
int glw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base);
void glw_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                       int blend_mode);
// The wide target's mask-bit stencil: stale over a batch's box (VRAM coordinates) after a pass
// that left the 4:3 one stale; rebuilt from the colour before a mask-tested draw.
void gl_wide_stencil_stale(void);
void wide_stencil_ready(void);
// A batch with the VRAM box [x0, x1] x [y0, y1] is about to be drawn into the current target.
// Wide-fast: true when it may be left out (`may_skip`) and lies wholly inside the 4:3 centre: it
// is left out of the target, whose centre is copied from VRAM before reads. False: it is drawn
// into the target, which first takes VRAM's centre when it leaves wide-fast.
bool gl_wide_batch_begin(float x0, float y0, float x1, float y1, bool may_skip);
// A stretched backdrop is about to reach the current target: its centre stops being VRAM's
// picture for good (taken from VRAM first when it was).
void gl_wide_centre_own(void);
// A wide present of rows [y, y + h) of base's slot: the rows are noted for scale steps and a
// mirroring centre is copied from VRAM.
void gl_wide_before_present(int base, int y, int h);
// The slot's stale-stencil rectangle, half-open wide-local [x0, x1) x [y0, y1); false when empty.
bool gl_wide_stale_for_test(int base, int out[4]);
GLuint gl_wide_fbo_for_test(int base);  // 0 when no slot has the base
// Rows [row0, row0 + rows) of a W x H colour target as ARGB (rows past H repeat the last one).
int gl_vram_read_surface(GLuint fbo, int W, int H, int row0, int rows, uint32_t* out, int pitch);

// A textured triangle at sub-pixel VRAM positions with exact texture coordinates (truncated for
// the integer path), colours 0..1 and texture limits (umin, vmin, umax, vmax); q: perspective
// weights or null. Drawn into VRAM and, while one is selected, the wide target.
void gl_draw_textured_triangle_exact(const float* x, const float* y, const float* u, const float* v, const float* rgb,
                                     int texpage, int clut_x, int clut_y, int raw, int semi, const int* limits,
                                     const float* q);
// Offers projected triangles (gl_projected.cpp) to the widescreen layer.
void gl_projected_register(void);
// The wide target's geometry for clipping: current base, width, margin and view shift; false
// without a current target.
bool gl_wide_current(int* base, int* width, int* margin, int* shift);
// The configured wide width (0 off) and the view's shift and pads.
int gl_wide_width(void);
void gl_wide_view_now(int* shift, int* pad_left, int* pad_right);
// Frame generation's drawing of a generated frame: the wide target and view are kept (and come
// back with the restore); after the keep, a surface of its own (made at `scale` for the wide
// width) may stand in for the one widening `base` until the restore, its rows y0..y1 stale for
// the mask stencil (false when no surface widens `base`).
void gl_wide_fg_keep(void);
bool gl_wide_fg_stand_in(int base, GLuint tex, GLuint rb, GLuint fbo, int scale, int y0, int y1);
void gl_wide_fg_restore(void);

// Live scale steps (gl_dynres.cpp). The scaled surface and its scratch remade at scale s (the
// names in g_gl are replaced; 0 leaves them zero); the draw programs' scale and sample shift.
int gl_hr_alloc_surface(int s);
void gl_set_scale(int s);
// Arming at context start, release at context end, and a step asked for at the next present.
void gl_dynres_context_up(void);
void gl_dynres_context_down(void);
void gl_dynres_after_present(void);
// The render thread's replay of a recorded step, with the displayed area recorded beside it
// (disabled, x, y, width, height).
void gl_dynres_replay_step(int scale, const int32_t* disp);
// The VRAM rectangles a step keeps at full detail: disp = disabled, x, y, width, height (valid 0:
// unknown, as disabled); area = the drawing area, inclusive. Writes up to two x, y, w, h to out
// (clipped to VRAM, the display first); returns how many.
int gl_dynres_keep_rects(const int* disp, int disp_valid, const int* area, int* out);
// Pixels of the VRAM rectangle (x, y, w, h) stretched from `src` at old_s (its block for VRAM
// pixel (x, y) at src_x, src_y) into `fbo` at new_s, each pixel keeping its own sub-pixels.
void gl_dyn_rescale_rect(GLuint src, int src_x, int src_y, int old_s, GLuint fbo, int x, int y, int w, int h, int new_s);
// The host ledger's fields (GlHostLedger order); added to only while dynamic resolution is on.
enum { GL_LEDGER_INTERP_WAIT, GL_LEDGER_PASS, GL_LEDGER_INTERP_PRESENT, GL_LEDGER_SWAP, GL_LEDGER_INTERP_PRESENTS,
       GL_LEDGER_SWAPS };
void gl_dynres_ledger_add(int field, uint64_t amount);
// Wide surfaces remade at new_s with their pictures carried (gl_wide.cpp); returns how many were
// remade (a slot that cannot be remade is dropped).
int gl_wide_rescale(int old_s, int new_s);
