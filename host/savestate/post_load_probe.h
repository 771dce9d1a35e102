// Post-load probe (PSX_POST_LOAD_PROBE=1): for 300 VBlanks after a save state is loaded, the host
// frame's epilogue logs the machine's progress to the error stream, with a histogram of the PCs
// the guest sat at while the GPU received nothing. Armed by the host's state-loaded hook; main
// thread only; it changes nothing in the emulation.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { POST_LOAD_PROBE_VBLANKS = 300, POST_LOAD_PROBE_HIST = 8 };

// One VBlank's reading of the machine. Counters are running totals; the probe prints their
// increase since the previous VBlank.
typedef struct PostLoadSample {
    uint64_t swaps, skips, dirty_marks;
    int32_t forced;
    uint64_t gp0;
    uint64_t vb_raise, vb_deliver, vb_ack;
    uint64_t chk_entry, chk_fast_sr, chk_fast_none, chk_checks, chk_evals, chk_deliveries;
    uint64_t ci_unit, ci_supp, ci_none, ci_sr, ci_deliv, ci_enter;
    uint64_t adv_n, adv_sum, adv_svc;
    uint32_t adv_max;
    uint64_t idle_n, idle_cycles, hz_n, hz_cycles;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores, cycles;
    uint32_t live_pc, ra, irq_pc, resume_pc, func, store_pc, idle_pc, tcb, sr, cause, istat, imask;
    int32_t unit, disp, rect_dirty, reached, gp9f8, gpa48;
    uint32_t fb_w, fb_h, fb_x, fb_y;
    int32_t disabled, depth24;
    int32_t cd_pending, cd_cmd, cd_delay, cd_reading, cd_read_delay, cd_xa, cd_wait, cd_boost;
    int32_t exc, cool;
    double host_ms;  // milliseconds since some fixed point; the probe prints the difference
} PostLoadSample;

// Arms the probe for 300 VBlanks when PSX_POST_LOAD_PROBE is "1" (read once); the state-loaded
// hook calls it after every load.
void post_load_probe_arm(void);
// The host frame's epilogue: turbo is the frame's turbo-load state, presented 1 when the frame's
// present ran to its end.
void post_load_probe_on_vblank(int turbo, int presented);
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);

// For tests: arm regardless of the switch, read the machine through `sampler` (null restores the
// machine's), write to `stream` (null restores the error stream); the reset disarms.
void post_load_probe_arm_forced(void);
void post_load_probe_set_sampler(void (*sampler)(PostLoadSample* out));
void post_load_probe_set_stream(FILE* stream);
void post_load_probe_reset(void);
int post_load_probe_remaining(void);

const struct PsxStateRecord* post_load_probe_state_records(size_t* count);
void post_load_probe_state_reset(void);
#ifdef __cplusplus
}
#endif
