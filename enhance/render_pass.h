// Render passes: a mod plug-in runs the game's own drawing code again (an in-between frame, one
// eye of a stereo pair, a local player's view) inside a transaction that checkpoints the guest
// machine, freezes guest time, lets the pass draw into a private target and rolls everything
// back, so the game goes on as if the pass never ran. The renderer takes part through the table
// below, which the program fills at start-up with the OpenGL renderer's entry points (a build or
// test without it gets a renderer that refuses every pass). Emulation thread only, no locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"
#include "mods/mod_plugin_api.h"  // the request and pose records plug-ins hand in

#ifdef __cplusplus
extern "C" {
#endif

// Status codes of the gate.
enum {
    RENDER_PASS_MAY_RUN = 0,
    RENDER_PASS_NOT_AVAILABLE = 1,
    RENDER_PASS_REFUSED = 2,
    RENDER_PASS_DISABLED = 3,
    RENDER_PASS_NOT_NOW = 4,
    RENDER_PASS_FAST_FORWARD = 5,
    RENDER_PASS_BUSY = 6,
};
// Gate kinds and view selectors.
enum { RENDER_PASS_KIND_FRAME = 0, RENDER_PASS_KIND_STEREO = 1, RENDER_PASS_KIND_LOCAL_VIEW = 2, RENDER_PASS_KIND_LOCAL_PAIR = 3 };
enum { RENDER_PASS_VIEW_FRAME = -1, RENDER_PASS_VIEW_LOCAL = -2 };

// The renderer's refusal diagnostic (filled at every begin).
typedef struct RenderPassBeginDiag {
    const char* reason;
    const char* stage;
    int32_t code;
    int32_t fbo_status, first_error, last_error;
    int32_t pass_active, new_generation, write_generation, generation_valid, generation_closed;
    int32_t hr_scale, output_scale, source_path, wide, capture_w, capture_h, interp_w, interp_h;
    int32_t display_x, display_y, display_w, display_h;
} RenderPassBeginDiag;

// What a transaction asks of the renderer. Every entry may be left null (treated as refusing).
typedef struct RenderPassRenderer {
    int (*pass_unavailable)(void);
    int (*stereo_unavailable)(void);
    int (*local_view_unavailable)(void);
    int (*local_pair_unavailable)(void);
    int (*pass_begin)(int x, int y, int w, int h, int new_generation, uint32_t period, int reuse);
    // 1 when a kept picture was taken (or nothing was to be kept), 0 when it was discarded.
    int (*pass_end)(uint32_t phase, int keep);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse);
    int (*local_pair_begin)(int x, int y, int w, int h, int reuse);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*stereo_end)(int eye, int keep);
    int (*local_view_end)(int keep);
    void (*begin_diag)(RenderPassBeginDiag* out);
    uint64_t (*leaks)(void);
    int (*verify_vram)(void);
    void (*note_cost)(uint64_t ticks);
    uint32_t (*plan)(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity, uint32_t* candidates);
    void (*service_presents)(void);
    int (*set_flip_shown)(int flag);
    int (*stereo_publish)(uint64_t serial, uint64_t cycle, const int32_t views[6]);
    void (*stereo_stage_reset)(void);
    int (*stereo_stage_readback_pair)(int w, int h, uint8_t* out);
    void (*stereo_reset)(void);
    int (*stereo_set_presentation)(int mode);
    void (*local_pair_set_presentation)(int on);
    // Primitive counts (all, textured) and the upload diagnostic counter, for the eye traces.
    void (*scene_counts)(uint64_t* prims, uint64_t* textured, uint64_t* uploads);
} RenderPassRenderer;
// Null restores the refusing renderer. The table is copied.
void render_pass_set_renderer(const RenderPassRenderer* renderer);

// Session facts above this layer (netplay re-simulation, the rewind browser, recorded runs,
// fast-forward). Null entries answer "no".
typedef struct RenderPassSessionProbes {
    int (*netplay_resimulating)(void);
    int (*rewind_browser_open)(void);
    int (*lockstep_active)(void);
    int (*fast_forwarding)(void);
    void (*clear_local_view_selection)(void);
} RenderPassSessionProbes;
void render_pass_set_session_probes(const RenderPassSessionProbes* probes);

// The attempt record of a transaction, copied into the statistics at a refusal.
typedef struct RenderPassAttempt {
    const char* reason;
    uint64_t serial, plan_serial, cycle;
    int32_t status;
    uint32_t phase, size;
    uint16_t x, y, width, height;
    RenderPassBeginDiag renderer;
} RenderPassAttempt;

typedef struct RenderPassStats {
    uint64_t plans, planned_phases, offered_phases, plans_cut;
    uint64_t attempts, argument_refusals, status_refusals, renderer_refusals, checkpoint_failures;
    RenderPassAttempt last_refusal;
    uint64_t committed, local_views_shown, local_view_requests, faults_noted, declined, watchdog_overruns;
    uint64_t out_of_rect_writes, device_read_faults;
    uint32_t last_device_read_address, last_device_read_width;
    uint64_t skipped_exit_restores;
    char last_skipped_exits[192];
    uint64_t verifications, verification_mismatches, guest_spans_run, guest_spans_failed;
    uint64_t dropped_stores[6];
    double last_transaction_ms, transaction_ms_avg, checkpoint_ms_avg, run_ms_avg, end_ms_avg, restore_ms_avg;
    uint64_t last_pass_guest_cycles;
    uint32_t disabled, watchdog_fired;
    uint64_t pictures_discarded;  // kept frame passes whose picture the renderer could not take
} RenderPassStats;

typedef struct RenderStereoStats {
    uint64_t pairs_requested, pairs_published, pairs_refused, pairs_failed, pairs_shed;
    uint64_t last_published_serial, last_published_cycle;
    uint64_t eye_start_cycles[2], eye_state_hashes[2];
    int32_t eye_render_views[2][3];
    double last_pair_ms, pair_ms_avg;
    int32_t current_eye;
    const char* last_reason;
    uint64_t failed_pair_serial, published_serial_at_failure;
    int32_t failed_eye;
    const char* last_failure_reason;
    uint64_t shed_streak, longest_shed_streak;
    uint32_t shed_streak_ms;
    uint64_t pairs_not_shown, shed_geometry_changes;
    double budget_ms;
    int32_t budget_source;
    double pair_age_ms;
    int32_t shedding;
    uint64_t full_checkpoints, baseline_reuses, ram_bytes_copied;
} RenderStereoStats;

// ---- the transaction ----
int psx_mod_render_pass(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
int render_transaction(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user, int view);
int transaction_status(int kind);
int psx_mod_render_pass_status(void);
void render_pass_get_stats(RenderPassStats* dst);
int render_pass_verification_enabled(void);
void render_pass_reset_session(void);
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t end);
int psx_mod_render_view(const RenderViewPose* pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
void psx_mod_frame_trace_note(const char* text);
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);
// The memory map's pass hooks (installed by render_pass_install_hooks).
int render_pass_mmio_read_allowed(uint32_t address, int width);
void render_pass_install_hooks(void);

// ---- plan ----
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity);

// ---- stereo pairs, local pairs, local views ----
int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
int psx_mod_render_stereo_status(void);
int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
int psx_mod_render_local_view_status(void);
int psx_mod_local_view_scope(void);
int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* left,
                                     void* right, uint8_t* out, uint32_t out_size);
int psx_mod_set_stereo_presentation(int mode);
int psx_mod_set_local_pair_presentation(int on);
int psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
void render_stereo_get_stats(RenderStereoStats* dst);

// ---- frame and rate hooks ----
// The presentation setters of the frame loop that activation drives; null entries refuse.
typedef struct RenderPassRateHooks {
    int (*set_interpolation_source)(int source);
    int (*set_interpolation_blend)(int mode);
    int (*set_interpolation_rate)(uint32_t presents_per_second);
} RenderPassRateHooks;
void render_pass_set_rate_hooks(const RenderPassRateHooks* hooks);
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option, int flip);
uint32_t psx_mod_render_pass_frame(CPUState* cpu, const RenderPassFrameRequest* request, RenderPassFn fn, void* user);
int psx_mod_set_render_pass_flip(int flip);
int psx_mod_set_render_pass_netplay(int allowed);
int render_pass_netplay_enabled(void);
// The transaction's record, in the host-side list (enhance_state.h).
const PsxStateRecord* render_pass_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
