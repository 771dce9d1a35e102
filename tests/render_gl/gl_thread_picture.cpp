// The same guest frames drawn directly and through the render thread's command ring must give
// the same VRAM, word for word: the demo disc booted as the product boots it, and the gpu_prims
// program. A read in the middle of queued draws sees every one of them. The present path hands
// the host's on-screen images over by value, so the render thread never reads the host's buffers
// while the emulation thread redraws them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exec/idle_skip.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gl_thread_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_demo_run.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint64_t kFrame = 40;
uint64_t s_frames = 0;
std::vector<uint16_t> s_vram;
int s_threaded_frames = 0;
std::string s_json;
int s_present_thread_ran = 0;

int s_want_present_thread = 0;

int capture_frame() {
    if (s_frames == 0) video_set_present_thread(s_want_present_thread);  // start-up applied its defaults
    sdl_vblank_present();
    s_threaded_frames += gl_renderer_render_thread_active();
    if (++s_frames == kFrame) {
        if (gr_backend() == GPU_BACKEND_OPENGL) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        s_vram.assign(v, v + 1024 * 512);
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

class GlThread : public gl_test::GlDemoTest {
protected:
    void TearDown() override {
        video_set_render_thread(0);
        video_set_present_thread(0);
        gl_renderer_set_present_thread(0, 3);
        gl_test::GlWindowTest::TearDown();
    }
    std::vector<uint16_t> demo(bool threaded, bool present_thread = false) {
        s_vram.clear();
        s_frames = 0;
        s_threaded_frames = 0;
        const bool ran = run_demo(
            [&] {
                if (!use_gl(2)) return false;
                video_window_set_gl_active(1);
                video_set_render_thread(threaded ? 1 : 0);
                video_set_render_thread_frames(2);
                s_want_present_thread = present_thread ? 1 : 0;
                video_set_present_thread_slots(3);
                return true;
            },
            capture_frame);
        if (!ran) return {};
        video_set_render_thread(0);
        std::string json(4096, '\0');
        json.resize((size_t)std::max(0, gl_renderer_render_thread_json(json.data(), (int)json.size())));
        s_json = json;
        s_present_thread_ran = gl_renderer_present_thread_active();
        gl_renderer_render_thread_stop();
        video_set_present_thread(0);
        if (s_vram.empty()) skip = "the demo did not reach the capture frame";
        return s_vram;
    }
    std::vector<uint16_t> prims(bool threaded) {
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/gpu_prims/gpu_prims.exe");
        if (exe.empty()) {
            skip = "guest program gpu_prims not built";
            return {};
        }
        static psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        if (!use_gl(2)) return {};
        if (threaded && !gl_renderer_render_thread_start(2)) {
            skip = "render thread refused";
            return {};
        }
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        if (!r.exited || r.tty != "DONE gpu_prims\n") {
            skip = "guest run failed: " + r.stop + r.tty;
            return {};
        }
        gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        std::vector<uint16_t> out(v, v + 1024 * 512);
        gl_renderer_render_thread_stop();
        return out;
    }
};

void expect_same(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    ASSERT_EQ(a.size(), b.size());
    int diff = 0, first = -1;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            if (first < 0) first = (int)i;
            diff++;
        }
    EXPECT_EQ(diff, 0) << "first at " << first % 1024 << "," << first / 1024;
}

TEST_F(GlThread, DemoFramesThroughTheRingMatchTheDirectPicture) {
    const auto direct = demo(false);
    if (direct.empty()) GTEST_SKIP() << skip;
    const auto ring = demo(true);
    if (ring.empty()) GTEST_SKIP() << skip;
    EXPECT_GT(s_threaded_frames, (int)kFrame / 2) << "the render thread ran for most frames";
    expect_same(direct, ring);
}

// Swaps on the present thread: the render thread draws each picture into a slot instead of the
// window; VRAM stays the direct path's, and every picture submitted is presented.
TEST_F(GlThread, DemoWithThePresentThreadMatchesTheDirectPicture) {
    const auto direct = demo(false);
    if (direct.empty()) GTEST_SKIP() << skip;
    const auto ring = demo(true, true);
    if (ring.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(s_present_thread_ran, 1) << s_json;
    expect_same(direct, ring);
    EXPECT_NE(s_json.find("\"present_thread\":{\"active\":1,\"slots\":3"), std::string::npos) << s_json;
}

TEST_F(GlThread, PrimitivesThroughTheRingMatchTheDirectPicture) {
    const auto direct = prims(false);
    if (direct.empty()) GTEST_SKIP() << skip;
    const auto ring = prims(true);
    if (ring.empty()) GTEST_SKIP() << skip;
    expect_same(direct, ring);
}

// Fills queued behind each other; a read between them answers with the last one queued, and a
// download returns the whole queued picture. The next frame records again.
TEST_F(GlThread, ReadInTheMiddleOfQueuedDrawsSeesThem) {
    if (!use_gl(2)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* t = gr_current_table();
    for (int i = 0; i < 500; i++) t->fill_rect((i % 64) * 16, (i / 64) * 16, 16, 16, (uint16_t)(i * 37 & 0x7FFF));
    t->draw_flat_rect(5, 5, 3, 3, 0x1234);
    EXPECT_EQ(rt_held(), 0) << "still recording";
    EXPECT_EQ(gr_vram_read(6, 6), 0x1234);
    EXPECT_EQ(rt_held(), 1);
    uint16_t out[16 * 2];
    gr_vram_transfer_out(16 * 7, 16 * 7, 16, 2, out);
    const int i = 7 * 64 + 7;
    EXPECT_EQ(out[17], (uint16_t)(i * 37 & 0x7FFF));
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0) << "resumed at the frame boundary";
    t->fill_rect(0, 0, 4, 4, 0x0421);
    EXPECT_EQ(gr_vram_read(1, 1), 0x0421);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gpu_get_vram()[5 * 1024 + 5], 0x1234) << "stopping leaves the emulation-side VRAM current";
}

// The host's notice image, redrawn by the emulation thread every frame while the render thread
// presents: each present shows the image as it was when the frame was recorded.
uint32_t s_osd[8 * 4];
void osd_images(GlOsdImage out[GL_OSD_IMAGES], float* slide) {
    out[0] = GlOsdImage{s_osd, 8, 4};
    *slide = 0.0f;
}
int osd_needs(void) { return 1; }

// Run with swaps on the render thread and on the present thread: every present is recorded and
// shown, and with the present thread each swap becomes one slot handed over and presented.
TEST_F(GlThread, PresentsCarryTheOnScreenImagesByValue) {
    for (int present_thread = 0; present_thread < 2; present_thread++) {
        SCOPED_TRACE(present_thread ? "present thread" : "swaps on the render thread");
        if (!use_gl(1)) GTEST_SKIP() << skip;
        static GlPresentHost host{};
        host.overlay_images = osd_images;
        host.overlay_needs_present = osd_needs;
        gl_present_set_host(&host);
        gl_renderer_set_present_thread(present_thread, 2);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        ASSERT_EQ(gl_renderer_present_thread_active(), present_thread);
        const GpuRenderBackend* t = gr_current_table();
        const uint64_t swaps0 = gl_renderer_swaps_total(), stale0 = gl_rec_presents_stale(), presents0 = gl_rec_presents();
        for (uint32_t f = 1; f <= 20; f++) {
            for (auto& p : s_osd) p = 0xFF000000u | f;  // the host redraws its image every frame
            t->fill_rect(0, 0, 320, 240, (uint16_t)f);
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
            gl_renderer_render_thread_frame_boundary();
        }
        gl_renderer_render_thread_sync("test");
        // A present replayed while two whole frames queue behind it is dropped (every second
        // one at most); the others were each swapped once.
        const uint64_t stale = gl_rec_presents_stale() - stale0, swaps = gl_renderer_swaps_total() - swaps0;
        EXPECT_EQ(swaps + stale, 20u);
        EXPECT_LE(stale, 10u);
        EXPECT_EQ(gl_rec_presents() - presents0, 20u);
        gl_renderer_render_thread_stop();
        if (present_thread) {
            PresentThreadStats st{};
            pt_get_stats(&st);
            EXPECT_EQ(st.submits, swaps);
            EXPECT_EQ(st.presents, swaps) << "nothing queued is lost at the stop";
        }
        gl_present_set_host(nullptr);
        gl_renderer_set_present_thread(0, 3);
        gl_renderer_shutdown();
    }
}

// A frame recorded and presented through the ring: fill, present, frame boundary.
void ring_frame(const GpuRenderBackend* t, uint32_t f) {
    t->fill_rect(0, 0, 320, 240, (uint16_t)(f * 0x421 & 0x7FFF));
    t->draw_flat_rect(16, 16, 64, 64, (uint16_t)(f & 0x1F));
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
}

// The present thread swaps on its own context: every change of the swap interval after the
// start must reach that context, and each frame is still presented.
TEST_F(GlThread, SwapIntervalChangesReachThePresentThread) {
    if (!use_gl(1)) GTEST_SKIP() << skip;
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    const GpuRenderBackend* t = gr_current_table();
    uint32_t f = 0;
    for (int interval : {1, 0, 1}) {
        SCOPED_TRACE(interval);
        gl_renderer_set_swap_interval(interval);
        EXPECT_EQ(gl_renderer_get_swap_interval(), interval);
        gl_renderer_render_thread_frame_boundary();  // the setter took the thread; this resumes it
        PresentThreadStats before{}, after{};
        pt_get_stats(&before);
        ring_frame(t, ++f);
        gl_renderer_render_thread_sync("test");
        pt_drain();
        pt_get_stats(&after);
        EXPECT_EQ(after.presents, before.presents + 1);
        int asked = -3, got = -3;
        gl_pt_applied_swap_interval(&asked, &got);
        EXPECT_EQ(asked, interval);
        // Mesa on Xvfb may keep interval 0 whatever is asked.
        EXPECT_TRUE(got == interval || got == 0) << "reads " << got;
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_vsync_disabled(), 0);
    gl_renderer_set_present_thread(0, 3);
    gl_renderer_shutdown();
}

// Frame costs: CPU time always, GPU time from timer queries read back frames later (not with
// PSX_DYNRES_GPU_TIMER=0, where cost is the CPU time); nothing while the switch is off; a frame
// in which the emulation thread takes the render thread over is dropped.
TEST_F(GlThread, FrameCostsCountGpuTimeWhileSwitchedOn) {
    struct Case {
        const char* timer_env;
        bool gpu;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}}) {
        SCOPED_TRACE(c.timer_env ? c.timer_env : "timer on");
        if (c.timer_env) setenv("PSX_DYNRES_GPU_TIMER", c.timer_env, 1);
        else unsetenv("PSX_DYNRES_GPU_TIMER");
        if (!use_gl(2)) GTEST_SKIP() << skip;
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        const GpuRenderBackend* t = gr_current_table();
        GlRenderThreadCosts c0{}, c1{}, c2{}, c3{};
        gl_renderer_render_thread_costs(&c0);
        EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
        for (uint32_t f = 1; f <= 24; f++) ring_frame(t, f);
        EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_costs(&c1);
        const uint64_t frames = c1.frames - c0.frames, gpu_frames = c1.gpu_frames - c0.gpu_frames;
        EXPECT_GE(frames, 16u) << "at most 8 frames wait for their GPU time";
        EXPECT_LE(frames, 24u);
        EXPECT_GT(c1.cpu_ns, c0.cpu_ns);
        EXPECT_EQ(c1.dropped, c0.dropped);
        if (c.gpu) {
            EXPECT_GT(gpu_frames, 0u);
            EXPECT_GT(c1.gpu_ns, c0.gpu_ns);
            EXPECT_GE(c1.cost_ns - c0.cost_ns, c1.gpu_ns - c0.gpu_ns);
        } else {
            EXPECT_EQ(gpu_frames, 0u);
            EXPECT_EQ(c1.cost_ns - c0.cost_ns, c1.cpu_ns - c0.cpu_ns);
        }
        EXPECT_GE(c1.cost_ns - c0.cost_ns, c1.cpu_ns - c0.cpu_ns);
        gl_renderer_render_thread_frame_boundary();
        for (uint32_t f = 1; f <= 6; f++) ring_frame(t, f);
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_costs(&c2);
        EXPECT_EQ(c2.frames, c1.frames) << "switched off";
        EXPECT_EQ(c2.cost_ns, c1.cost_ns);
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_measure(1);
        t->fill_rect(0, 0, 8, 8, 0x7FFF);
        gl_renderer_render_thread_sync("mid-frame");
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_measure(0);
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_costs(&c3);
        EXPECT_EQ(c3.dropped, c2.dropped + 1);
        EXPECT_EQ(c3.cpu_ns, c2.cpu_ns) << "a dropped frame counts in no other total";
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
    }
    unsetenv("PSX_DYNRES_GPU_TIMER");
}

// A generated frame drawn in the middle of a real one pauses the real frame's measurement: the
// frame's GPU time is the sum of its segments around the pauses, so it still counts, up to three
// pauses; a fourth leaves the frame with its CPU time only.
TEST_F(GlThread, PausedFramesKeepTheirGpuTime) {
    unsetenv("PSX_DYNRES_GPU_TIMER");
    if (!use_gl(2)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_sync("test");  // held: the context is this thread's
    const auto work = [] {
        glClearColor(0.5f, 0.25f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    GlRenderThreadCosts c0{}, c1{};
    gl_renderer_render_thread_costs(&c0);
    const int kPauses[] = {0, 1, 3, 4, 2};
    for (const int pauses : kPauses) {
        g_rec.frame_open();
        work();
        for (int p = 0; p < pauses; p++) {
            gl_rth_measure_pause();
            work();  // the generated frame's, not this frame's
            rthf_resume();
            work();
        }
        g_rec.frame_close();
    }
    glFinish();
    g_rec.frame_open();  // its close collects every finished frame before it
    g_rec.frame_close();
    gl_renderer_render_thread_costs(&c1);
    EXPECT_EQ(c1.frames - c0.frames, 5u);
    EXPECT_EQ(c1.gpu_frames - c0.gpu_frames, 4u) << "all but the frame with four pauses";
    EXPECT_EQ(c1.dropped, c0.dropped);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_stop();
    gl_renderer_shutdown();
}

// Native-wide presents are records like the VRAM ones: the render thread shows each from its
// wide surface without the emulation thread taking it over. A base that no surface widens, as
// far as the queued records go, is not presented (the caller shows the VRAM area instead).
TEST_F(GlThread, WidePresentsAreRecordedForTheRenderThread) {
    if (!use_gl(1)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* t = gr_current_table();
    t->wide_configure(428, 54);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "no surface selected yet";
    ASSERT_NE(t->wide_set_target(0), nullptr);
    RenderThreadStats st0{};
    rt_get_stats(&st0);
    const uint64_t swaps0 = gl_renderer_swaps_total(), stale0 = gl_rec_presents_stale(), presents0 = gl_rec_presents();
    constexpr uint32_t kFrames = 12;
    for (uint32_t f = 1; f <= kFrames; f++) {
        t->fill_rect(0, 0, 320, 240, (uint16_t)(f * 0x421 & 0x7FFF));
        t->draw_flat_rect(-40, 16, 30, 30, (uint16_t)(f & 0x1F));  // in the left margin
        ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
        gl_renderer_render_thread_frame_boundary();
    }
    EXPECT_EQ(gl_renderer_present_wide_fbo(512, 0, 240, 0), 0);
    RenderThreadStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, st0.acquires) << "a wide present took the render thread over";
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(gl_rec_presents() - presents0, kFrames);
    EXPECT_EQ(gl_renderer_swaps_total() - swaps0 + gl_rec_presents_stale() - stale0, kFrames);
    gl_renderer_render_thread_stop();
    gr_wide_configure(0, 0);
    gl_renderer_shutdown();
}

// A deferred peek while the render thread runs is a record read at its place in the stream: the
// words drawn before it arrive, those drawn after it do not, and the emulation thread never takes
// the render thread over (the debug server's display ring asks for one every frame).
TEST_F(GlThread, DeferredPeeksAreReadOnTheRenderThreadInStreamOrder) {
    if (!use_gl(1)) GTEST_SKIP() << skip;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* t = gr_current_table();
    RenderThreadStats st0{};
    rt_get_stats(&st0);
    uint16_t words[8][4] = {};
    int done[8] = {};
    for (int f = 0; f < 8; f++) {
        t->fill_rect(0, 0, 16, 16, (uint16_t)(0x100 + f));
        ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 4, 1, words[f], &done[f]), 1);
        t->fill_rect(0, 0, 16, 16, 0x7FFF);  // after the read: not in it
        gl_renderer_render_thread_frame_boundary();
    }
    uint16_t past[4];
    int refused = 1;
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 1025, 1, past, &refused), 0) << "a rectangle past VRAM";
    RenderThreadStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, st0.acquires) << "a deferred peek took the render thread over";
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(refused, 0) << "a refused peek never signals";
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(__atomic_load_n(&done[f], __ATOMIC_ACQUIRE), 1) << f;
        for (uint16_t w : words[f]) EXPECT_EQ(w, 0x100 + f) << f;
    }
    gl_renderer_render_thread_stop();
    gl_renderer_shutdown();
}

}  // namespace
