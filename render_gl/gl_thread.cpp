// Render-thread control: when the renderer may run on a thread, starting and stopping it, the
// context hand-over, the two CPU copies of VRAM, frame boundaries and take-overs.
//
// VRAM copies: while the render thread runs, the renderer and the software rasteriser work on a
// private copy; the GPU core's own buffer (published) belongs to the emulation thread. A
// take-over parks the render thread and copies the private copy over the published one, so the
// directly run entry points see exactly the VRAM the direct path would have; the resume at the
// next frame boundary copies it back. Both copies change hands only while the thread is parked.
#include "render_gl/gl_thread.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "content/gpu_hd_textures.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_thread_present.h"

namespace {

constexpr size_t kVramBytes = 1024 * 512 * 2;
constexpr uint64_t kRingBytes = 32ull << 20;

uint16_t* s_pub = nullptr;   // the GPU core's buffer
uint16_t* s_priv = nullptr;  // the render thread's copy while it runs
int s_pt_want = 0, s_pt_slots = 3;
uint64_t s_frame_base = 0;  // the host frame the render thread started in

// Frame costs. The render thread measures; the emulation thread reads the totals.
std::atomic<uint64_t> s_frames{0}, s_cost_ns{0}, s_cpu_ns{0}, s_gpu_ns{0}, s_gpu_frames{0}, s_dropped{0};

// GPU time of a frame comes from elapsed-time queries read back up to 8 frames later, as their
// results become available: the render thread never waits for the GPU to measure it. Queries do
// not nest, so a generated frame drawn meanwhile splits the frame's into up to four segments.
constexpr int kQuerySlots = 8, kSegments = 4;
struct FrameMeasure {
    int qok = -1;  // timer queries: -1 not probed this run, 0 unavailable, 1 in use
    GLuint q[kQuerySlots][kSegments] = {};
    uint8_t nseg[kQuerySlots] = {};
    uint64_t slot_cpu[kQuerySlots] = {};
    uint8_t slot_cut[kQuerySlots] = {};  // a fifth segment was wanted: the GPU time is partial
    uint32_t head = 0, tail = 0;  // frames whose GPU time was started / collected
    int has_q = 0, taint = 0;
    int seg_open = 0;  // a segment's query runs
    uint64_t t0 = 0, idle0 = 0, swap0 = 0;
    // Paused while a generated frame is drawn: that time (less its swaps) is not the frame's.
    int paused = 0, cut = 0;
    uint64_t pause_t0 = 0, pause_swap0 = 0, paused_ns = 0;
};
FrameMeasure s_fm;  // render thread (the emulation thread only while it holds the context)

std::thread::id s_owner;  // the emulation thread that started the render thread
}  // namespace

void gl_thread_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The render thread, its VRAM copies and its measuring queries.
        PSX_STATE_RECORD("gl_renderer.thread_public_vram", s_pub, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_private_vram", s_priv, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_frame_base", s_frame_base, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_measure", s_fm, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_owner", s_owner, PSX_STATE_SESSION),
        // Frame generation and the frame loop's controller read the costs as differences from
        // marks of their own.
        PSX_STATE_RECORD("gl_renderer.thread_frames", s_frames, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_cost_ns", s_cost_ns, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_cpu_ns", s_cpu_ns, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_gpu_ns", s_gpu_ns, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_gpu_frames", s_gpu_frames, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.thread_dropped", s_dropped, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.present_thread_wanted", s_pt_want, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gl_renderer.present_thread_slots", s_pt_slots, PSX_STATE_SETTINGS),
    });
}

namespace {

// An exit() on the emulation thread that skipped the session's shutdown (a timed run, a replay's
// end) still stops and joins the render and present threads before the exit hooks and statics go.
// On another thread the owner may still drive them: they are left to end with the process.
void stop_at_exit() {
    if (std::this_thread::get_id() == s_owner) gl_renderer_render_thread_stop();
}

void add_frame(uint64_t cpu, uint64_t gpu, bool timed) {
    s_cpu_ns.fetch_add(cpu, std::memory_order_relaxed);
    s_cost_ns.fetch_add(timed ? std::max(cpu, gpu) : cpu, std::memory_order_relaxed);
    if (timed) {
        s_gpu_ns.fetch_add(gpu, std::memory_order_relaxed);
        s_gpu_frames.fetch_add(1, std::memory_order_relaxed);
    }
    s_frames.fetch_add(1, std::memory_order_relaxed);
}

void frame_open() {
    FrameMeasure& m = s_fm;
    if (m.qok < 0) {
        const char* env = getenv("PSX_DYNRES_GPU_TIMER");
        const bool timer = epoxy_gl_version() >= 33 || epoxy_has_gl_extension("GL_ARB_timer_query");
        m.qok = timer && !(env && env[0] == '0');
        if (m.qok) glGenQueries(kQuerySlots * kSegments, &m.q[0][0]);
    }
    g_rec.meas_open = 1;
    m.taint = 0;
    m.t0 = rt_now_ns();
    m.idle0 = rt_render_idle_ns();
    m.swap0 = gl_rec_swap_ns();
    m.has_q = m.qok == 1 && m.head - m.tail < kQuerySlots;
    m.paused = m.cut = 0;
    m.paused_ns = 0;
    m.seg_open = m.has_q;
    if (m.has_q) {
        m.nseg[m.head % kQuerySlots] = 1;
        glBeginQuery(GL_TIME_ELAPSED, m.q[m.head % kQuerySlots][0]);
    }
}

void collect_gpu() {
    FrameMeasure& m = s_fm;
    while (m.tail != m.head) {
        const int slot = m.tail % kQuerySlots, n = m.nseg[slot];
        GLint ready = 1;
        if (n > 0) glGetQueryObjectiv(m.q[slot][n - 1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        uint64_t gpu = 0;
        for (int i = 0; i < n; i++) {
            GLuint64 part = 0;
            glGetQueryObjectui64v(m.q[slot][i], GL_QUERY_RESULT, &part);
            gpu += part;
        }
        const bool whole = !m.slot_cut[slot];
        add_frame(m.slot_cpu[slot], whole ? gpu : 0, whole);
        m.tail++;
    }
}

void frame_close() {
    FrameMeasure& m = s_fm;
    rthf_resume();
    g_rec.meas_open = 0;
    if (m.seg_open) glEndQuery(GL_TIME_ELAPSED);
    m.seg_open = 0;
    if (m.taint) {
        if (m.has_q) m.head++;
        m.tail = m.head;  // what is still pending was measured around the take-over too
        s_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint64_t wall = rt_now_ns() - m.t0;
    const uint64_t off = (gl_rec_swap_ns() - m.swap0) + (rt_render_idle_ns() - m.idle0) + m.paused_ns;
    const uint64_t cpu = wall > off ? wall - off : 0;
    if (m.has_q) {
        m.slot_cut[m.head % kQuerySlots] = (uint8_t)m.cut;
        m.slot_cpu[m.head++ % kQuerySlots] = cpu;
    }
    else add_frame(cpu, 0, false);
    if (m.qok == 1) collect_gpu();
}

// At the stop, with the context on the caller: pending GPU times are given up.
void measure_end() {
    FrameMeasure& m = s_fm;
    if (g_rec.meas_open && m.seg_open) glEndQuery(GL_TIME_ELAPSED);
    g_rec.meas_open = 0;
    if (m.qok == 1) glDeleteQueries(kQuerySlots * kSegments, &m.q[0][0]);
    m = FrameMeasure{};
}

bool eligible() {
    const GlState& g = g_gl;
    if (!g.raster_ok || !g.ctx || !g.win) return false;
    if (gl_sw_authority()) return false;  // dual-raster, replacement authority or 24-bit skip
    if (gpu_display_is_depth24()) return false;
    if (const GpuContentHooks* content = gpu_content_hooks_get(); content->hd_active && content->hd_active()) return false;
    return gr_backend() == GPU_BACKEND_OPENGL;
}

void use_vram(uint16_t* v) {
    g_gl.vram = v;
    gpu_hd_textures_bind_vram(v);
    sw_renderer_rebind_vram(v);
}

void take(const char* reason) {
    if (!g_rec.on || !rt_running() || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    memcpy(s_pub, s_priv, kVramBytes);
    use_vram(s_pub);
}

void set_pub(uint16_t* v) { s_pub = v; }

int gl_rth_ctx(void*, int on) {
    // The render thread takes a turn per stretch of work; another thread holding the context
    // (the render thread parked) keeps its turn for as long as it holds it.
    const bool render = rt_on_render_thread() != 0;
    if (on) {
        int ok;
        {
            GlPtDriverTurn turn;
            ok = SDL_GL_MakeCurrent(gl_pt_render_surface(), (SDL_GLContext)g_gl.ctx) == 0;
        }
        if (ok && !render) gl_pt_driver_enter();
        return ok;
    }
    {
        GlPtDriverTurn turn;
        glFlush();
        SDL_GL_MakeCurrent(gl_pt_render_surface(), nullptr);
    }
    if (!render) gl_pt_driver_leave();
    if (render) {
        if (g_rec.meas_open) s_fm.taint = 1;
        // Not a thread SDL made: what SDL keeps for it (the current window and context) is freed
        // only when asked, and a parked or ending render thread needs none of it.
        SDL_TLSCleanup();
    }
    return 1;
}

uint64_t tick_cb(void* user, uint64_t now) {
    GlPtDriverTurn turn;
    return fg_tick(user, now);
}

void present_recorded(const int32_t a[6], const GlPresentHost* recorded) {
    const GlPresentHost* real = gl_present_host();
    gl_present_set_host(recorded);
    gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5]);
    gl_present_set_host(real);
}
void present_wide_recorded(const int32_t a[4], const GlPresentHost* recorded) {
    const GlPresentHost* real = gl_present_host();
    gl_present_set_host(recorded);
    gl_renderer_present_wide_fbo(a[0], a[1], a[2], a[3]);
    gl_present_set_host(real);
}

void resume() {
    memcpy(s_priv, s_pub, kVramBytes);
    use_vram(s_priv);
    gl_rec_seed();
    rt_release();
}

}  // namespace

void gl_rth_measure_pause(void) {
    FrameMeasure& m = s_fm;
    if (!g_rec.meas_open || m.paused) return;
    m.paused = 1;
    m.pause_t0 = rt_now_ns();
    m.pause_swap0 = gl_rec_swap_ns();
    if (m.seg_open) {
        glEndQuery(GL_TIME_ELAPSED);
        m.seg_open = 0;
    }
}

void rthf_resume(void) {
    FrameMeasure& m = s_fm;
    if (!m.paused) return;
    m.paused = 0;
    // Swaps are taken off the frame already.
    const uint64_t wall = rt_now_ns() - m.pause_t0, swaps = gl_rec_swap_ns() - m.pause_swap0;
    m.paused_ns += wall > swaps ? wall - swaps : 0;
    if (!m.has_q || m.cut) return;
    uint8_t& n = m.nseg[m.head % kQuerySlots];
    if (n >= kSegments) {
        m.cut = 1;
        return;
    }
    glBeginQuery(GL_TIME_ELAPSED, m.q[m.head % kQuerySlots][n++]);
    m.seg_open = 1;
}

void gl_rth_entry(const char* name) { take(name); }

uint32_t gl_frame_number(void) {
    return rt_on_render_thread() ? (uint32_t)(s_frame_base + rt_frames_consumed())
                                 : (uint32_t)psx_video_timing_frame_count();
}

int gl_rth_display_depth24(void) {
    // Records are only written while the display is 15-bit (a 24-bit one takes the thread over),
    // so the render thread never needs the live, emulation-owned answer.
    return rt_on_render_thread() ? 0 : gpu_display_is_depth24();
}

const GpuRenderBackend* gl_rth_backend(void) { return g_rec.on ? gl_rec_table() : nullptr; }

extern "C" {

int gl_renderer_render_thread_start(int frames) {
    if (g_rec.on) return 1;
    const int n = std::clamp(frames, 1, 8);
    uint16_t* pub = g_gl.vram;
    if (!pub || !eligible()) return 0;
    uint16_t* priv = static_cast<uint16_t*>(malloc(kVramBytes));
    if (!priv) return 0;
    gl_make_current();
    if (s_pt_want) gl_pt_begin(s_pt_slots);
    gl_flush_all(GL_FLUSH_RENDER_THREAD_START);
    memcpy(priv, pub, kVramBytes);
    s_pub = pub;
    s_priv = priv;
    g_rec.direct = gl_backend_direct();
    g_rec.take = take;
    g_rec.set_pub = set_pub;
    g_rec.host = gl_present_host();
    g_rec.present_vram = present_recorded;
    g_rec.present_wide = present_wide_recorded;
    g_rec.frame_open = frame_open;
    g_rec.frame_close = frame_close;
    gl_rec_seed();
    use_vram(priv);
    g_rec.on = 1;
    s_frame_base = psx_video_timing_frame_count();
    fg_reset();  // a run or capture of an earlier render thread does not carry over
    fg_list_open();
    RenderThreadConfig cfg{kRingBytes, n, gl_rth_exec, gl_rth_ctx, nullptr, tick_cb};
    if (!rt_start(&cfg)) {
        g_rec.on = 0;
        pt_end();
        use_vram(pub);
        free(priv);
        s_priv = nullptr;
        return 0;
    }
    s_owner = std::this_thread::get_id();
    static const bool hooked = std::atexit(stop_at_exit) == 0;
    (void)hooked;
    gr_refresh_backend();
    return 1;
}

void gl_renderer_render_thread_frame_boundary(void) {
    if (!g_rec.on) return;
    if (rt_held()) {
        if (eligible()) resume();
    } else if (!eligible() && !rt_on_render_thread()) {
        take("ineligible");
    }
    if (!rt_held()) gl_rec_frame_boundary(g_rec_meas_want.load(std::memory_order_relaxed));
    fg_frame_boundary((double)rt_now_ns() * 1e-9);
    rt_frame_end();
}

void gl_renderer_render_thread_stop(void) {
    if (!g_rec.on) return;
    const bool held = rt_held() != 0;
    rt_stop();
    measure_end();
    pt_end();
    if (!held) memcpy(s_pub, s_priv, kVramBytes);
    use_vram(s_pub);
    g_rec.on = 0;
    free(s_priv);
    s_priv = nullptr;
    gr_refresh_backend();
}

int gl_renderer_render_thread_active(void) { return g_rec.on; }

void gl_renderer_render_thread_sync(const char* name) { take(name ? name : "sync"); }

int gl_renderer_render_thread_measure(int on) { return g_rec_meas_want.exchange(on != 0); }

void gl_renderer_render_thread_costs(GlRenderThreadCosts* out) {
    if (!out) return;
    const auto r = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
    *out = GlRenderThreadCosts{r(s_frames), r(s_cost_ns), r(s_cpu_ns), r(s_gpu_ns), r(s_gpu_frames), r(s_dropped)};
}

int gl_renderer_render_thread_json(char* buf, int size) {
    RenderThreadStats st{};
    rt_get_stats(&st);
    RenderAcquireEvent ev[16];
    const int ne = rt_acquire_events(ev, 16);
    int len = 0;
    auto put = [&](const char* fmt, auto... a) {
        if (len < 0 || len >= size) return false;
        const int n = snprintf(buf + len, (size_t)(size - len), fmt, a...);
        if (n < 0) return false;
        len += n;
        return true;
    };
    const double ms = 1e-6;
    if (!put("\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
             "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
             "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
             "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
             "\"ring_high_water\":%llu,\"recent_acquires\":[",
             g_rec.on, st.held, st.max_frames, (unsigned long long)st.records, (unsigned long long)st.bytes,
             (unsigned long long)st.frames_produced, (unsigned long long)st.frames_consumed,
             (unsigned long long)gl_rec_presents(), (unsigned long long)gl_rec_presents_stale(),
             (unsigned long long)st.acquires, (unsigned long long)st.releases, (unsigned long long)st.oversize,
             (unsigned long long)st.frame_waits, st.frame_wait_ns * ms, (unsigned long long)st.ring_full_waits,
             st.ring_full_wait_ns * ms, st.acquire_wait_ns * ms, st.render_busy_ns * ms, st.render_idle_ns * ms,
             (unsigned long long)st.ring_high_water))
        return len;
    for (int i = 0; i < ne; i++)
        if (!put("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i ? "," : "", (unsigned long long)ev[i].frame,
                 ev[i].wait_ns * 1e-3, ev[i].reason))
            return len;
    if (!put("%s", "],")) return len;
    return len + gl_renderer_present_thread_json(buf + len, size - len);
}

int gl_renderer_present_thread_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    PresentThreadStats pt{};
    pt_get_stats(&pt);
    const double ms = 1e-6;
    const double swap_avg = pt.presents ? (double)pt.present_ns_total / (double)pt.presents * ms : 0.0;
    const int n = snprintf(buf, (size_t)size,
                           "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
                           "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
                           gl_pt_active(), pt.slots ? pt.slots : s_pt_slots, (unsigned long long)pt.submits,
                           (unsigned long long)pt.presents, (unsigned long long)pt.slot_waits, pt.slot_wait_ns * ms,
                           swap_avg, pt.present_ns_max * ms, pt.queued_high);
    return n < 0 ? 0 : n;
}

void gl_renderer_set_present_thread(int want, int slots) {
    s_pt_want = want != 0;
    s_pt_slots = std::clamp(slots, 2, 4);
}
int gl_renderer_present_thread_active(void) { return gl_pt_active(); }

}  // extern "C"
