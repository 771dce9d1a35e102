// Render-pass plan, cost and access policy: the pure rules around every render pass. Before a
// pass: how many in-between frames fit before the next guest picture and at which 16.16 phases
// (the planner over the interpolation schedule's present times and a measured cost per pass), and
// which captured generations to show and blend. During a pass: which guest stores go through and
// which device reads would escape the checkpoint. The renderer and the transaction call these;
// nothing here keeps state of its own.
#pragma once
#include <stdint.h>

#include "core/memory_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Times in performance-counter ticks.
typedef struct RenderPassPlanInput {
    double next_present;
    double present_interval;
    double frame_start;
    double frame_interval;
    double cost_per_pass;  // 0: not measured yet
    double budget;         // negative: no limit
    uint32_t limit;
} RenderPassPlanInput;

// Writes at most min(limit, 16) phases (16.16, 1..65535) and returns their count; *candidates
// (may be null) gets the number of present times that fell inside the guest frame.
uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, uint32_t* phases, uint32_t* candidates);

typedef struct RenderPassCost {
    double estimate;
    double samples[3];
    uint32_t sample_count;
    uint32_t cold_skipped;
    uint32_t plans_since_probe;
    uint32_t probe_interval;  // plans between re-probes; 0 means 30
    double probe_baseline;
} RenderPassCost;

void render_pass_cost_add(RenderPassCost* cost, double ticks, int cold);
double render_pass_cost_estimate(const RenderPassCost* cost);
// 1 when this plan starts a re-probe (the samples are dropped and measured afresh).
int render_pass_cost_note_plan(RenderPassCost* cost);
double render_pass_budget(double idle, double pass, double interval, double share);
double render_pass_ema(double average, double sample);

// Generation stamps (up to 32 generations). -1 when none qualifies.
int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count);
int render_pass_generation_write(int current, uint32_t mask, const uint64_t* stamps, uint32_t count);
int render_pass_gen_flip_matches(int flip, int x1, int y1, int a1, int b1, int c1, int x2, int y2, int a2, int b2,
                                 int c2);
// From ascending 16.16 phase stamps and a position x in guest frames: the lower and upper image
// and the blend towards the upper one. 0 when nothing can be chosen.
int render_pass_select(const uint32_t* stamps, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                       float* blend);
int render_pass_gen_select(const uint32_t* stamps, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                           float* blend);
int render_pass_gen_select_mode(const uint32_t* stamps, uint32_t count, double x, int hold, uint32_t* lower,
                                uint32_t* upper, float* blend);

// Access classes of refused guest stores.
enum {
    RENDER_PASS_ALLOWED = -1,
    RENDER_PASS_CLASS_SPU = 0,
    RENDER_PASS_CLASS_CDROM = 1,
    RENDER_PASS_CLASS_TIMERS = 2,
    RENDER_PASS_CLASS_DMA = 3,
    RENDER_PASS_CLASS_GPU = 4,
    RENDER_PASS_CLASS_OTHER = 5,
};
// Performs (RAM, scratchpad, the allowed registers through target->mmio_write) or refuses a guest
// store made during a pass.
int render_pass_store_to(const PsxRenderPassStoreCtx* target, uint32_t address, uint32_t value, int width);
// The same classification for an I/O address alone.
int render_pass_mmio_class(uint32_t address, uint32_t value, int width);
// 1 for the registers of devices whose state a pass does not checkpoint (pads and serial, CD-ROM,
// MDEC, SPU): reading them would let the pass see or change what the rollback cannot undo.
int render_pass_device_uncheckpointed(uint32_t address);
// A stereo pair drawn at pair_cycle may still be shown at now: at most 24 guest frames old.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t cycles_per_frame);

#ifdef __cplusplus
}
#endif
