// Least form of frame generation: the lists rotate and the arithmetic answers, but no camera is
// ever fitted and no in-between frame is drawn, so every decision ends in the plain present.
#include "render_gl/gl_fg_least.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

FgState g_fg;

namespace {
double s_now_s = 0.0;  // the last time the breaker was asked, for trips that carry no time

void list_clear(FgList* l) {
    l->used = 0;
    l->count = 0;
    l->valid = 0;
}
}  // namespace

void fg_reset(void) {
    for (FgList& l : g_fg.l) {
        free(l.data);
        free(l.off);
    }
    free(g_fg.raw);
    free(g_fg.real_p);
    const int on = g_fg.on.load();
    g_fg.~FgState();
    new (&g_fg) FgState();
    g_fg.on = on;
}

// Least form: the current list starts empty, and so do its correspondence records.
void fg_list_open(void) {
    list_clear(&g_fg.l[g_fg.cur]);
    g_fg.nraw = 0;
}

// Least form: current -> newer -> older; the freed list becomes the current one.
void fg_rotate(void) {
    FgState& s = g_fg;
    s.l[s.cur].valid = 1;
    const int freed = s.older;
    s.older = s.newer;
    s.newer = s.cur;
    s.cur = freed;
    list_clear(&s.l[s.cur]);
    s.nraw = 0;
}

// Least form: nothing was kept back that needs showing.
void fg_present_real(void) {
    g_fg.real_kept = 0;
    g_fg.real_presented++;
}
void fg_surfaces_ensure(int) { g_fg.surfaces++; }  // least form
void fg_blit2(unsigned, unsigned, int, int, int, int, int, int) {}  // least form

uint32_t fg_hash(uint32_t h, const uint32_t* w, int count) {
    for (int i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (w[i] >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

void fg_breaker_init(FgBreaker* b, double base_s, double max_s, double window_s) {
    *b = FgBreaker{base_s, max_s, window_s, base_s, 0.0, -1e300, 1};
}
int fg_breaker_open(const FgBreaker* b, double now_s) {
    s_now_s = now_s;
    return now_s >= b->open_at_s;
}
// Least form: the back-off doubles on trips closer than the window, and the ceiling drops by one.
void fg_trip(const char* reason) {
    FgBreaker& b = g_fg.brk;
    if (!b.inited) fg_breaker_init(&b, 0.5, 8.0, 2.0);
    b.backoff_s = s_now_s - b.last_trip_s < b.window_s ? std::min(b.backoff_s * 2.0, b.max_s) : b.base_s;
    b.last_trip_s = s_now_s;
    b.open_at_s = s_now_s + b.backoff_s;
    g_fg.trip_why = reason;
    g_fg.trips++;
    g_fg.broken = 1;
    if (g_fg.ceil.inited) g_fg.ceil.cur = std::max(1, g_fg.ceil.cur - 1);
}

void fg_ceiling_init(FgCeiling* c, int start, double interval_s) { *c = FgCeiling{start, start, interval_s, -1e300, 1}; }
// Least form: one step back up per quiet interval.
int fg_ceiling_get(FgCeiling* c, double now_s) {
    if (c->cur < c->start && now_s - c->last_trip_s >= c->interval_s) {
        c->cur++;
        c->last_trip_s = now_s;
    }
    return c->cur;
}
void fg_ceiling_trip(FgCeiling* c, int count, double now_s) {
    c->cur = std::max(1, std::min(c->cur, count - 1));
    c->last_trip_s = now_s;
}

void fg_cost_init(FgCost* t, double alpha_n, double max_ms) { *t = FgCost{alpha_n, max_ms, 0.0, 0, 0}; }
void fg_cost_add(FgCost* t, double cost_s, double) {
    if (t->cold > 0) {
        t->cold--;
        return;
    }
    if (cost_s * 1000.0 > t->max_ms) return;
    t->avg_s = t->n ? t->avg_s + (cost_s - t->avg_s) / t->alpha_n : cost_s;
    t->n++;
}
double fg_cost_estimate(const FgCost* t, double, double) { return t->n ? t->avg_s : 0.0; }
void fg_cost_cold(FgCost* t, int n) { t->cold = n; }

int fg_slots(double interval_s, double refresh_hz) { return std::max(1, (int)std::lround(interval_s * refresh_hz)); }
double fg_plan_hz(double, double refresh_hz) { return refresh_hz; }
// Least form: as many in-between frames as fit the display's slots and the budget.
int fg_plan(double interval_s, double plan_hz, double real_s, double step_s, double fraction, int ceiling) {
    if (interval_s <= 0.0 || plan_hz <= 0.0) return -1;
    int n = fg_slots(interval_s, plan_hz) - 1;
    if (step_s > 0.0) n = std::min(n, (int)std::floor((fraction * interval_s - real_s) / step_s));
    return std::clamp(n, 0, std::max(0, ceiling));
}
double fg_step_s(double interval_s, double, int n) { return interval_s / (n + 1); }

void fg_cam_defaults(FgCamParams* p) { p->tol_px = 1.5; }
// Least form: no camera fit exists in this build.
void fg_cam_fit(const FgList*, const FgList*, const FgCamParams*, FgFit* out, float*) {
    *out = FgFit{0, "no camera fit in this build", 0};
}
void fg_cam_place(const FgList*, FgFit*, float*, double, float*, float*, void*) {}
// Least form: no generated frame is ever due.
uint64_t fg_tick(void*, uint64_t) { return 0; }
