// Per-frame costs of the OpenGL renderer for the debug server's frame report: each presented
// picture closes a frame; its wall time, the part spent presenting, the primitives drawn and,
// from GPU timestamps, the GPU time of the scene (previous picture's end to this picture's
// start) and of the present. The presenter calls the two notes on the context's thread;
// timestamps are read a few frames later, once the GPU has them, so nothing waits. The post
// effects' passes are timed the same way, one query pair a pass.
#include "render_gl/gl_perf.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double total_ms, present_wall_ms, scene_gpu_ms, present_gpu_ms;
    uint32_t prims;
    int wide;
};

// A frame waiting for its timestamps: [0] the present's start, [1] its end.
struct Pending {
    GLuint q[2] = {0, 0};
    Sample s{};
    bool used = false;
};

constexpr int kSamples = 600;  // ten seconds at 60 frames
constexpr int kInFlight = 8;

struct PerfState {
    int ok = -1;  // timestamp queries: -1 not probed, 0 unavailable, 1 available
    void* ctx = nullptr;
    Sample ring[kSamples];
    int head = 0, count = 0;
    Pending pending[kInFlight];
    int next = 0;
    bool begun = false, have_last = false;
    Clock::time_point begin_t{}, last_end_t{};
    GLuint begin_q = 0;
    uint64_t last_end_ns = 0;  // GPU time of the previous picture's end
    uint64_t last_prims = 0;
    GlPassLedger passes[GL_PERF_PASS_KINDS];
    GLuint pass_q[GL_PERF_PASS_KINDS][GlPassLedger::kSlots][2] = {};
};
PerfState s_perf;
}  // namespace

void gl_perf_state_records(std::vector<PsxStateRecord>* out) {
    // Timestamp queries of the context, some still in flight.
    out->push_back(PSX_STATE_RECORD("gl_renderer.perf", s_perf, PSX_STATE_SESSION));
}

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The context changed (or first use): the old query names went with the old context.
bool ready() {
    PerfState& p = s_perf;
    if (p.ctx != g_gl.ctx) {
        p = PerfState{};
        p.ctx = g_gl.ctx;
    }
    if (p.ok < 0) {
        GLint bits = 0;
        glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
        p.ok = bits > 0 ? 1 : 0;
        if (p.ok) {
            for (Pending& f : p.pending) glGenQueries(2, f.q);
            for (auto& kind : p.pass_q)
                for (auto& q : kind) glGenQueries(2, q);
        }
    }
    return p.ok == 1;
}

void commit(const Sample& s) {
    PerfState& p = s_perf;
    p.ring[p.head] = s;
    p.head = (p.head + 1) % kSamples;
    p.count = std::min(p.count + 1, kSamples);
}

// Frames whose timestamps have arrived become samples, oldest first.
void collect() {
    PerfState& p = s_perf;
    for (int k = 0; k < kInFlight; ++k) {
        Pending& f = p.pending[(p.next + k) % kInFlight];
        if (!f.used) continue;
        GLint avail = 0;
        glGetQueryObjectiv(f.q[1], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) return;
        GLuint64 t0 = 0, t1 = 0;
        glGetQueryObjectui64v(f.q[0], GL_QUERY_RESULT, &t0);
        glGetQueryObjectui64v(f.q[1], GL_QUERY_RESULT, &t1);
        f.s.present_gpu_ms = t1 > t0 ? (double)(t1 - t0) / 1e6 : 0.0;
        f.s.scene_gpu_ms = p.last_end_ns && t0 > p.last_end_ns ? (double)(t0 - p.last_end_ns) / 1e6 : 0.0;
        p.last_end_ns = t1;
        commit(f.s);
        f.used = false;
    }
}

// Timed passes whose two timestamps have arrived settle; the rest keep waiting.
void collect_passes(int pass) {
    PerfState& p = s_perf;
    GlPassLedger& l = p.passes[pass];
    for (int slot = 0; slot < GlPassLedger::kSlots; ++slot) {
        if (!l.waiting(slot)) continue;
        GLint avail = 0;
        glGetQueryObjectiv(p.pass_q[pass][slot][1], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) continue;
        GLuint64 t0 = 0, t1 = 0;
        glGetQueryObjectui64v(p.pass_q[pass][slot][0], GL_QUERY_RESULT, &t0);
        glGetQueryObjectui64v(p.pass_q[pass][slot][1], GL_QUERY_RESULT, &t1);
        l.settle(slot, t0, t1);
    }
}

bool pass_kind(int pass) { return pass >= 0 && pass < GL_PERF_PASS_KINDS; }

}  // namespace

int GlPassLedger::claim(int generated) {
    if (open_ >= 0) abandon(open_);
    for (int k = 0; k < kSlots; ++k) {
        const int slot = (next_ + k) % kSlots;
        if (slots_[slot].state != kFree) continue;
        slots_[slot] = Slot{kOpen, generated != 0};
        next_ = (slot + 1) % kSlots;
        open_ = slot;
        return slot;
    }
    return -1;
}

void GlPassLedger::close(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].state != kOpen) return;
    slots_[slot].state = kClosed;
    if (open_ == slot) open_ = -1;
}

void GlPassLedger::settle(int slot, uint64_t t0, uint64_t t1) {
    if (!waiting(slot)) return;
    // Timestamps out of order (a counter wrap or a lost context) carry no duration.
    const double us = t1 >= t0 ? double(t1 - t0) / 1e3 : 0.0;
    if (slots_[slot].generated) sums_.gen_timed++, sums_.gen_us += us;
    else sums_.timed++, sums_.us += us;
    slots_[slot] = Slot{};
}

void GlPassLedger::abandon(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].state != kOpen) return;
    slots_[slot] = Slot{};
    if (open_ == slot) open_ = -1;
}

GlPassTotals GlPassLedger::totals(bool reset) {
    const GlPassTotals t = sums_;
    if (reset) sums_ = GlPassTotals{};
    return t;
}

void gl_perf_pass_begin(int pass, int generated) {
    if (!pass_kind(pass) || !g_gl.ctx || !ready()) return;
    collect_passes(pass);
    PerfState& p = s_perf;
    const int slot = p.passes[pass].claim(generated);
    if (slot >= 0) glQueryCounter(p.pass_q[pass][slot][0], GL_TIMESTAMP);
}

void gl_perf_pass_end(int pass) {
    if (!pass_kind(pass)) return;
    PerfState& p = s_perf;
    if (p.ok != 1 || p.ctx != g_gl.ctx) return;
    const int slot = p.passes[pass].open();
    if (slot < 0) return;
    glQueryCounter(p.pass_q[pass][slot][1], GL_TIMESTAMP);
    p.passes[pass].close(slot);
}

GlPassTotals gl_perf_pass_totals(int pass, int reset) {
    if (!pass_kind(pass)) return GlPassTotals{};
    PerfState& p = s_perf;
    if (p.ok == 1 && p.ctx == g_gl.ctx && g_gl.ctx) collect_passes(pass);
    return p.passes[pass].totals(reset != 0);
}

void gl_perf_present_begin(void) {
    if (!ready()) return;
    PerfState& p = s_perf;
    Pending& f = p.pending[p.next];
    if (f.used) collect();
    if (f.used) return;  // eight frames without results: this one goes unmeasured
    glQueryCounter(f.q[0], GL_TIMESTAMP);
    p.begun = true;
    p.begin_t = Clock::now();
}

void gl_perf_frame_end(int wide) {
    PerfState& p = s_perf;
    if (!p.begun || p.ok != 1) return;
    p.begun = false;
    Pending& f = p.pending[p.next];
    glQueryCounter(f.q[1], GL_TIMESTAMP);
    const Clock::time_point now = Clock::now();
    const uint64_t prims = g_gl.scene_prims;
    f.s = Sample{};
    f.s.total_ms = p.have_last ? ms(now - p.last_end_t) : ms(now - p.begin_t);
    f.s.present_wall_ms = ms(now - p.begin_t);
    f.s.prims = prims >= p.last_prims ? uint32_t(prims - p.last_prims) : 0;
    f.s.wide = wide;
    f.used = true;
    p.next = (p.next + 1) % kInFlight;
    p.last_end_t = now, p.have_last = true;
    p.last_prims = prims;
    collect();
}

extern "C" int gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out) {
    gl_rth_entry("perf_aggregate");
    GlPerfAggregate a{};
    const PerfState& p = s_perf;
    int n = 0;
    if (p.ctx == g_gl.ctx)
        for (int i = 0; i < p.count; ++i) {
            const Sample& s = p.ring[(p.head - 1 - i + kSamples) % kSamples];
            if (selector >= 0 && s.wide != selector) continue;
            n++;
            a.total_ms_avg += s.total_ms;
            a.total_ms_max = std::max(a.total_ms_max, s.total_ms);
            a.emu_cpu_ms_avg += std::max(0.0, s.total_ms - s.present_wall_ms);
            a.present_wall_ms_avg += s.present_wall_ms;
            a.scene_gpu_ms_avg += s.scene_gpu_ms;
            a.scene_gpu_ms_max = std::max(a.scene_gpu_ms_max, s.scene_gpu_ms);
            a.present_gpu_ms_avg += s.present_gpu_ms;
            a.present_gpu_ms_max = std::max(a.present_gpu_ms_max, s.present_gpu_ms);
            a.prims_avg += s.prims;
        }
    if (n > 0) {
        a.n = n;
        for (double* v : {&a.total_ms_avg, &a.emu_cpu_ms_avg, &a.present_wall_ms_avg, &a.scene_gpu_ms_avg,
                          &a.present_gpu_ms_avg, &a.prims_avg})
            *v /= n;
    }
    if (out) *out = a;
    return n;
}
