// The debug server's session and picture commands through a real client: save-state requests and
// their refusals, the panels' state and images as PNG files confined to the output folder, the
// menu host and the least-form shortcuts, the wide and presented-frame shots, and the debug ring
// sections that freeze dumps carry. Fake services stand for the layers above the server.
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "debug/debug_picture.h"
#include "debug/debug_session.h"
#include "diag/debug_ring_sections.h"
#include "diag/video_telemetry.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_records.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"
#include "tests/support/gpu_png.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the fake services saw and give.
struct Fakes {
    int saved = -1, loaded = -1, accept = 1;
    std::vector<uint32_t> panel, osd;
    int panel_w = 0, panel_h = 0, osd_w = 0, osd_h = 0;
    std::string shot_path;
    int shot_accept = 1;
} g_fake;

int fake_save(int slot) { return g_fake.accept ? (g_fake.saved = slot, 1) : 0; }
int fake_load(int slot) { return g_fake.accept ? (g_fake.loaded = slot, 1) : 0; }
int fake_status(char* buf, size_t size) { return std::snprintf(buf, size, "\"pending\":%d", g_fake.saved >= 0); }
int fake_panel(const uint32_t** px, int* w, int* h) {
    if (g_fake.panel.empty()) return 0;
    *px = g_fake.panel.data(), *w = g_fake.panel_w, *h = g_fake.panel_h;
    return 1;
}
int fake_osd(const uint32_t** px, int* w, int* h) {
    if (g_fake.osd.empty()) return 0;
    *px = g_fake.osd.data(), *w = g_fake.osd_w, *h = g_fake.osd_h;
    return 1;
}
void fake_menu_state(int* open, int* slot, int* unavailable) { *open = 1, *slot = 3, *unavailable = 0; }
size_t fake_menu_host(char* buf, size_t size) { return size_t(std::snprintf(buf, size, "\"provider\":\"fake\",\"open\":0")); }
int fake_shot(const char* path) { return g_fake.shot_accept ? (g_fake.shot_path = path, 1) : 0; }
uint32_t fake_seq() { return 7; }

class DebugSession : public DebugServerTest {
protected:
    void SetUp() override {
        DebugServerTest::SetUp();
        g_fake = Fakes{};
        DebugSessionServices s{};
        s.save_request = fake_save, s.load_request = fake_load, s.status_json = fake_status;
        s.save_menu_state = fake_menu_state, s.save_menu_image = fake_panel, s.osd_image = fake_osd;
        s.menu_host_json = fake_menu_host;
        debug_session_set_services(&s);
        DebugPictureServices p{};
        p.present_shot_request = fake_shot, p.present_shot_seq = fake_seq;
        debug_picture_set_services(&p);
    }
    void TearDown() override {
        debug_session_set_services(nullptr);
        debug_picture_set_services(nullptr);
        DebugServerTest::TearDown();
    }
    std::string err(const char* text, int id = 0) {
        return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + text + "\"}";
    }
    // 0x00RRGGBB words of a w x h gradient.
    static std::vector<uint32_t> gradient(int w, int h) {
        std::vector<uint32_t> px(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint32_t(x * 9 & 255) << 16 | uint32_t(y * 5 & 255) << 8 | uint32_t((x + y) & 255);
        return px;
    }
    void expect_png_is(const fs::path& file, const std::vector<uint32_t>& px, int w, int h) {
        std::vector<uint8_t> rgb;
        int fw = 0, fh = 0;
        ASSERT_TRUE(psx_test::gpu_png_read(file, &rgb, &fw, &fh)) << file;
        ASSERT_EQ(fw, w);
        ASSERT_EQ(fh, h);
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2], px[i] & 0xFFFFFF) << i;
    }
};

TEST_F(DebugSession, SaveStateRequestsAreQueuedOrRefusedWithTheirText) {
    const std::string refused = err("savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    run_table({
        {"{\"cmd\":\"savestate\",\"op\":\"save\"}", "{\"id\":0,\"ok\":false,\"error\":\"missing slot\"}"},
        {"{\"cmd\":\"savestate\",\"id\":2,\"slot\":12,\"op\":\"save\"}", "{\"id\":2,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}"},
        {"{\"cmd\":\"savestate\",\"slot\":1}", "{\"id\":0,\"ok\":false,\"error\":\"missing op\"}"},
        {"{\"cmd\":\"savestate\",\"slot\":1,\"op\":\"Save\"}", "{\"id\":0,\"ok\":false,\"error\":\"op must be save|load\"}"},
        {"{\"cmd\":\"savestate\",\"id\":4,\"slot\":3,\"op\":\"save\"}", "{\"id\":4,\"ok\":true,\"op\":\"save\",\"slot\":3}"},
        {"{\"cmd\":\"savestate\",\"slot\":11,\"op\":\"load\"}", "{\"id\":0,\"ok\":true,\"op\":\"load\",\"slot\":11}"},
        {"{\"cmd\":\"savestate_status\",\"id\":5}", "{\"id\":5,\"ok\":true,\"pending\":1}"},
    });
    EXPECT_EQ(g_fake.saved, 3);
    EXPECT_EQ(g_fake.loaded, 11);
    g_fake.accept = 0;
    EXPECT_EQ(ask("{\"cmd\":\"savestate\",\"slot\":0,\"op\":\"load\"}"), refused + "\n");
    // Without the services (a run that has none) every request is refused, never reported queued.
    debug_session_set_services(nullptr);
    EXPECT_EQ(ask("{\"cmd\":\"savestate\",\"slot\":0,\"op\":\"save\"}"), refused + "\n");
    EXPECT_EQ(ask("{\"cmd\":\"savestate_status\"}"), "{\"id\":0,\"ok\":true}\n");
}

TEST_F(DebugSession, PanelAndShortcutRepliesAreWholeJson) {
    psx_video_telemetry_reset();
    run_table({
        {"{\"cmd\":\"rewind_status\",\"id\":1}", "{\"id\":1,\"ok\":true,\"enabled\":false,\"open\":false,\"title_blocked\":false,\"snaps\":0}\n"},
        {"{\"cmd\":\"overlay_status\"}",
         "{\"id\":0,\"ok\":true,\"save_menu_open\":true,\"save_slot\":3,\"save_unavailable\":false,\"rewind_open\":false,"
         "\"rewind_blocked\":false}"},
        {"{\"cmd\":\"menu_host\",\"id\":2}", "{\"id\":2,\"ok\":true,\"provider\":\"fake\",\"open\":0}"},
        {"{\"cmd\":\"perf\",\"window_ms\":500}",
         "{\"id\":0,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,\"span_ms\":0.0,"
         "\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,\"max_us\":0,\"hitches\":0}"},
        // A run without the host's reports answers with no members.
        {"{\"cmd\":\"display_timing\",\"id\":6}", "{\"id\":6,\"ok\":true}"},
        {"{\"cmd\":\"dynres\"}", "{\"id\":0,\"ok\":true}"},
        {"{\"cmd\":\"data_shards\",\"enable\":1}", "{\"id\":0,\"ok\":true,\"enabled\":1,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,\"cyc_credited\":0,\"recording\":0,\"last_key\":\"0x00000000\",\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,\"poison_dma\":0,\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0}"},
        {"{\"cmd\":\"lockstep\",\"lo\":1,\"hi\":2}", "{\"id\":0,\"ok\":true,\"lockstep\":{\"found\":0,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\",\"pc\":\"0x00000000\",\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\",\"reg\":0,\"blocks_checked\":0,\"window\":[1,2],\"div_idx\":0,\"trace\":[]}}"},
        {"{\"cmd\":\"lockstep_func\"}", "{\"id\":0,\"ok\":true,\"lockstep_func\":{\"found\":0,\"kind\":\"none\",\"frame\":0,\"entry\":\"0x00000000\",\"pc\":\"0x00000000\",\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\",\"reg\":0,\"segments_checked\":0,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[0,0],\"trace_ops\":0,\"replay_ops\":0,\"steps\":0,\"div_idx\":0,\"trace\":[]}}"},
        {"history", "{\"id\":0,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}"},
    });
    const std::string snap = ask("{\"cmd\":\"snapshot_status\",\"id\":3}");
    EXPECT_TRUE(diag_test::json_valid(snap)) << snap;
    EXPECT_EQ(snap.rfind("{\"id\":3,\"ok\":true,\"callback_active\":false,\"host_call_depth\":0,", 0), 0u) << snap;
}

TEST_F(DebugSession, PanelAndOsdImagesDecodeToTheirPixels) {
    run_table({
        {"{\"cmd\":\"overlay_image\",\"panel\":\"save_states\"}", err("panel and path required").c_str()},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"menu\",\"path\":\"a.png\"}", err("panel must be save_states or rewind").c_str()},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"a.png\"}", err("overlay is not open").c_str()},
        {"{\"cmd\":\"overlay_image\",\"panel\":\"rewind\",\"path\":\"a.png\"}", err("overlay is not open").c_str()},
        {"{\"cmd\":\"host_osd_shot\"}", err("need path").c_str()},
        {"{\"cmd\":\"host_osd_shot\",\"path\":\"o.png\"}", err("no host OSD text image").c_str()},
    });
    g_fake.panel_w = 2049, g_fake.panel_h = 1, g_fake.panel.assign(2049, 0);
    EXPECT_EQ(ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"a.png\"}"), err("overlay is not open") + "\n");
    g_fake.panel_w = 37, g_fake.panel_h = 21, g_fake.panel = gradient(37, 21);
    EXPECT_EQ(ask("{\"cmd\":\"overlay_image\",\"id\":6,\"panel\":\"save_states\",\"path\":\"panel.png\"}"),
              "{\"id\":6,\"ok\":true,\"width\":37,\"height\":21}\n");
    expect_png_is(dir_ / "panel.png", g_fake.panel, 37, 21);
    EXPECT_EQ(ask("{\"cmd\":\"overlay_image\",\"panel\":\"save_states\",\"path\":\"../panel.png\"}"),
              err("'..' is not allowed in a path") + "\n");
    g_fake.osd_w = 64, g_fake.osd_h = 9, g_fake.osd = gradient(64, 9);
    EXPECT_EQ(ask("{\"cmd\":\"host_osd_shot\",\"path\":\"osd.png\"}"), "{\"id\":0,\"ok\":true,\"width\":64,\"height\":9}\n");
    expect_png_is(dir_ / "osd.png", g_fake.osd, 64, 9);
    EXPECT_EQ(ask("{\"cmd\":\"host_osd_shot\",\"path\":\"/tmp/osd.png\"}"), err("absolute paths are not allowed") + "\n");
}

TEST_F(DebugSession, WideAndPresentedShotsAnswerForTheBackendThereIs) {
    gpu_write_gp1(0x03000000u);  // display on
    run_table({
        {"{\"cmd\":\"wide_shot\"}", err("native-wide not engaged (extra=0; need a wide game frame)").c_str()},
        {"{\"cmd\":\"wide_full\"}", err("no wide surface (SW backend? native-wide engaged?)").c_str()},
        {"{\"cmd\":\"screenshot_wide_hires\"}", err("no wide surface (native-wide not engaged?)").c_str()},
        {"{\"cmd\":\"present_shot_seq\",\"id\":1}", "{\"id\":1,\"ok\":true,\"seq\":7,\"wrote\":0}"},
        {"{\"cmd\":\"present_shot\",\"path\":\"../p.png\"}", err("'..' is not allowed in a path").c_str()},
        {"{\"cmd\":\"present_shot\",\"id\":2,\"path\":\"p.png\"}", "{\"id\":2,\"ok\":true,\"path\":\"p.png\",\"staged\":true,\"seq\":7}"},
    });
    // The presenter is handed the name inside the output folder, never the client's bare text.
    EXPECT_EQ(fs::path(g_fake.shot_path), dir_ / "p.png");
    g_fake.shot_accept = 0;
    EXPECT_EQ(ask("{\"cmd\":\"present_shot\",\"path\":\"q.png\"}"),
              err("present_shot unavailable (headless, or the Vulkan backend which has no present readback)") + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "q.png")) << "a refused shot leaves no empty file";
    // On the software rasteriser at scale 1 the internal-resolution shot is the native picture.
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const std::string hires = ask("{\"cmd\":\"screenshot_hires\",\"path\":\"h.png\"}");
    EXPECT_EQ(hires, "{\"id\":0,\"ok\":true,\"path\":\"h.png\",\"width\":" + std::to_string(d.width) + ",\"height\":" +
                         std::to_string(d.height) + ",\"scale\":1}\n");
    // With native-wide off, `screenshot` is exactly `screenshot_file`, default name included.
    EXPECT_EQ(ask("{\"cmd\":\"screenshot\"}").rfind("{\"id\":0,\"ok\":true,\"path\":\"psx_screenshot.png\",", 0), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "psx_screenshot.png"));
}

TEST_F(DebugSession, RingSectionsListTheNewestHeldEntriesOldestFirst) {
    for (int i = 0; i < 10; ++i) debug_server_record_frame();
    const std::string hist = psx_test::section_text([](FILE* f) { debug_server_freeze_dump_frame_history_json(f, 3600); });
    EXPECT_TRUE(diag_test::json_valid(hist)) << hist;
    EXPECT_EQ(std::count(hist.begin(), hist.end(), '{') - 10, 10) << "ten records with their disp objects";
    EXPECT_EQ(hist.find("{\"frame\":0,\"verify\":-1,"), 1u) << hist.substr(0, 80);
    const std::string last3 = psx_test::section_text([](FILE* f) { debug_server_freeze_dump_frame_history_json(f, 3); });
    EXPECT_EQ(last3.find("{\"frame\":7,"), 1u) << last3.substr(0, 80);
    // Writes into a built-in traced range land in the all-writes trace while the server runs.
    for (uint32_t i = 0; i < 4; ++i) psx_write_word(0x80079EB0u + 4 * i, 0x1000 + i);
    const std::string all = psx_test::section_text([](FILE* f) { debug_server_freeze_dump_wtrace_all_json(f, 2); });
    EXPECT_TRUE(diag_test::json_valid(all)) << all;
    for (const auto& [max, want] : std::vector<std::pair<int, long>>{{0, 0}, {2, 2}, {1000, 4}}) {
        const std::string s = psx_test::section_text([max = max](FILE* f) { debug_server_freeze_dump_wtrace_all_json(f, max); });
        EXPECT_EQ(std::count(s.begin(), s.end(), '{'), want) << max;
    }
    EXPECT_NE(all.find("\"addr\":\"0x00079EBC\",\"new\":\"0x00001003\""), std::string::npos) << all;
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_sio_pc_json(f, 9); }), "[]");
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_fn_entry_json(f, 9); }), "[]");
    EXPECT_TRUE(diag_test::json_valid(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_wtrace_json(f, 9); })));
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_dirty_block_json(f, 9); }), "[]");
    interp_place_block_log(DirtyRamBlockLog{4, 0x80020000u, 0x80010008u, 0, 0, 0, 0, 0, 0, 0, 0x801FFF00u, 3}, 5);
    const std::string blk = psx_test::section_text([](FILE* f) { debug_server_freeze_dump_dirty_block_json(f, 9); });
    EXPECT_EQ(blk.rfind("[{\"seq\":4,\"target\":\"0x80020000\",", 0), 0u) << blk;
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_dirty_block_json(f, 0); }), "[]");
    interp_debug_logs_reset();
}

}  // namespace
