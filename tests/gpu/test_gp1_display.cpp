// GP1 control, GPUSTAT, the VBlank tick and display geometry.
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "tests/gpu/gpu_fixture.h"

using psx_test::gp0;

TEST_F(GpuTest, InformationRequestsLatchIntoGpuread) {
    gp0({0xA0000000u, 0, 2u | (1u << 16), 0xABC12345u});
    gp0({0xC0000000u, 0, 2u | (1u << 16)});
    EXPECT_EQ(gpu_read_gpuread(), 0xABC12345u);
    gp0({0xE3000000u | 5u | (7u << 10)});
    gpu_write_gp1(0x10000003u);
    EXPECT_EQ(gpu_read_gpuread(), 0xABC00000u | 5u | (7u << 10));
    gp0({0xE5000000u | 0x7FFu | (0x7FFu << 11)});  // (-1, -1)
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread(), 0xABC00000u | 0x3FFFFFu);
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gpu_write_gp1(0x10000001u);  // not an information index: nothing changes
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gpu_write_gp1(0x10000008u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

TEST_F(GpuTest, DisplayModeBitsAndMirrors) {
    gpu_write_gp1(0x08000000u | 0xFFu);
    uint32_t s = gpu_read_gpustat();
    EXPECT_EQ((s >> 16) & 0x7Fu, 0x7Fu);  // hres2, hres1, vres, PAL, 24-bit, interlace
    EXPECT_TRUE(s & (1u << 14));
    gpu_write_gp1(0x48000000u);  // mirror of 08 with value 0
    s = gpu_read_gpustat();
    EXPECT_EQ((s >> 16) & 0x7Fu, 0u);
    gpu_write_gp1(0x03000000u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 23));
    // The DMA request (bit 25) by direction: never when off; FIFO not full (1); ready for a DMA
    // block (bit 28, 2); ready to send VRAM (bit 27, 3), which only a VRAM-to-CPU copy makes so.
    for (uint32_t dir = 0; dir < 4; dir++) {
        gpu_write_gp1(0x04000000u | dir);
        s = gpu_read_gpustat();
        EXPECT_EQ((s >> 29) & 3u, dir);
        EXPECT_EQ((s >> 25) & 1u, dir == 1 || dir == 2 ? 1u : 0u) << dir;
        EXPECT_EQ(s & (5u << 26), 5u << 26);
    }
    gp0({0xC0000000u, 0, 2u | (1u << 16)});
    // The GPU is busy for the copy's drawing time, and busy it is ready for no DMA block: these
    // checks are of the state after it.
    psx_cycles_set_count(psx_cycles_count() + 1'000'000);
    s = gpu_read_gpustat();
    EXPECT_EQ(s & (3u << 27 | 1u << 25), 3u << 27 | 1u << 25) << "direction 3 with VRAM to send";
    (void)gpu_read_gpuread();
    EXPECT_EQ(gpu_read_gpustat() & (3u << 27 | 1u << 25), 1u << 28) << "the copy read out";
}

TEST_F(GpuTest, UnknownGp1IsFatal) {
    GPU_EXPECT_HALT(gpu_write_gp1(0x0A000001u), "GPU GP1 unknown command 0x0A \\(word 0x0A000001\\)");
    GPU_EXPECT_HALT(gpu_write_gp1(0x60000000u), "GPU GP1 unknown command 0x20");
}

// The console's own GP0(E1h) checks: GPUSTAT bits 0-10 follow E1 (polygons set only 0-8 and the
// disable), and bit 15 follows bit 11 only while GP1(09h) allows it, keeping its value when the
// permission goes until the next texture-page write.
TEST_F(GpuTest, TextureDisableFollowsBitElevenOnlyWhenAllowed) {
    const auto stat = [] { return gpu_read_gpustat() & 0x87FFu; };
    const auto textured_triangle = [](uint32_t page) {
        gp0({0x24808080u, gpu_vtx(0, 0), 0, gpu_vtx(8, 0), page << 16, gpu_vtx(0, 8), 0});
    };
    gp0({0xE1000000u});
    EXPECT_EQ(stat(), 0u) << "zeros";
    gp0({0xE1003FFFu});
    EXPECT_EQ(stat(), 0x7FFu) << "ones without the permission";
    gpu_write_gp1(0x09000001u);
    gp0({0xE1003FFFu});
    EXPECT_EQ(stat(), 0x87FFu) << "ones with the permission";

    gpu_write_gp1(0x09000000u);
    gp0({0xE1000600u});  // dither and drawing to the display: a polygon leaves them alone
    textured_triangle(0x09FFu);
    EXPECT_EQ(stat(), 0x7FFu) << "textured polygon";
    gpu_write_gp1(0x09000001u);
    textured_triangle(0x09FFu);
    EXPECT_EQ(stat(), 0x87FFu) << "textured polygon with the permission";
    textured_triangle(0);
    EXPECT_EQ(stat(), 0x600u) << "textured polygon leaves bits 9 and 10";

    gp0({0xE1000800u});
    gpu_write_gp1(0x09000000u);
    EXPECT_EQ(stat(), 0x8000u) << "withdrawing the permission keeps the bit";
    gp0({0xE1000800u});
    EXPECT_EQ(stat(), 0u) << "the next write clears it";
    gpu_write_gp1(0x49000001u);  // mirror
    gp0({0xE1000800u});
    EXPECT_EQ(stat(), 0x8000u) << "GP1(49h) is GP1(09h)";
    gpu_write_gp1(0x00000000u);
    gp0({0xE1000800u});
    EXPECT_EQ(stat(), 0u) << "a reset withdraws the permission";
}

TEST_F(GpuTest, DisplayOriginListKeepsNewestFour) {
    for (int x : {0, 64, 64, 128, 192, 256, 320}) gpu_write_gp1(0x05000000u | (uint32_t)x);
    ASSERT_EQ(g_gpu_scratch.ws_fb_n, 4);
    EXPECT_EQ(g_gpu_scratch.ws_fb_base[0], 128);
    EXPECT_EQ(g_gpu_scratch.ws_fb_base[3], 320);
}

TEST_F(GpuTest, InterlacedFieldBitWaitsForTheBlankingPart) {
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_vblank_tick();  // lcf = 1
    EXPECT_TRUE(gpu_read_gpustat() & 0x80000000u);
    gpu_write_gp1(0x08000024u);  // 480-line interlaced: no time has passed since the VBlank
    EXPECT_FALSE(gpu_read_gpustat() & 0x80000000u);
}

// GPUSTAT bit 13 is the field only while vertical interlace is on; otherwise it reads 1.
TEST_F(GpuTest, FieldBitReadsOneWithoutInterlace) {
    gpu_write_gp1(0x08000000u);
    for (int i = 0; i < 2; ++i, gpu_vblank_tick()) EXPECT_TRUE(gpu_read_gpustat() & 0x2000u) << "field " << i;
    gpu_write_gp1(0x08000020u);
    bool seen[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        gpu_vblank_tick();
        seen[(gpu_read_gpustat() >> 13) & 1] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "interlaced, the bit follows the field";
}

TEST_F(GpuTest, Gp1ResetKeepsVramAndClearsDrawArea) {
    gp0({0x02001F00u, 0, 16u | (1u << 16)});
    gpu_write_gp1(0x00000000u);
    EXPECT_NE(px(0, 0), 0);
    GpuDrawAreaRecord r;
    gpu_get_draw_area(&r);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(gpu_read_gpustat(), 0x14802000u);  // the console's: the field bit reads 1 without interlace
}

TEST_F(GpuTest, Gp1ResetClipsTheBackendToTheResetDrawArea) {
    gpu_write_gp1(0x00000000u);
    gp0({0x200000FFu, gpu_vtx(0, 0), gpu_vtx(8, 0), gpu_vtx(0, 8)});
    EXPECT_NE(px(0, 0), 0);
    EXPECT_EQ(px(1, 0) | px(0, 1) | px(2, 2), 0);
}

TEST_F(GpuTest, Gp1AbortEndsAnUploadInProgress) {
    gp0({0xA0000000u, 0, 4u | (4u << 16), 0x11111111u});
    gpu_write_gp1(0x01000000u);
    gp0({0x02000000u, 0, 1u | (1u << 16)});
    EXPECT_EQ(calls("fill").size(), 1u);
}

static int s_callback_calls = 0;
static int count_callback() { return ++s_callback_calls; }

TEST_F(GpuTest, VblankRaisesIrqZeroAndCallsTheHostFrame) {
    s_callback_calls = 0;
    gpu_set_vblank_callback(nullptr);
    EXPECT_EQ(gpu_vblank_tick(), 0);
    EXPECT_EQ(interrupts_stat() & 1u, 1u);
    interrupts_set_stat(0);
    gpu_set_vblank_callback(count_callback);
    EXPECT_EQ(gpu_vblank_tick(), 1);
    EXPECT_EQ(gpu_vblank_tick(), 2);
    EXPECT_EQ(s_callback_calls, 2);
    EXPECT_EQ(interrupts_stat() & 1u, 1u);
    // A deferred present runs once at the next check point.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_TRUE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(s_callback_calls, 3);
    gpu_vblank_flush_present();
    EXPECT_EQ(s_callback_calls, 3);
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuTest, VblankAgesDrawOffsetStatistics) {
    gp0({0xE5000000u | (10u << 11), 0xE5000000u | (30u << 11)});
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_counts.g_doff_min_last, 0);  // the fixture's E5 0 came in the same frame
    EXPECT_EQ(g_gpu_counts.g_doff_max_last, 30);
    EXPECT_EQ(g_gpu_counts.g_doff_cnt_last, 3);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu_counts.g_doff_cnt_last, 3);
}

struct GeometryCase {
    const char* name;
    uint32_t mode, hrange, vrange;
    int width, height, screen_height, origin, skip, offset;
};

TEST_F(GpuTest, DisplayGeometryCases) {
    const GeometryCase cases[] = {
        {"320 wide", 0x01, 0x260 | (0xC60u << 12), 16 | (256u << 10), 320, 240, 240, 0, 0, 0},
        {"minimum width", 0x00, 0x200 | (0x201u << 12), 16 | (256u << 10), 4, 240, 240, 0, 0, 0},
        {"top lines cut", 0x00, 0x200 | (0xC00u << 12), 0 | (256u << 10), 256, 240, 240, 0, 0, 0},
        {"224 high", 0x00, 0x200 | (0xC00u << 12), 16 | (240u << 10), 256, 224, 224, 0, 0, -8},
        {"PAL interlaced capped", 0x08 | 0x04 | 0x20, 0x200 | (0xC00u << 12), 20 | (308u << 10), 256, 512, 512, 0, 0, 2},
        {"24-bit", 0x10, 0x200 | (0xC00u << 12), 40 | (200u << 10), 256, 160, 240, 24, 0, -16},
        {"inverted PAL", 0x08, 0x200 | (0xC00u << 12), 256 | (16u << 10), 256, 240, 240, 0, 0, 0},
        {"inverted 480", 0x04, 0x200 | (0xC00u << 12), 256 | (16u << 10), 256, 480, 480, 0, 0, 0},
        {"368 mode", 0x40, 0, 16 | (256u << 10), 368, 240, 240, 0, 0, 0},
        // NTSC's visible lines end at 256: a 480-line range that runs on to 264 loses 2 x 8 lines.
        {"480 interlaced", 0x04 | 0x20, 0x200 | (0xC00u << 12), 16 | (256u << 10), 256, 480, 480, 0, 0, 0},
        {"480 past line 256", 0x04 | 0x20, 0x200 | (0xC00u << 12), 24 | (264u << 10), 256, 464, 464, 0, 0, 8},
    };
    for (const GeometryCase& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x06000000u | c.hrange);
        gpu_write_gp1(0x07000000u | c.vrange);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.screen_height, c.screen_height) << c.name;
        EXPECT_EQ(info.screen_origin_y, c.origin) << c.name;
        EXPECT_EQ(info.vram_skip_y, c.skip) << c.name;
        EXPECT_EQ(info.screen_offset_y, c.offset) << c.name;
        EXPECT_EQ(info.depth24, (c.mode >> 4) & 1) << c.name;
    }
}

TEST_F(GpuTest, DownloadHistoryKeepsTheNewest256) {
    for (int i = 0; i < 300; i++) {
        gp0({0xC0000000u, (uint32_t)i & 0x3FF, 1u | (1u << 16)});
        gpu_read_gpuread();
    }
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256u);
    uint16_t x = 0;
    ASSERT_TRUE(gpu_get_c0_history(0, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(x, 44);  // the 45th download
    EXPECT_FALSE(gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(GpuTest, BadSourceGpuModelStopsStartUp) {
    GPU_EXPECT_HALT(
        {
            setenv("PSX_GPU_DMA_MODEL", "quartzline-9", 1);
            gpu_init();
        },
        "invalid source GPU configuration");
    GPU_EXPECT_HALT(
        {
            setenv("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-vram-upload", 1);
            unsetenv("PSX_INPUT_ROUTE_FILE");
            gpu_init();
        },
        "invalid source GPU configuration");
}

TEST_F(GpuTest, QueriesReportDisplayState) {
    gpu_write_gp1(0x08000024u);
    EXPECT_EQ(gpu_display_is_interlaced(), 1);
    EXPECT_EQ(gpu_raster_skipped_row(), 0u);
    gp0({0xE1000400u});  // drawing to the displayed field allowed
    EXPECT_EQ(gpu_raster_skipped_row(), 0xFFFFFFFFu);
    GpuObserverVideoState st;
    EXPECT_EQ(gpu_observer_video_state(&st), 0u);
    EXPECT_EQ(st.mode_bits, 0x24u);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_get_vram_bytes(), 0x100000u);
    psx_mod_set_render_projective(1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1);  // already open: nothing more opens
    gpu_render_projective_end();
    psx_mod_set_render_projective(0);
}
