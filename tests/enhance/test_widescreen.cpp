// The widescreen layer on a reset machine: the margins each mode and aspect give, the gameplay
// gate, the cull hooks at a known margin, the site lists, the check of record tables against
// guest memory, and the census dump kept inside its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/mod_widescreen_forwards.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_census.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_split.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_ws_hooks.h"
#include "tests/enhance/wide_gameplay_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

class Widescreen : public ::testing::Test {
protected:
    void SetUp() override {
        wide_test::reset_display_and_mode(cpu_);
        enhance_widescreen_attach();
        psx_video_timing_set_frame_count(1000);
    }
    void TearDown() override {
        ws_mode_reset();
        ws_tables_reset();
        enhance_widescreen_detach();
    }
    // 16:9 squeezed, every frame gameplay.
    static void squeezed_16_9() {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
    psx_test::TestCpu cpu_{};
};

TEST_F(Widescreen, MarginsFollowModeAspectAndGuards) {
    ASSERT_EQ(ws_disp_w(), 320);
    struct Case {
        const char* what;
        int num, den, mode, guard, activation_guard, override_px;
        int xnum, xden, margin, activation;
    } cases[] = {
        {"aspect 0:0 is 4:3", 0, 0, 1, 8, 0, -1, 1, 1, 0, 0},
        {"squeezed 16:9", 16, 9, 1, 0, 0, -1, 3, 4, 53, 53},
        {"guard pixels", 16, 9, 1, 8, 16, -1, 3, 4, 61, 77},
        {"native-wide 16:9", 16, 9, 2, 0, 0, -1, 1, 1, 53, 53},
        {"override 0 in native-wide", 16, 9, 2, 0, 16, 0, 1, 1, 0, 0},
        {"off", 16, 9, 0, 8, 8, -1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_set_activation_guard_pixels(c.activation_guard);
        gpu_ws_set_margin_override(c.override_px);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(gpu_ws_params()->ws_xnum, c.xnum);
        EXPECT_EQ(gpu_ws_params()->ws_xden, c.xden);
        EXPECT_EQ(psx_ws_x_margin(), c.margin);
        EXPECT_EQ(psx_ws_activation_margin(), c.activation);
    }
}

TEST_F(Widescreen, FramesOutsideGameplayArePresented43AndNotWidened) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);  // squeezed mode widens nothing on a 4:3 frame

    // A gameplay gate that does not match overrules full 2D.
    psx_write_word(0x80010000u, 7);
    const uint32_t values[] = {3, 4};
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gameplay_state_gate(0x80010000u, values, 2);
    EXPECT_EQ(ws_game_mode(), 0);
    psx_write_word(0x80010000u, 4);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_gameplay_state_gate(0x80010000u, values, 0);  // no values: no gate
    psx_write_word(0x80010000u, 7);
    EXPECT_EQ(ws_game_mode(), 1);

    // GTE projections keep a frame gameplay for 45 frames when so configured.
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(3);
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (45));
    EXPECT_EQ(ws_game_mode(), 1);
    psx_video_timing_set_frame_count(psx_video_timing_frame_count() + (1));
    EXPECT_EQ(ws_game_mode(), 0);
}

// A wide aspect with no rule that makes a frame gameplay never widens anything: start-up must say
// so and name the keys, and must stay quiet once any rule is there or the aspect is 4:3.
TEST_F(Widescreen, AWideAspectWithoutAGameplayRuleIsExplained) {
    const uint32_t values[] = {1};
    struct Case {
        const char* what;
        int num, den;
        std::function<void()> rule;
        bool notice;
    } cases[] = {
        {"16:9 and no rule", 16, 9, [] {}, true},
        {"21:9 and no rule", 21, 9, [] {}, true},
        {"4:3 needs no rule", 4, 3, [] {}, false},
        {"gte_game_mode", 16, 9, [] { gpu_ws_set_gte_game_mode(1); }, false},
        {"full_2d", 16, 9, [] { gpu_ws_set_full_2d(1); }, false},
        {"gameplay state gate", 16, 9, [&] { gpu_ws_set_gameplay_state_gate(0x80010000u, values, 1); }, false},
        {"a gate without values is no rule", 16, 9, [&] { gpu_ws_set_gameplay_state_gate(0x80010000u, values, 0); },
         true},
        {"sprite anchor", 16, 9, [] { gpu_ws_configure(4, 3, 0x80010000u, 0, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws_mode_reset();
        c.rule();
        char text[512] = "untouched";
        EXPECT_EQ(ws_gameplay_rule_notice(c.num, c.den, text, sizeof text), c.notice ? 1 : 0);
        if (!c.notice) {
            EXPECT_STREQ(text, "untouched");
            continue;
        }
        const std::string t = text;
        EXPECT_EQ(t.rfind("widescreen " + std::to_string(c.num) + ":" + std::to_string(c.den) + " waits for game.toml", 0),
                  0u) << t;
        for (const char* key : {"gte_game_mode = true", "full_2d = true", "gameplay_state_addr", "[widescreen]"})
            EXPECT_NE(t.find(key), std::string::npos) << key;
    }
}

// The refresh notes the first frame it finds widened, once; a 4:3 frame or a frame before the
// game's entry never counts.
TEST_F(Widescreen, TheFirstWidenedFrameIsNotedOnce) {
    for (const bool native_wide : {true, false}) {
        SCOPED_TRACE(native_wide ? "native-wide" : "squeezed");
        ws_mode_reset();
        gpu_ws_set_native_wide(native_wide ? 1 : 0);
        psx_video_timing_set_frame_count(1000);
        ws_refresh(0, 16, 9);  // before the entry: 4:3
        EXPECT_EQ(ws_first_widened_frame(), 0xFFFFFFFFu);
        ws_refresh(1, 16, 9);  // no gameplay rule: shown 4:3
        EXPECT_EQ(ws_first_widened_frame(), 0xFFFFFFFFu);
        gpu_ws_set_full_2d(1);
        psx_video_timing_set_frame_count(1003);
        ws_refresh(1, 16, 9);
        EXPECT_EQ(ws_first_widened_frame(), 1003u);
        psx_video_timing_set_frame_count(1004);
        ws_refresh(1, 16, 9);
        EXPECT_EQ(ws_first_widened_frame(), 1003u);
    }
    ws_mode_reset();
    EXPECT_EQ(ws_first_widened_frame(), 0xFFFFFFFFu);
}

// A mod that widens only its split views' local-view scope keeps the whole picture at the 4:3
// projection: the refresh configures mode 0 with the aspect, never the squeezed mode 1; native-wide
// still wins, and clearing the flag brings the squeeze back.
TEST_F(Widescreen, LocalViewOnlyRefreshKeepsTheWholePictureUnsqueezed) {
    struct Case {
        const char* what;
        int local_view_only, native_wide, mode, xnum, xden;
    } cases[] = {
        {"squeezed", 0, 0, 1, 3, 4},
        {"local view only", 1, 0, 0, 1, 1},
        {"native-wide wins", 1, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws_mode_reset();
        gpu_ws_set_full_2d(1);
        gpu_ws_set_native_wide(c.native_wide);
        gpu_ws_set_local_view_only(c.local_view_only);
        ws_refresh(1, 16, 9);
        EXPECT_EQ(gpu_ws_params()->ws_mode, c.mode);
        EXPECT_EQ(gpu_ws_params()->ws_xnum, c.xnum);
        EXPECT_EQ(gpu_ws_params()->ws_xden, c.xden);
        int num = 0, den = 0;
        ws_configured_aspect(&num, &den);
        EXPECT_EQ(num * 9, den * 16) << "the aspect stays for the local-view scope";
    }
    gpu_ws_set_local_view_only(0);
}

TEST_F(Widescreen, CullHooksWidenByTheMargin) {
    squeezed_16_9();
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_cull_slti(372, 320), 1);
    EXPECT_EQ(psx_ws_cull_slti(373, 320), 0);
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-50)), 0);
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-54)), 1);
    EXPECT_EQ(psx_ws_cull_bgez(uint32_t(-53)), 1);
    EXPECT_EQ(psx_ws_screen_x_bound(-160), -213);
    EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
    EXPECT_EQ(psx_ws_screen_x_bound(160), 213);
    EXPECT_EQ(psx_ws_cull_lui_hi(0x00A0), 0x00D50000u);
    EXPECT_EQ(psx_ws_depth_bound(-5), -7);
    EXPECT_EQ(psx_ws_cull_scale(100, 0), 100);
    EXPECT_EQ(psx_ws_cull_keep_result(2, 5), 1);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_xclip_bound(1234), 1234u);
    EXPECT_EQ(psx_ws_cull_keep_result(2, 5), 2);
    EXPECT_EQ(psx_ws_cull_sltiu(0x00010005u, 320), 1);
}

TEST_F(Widescreen, FieldOfViewAnglesWidenByGeometry) {
    const struct {
        int32_t angle, widened;
    } cases[] = {{512, 604}, {100, 132}, {1023, 1023}, {0, 0}, {-5, 1023}};
    for (const auto& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, 53), c.widened) << c.angle;
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 0), 512);

    const uint32_t addiu = 0x24040200u;  // addiu a0, zero, 512
    const uint32_t at = 0x80024000u;
    psx_write_word(at, addiu);
    ASSERT_EQ(gpu_ws_set_angle_sites(&at, &addiu, 1), 1);
    uint32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(at, addiu, 0, &out), 0);  // widescreen off
    squeezed_16_9();
    ASSERT_EQ(psx_ws_angle_site(at, addiu, 0, &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(psx_ws_angle_site(at, 0x24040100u, 0, &out), 0);  // another instruction there
    const WsAngleStats st = ws_angle_stats();
    EXPECT_EQ(st.calls, 1u);
    EXPECT_EQ(st.max_widened, 604);
}

TEST_F(Widescreen, SiteListsAreSortedPhysicalAndCapped) {
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; i++) many.push_back(0x80100000u + 4 * (299 - i));  // descending
    testing::internal::CaptureStderr();
    EXPECT_EQ(ws_site_list_set(WS_LIST_SCREEN_X, many.data(), 300), 256);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256"), std::string::npos)
        << err;
    EXPECT_TRUE(psx_ws_is_screen_x_site(0x80100000u + 4 * 299));  // the first given are kept
    EXPECT_FALSE(psx_ws_is_screen_x_site(0x80100000u));           // not the lowest

    const uint32_t forms[] = {0x80012340u, 0x00012340u, 0xA0012340u};
    EXPECT_EQ(ws_site_list_set(WS_LIST_BLTZ, forms, 3), 1);
    for (uint32_t pc : forms) EXPECT_TRUE(psx_ws_is_cull_bltz_site(pc)) << std::hex << pc;
    const uint32_t lower[] = {0x80030000u, 0x80020000u, 0x80010000u};
    ws_site_list_set(WS_LIST_BIAS_LOWER, lower, 3);
    for (uint32_t pc : lower) EXPECT_TRUE(psx_ws_is_lower_cull_bias_site(pc));

    gpu_ws_set_cull_imms(nullptr, 3, nullptr, 0);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(321));
    const uint32_t bltz = 0x04400000u | (8u << 21);  // bltz t0
    const uint32_t slti321 = 0x29000000u | 321u, slti322 = 0x29000000u | 322u;
    const uint32_t w1[] = {bltz, slti321}, w2[] = {bltz, slti322};
    EXPECT_EQ(psx_ws_cull_bltz_at(w1, 2, 0), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(w2, 2, 0), 0);
    const uint32_t width_only[] = {0x29000000u | 320u}, both[] = {0x29000000u | 320u, 0x2D000000u | 224u};
    EXPECT_EQ(psx_ws_func_has_screen_cull(width_only, 1), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 2), 1);
}

TEST_F(Widescreen, RecordTablesAreCheckedAgainstGuestMemoryBeforeUse) {
    const uint32_t slt = 0x0085102Au;  // slt v0, a0, a1
    const uint32_t addrs[] = {0x80020000u, 0x80020010u};
    const uint32_t words[] = {slt, slt};
    const int32_t results[] = {5, 0};
    psx_write_word(0x80020000u, slt);
    psx_write_word(0x80020010u, slt);
    gpu_ws_set_cull_keep_sites(addrs, words, results, 2);
    EXPECT_EQ(ws_table_state(WS_TABLE_CULL_KEEP), WS_TABLE_UNCHECKED);
    uint32_t out = 9;
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020000u, slt, 0, 0, &out), 0);  // widescreen off: not even checked
    EXPECT_EQ(ws_table_state(WS_TABLE_CULL_KEEP), WS_TABLE_UNCHECKED);
    squeezed_16_9();
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020000u, slt, 0, 0, &out), 1);
    EXPECT_EQ(out, 1u);  // 5 is stored as 1
    EXPECT_EQ(ws_table_state(WS_TABLE_CULL_KEEP), WS_TABLE_ACCEPTED);

    // One record naming a word the guest does not hold refuses the whole table, with a message.
    psx_write_word(0x80020010u, 0x00851021u);  // addu: another program is loaded there
    gpu_ws_set_cull_keep_sites(addrs, words, results, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020000u, slt, 0, 0, &out), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ws_table_state(WS_TABLE_CULL_KEEP), WS_TABLE_REFUSED);
    EXPECT_NE(err.find("[widescreen] keep: the guest word at 0x80020010 is 0x00851021, not the expected 0x0085102A"),
              std::string::npos)
        << err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020000u, slt, 0, 0, &out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // said once

    // The masked-reject table refuses a count over its capacity outright.
    std::vector<uint32_t> a(257, 0x80020000u), w(257, slt), m(257, 1);
    testing::internal::CaptureStderr();
    gpu_ws_set_masked_reject_sites(a.data(), w.data(), m.data(), 257);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid masked reject site count 257"), std::string::npos);
    EXPECT_EQ(ws_table_count(WS_TABLE_MASKED_REJECT), 0);
}

TEST_F(Widescreen, CensusDumpStaysInsideTheDiagnosticsFolder) {
    psx_test::TempDir tmp;
    const std::filesystem::path diag = tmp / "diagnostics";
    ws_census_set_dir(diag.c_str());
    EXPECT_EQ(gpu_ws_census_set(5), 1);
    const uint64_t seq = gpu_ws_census_seq();
    const uint32_t tri[] = {0x20FFFFFFu, 0x00000000u, 0x00000010u, 0x00100000u};
    const GpuGp0Command command = {0x20, 4, tri, 0x80001000u, 0, 0};
    ws_census_observe(&command);
    EXPECT_EQ(gpu_ws_census_set(0), 0);
    ws_census_observe(&command);  // off: not recorded
    EXPECT_EQ(gpu_ws_census_seq(), seq + 1);
    const uint32_t frame = (uint32_t)psx_video_timing_frame_count();
    EXPECT_EQ(gpu_ws_census_dump(frame, frame, "census.csv"), 1u);
    std::ifstream f(diag / "census.csv");
    std::string header, row;
    std::getline(f, header);
    std::getline(f, row);
    EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    EXPECT_EQ(row.rfind(std::to_string(frame) + ",", 0), 0u) << row;
    EXPECT_EQ(gpu_ws_census_dump(frame, frame, "runs/one.csv"), 0xFFFFFFFFu);  // no such subfolder

    std::filesystem::create_directories(tmp / "outside");
    std::filesystem::create_directories(diag);
    std::filesystem::create_symlink(tmp / "outside", diag / "link");
    const std::string absolute = (tmp / "outside" / "abs.csv").string();
    for (const char* name : {"../escape.csv", "sub/../../escape.csv", "link/escape.csv", absolute.c_str(), ""}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(gpu_ws_census_dump(frame, frame, name), 0xFFFFFFFFu);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "escape.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "outside"));
    ws_census_set_dir(nullptr);
}

// A mod's retained scene holds the native-wide 4:3 decision: kind 1 keeps the first answer, kind 2
// keeps it while the picture stays where it is in VRAM, a movie forces 4:3 into the hold, and
// another kind lets the frame's own answer through again. The frame's own answer comes from the
// mod's world scene here: world gives a widened frame, no world (and no other rule) 4:3.
int s_world, s_kind;
int world_scene() { return s_world; }
int retained_scene() { return s_kind; }

TEST_F(Widescreen, ARetainedSceneHoldsTheNativeWideDecision) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate(world_scene);
    uint32_t frame = 1000;
    const auto answer = [&](int world) {
        s_world = world;
        psx_video_timing_set_frame_count(++frame);
        return gpu_ws_present_native_43();
    };
    ASSERT_EQ(answer(1), 0);
    ASSERT_EQ(answer(0), 1) << "without a hold the frame's own answer comes through";

    psx_mod_set_retained_scene_predicate(retained_scene);
    s_kind = 1;
    EXPECT_EQ(answer(1), 0);
    EXPECT_EQ(answer(0), 0) << "kind 1 holds the first decision";
    EXPECT_EQ(answer(0), 0);
    s_kind = 0;
    EXPECT_EQ(answer(0), 1) << "another kind drops the hold";
    s_kind = 1;
    EXPECT_EQ(answer(0), 1);
    EXPECT_EQ(answer(1), 1) << "the 4:3 decision is held as well";

    // Kind 2 keeps the held 4:3 while the display area stays; a moved picture is a new scene,
    // and what was learnt in the old one (3D, overhangs) is forgotten.
    s_kind = 2;
    EXPECT_EQ(answer(1), 1);
    for (int i = 0; i < 2; i++) psx_ws_note_gte_project(600);
    gpu_write_gp1(0x05000000u | 64u);  // display start x 64
    EXPECT_EQ(answer(1), 0);
    uint32_t last_tag = 0, prev_verts = 0, sust_3d = 0;
    ws_mode_activity(&last_tag, &prev_verts, &sust_3d);
    EXPECT_EQ(sust_3d, frame - 1000u);
    EXPECT_EQ(gpu_ws_sustained_overhang_stamp(), frame - 1000u);

    // A movie is 4:3 and the hold keeps 4:3 after it.
    s_kind = 1;
    EXPECT_EQ(answer(1), 0);
    gpu_write_gp1(0x08000011u);  // 24-bit display
    EXPECT_EQ(answer(1), 1);
    gpu_write_gp1(0x08000001u);
    EXPECT_EQ(answer(1), 1) << "the movie's 4:3 is what the hold kept";

    // Installing the predicate again starts a fresh hold; removing it leaves the frame's answer.
    psx_mod_set_retained_scene_predicate(retained_scene);
    EXPECT_EQ(answer(1), 0);
    psx_mod_set_retained_scene_predicate(nullptr);
    EXPECT_EQ(answer(0), 1);
    // Only native-wide holds: the squeezed mode answers frame by frame.
    psx_mod_set_retained_scene_predicate(retained_scene);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(answer(1), 0);
    gpu_write_gp1(0x08000011u);
    EXPECT_EQ(answer(1), 1);
    gpu_write_gp1(0x08000001u);
    EXPECT_EQ(answer(1), 0);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
}

}  // namespace
