// Frame generation as the render-thread replay calls it: capture lists, the draw buffers, the
// plan and the decisions' inputs. Generation itself is not in this build: every function here is
// the least form (marked), deterministic, with the interface the real one will keep.
#pragma once
#include <stdint.h>

#include <atomic>

// One guest frame's captured drawing.
struct FgList {
    uint8_t* data;
    uint64_t used, cap;
    uint32_t* off;
    int32_t count, off_cap;
    int32_t valid, wide;
    int32_t buf_x, buf_y;
    int32_t geom[4];   // width, height, native-wide width, scale
    int32_t extra[2];  // the present's remaining arguments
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

struct FgBreaker {
    double base_s, max_s, window_s;
    double backoff_s, open_at_s, last_trip_s;
    int inited;
};
struct FgCost {
    double alpha_n, max_ms;  // smoothing length, largest accepted cost
    double avg_s;
    int n, cold;
};
struct FgCeiling {
    int start, cur;
    double interval_s, last_trip_s;
    int inited;
};
struct FgFit {
    int ok;
    const char* why;
    int views;
};
struct FgCamParams {
    double tol_px;
};

enum { kFgLists = 4, kFgBufs = 4 };

struct FgState {
    // Set from other threads.
    std::atomic<int> on{0}, late{0}, force{0};
    std::atomic<uint64_t> hold_until_ns{0};
    std::atomic<const char*> hold_reason{nullptr};
    double refresh_hz = 60.0, guest_hz = 59.94;
    int reproject = 0;
    int broken = 0;
    int capture_real = 0;
    double swap_ema = 0.0, real_ema = 0.0;
    int wide_w = 0, wide_off = 0;  // native-wide width and offset for wide presents

    FgList l[kFgLists] = {};
    int cur = 0, newer = 1, older = 2;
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

    // Present step.
    int vblanks = 0, flip_vb = 1, have_last = 0, last_dx = 0, last_dy = 0;
    uint64_t flips = 0, dups = 0;
    int pending = 0, n = 0, k = 0, pa = -1, pb = -1, shown = 0;
    uint64_t t0 = 0, flip_ns = 0, step_ns = 0, due = 0, bp_mark = 0, last_gen_ns = 0;
    uint8_t* real_p = nullptr;
    uint32_t real_cap = 0;
    int real_kept = 0;
    double fit_s = 0.0;
    int last_slots = 0, last_n = 0;
    uint64_t wait_ns_mark = 0;
    int mode_seen = -1;
    double last_match_ms = 0.0;
    FgBreaker brk = {};
    FgCost cost = {};
    FgCeiling ceil = {};

    const char* noplan_why = "";
    char noplan_detail[96] = {};
    const char* reject_why = "";
    const char* hold_why = "";
    const char* trip_why = "";
    uint64_t flushed = 0, ignored_late = 0, ignored_bp = 0, trip_behind = 0, skipped_plan = 0, np_brk = 0,
             np_stale = 0, np_held = 0, np_room = 0, rejected = 0, trips = 0, surfaces = 0, real_presented = 0;
};
extern FgState g_fg;

// Frees what the capture holds and starts over with frame generation's state at rest.
void fg_reset(void);

void fg_list_open(void);
void fg_rotate(void);
void fg_present_real(void);
void fg_surfaces_ensure(int wide);
void fg_blit2(unsigned src_fbo, unsigned dst_fbo, int sx, int sy, int dx, int dy, int w, int h);
uint32_t fg_hash(uint32_t start, const uint32_t* words, int count);
void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s);
int fg_breaker_open(const FgBreaker* b, double now_s);
void fg_trip(const char* reason);
void fg_ceiling_init(FgCeiling* c, int start, double interval_s);
int fg_ceiling_get(FgCeiling* c, double now_s);
void fg_ceiling_trip(FgCeiling* c, int count, double now_s);
void fg_cost_init(FgCost* t, double alpha_n, double max_ms);
void fg_cost_add(FgCost* t, double cost_s, double budget_s);
double fg_cost_estimate(const FgCost* t, double now_s, double budget_s);
void fg_cost_cold(FgCost* t, int n);
int fg_slots(double interval_s, double refresh_hz);
double fg_plan_hz(double interval_s, double refresh_hz);
int fg_plan(double interval_s, double plan_hz, double real_s, double step_s, double fraction, int ceiling);
double fg_step_s(double interval_s, double refresh_hz, int n);
void fg_cam_defaults(FgCamParams* p);
void fg_cam_fit(const FgList* a, const FgList* b, const FgCamParams* p, FgFit* out, float* vtx);
void fg_cam_place(const FgList* l, FgFit* fit, float* vtx, double phase, float* x, float* y, void* unused);
uint64_t fg_tick(void* user, uint64_t now_ns);
