// The recorder table replayed through the render command ring into a recording backend against
// the same calls made on it directly, or into the software rasteriser's wide surface while the
// backdrop stretch changes under the queued draws; and the present thread's slots.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "enhance/widescreen_native_view.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_ws_hooks.h"
#include "render_gl/gl_rec_internal.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread_present.h"
#include "tests/support/gpu_recording_backend.h"

namespace {

// Every recorded slot with distinctive arguments, on whichever table is given.
void draw_everything(const GpuRenderBackend* t) {
    static uint16_t px[6 * 3];
    for (int i = 0; i < 18; i++) px[i] = (uint16_t)(0x1234 + i * 77);
    t->set_semi_transparency(1, 6);
    t->set_mask_bits(1, 0);
    t->set_texture_window(0x000F8421);
    t->set_color_modulation(10, 200, 128, 1);
    t->set_precise_triangle(1, -65536, 2 << 16, 30 << 16, 7, 12345, -9);
    t->set_perspective_triangle(1, 1.5f, 0.25f, 3.0f);
    t->fill_rect(16, 32, 48, 20, 0x7C1F);
    t->copy_rect(1, 2, 300, 200, 40, 30);
    t->draw_flat_triangle(0, 0, 40, 5, 9, 60, 0x03E0);
    t->draw_gouraud_triangle(5, 5, 0x001F, 90, 10, 0x03E0, 20, 80, 0x7C00);
    t->draw_textured_triangle(10, 10, 0, 0, 50, 10, 31, 0, 10, 50, 0, 31, 512, 480, 0x0108);
    t->draw_shaded_textured_triangle(1, 2, 3, 4, 0x808080, 60, 2, 63, 4, 0x102030, 1, 70, 3, 60, 0xFFFFFF, 320, 481,
                                     0x0185, 1);
    t->draw_flat_rect(100, 100, 17, 9, 0x4210);
    t->draw_textured_rect(200, 20, 16, 16, 8, 8, 512, 482, 0x0009);
    t->draw_textured_rect_scaled(220, 40, 32, 16, 0, 0, 15, 15, 512, 483, 0x0009);
    t->draw_line(0, 300, 200, 310, 0x7FFF);
    t->draw_shaded_line(0, 320, 0x001F, 200, 330, 0x7C00);
    t->vram_write(1000, 500, 0x8001);
    t->vram_transfer_in(700, 400, 6, 3, px);
    t->vram_transfer_in(710, 400, 0, 3, px);
    t->set_draw_area(1, 2, 300, 200);
    t->set_draw_offset(-3, 7);
    t->vram_upload_open(1);
    t->vram_upload_open(0);
    // The answer is the shift the call sets, whichever table answers.
    EXPECT_EQ(t->wide_set_view(1, 12, 3, 4), 12);
    EXPECT_EQ(t->wide_set_view(0, 12, 3, 4), 0);
    t->wide_disable_target();
    t->wide_clear(0, 0, 240, 0x1111);
    t->wide_clear_margins(320, 0, 240, 0x2222, 3);
    t->wide_feedback_rect(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, -1);
}

std::vector<std::string> log_of(void (*run)()) {
    auto& log = psx_test::gpu_recorder_log();
    log.clear();
    run();
    return log;
}

int dummy_ctx(void*, int) { return 1; }

TEST(Recorder, EveryRecordReplaysAsTheSameDirectCall) {
    gr_init(gpu_get_vram());
    psx_test::gpu_recorder_install();
    const GpuRenderBackend* direct = psx_test::gpu_recorder_table();
    const auto want = log_of([] { draw_everything(psx_test::gpu_recorder_table()); });
    ASSERT_GT(want.size(), 25u);

    g_rec = GlRecLink{};
    g_rec.direct = direct;
    g_rec.take = [](const char* r) { rt_acquire(r); };
    RenderThreadConfig c{1u << 20, 8, gl_rth_exec, dummy_ctx, nullptr, nullptr};
    ASSERT_EQ(rt_start(&c), 1);
    g_rec.on = 1;
    const GpuRenderBackend* rec = gl_rec_table();
    EXPECT_EQ(rec->set_draw_offset != nullptr, direct->set_draw_offset != nullptr);
    EXPECT_EQ(rec->hd_texture_note, nullptr) << "the direct table's empty slots stay empty";
    static const GpuRenderBackend* s_rec;
    s_rec = rec;
    const auto got = log_of([] {
        draw_everything(s_rec);
        int a[4];
        s_rec->get_draw_area(&a[0], &a[1], &a[2], &a[3]);  // from the mirror, without waiting
        EXPECT_EQ(rt_held(), 0);
        EXPECT_EQ(a[0] * 1000 + a[3], 1 * 1000 + 200);
        rt_drain();
    });
    RenderThreadStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 30u) << "one record per call, none merged";
    EXPECT_EQ(got, want);
    g_rec.on = 0;
    rt_stop();
    g_rec = GlRecLink{};
    psx_test::gpu_recorder_uninstall();
}


// The software rasteriser drawing replayed triangles and rectangles into its wide surface (424
// wide, 52-column margins) takes each one's backdrop stretch as the widescreen layer gave it when
// the draw was queued. The replay is held until every draw is queued and the switch, factor and
// classification are left at values none of them had; the layer is never asked on the replay.
std::atomic<bool> s_bd_gate{false};
std::atomic<int> s_bd_asked_on_replay{0};
int s_bd_answer = 0;
int bd_in_backdrop() {
    if (rt_on_render_thread()) s_bd_asked_on_replay++;
    return s_bd_answer;
}
void gated_exec(void* user, const RenderCommandHeader* h, const void* payload) {
    s_bd_gate.wait(false);
    gl_rth_exec(user, h, payload);
}

struct BdStep {
    int on, pct, backdrop;
};
const BdStep kBdSteps[] = {{1, 0, 1}, {1, 0, 0}, {1, 200, 1}, {0, 0, 1}, {1, 150, 1}, {1, 0, 1}, {1, 120, 1}, {0, 0, 0}};

// One primitive of every stretched kind per step, each in its own band of rows.
void draw_backdrop_steps(const GpuRenderBackend* t) {
    const int page = 0x100 | 10;  // 15-bit texels at x 640
    for (int i = 0; i < (int)(sizeof kBdSteps / sizeof kBdSteps[0]); i++) {
        const BdStep& s = kBdSteps[i];
        gpu_ws_set_backdrop_stretch(s.on, s.pct);
        s_bd_answer = s.backdrop;
        const int y = 100 + 20 * i;
        switch (i % 7) {
        case 0: t->draw_flat_rect(80, y, 80, 15, 0x001F); break;
        case 1: t->draw_textured_rect(90, y, 70, 15, 0, 0, 0, 0, page); break;
        case 2: t->draw_textured_rect_scaled(60, y, 100, 15, 0, 0, 50, 10, 0, 0, page); break;
        case 3: t->draw_flat_triangle(80, y, 200, y, 80, y + 15, 0x03E0); break;
        case 4: t->draw_gouraud_triangle(70, y, 0x001F, 250, y, 0x7C00, 70, y + 15, 0x03E0); break;
        case 5: t->draw_textured_triangle(40, y, 0, 0, 160, y, 60, 0, 40, y + 15, 0, 15, 0, 0, page); break;
        default:
            t->draw_shaded_textured_triangle(100, y, 0, 0, 0x808080, 300, y, 90, 0, 0x404040, 100, y + 15, 0, 15,
                                             0xFFFFFF, 0, 0, page, 0);
            break;
        }
    }
}

std::vector<uint16_t> wide_after(void (*draw)()) {
    const int on = gpu_ws_params()->g_ws_bd_stretch_on, pct = gpu_ws_params()->g_ws_bd_stretch_pct;
    SW_BACKEND.init(gpu_get_vram());
    uint16_t* v = gpu_get_vram();
    for (int y = 0; y < 64; y++)
        for (int x = 640; x < 768; x++) v[y * 1024 + x] = 0x7FFF;
    SW_BACKEND.set_scale(1);
    SW_BACKEND.wide_configure(424, 52);
    SW_BACKEND.wide_clear(0, 0, 512, 0);
    EXPECT_NE(SW_BACKEND.wide_set_target(0), nullptr);
    draw();
    const uint16_t* w = SW_BACKEND.wide_set_target(0);
    std::vector<uint16_t> out(w, w + 424 * 512);
    gpu_ws_set_backdrop_stretch(on, pct);
    SW_BACKEND.wide_configure(0, 0);
    return out;
}

TEST(Recorder, SoftwareWideSurfaceStretchesEachDrawAsItWasQueued) {
    GpuWsHooks hooks{};
    hooks.prim_in_backdrop = bd_in_backdrop;
    gpu_set_ws_hooks(&hooks);
    const std::vector<uint16_t> direct = wide_after([] { draw_backdrop_steps(&SW_BACKEND); });
    s_bd_asked_on_replay = 0;
    const std::vector<uint16_t> replayed = wide_after([] {
        g_rec = GlRecLink{};
        g_rec.direct = &SW_BACKEND;
        g_rec.take = [](const char* r) { rt_acquire(r); };
        s_bd_gate = false;
        RenderThreadConfig c{1u << 20, 8, gated_exec, dummy_ctx, nullptr, nullptr};
        ASSERT_EQ(rt_start(&c), 1);
        gl_rec_seed();
        g_rec.on = 1;
        draw_backdrop_steps(gl_rec_table());
        EXPECT_EQ(rt_held(), 0) << "every draw queued";
        gpu_ws_set_backdrop_stretch(1, 250);
        s_bd_answer = 1;
        s_bd_gate = true;
        s_bd_gate.notify_all();
        rt_drain();
        g_rec.on = 0;
        rt_stop();
        g_rec = GlRecLink{};
    });
    EXPECT_EQ(s_bd_asked_on_replay.load(), 0);
    int differing = 0, first = -1;
    for (size_t i = 0; i < direct.size(); i++)
        if (direct[i] != replayed[i]) {
            if (first < 0) first = (int)i;
            differing++;
        }
    EXPECT_EQ(differing, 0) << "first at column " << first % 424 << ", row " << first / 424;
    size_t lit = 0;
    for (uint16_t p : direct) lit += p != 0;
    EXPECT_GT(lit, 7000u) << "the steps drew into the wide surface";
    gl_rec_seed();  // the mirrors back to no wide surface for the tests after this one
    gpu_set_ws_hooks(nullptr);
}

// The widescreen answers the render thread cannot ask for itself go ahead of the first record
// written after they change, and only while a native-wide width is configured: each replayed
// draw sees the answer of its own time, however far the live one has moved on.
std::vector<int> s_flat_seen;
void mode_noting_exec(void* user, const RenderCommandHeader* h, const void* payload) {
    s_bd_gate.wait(false);
    gl_rth_exec(user, h, payload);
    if (h->kind == RCMD_DRAW_FLAT_RECT) {
        int32_t m[3];
        gl_rec_wide_mode(m);
        s_flat_seen.push_back(m[0]);
    }
}

TEST(Recorder, WideModeGoesAheadOfTheRecordsWrittenUnderIt) {
    gr_init(gpu_get_vram());
    psx_test::gpu_recorder_install();
    g_rec = GlRecLink{};
    g_rec.direct = psx_test::gpu_recorder_table();
    g_rec.take = [](const char* r) { rt_acquire(r); };
    s_bd_gate = false;
    s_flat_seen.clear();
    RenderThreadConfig c{1u << 20, 8, mode_noting_exec, dummy_ctx, nullptr, nullptr};
    ASSERT_EQ(rt_start(&c), 1);
    gl_rec_seed();
    g_rec.on = 1;
    const GpuRenderBackend* t = gl_rec_table();
    gpu_ws_set_nw_flat_backdrop(1);
    t->draw_flat_rect(0, 0, 8, 8, 1);  // no wide width: no mode record
    t->wide_configure(424, 52);
    for (const int flat : {0, 1, 1, 0}) {
        gpu_ws_set_nw_flat_backdrop(flat);
        t->draw_flat_rect(0, 0, 8, 8, 2);
    }
    gpu_ws_set_nw_flat_backdrop(1);  // where the live answer ends up
    s_bd_gate = true;
    s_bd_gate.notify_all();
    rt_drain();
    RenderThreadStats st{};
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 9u) << "5 draws, the configuration and a mode record at each of 3 changes";
    ASSERT_EQ(s_flat_seen.size(), 5u);
    EXPECT_EQ(std::vector<int>(s_flat_seen.begin() + 1, s_flat_seen.end()), (std::vector<int>{0, 1, 1, 0}));
    g_rec.on = 0;
    rt_stop();
    g_rec = GlRecLink{};
    SW_BACKEND.wide_configure(0, 0);  // the replayed configuration reached the rasteriser
    gl_rec_seed();
    gpu_ws_set_nw_flat_backdrop(0);
    psx_test::gpu_recorder_uninstall();
}


// ---- present slots ----

struct Presenter {
    std::atomic<int> open{1};
    std::atomic<int> presented{0}, disposed{0};
    std::vector<int> order;  // slots in present order (present thread)
};
Presenter* s_pr = nullptr;
int pr_ctx(void*, int) { return 1; }
uint64_t pr_present(void*, int slot, uint64_t fence) {
    while (!s_pr->open.load()) std::this_thread::yield();
    s_pr->order.push_back(slot);
    s_pr->presented++;
    return fence + 1000;  // a done handle the test can recognise
}
void pr_dispose(void*, uint64_t) { s_pr->disposed++; }

TEST(PresentSlots, SubmitWithoutTheThreadReturnsNoSlot) {
    uint64_t done = 7, wait = 7;
    EXPECT_EQ(pt_submit(1, &done, &wait), -1);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(wait, 0u);
    EXPECT_EQ(pt_current(), -1);
    PresentThreadConfig bad{5, pr_ctx, pr_present, pr_dispose, nullptr};
    EXPECT_EQ(pt_start(&bad), 0);
}

// Three slots, nothing presented yet: the third submit has no free slot and waits for the first
// present; every slot comes back with the done handle of its last present.
TEST(PresentSlots, ThirdSubmitWaitsForAFreeSlotAndNothingIsDropped) {
    Presenter pr;
    s_pr = &pr;
    pr.open = 0;
    PresentThreadConfig c{3, pr_ctx, pr_present, pr_dispose, nullptr};
    ASSERT_EQ(pt_start(&c), 1);
    EXPECT_EQ(pt_current(), 0);
    uint64_t done = 0;
    EXPECT_EQ(pt_submit(10, &done, nullptr), 1);
    EXPECT_EQ(pt_submit(11, &done, nullptr), 2);
    std::atomic<int> third{-2};
    uint64_t third_wait = 0, third_done = 0;
    std::thread t([&] { third = pt_submit(12, &third_done, &third_wait); });
    PresentThreadStats st{};
    do {
        std::this_thread::yield();
        pt_get_stats(&st);
    } while (st.slot_waits == 0);
    EXPECT_EQ(third.load(), -2);
    pr.open = 1;
    t.join();
    EXPECT_EQ(third.load(), 0) << "slot 0 was presented first";
    EXPECT_EQ(third_done, 1010u) << "its done handle comes back with it";
    EXPECT_GT(third_wait, 0u);
    pt_stop();  // the two still queued are presented first
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 3u);
    EXPECT_EQ(st.presents, 3u);
    EXPECT_EQ(st.slot_waits, 1u);
    EXPECT_EQ(pr.order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pr.disposed.load(), 2) << "the done handles nobody took back";
    s_pr = nullptr;
}

}  // namespace
