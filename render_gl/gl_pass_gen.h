// Render-pass generations and the frame passes' plan and cost (gl_pass_gen.cpp), shared by the
// renderer's pass side (gl_pass.cpp) and temporal interpolation (gl_interp.cpp). Thread that holds
// the context.
#pragma once
#include <stdint.h>

#include "enhance/render_pass.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RENDER_PASS_GEN_IMAGES = 17 };

typedef struct RenderPassGeneration {
    int32_t valid, closed;
    uint64_t order, cycle;
    int32_t display_x, display_y, display_w, display_h;
    int32_t pass_x, pass_y, pass_w, pass_h;
    int32_t capture_w, capture_h;
    int32_t wide;
    uint32_t count;
    uint32_t phases[RENDER_PASS_GEN_IMAGES];  // 16.16, ascending; image 0 at phase 0
    uint32_t period;
    int32_t flip_shown;
    double start, span;  // performance-counter ticks
} RenderPassGeneration;

typedef struct RenderPassDiag {
    uint64_t promotions, presents, blends, expired, unmatched, early, cost_us, images, late, reprobes;
} RenderPassDiag;

typedef struct RenderPassPlanDiag {
    uint64_t plans, guest_frame, no_budget;
    double idle_ms, present_ms, pass_ms, present_reserve_ms, budget_base_ms, frame_ms, cost_ms, budget_ms;
    uint32_t candidates, planned;
} RenderPassPlanDiag;

// 1 when generation g has at least n textures of w x h; 0 (stage in the begin diagnostic) when not.
int pass_gen_reserve(int g, uint32_t n, int w, int h);
// The picture of the generation's display area into tex.
void pass_capture_into(unsigned tex, const RenderPassGeneration* g);
// The frame pass's generation at its begin: a new one (image 0 the picture shown) or the one being
// written; 0 with the reason in the begin diagnostic.
int gl_pass_gen_open(int new_generation, uint32_t period, int x, int y, int w, int h, int flip_shown);
// A kept frame pass's picture at phase into the generation; 0 when it takes no more.
int gl_pass_gen_add(uint32_t phase);
void gl_pass_gen_clear(void);
// The interpolation's new picture (path, display origin, capture size) against the open generations.
void gl_pass_gen_offer(int path, int ox, int oy, int cw, int ch);
// At a source interval's start (begin, end in ticks): the candidate becomes the one shown.
void gl_pass_gen_promote(double begin, double end);
// 1 when an image of the shown generation was presented for time t.
int gl_pass_gen_present(uint64_t t);
void gl_pass_gen_service_presents(void);
uint32_t gl_pass_gen_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity, uint32_t* candidates);
void gl_pass_gen_note_cost(uint64_t ticks, int cold);
void gl_pass_gen_diag(RenderPassDiag* out);
void gl_pass_gen_plan_diag(RenderPassPlanDiag* out);
uint32_t gl_pass_gen_image_textures(uint64_t* bytes);
void gl_pass_gen_context_down(void);

// gl_pass.cpp's records the generations write into.
RenderPassBeginDiag* gl_pass_diag_rec(void);
void gl_pass_count_alloc(void);
// Takes every pending GL error, keeping the first in *first when that is still 0 (first may be null).
void gl_pass_drain_errors(int32_t* first);
int* gl_pass_dump_left(void);

#ifdef __cplusplus
}
#endif
