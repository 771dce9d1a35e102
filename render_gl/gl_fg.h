// Frame generation on the render thread: the capture lists, the draw buffers, the plan and the
// guards' records, the camera fit of the run, and the routines the render-thread replay calls.
// The arithmetic, the fit and the placement live in enhance/; this holds the renderer's state.
// The generated pictures are drawn by gl_fg_draw.cpp (surfaces, kept real frame, one generated
// frame), gl_fg_replay.cpp (the newer capture drawn again with its vertices moved) and
// gl_fg_reproject.cpp (the last two real pictures warped by the camera's motion).
#pragma once
#include <stdint.h>

#include <atomic>

#include "enhance/fg_cam_fit.h"
#include "enhance/fg_place.h"
#include "enhance/fg_schedule.h"

// One guest frame's captured drawing.
struct FgCapture {
    uint8_t* data;
    uint64_t used, cap;
    uint32_t* off;
    int32_t count, off_cap;
    int32_t valid, wide;
    int32_t buf_x, buf_y;
    int32_t geom[4];   // width, height, native-wide width, scale
    int32_t wide_off;  // the native-wide surface's centre offset when the frame was presented wide
    int32_t extra[2];  // the present's remaining arguments
    // Made when the frame's capture closes: one primitive per captured triangle that lies in the
    // displayed rectangle, and per command the index of its primitive (-1 none).
    FgPrims prims;
    int32_t* map;
    uint32_t map_cap;
    int32_t disp[4];  // displayed VRAM rectangle x, y, width, height
    // The renderer's drawing state when the frame's capture opened (FgStartField order).
    int32_t start[24];
};

// Captured record i of a list: its kind, payload and payload size.
struct FgRecord {
    int kind;
    const int32_t* args;
    uint32_t bytes;
};
FgRecord fg_record(const FgCapture* l, int i);
// The record kinds a capture keeps a primitive for: the four triangle kinds and projected ones.
bool fg_is_triangle(int kind);

enum FgStartField {
    kFgStSemiEn, kFgStSemiMode, kFgStMaskSet, kFgStMaskCheck, kFgStTexWindow, kFgStModR, kFgStModG, kFgStModB,
    kFgStModRaw, kFgStAreaX1, kFgStAreaY1, kFgStAreaX2, kFgStAreaY2, kFgStOffX, kFgStOffY, kFgStDither,
    kFgStWideCur, kFgStWideBase, kFgStViewShift, kFgStViewPadL, kFgStViewPadR, kFgStFlatBackdrop, kFgStViewportW,
    kFgStBgFull,
};

// One triangle's correspondence record, from which the camera motion is fitted.
struct FgRaw {
    int32_t entry;
    uint32_t hash;
    uint32_t keys[3];
    float x[3], y[3];
    float view[9];
    float dist[3];
    float z[3];
    int32_t area[4];
};
static_assert(sizeof(FgRaw) == 120, "correspondence record");
static_assert(__builtin_offsetof(FgRaw, view) == 44 && __builtin_offsetof(FgRaw, z) == 92 &&
                  __builtin_offsetof(FgRaw, area) == 104,
              "correspondence record fields");

enum { kFgLists = 4, kFgBufs = 4 };

struct FgState {
    // Set from other threads.
    std::atomic<int> on{0}, late{0}, force{0};
    std::atomic<uint64_t> hold_until_ns{0};
    std::atomic<const char*> hold_reason{nullptr};
    std::atomic<double> refresh_hz{0.0}, guest_hz{59.94};
    std::atomic<double> cost_pub{0.0};  // the cost estimate, published for other threads
    std::atomic<uint64_t> generated{0}, gen_cost_ns{0}, gen_measured{0}, gen_cost_seq{0};
    std::atomic<uint64_t> real_presented{0};
    int reproject = 0;
    int broken = 0;
    int capture_real = 0;
    double swap_ema = 0.0, real_ema = 0.0;  // seconds per swap and per measured real frame
    uint64_t swaps_mark = 0, swap_ns_mark = 0, real_frames_mark = 0, real_cpu_mark = 0;

    FgCapture l[kFgLists] = {};
    int cur = 2, newer = 1, older = 0;
    int32_t buf[kFgBufs][4] = {};
    int nbuf = 0, cur_buf = -1;
    int partial = 0;

    int32_t pc[6] = {};
    int pc_valid = 0;
    float dz[3] = {};
    int dz_valid = 0;
    uint8_t src[84] = {};
    int src_valid = 0;
    uint64_t src_seen = 0;
    int32_t area[4] = {0, 0, 1023, 511};  // the render thread's drawing area

    FgRaw* raw = nullptr;
    int nraw = 0, rawcap = 0;

    // The camera fit of the run, its vertex states and the placed positions.
    FgCamFit fit = {};
    FgVertState* verts = nullptr;
    uint32_t verts_cap = 0;
    float *px = nullptr, *py = nullptr;
    uint32_t pos_cap = 0;

    // Present step.
    int vblanks = 0, flip_vb = 1, have_last = 0, last_dx = 0, last_dy = 0;
    uint64_t flips = 0, dups = 0;
    int pending = 0, n = 0, k = 0, pa = -1, pb = -1, shown = 0;
    uint64_t t0 = 0, flip_ns = 0, step_ns = 0, due = 0, bp_mark = 0, last_gen_ns = 0;
    uint8_t* real_p = nullptr;
    uint32_t real_cap = 0;
    int real_kept = 0;
    void (*present_fn)(const void*) = nullptr;  // shows a present payload (the run's real one)

    // Generation surface at the internal scale hr_S, its native-wide one (at w_S for the wide
    // width w_w), and the kept real frame (window-sized).
    unsigned hr_fbo = 0, hr_tex = 0, hr_rb = 0;
    int hr_S = 0;
    unsigned w_fbo = 0, w_tex = 0, w_rb = 0;
    int w_S = 0, w_w = 0;
    unsigned real_fbo = 0, real_tex = 0;
    int real_w = 0, real_h = 0;
    int drawing = 0, presenting = 0;  // a generated frame is being drawn / swapped
    int replay_objects_only = 0;      // the replay draws over a reprojected picture
    int reprojected_now = 0;          // the picture being presented came from reprojection
    FgMargins margin = {};
    double last_phase = 0.0;  // placement phase of the last generated frame
    uint64_t np_lists = 0;  // present steps whose last two captures could not be compared
    uint64_t skipped = 0;     // due generated frames that could not be made
    uint64_t skip_unplaced = 0;  // of them, skipped for too much area nothing could place
    // GPU timers of generated frames: four in a ring, read back by the present step.
    int qok = -1;  // -1 untested, 0 unavailable, 1 in use
    unsigned q[4] = {};
    uint64_t q_cpu[4] = {};
    uint32_t qh = 0, qt = 0;
    double gen_cpu_ms = 0.0, gen_gpu_ms = 0.0;  // the last measured generated frame
    double fit_s = 0.0;
    int last_slots = 0, last_n = 0;
    uint64_t wait_ns_mark = 0;
    double last_match_ms = 0.0;
    FgBreaker brk = {};
    int brk_init = 0;  // method + 1 the breaker was set up for, 0 before the first
    FgCost cost = {};
    int cost_init = 0;
    FgCeiling ceil = {};
    int ceil_init = 0;
    FgPace pace = {};  // emulation thread only
    uint32_t trip_late = 0, trip_bp = 0;

    const char* noplan_why = "";
    char noplan_detail[96] = {};
    const char* reject_why = "";
    const char* hold_why = "";
    uint64_t flushed = 0, ignored_late = 0, ignored_bp = 0, trip_behind = 0, skipped_plan = 0, np_brk = 0,
             np_stale = 0, np_held = 0, np_room = 0, rejected = 0, end_bp = 0, end_ahead = 0, end_phase = 0;
};

// Frees what the capture holds and starts over with frame generation's state at rest; the switch
// itself is kept.
void fg_reset(void);
// Marks every capture not valid and opens the current one: after a switch or a method change the
// next run needs two fresh real frames.
void fg_invalidate(void);

void fg_list_open(void);
void fg_rotate(void);
// Shows the kept real frame (the end of a run) and moves the due time on.
void fg_present_real(void);
// Called in place of the window swap while the run's real frame is presented: copies the window
// (the present thread's slot when it runs) into the kept frame; false when it could not (the swap
// then goes ahead).
bool fg_keep_real(void);
// Makes the generation surface exist at the current internal scale, and with `wide` its
// native-wide one for the current wide width; false when one cannot be made.
int fg_surfaces_ensure(int wide);
void fg_surface_warm(unsigned fbo);
// The cost tracker skips the next n samples (set up first if needed): new GPU resources make
// the first frames on them cost more than the estimate should learn.
void fg_cost_cold_n(int n);
// Deletes every frame-generation surface (the context must be current when any exists).
void fg_surfaces_free(void);
void fg_blit2(unsigned src_fbo, unsigned dst_fbo, int sx, int sy, int dx, int dy, int w, int h);
// Draws the source capture again with its triangles placed at phase t (1 the source's own camera,
// 0 the other's) into the renderer's current targets. `wide_target` (non-zero: the generated
// native-wide surface, standing in for the one widening the source's display) lets the source's
// selections of that surface draw into it; others draw 4:3 only.
void fg_replay(const FgCapture* other, const FgCapture* source, double t, unsigned wide_target);
// Depth reprojection (gl_fg_reproject.cpp): its counters and the source's moved-HUD flags.
struct FgReprojectStats {
    uint64_t frames, fallback, depth_passes;
    uint64_t older_frames;          // reprojections that filled from the other (older) frame
    uint64_t depth_passes_older;    // depth passes of the other frame
    int used_other;                 // the last reprojection used the other frame
    double t_z, t_w;  // ms of the last depth pass and of the last warp and resolve
    uint32_t zn;      // vertices of the last depth pass
    float pz_scale;   // the last camera-depth to captured-depth scale
    uint8_t* needle;  // one per source primitive: 1 a moved HUD element to draw again
    uint32_t needle_n, needle_cap;
};
const FgReprojectStats& rp_stats(void);
// Builds the reprojection programs (and reads PSX_RP_DEBUG and PSX_RP_NOPREV); 0 (and the method
// switched to primitive replay) when they cannot be built.
int rp_resources(void);
// Deletes every reprojection resource, the kept pictures included (context current).
void rp_free(void);
// Median ratio of camera depth to captured depth over the list's sourced vertices; 1 with 15 or
// fewer samples.
float rp_pz_scale(const FgPrims* l);
// Keeps a copy of the real picture of capture slot li (its visible area, at scale S, read from
// from_fbo) for the reprojections of the next runs; two pictures are kept.
void rp_keep_source(const FgCapture* l, int li, unsigned from_fbo, int S);
// Capture slot li is filled anew: a picture kept of its last frame no longer belongs to it.
void rp_forget_source(int li);
// Warps the kept pictures of the source (the run's newer capture) and of the other capture to
// phase t (1 the source's camera) into `target` over the native area x, y, w, h at scale S; o is
// the wide offset (0 for VRAM). 1 when the target holds the picture, 0 (a fallback counted) when
// it could not be made.
int fg_reproject(const FgCapture* src, const FgCapture* other, double t, unsigned target, int x, int y, int w, int h, int o,
                 int S);
// Appends the two triangles of a class-0 quad to the depth list (n: its running vertex count).
bool rp_push_quad(uint32_t* n, float x0, float y0, float x1, float y1);
int rp_float_cmp(const void* a, const void* b);
int rp_vm_cmp(const void* a, const void* b);  // by the leading 32-bit source id
// Every vertex of primitive `index` moves by itself (state 2 with a fitted view) and at least one
// lies off its view's camera motion by more than 4 % of its depth: an object the replay draws again.
bool rp_is_car(const FgPrims* l, uint32_t index);
// The primitive's screen bounding box is at most w x h pixels.
bool fg_prim_box_within(const FgPrim& p, double w, double h);
// The visible part of a capture's displayed rectangle in VRAM (x, y, width, height); false when empty.
bool fg_visible_area(const FgCapture* l, int* x, int* y, int* w, int* h);
// Grows the placed-position arrays to `need` entries each.
bool fg_grow_positions(uint32_t need);
// Sets the breaker up again when the method changed since it was last set up.
void fg_breaker_for_method(void);
// Trips the renderer's breaker and lowers its ceiling; "guest late" or "queue backed up".
void fg_trip(const char* reason);
// Fits the camera between the run's two captures and checks the first in-between phase; false
// with `why` set when the run must not go ahead.
bool fg_fit_run(const FgCapture* older, const FgCapture* newer, int n, const char** why);
// The render ring's tick: makes the due generated frame of a pending run, ends the run when the
// queue backs up, the frames run out or the phase reaches the end of the real interval, and
// returns when it wants to run again (0: no run).
uint64_t fg_tick(void* user, uint64_t now_ns);
// The present step hands finished GPU timings of generated frames to the cost tracker.
void fg_timing_drain(void);
void fg_timing_free(void);
// The share of the fit's largest view area covered by the capture's source-less triangles without
// a depth that come after the first placed one (big ones only); above fg_unplaced_limit()
// (PSX_FG_MAX_UNPLACED, default 0.02) a reprojected frame is skipped.
double fg_unplaced_share(const FgCapture* l, const FgCamFit* fit);
double fg_unplaced_limit(void);
// Makes and presents one generated frame of the run at clock phase `phase`; false when the frame
// was skipped without a picture.
bool fg_make_frame(double phase);
// The emulation thread's frame boundary: the pacing note that raises the late flag.
void fg_frame_boundary(double now_s);
