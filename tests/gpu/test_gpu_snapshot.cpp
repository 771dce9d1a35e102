// GPU save-state section: size, round trip, tag and size enforcement, refusal of damaged values,
// render-pass checkpoints and the text dump; the VRAM row dirty mask; what power-on and the
// machine reset keep and drop.
#include <string.h>

#include <barrier>
#include <thread>
#include <vector>

#include "gpu/gpu_display.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/state_records.h"

using psx_test::gp0;

static std::vector<uint8_t> take_section() {
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

static void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = (uint8_t)(v >> (8 * i));
}

TEST_F(GpuTest, SectionIs296BytesAndRoundTrips) {
    EXPECT_EQ(gpu_snapshot_bytes(), 296u);
    gp0({0xE1000235u, 0xE2012345u, 0xE5000000u | 0x10u | (8u << 11), 0x20000000u});  // mid-command: 1 of 4 words
    gpu_write_gp1(0x08000009u);
    gpu_write_gp1(0x05000000u | 320u | (8u << 10));
    const std::vector<uint8_t> a = take_section();
    EXPECT_EQ(memcmp(a.data() + 288, "GPR1", 4), 0);
    gpu_reset_state(0);
    EXPECT_NE(take_section(), a);
    ASSERT_EQ(gpu_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(take_section(), a);
    EXPECT_EQ(gpu_video_standard_is_pal(), 1);
    gp0({gpu_vtx(0, 0), gpu_vtx(4, 0), gpu_vtx(0, 4)});  // the loaded command completes
    EXPECT_EQ(calls("flat_tri").size(), 1u);
}

TEST_F(GpuTest, SectionLoadPushesTheDrawingStateToTheBackend) {
    gp0({0xE6000003u, 0xE2012345u, 0xE5000000u | 7u});
    const std::vector<uint8_t> a = take_section();
    gp0({0xE6000000u, 0xE2000000u, 0xE5000000u});
    psx_test::gpu_recorder_log().clear();
    ASSERT_EQ(gpu_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(calls("mask texwin draw_offset"), (std::vector<std::string>{"mask 1 1", "texwin 12345", "draw_offset 7 0"}));
}

TEST_F(GpuTest, SectionRefusesWrongSizeOrTag) {
    std::vector<uint8_t> a = take_section();
    EXPECT_EQ(gpu_snapshot_validate(a.data(), a.size() - 1), 0);
    std::vector<uint8_t> longer = a;
    longer.push_back(0);
    EXPECT_EQ(gpu_snapshot_validate(longer.data(), longer.size()), 0);
    a[289] = 'X';
    EXPECT_EQ(gpu_snapshot_read(a.data(), a.size()), 0);
}

TEST_F(GpuTest, SectionRefusesOutOfRangeCountsAndIndices) {
    struct Case { const char* what; size_t off; uint32_t value; } cases[] = {
        {"parameter count past the buffer", 208, 200},
        {"words needed past the buffer", 212, 17},
        {"gp0 state", 140, 9},
        {"texture page x", 0, 16},
        {"draw offset", 64, 5000},
        {"semi-transparency mode", 8, 4},
        {"display area y", 116, 512},
        {"flag not 0 or 1", 16, 2},
        {"upload words", 256, 0x40001},
        {"read active", 260, 2},
        {"polyline state", 240, 4},
    };
    const std::vector<uint8_t> good = take_section();
    ASSERT_EQ(gpu_snapshot_validate(good.data(), good.size()), 1);
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        put32(b, c.off, c.value);
        EXPECT_EQ(gpu_snapshot_validate(b.data(), b.size()), 0) << c.what;
    }
    // Collecting parameters with collected >= needed, and a download cursor past its rectangle.
    std::vector<uint8_t> b = good;
    put32(b, 140, 1);
    put32(b, 208, 4);
    put32(b, 212, 4);
    EXPECT_EQ(gpu_snapshot_read(b.data(), b.size()), 0);
    b = good;
    put32(b, 260, 1);
    b[268] = 2; b[269] = 0;  // read w 2
    b[270] = 2; b[271] = 0;  // read h 2
    b[272] = 2; b[273] = 0;  // col 2 = w
    EXPECT_EQ(gpu_snapshot_read(b.data(), b.size()), 0);
    b[272] = 1;
    EXPECT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
}

TEST_F(GpuTest, OlderHoldWordSetsPresentSkip) {
    std::vector<uint8_t> b = take_section();
    put32(b, 280, 0x002);  // no bit 9: an older section
    ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(g_gpu.s_d24_present_skip, 1);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 2);
    put32(b, 280, 0x201);  // current layout, skip bit 8 clear
    ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(g_gpu.s_d24_present_skip, 0);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 1);
}

// The draw mode's rectangle flips (E1 bits 12, 13) travel in bits 1 and 2 of the texture-disable
// word at offset 24; a section written before they were kept holds 0 or 1 there.
TEST_F(GpuTest, SectionKeepsRectangleFlipsAndOlderSectionsLoadWithoutThem) {
    struct Case {
        uint32_t flips;  // E1 bits 12 (x) and 13 (y)
        uint32_t word;   // the word at offset 24
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}};
    for (const Case& c : cases) {
        gp0({0xE1000000u | c.flips << 12});
        std::vector<uint8_t> b = take_section();
        EXPECT_EQ(b[24] | b[25] << 8 | b[26] << 16 | (uint32_t)b[27] << 24, c.word);
        gpu_reset_state(0);
        ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
        EXPECT_EQ(g_gpu.texture_disable, 0);
        EXPECT_EQ(g_gpu.texrect_flip_x, int(c.flips & 1)) << c.word;
        EXPECT_EQ(g_gpu.texrect_flip_y, int(c.flips >> 1)) << c.word;
    }
    // An older section over a session whose flips are on: they go off.
    gp0({0xE1000000u | 3u << 12});
    std::vector<uint8_t> old = take_section();
    put32(old, 24, 1);
    ASSERT_EQ(gpu_snapshot_read(old.data(), old.size()), 1);
    EXPECT_EQ(g_gpu.texture_disable, 1);
    EXPECT_EQ(g_gpu.texrect_flip_x, 0);
    EXPECT_EQ(g_gpu.texrect_flip_y, 0);
    put32(old, 24, 15);  // all four kept
    ASSERT_EQ(gpu_snapshot_read(old.data(), old.size()), 1);
    EXPECT_EQ(g_gpu.texture_disable + g_gpu.texrect_flip_x + g_gpu.texrect_flip_y + g_gpu.texture_disable_allowed, 4);
    // No other bits are defined there.
    put32(old, 24, 16);
    EXPECT_EQ(gpu_snapshot_validate(old.data(), old.size()), 0);
}

TEST_F(GpuTest, MaskPresentHelpersZeroesDepth24Fields) {
    std::vector<uint8_t> b = take_section();
    std::fill(b.begin() + 276, b.begin() + 288, 0xAA);
    gpu_snapshot_mask_present_helpers(b.data(), b.size());
    for (int i = 276; i < 288; i++) EXPECT_EQ(b[i], 0);
}

TEST_F(GpuTest, RenderPassCheckpointRestoresOnce) {
    gpu_pass_checkpoint_restore();  // nothing held: nothing happens
    gp0({0xE1000005u});
    const uint64_t h = gpu_pass_state_hash();
    g_ws_shared.ws_bdx.count = 3;
    g_ws_shared.ws_bdx.mask[7] = 0x10;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gp0({0xE1000009u});
    g_ws_shared.ws_bdx.count = 9;  // what a pass's sprites would add to the coverage grid
    g_ws_shared.ws_bdx.mask[7] = 0xFF;
    EXPECT_NE(gpu_pass_state_hash(), h);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_pass_state_hash(), h);
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 5u);
    EXPECT_EQ(g_ws_shared.ws_bdx.count, 3u);
    EXPECT_EQ(g_ws_shared.ws_bdx.mask[7], 0x10u);
    gp0({0xE1000009u});
    gpu_pass_checkpoint_restore();  // consumed
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 9u);
}

// What a pass's drawing teaches the widescreen steps (overhang counts and stamps, the widescreen
// layer's scene record) goes back with the rollback, so the next real frame decides as before.
static uint8_t s_scene[8];
static size_t scene_save(void* out, size_t cap) {
    if (cap < sizeof s_scene) return 0;
    memcpy(out, s_scene, sizeof s_scene);
    return sizeof s_scene;
}
static void scene_restore(const void* in, size_t size) {
    if (size == sizeof s_scene) memcpy(s_scene, in, size);
}

TEST_F(GpuTest, RenderPassRollbackPutsTheWidescreenSceneStateBack) {
    const GpuWsHooks before = gpu_ws_hooks;
    GpuWsHooks h = before;
    h.scene_save = scene_save;
    h.scene_restore = scene_restore;
    gpu_set_ws_hooks(&h);
    memset(s_scene, 7, sizeof s_scene);
    GpuScratch& g = g_gpu_scratch;
    g.ws_ovh_frame = 10, g.ws_ovh_count = 2, g.ws_ovh_prev = 1, g.ws_last_ovh_stamp = 9, g.ws_sust_ovh_stamp = 8;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    g.ws_ovh_count = 6, g.ws_last_ovh_stamp = 10, g.ws_sust_ovh_stamp = 10;  // the pass drew overhangs
    memset(s_scene, 9, sizeof s_scene);
    gpu_pass_checkpoint_restore();
    gpu_set_ws_hooks(&before);
    EXPECT_EQ(g.ws_ovh_frame, 10u);
    EXPECT_EQ(g.ws_ovh_count, 2u);
    EXPECT_EQ(g.ws_ovh_prev, 1u);
    EXPECT_EQ(g.ws_last_ovh_stamp, 9u);
    EXPECT_EQ(g.ws_sust_ovh_stamp, 8u);
    for (uint8_t b : s_scene) EXPECT_EQ(b, 7);
}

// Power-on covers the side records too: a held pass checkpoint, VRAM row tracking and the
// faithful texture and palette caches do not survive gpu_init.
TEST_F(GpuTest, InitDropsCheckpointTrackingAndTextureCache) {
    std::vector<uint8_t> fresh(sw_source_texture_snapshot_bytes()), now(fresh.size());
    ASSERT_EQ(sw_source_texture_snapshot_write(fresh.data()), 1);
    gp0({0xE1000005u});
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_vram_dirty_set_tracking(1);
    uint32_t loads = 0;
    sw_source_texture_control(5, 1u << 7);
    sw_source_texel(3, 5, 0, 0, 0, 1, &loads);
    source_texture_palette(0x1234, 1, &loads);
    ASSERT_EQ(loads, 4u + 256u);

    gpu_init();
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);  // untracked: every row counts as dirty
    gp0({0xE1000009u});
    gpu_pass_checkpoint_restore();  // the checkpoint from before the reset is gone
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 9u);
    ASSERT_EQ(sw_source_texture_snapshot_write(now.data()), 1);
    EXPECT_EQ(now, fresh);
}

// Start-up's choices set through the GPU's own entry points (and the widescreen parameters as
// that layer writes them); the fixture puts them back whatever the test's outcome.
class GpuResetTest : public GpuTest {
protected:
    static void observer(const GpuGp0Command*) {}
    static int zero() { return 0; }
    void choose_settings() {
        GpuHooks h{};
        h.hold_present = zero;
        gpu_set_hooks(&h);
        GpuContentHooks c{};
        c.vram_uploaded = [](int, int, int, int) {};
        gpu_set_content_hooks(&c);
        GpuRendererHooks r{};
        r.select_texture_bank = [](int) { return 0; };
        gpu_set_renderer_hooks(&r);
        ASSERT_TRUE(gpu_gp0_attach(observer));
        GpuWsHooks w{};
        w.present_native_43 = zero;
        gpu_set_ws_hooks(&w);
        GpuWsStepHooks st{};
        st.arena_wide_x = zero;
        gpu_set_ws_step_hooks(&st);
        GpuWsRendererHooks wr{};
        wr.projective_supported = zero;
        gpu_set_ws_renderer_hooks(&wr);
        g_ws_params.ws_mode = 1;
        g_ws_params.ws_xnum = 4;
        g_ws_params.ws_xden = 3;
        g_ws_params.g_ws_bd_stretch_pct = 150;
        gpu_set_screen_kind(1);
        gpu_texture_correction_set(1);
        psx_mod_set_native_wide_projection_correction(1);
        gpu_set_depth24_crop_to_picture(1);
    }
    void TearDown() override {
        gpu_set_hooks(nullptr);
        gpu_set_content_hooks(nullptr);
        gpu_set_renderer_hooks(nullptr);
        gpu_gp0_detach(observer);
        gpu_set_ws_hooks(nullptr);
        gpu_set_ws_step_hooks(nullptr);
        gpu_set_ws_renderer_hooks(nullptr);
        psx_record_reset(g_ws_params);
        gpu_set_screen_kind(0);
        gpu_texture_correction_set(0);
        psx_mod_set_native_wide_projection_correction(0);
        gpu_set_depth24_crop_to_picture(0);
        GpuTest::TearDown();
    }
    static bool settings(const PsxStateRecord& r) { return r.kind == PSX_STATE_SETTINGS; }
    static bool not_settings(const PsxStateRecord& r) { return r.kind != PSX_STATE_SETTINGS; }
    static uint8_t screen_red(uint16_t colour) {
        gpu_get_vram()[0] = colour;
        GpuDisplayInfo info{};
        uint8_t r, g, b;
        gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
        return r;
    }
};

// The machine reset keeps every settings record the GPU lists byte for byte (hooks, observers,
// widescreen parameters, screen kind, switches) and returns every other one to what the reset
// before the run left: capture histories, counters, the widescreen layer's shared working state
// and the screen colour table, which the kept kind builds again.
TEST_F(GpuResetTest, MachineResetKeepsSettingsAndDropsWhatARunLeft) {
    gpu_machine_reset();
    size_t n = 0;
    const PsxStateRecord* records = gpu_state_records(&n);
    const std::vector<psx_test::TakenRecord> before = psx_test::take_records(records, n, not_settings);
    choose_settings();
    ASSERT_NE(screen_red(0x0421), 8);  // the crt table, not the plain expansion
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    gp0({0xA0000000u, 0u, 0x00010001u, 0x12345678u});
    ASSERT_EQ(gpu_get_a0_count(), 1u);
    gpu_arm_shaded_quad_capture();
    gp0({0x38FFFFFFu, gpu_vtx(0, 0), 0u, gpu_vtx(8, 0), 0u, gpu_vtx(0, 8), 0u, gpu_vtx(8, 8)});
    ASSERT_EQ(gpu_get_shaded_quad_capture(nullptr), 1u);
    gpu_arm_shaded_quad_capture();
    g_ws_shared.g_bg2d_host_generation = 7;
    g_gpu_counts.ws_nw_corrected_vertices = 3;
    const std::vector<psx_test::TakenRecord> chosen = psx_test::take_records(records, n, settings);
    ASSERT_GT(chosen.size(), 10u);

    gpu_machine_reset();
    EXPECT_EQ(psx_test::records_differing(chosen), "") << "settings the machine reset changed";
    EXPECT_EQ(psx_test::records_differing(before), "") << "what the run left behind";
    EXPECT_NE(screen_red(0x0421), 8) << "the kept screen kind no longer colours the picture";
}

TEST_F(GpuTest, CosimDumpLine) {
    gp0({0xE5000000u | 0x7FFu});
    char tiny[1] = {'x'};
    gpu_cosim_dump(tiny, sizeof tiny);
    EXPECT_EQ(tiny[0], '\0');
    char buf[4096];
    gpu_cosim_dump(buf, sizeof buf);
    const std::string s = buf;
    EXPECT_EQ(s.rfind(" texpage_x 0 texpage_y 0 ", 0), 0u);
    EXPECT_NE(s.find(" draw_offset_x ffffffff "), std::string::npos);
    EXPECT_NE(s.find(" gpuread_latch 0 gpuread_data_last 0 gp0_state 0 gp0_cmd_buf0 e50007ff"), std::string::npos);
    EXPECT_EQ(s.find("s_d24"), std::string::npos);
    EXPECT_EQ(s.back(), '\n');
}

TEST(GpuVramDirty, MaskRules) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_mark_rect(5, 510, 1, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* m = gpu_vram_dirty_mask();
    EXPECT_EQ(m[7] >> 62, 3u);
    EXPECT_EQ(m[0] & 3u, 3u);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 3, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 3, 0, 5);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_set_tracking(0);
}

// The OpenGL render thread's replayed VRAM writes and the emulation thread's uploads mark at the
// same time, often rows of the same mask word. Each round both sides mark their half of the rows
// once (interleaved, so every word is shared) and meet; a mark lost to the other side's update of
// the same word leaves a row short, and an incremental save state would then skip that row's
// changed pixels. Whether a round overlaps is up to the scheduler, hence the many rounds.
TEST(GpuVramDirty, MarksFromTwoThreadsAtOnceAreAllKept) {
    struct Side {
        const char* what;
        int first, step;  // rows first, first + step, ... below 512
        bool single;      // one row at a time, else rectangles of one row
    };
    const Side kSides[2] = {{"uploads: even rows", 0, 2, true}, {"replayed writes: odd rows", 1, 2, false}};
    constexpr int kRounds = 4000;
    gpu_vram_dirty_set_tracking(1);
    std::barrier meet(2);
    auto mark = [](const Side& side) {
        for (int r = side.first; r < 512; r += side.step) {
            if (side.single) gpu_vram_dirty_mark_row_impl(r);
            else gpu_vram_dirty_mark_rect(0, r, 16, 1);
        }
    };
    std::thread other([&] {
        for (int i = 0; i < kRounds; i++) {
            meet.arrive_and_wait();  // the mask is clear
            mark(kSides[1]);
            meet.arrive_and_wait();  // both sides are done
        }
    });
    int short_rounds = 0;
    for (int i = 0; i < kRounds; i++) {
        gpu_vram_dirty_clear();
        meet.arrive_and_wait();
        mark(kSides[0]);
        meet.arrive_and_wait();
        if (gpu_vram_dirty_row_count() != 512) short_rounds++;
    }
    other.join();
    EXPECT_EQ(short_rounds, 0) << kSides[0].what << " with " << kSides[1].what;
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(GpuTest, VramWritersMarkTheirRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gp0({0xA0000000u, 7u << 16, 2u | (1u << 16), 0x12345678u});
    gp0({0x20000000u, gpu_vtx(0, 20), gpu_vtx(4, 20), gpu_vtx(0, 22)});
    gp0({0x80000000u, 0, 100u << 16, 1u | (1u << 16)});
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);  // rows 7, 20, 21, 100
    gpu_vram_dirty_set_tracking(0);
}
