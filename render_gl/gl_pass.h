// The OpenGL renderer's side of render passes: whether passes can run, the opening step (checks and
// GPU-side backups of the surfaces a pass may touch), the gate every VRAM write passes during a
// pass (writes outside the pass rectangle are journalled or refused), the rollback of the
// surfaces, the stereo eye captures and their double-buffered pair slots, and the read-back of a
// capture pair. The render-pass transaction (enhance/render_pass.h) reaches these through its
// renderer table; every entry point takes the render thread first when it runs.
#pragma once
#include <stdint.h>

#include "enhance/render_pass.h"
#include "render_gl/gl_pass_gen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Availability codes: 0 available, 1 not available, 2 refused, 6 not ready.
int gl_renderer_pass_unavailable(void);
int gl_renderer_pass_ready(void);
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);

int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, uint32_t period, int reuse);
// 1 when a kept picture was taken (or keep was 0), 0 when it was discarded.
int gl_renderer_pass_end(uint32_t phase, int keep);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_stereo_end(int eye, int keep);
int gl_renderer_local_view_end(int keep);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
uint64_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
int gl_renderer_pass_force_refuse(int flag);
int gl_renderer_pass_set_flip_shown(int flag);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
// Renderer objects made for render passes (each texture or framebuffer set adds one).
uint32_t gl_renderer_pass_allocs(void);
// Generation and plan figures for the debug server; textures made for generations (bytes: their size).
void gl_renderer_pass_diag(RenderPassDiag* out);
void gl_renderer_pass_plan_diag(RenderPassPlanDiag* out);
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes);
// Arms a dump of the next count generations into folder; an empty folder or count <= 0 disarms.
// 1 when armed.
int gl_renderer_pass_dump_arm(const char* folder, int count);
int gl_renderer_pass_dump_armed(char* folder, int size);

int gl_renderer_stereo_publish(uint64_t serial, uint64_t cycle, const int32_t views[6]);
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_stage_readback_pair(int width, int height, uint8_t* out);
void gl_renderer_stereo_reset(void);
int gl_renderer_stereo_set_presentation(int mode);
void gl_renderer_local_pair_set_presentation(int on);

typedef struct GlStereoDiag {
    uint64_t serial, cycle, presents;
    uint32_t valid, write_mask, mode, left_w, left_h;
    // Why the last present did not show the pair: 0 it did, 1 none or presentation off, 2 a pass
    // was open, 3 too old, 4 another picture size, 5 pairs are not available now.
    uint32_t declined;
} GlStereoDiag;
void gl_renderer_stereo_diag(GlStereoDiag* out);

// The renderer table the transaction calls.
const RenderPassRenderer* gl_renderer_pass_table(void);

// The VRAM gate during a pass: 0 the write goes ahead (journalled when it reaches outside the
// pass rectangle), 1 it is refused and must be skipped. what names the writer in the message.
int pass_refuse_write(const char* what, int x, int y, int w, int h);
// The same for a write that wraps at the VRAM edges: every wrapped piece is gated.
int gl_pass_refuse_wrapped(const char* what, int x, int y, int w, int h);
// A pass is open.
int gl_pass_active(void);
// gl_pass_active, with the open pass's rectangle (VRAM pixels) through the pointers when it is.
int gl_pass_rect(int* x, int* y, int* w, int* h);
// The stereo branch of the VRAM present: 1 with the shown pair's eye textures in out when a fresh
// pair for this picture (x, y, w, h) is to be shown instead of it.
struct GlViewPair;
int gl_pass_pair_for_present(int x, int y, int w, int h, struct GlViewPair* out);
void gl_pass_note_pair_present(void);
// The shown pair is no longer valid (the presenter was invalidated).
void gl_pass_forget_pair(void);
// Context lifetime: every pass object is deleted while the context is current.
void gl_pass_context_down(void);

// A colour target (texture with a framebuffer, optionally a depth-stencil texture) of the wanted
// size, made or kept; 0 when it cannot be had at that size (the GL errors and the framebuffer
// status go to the begin diagnostic, and an allocation error is a failure).
typedef struct GlPassTarget {
    unsigned tex, ds, fbo;
    int w, h;
} GlPassTarget;
int pass_make_color_fbo(GlPassTarget* t, int w, int h, int internal, unsigned format, unsigned type, int with_ds);
void pass_free_target(GlPassTarget* t);

#ifdef __cplusplus
}
#endif
