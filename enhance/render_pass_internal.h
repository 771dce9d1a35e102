// State shared by the render-pass files: the transaction (render_pass.cpp), its checkpoint
// (render_pass_checkpoint.cpp), stereo pairs and local views (render_pass_stereo.cpp) and the frame
// and rate hooks (render_pass_frame.cpp). Emulation thread only.
#pragma once
#include <setjmp.h>

#include "core/psx_cycles.h"
#include "enhance/render_pass.h"
#include "enhance/stereo_shed_policy.h"

struct RenderPassModule {
    RenderPassStats stats{};
    RenderPassAttempt attempt{};
    int nesting = 0;
    CPUState* pass_cpu = nullptr;
    jmp_buf abort_jmp;
    int abort_armed = 0;
    int device_read_fault = 0;
    char abort_detail[192] = {};
    int restored_valid = 0;
    uint64_t restored_plan = 0, restored_cycle = 0, restored_stores = 0;
    uint64_t plan_serial = 0;
    uint32_t plan_period = 2;
    int open_generation = 0;
    int netplay_allowed = 0;
    int local_scope = 0;
    int baseline_enabled = -1;
    int baseline_ready = 0;
    int baseline_reused = 0;  // the running eye reused the pair baseline
    PsxCycleFreezeState freeze{};
    // Eye trace of the running eye (frame trace on): open flag, eye, baseline counts.
    int eye_trace = 0, eye_trace_eye = 0;
    uint64_t eye_prims = 0, eye_tex = 0, eye_uploads = 0;
    int stage_open[29] = {};
    uint64_t stage_start[29] = {};
    // Stereo pairs.
    RenderStereoStats stereo{};
    int pair_busy = 0;
    int shed_geom_valid = 0;
    uint32_t shed_period = 0, shed_w = 0, shed_h = 0;
    StereoShedPolicy shed{};
    double shed_xr_budget_ms = 0;
    int capture_only = 0, capture_pair = 0;
    int64_t last_pair_start_ms = 0;
    // Frame hooks.
    int crossfade = 0;
};
extern RenderPassModule g_rp;

// The renderer table with every entry filled (refusing defaults for null ones).
const RenderPassRenderer& rp_renderer();
const RenderPassSessionProbes& rp_probes();
double rp_ms(uint64_t ticks_from, uint64_t ticks_to);
uint64_t rp_now();
int64_t rp_now_ms();
void note_fault(const char* reason);
// The gate's code for the kind a view selector belongs to.
int rp_view_kind(int view);

// Checkpoint of the emulated machine (render_pass_checkpoint.cpp).
// 0 with the reason ("checkpoint_ram", "checkpoint_dma", "checkpoint_gpu") in *why.
int rp_checkpoint_take(CPUState* cpu, const char** why);
// The pair-baseline form: only the GPU and the GTE precision checkpoints again.
int rp_checkpoint_retake_baseline(const char** why);
int rp_checkpoint_copies_ready(void);
void checkpoint_restore(CPUState* cpu);
uint64_t state_hash(const CPUState* cpu);
// The host nesting state now against the checkpoint: 1 when balanced. With detail, the list of
// what differs ("call unit +1, ...") is written there (192 characters).
int rp_nesting_balanced(const CPUState* cpu, char* detail, size_t size);
uint64_t rp_checkpoint_ram_bytes(void);
// The render-pass entry's records held by the checkpoint and the frame glue.
const PsxStateRecord* rp_checkpoint_state_records(size_t* count);
const PsxStateRecord* rp_frame_state_records(size_t* count);
