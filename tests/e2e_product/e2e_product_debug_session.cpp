// The debug server steering the real product as a tester does from a script: the demo runs
// headless with --debug-port; a client on 127.0.0.1 pauses it (the frame counter stands still
// while requests are still answered), takes two screenshots of the held picture that decode to
// the same image, queues a save state, resumes (the frames move again and the save is carried
// out) and ends the run with `quit`.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace psx_test;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

}  // namespace

TEST(ProductDebugSession, PauseHoldsTheFramesScreenshotsMatchAndResumeCarriesTheSaveOut) {
    ProductRun run;
    // Held only once the cube runs, so the held picture is a whole picture of it.
    const int port = run.start_demo_debug();
    ASSERT_NE(port, 0) << run.log();
    const long long running_at = debug_frame(port);
    ASSERT_TRUE(poll_until([&] { return debug_frame(port) > running_at + 2 || !run.running(); }, kReactLimit));
    ASSERT_EQ(ask(port, R"({"cmd":"host_pause","id":1,"on":1})"), "{\"id\":1,\"ok\":true,\"depth\":1}\n");
    // The frame that was running when the pause came finishes; from then on nothing advances.
    // Two answers with one guest clock came from the hold: a running guest moves its clock between
    // any two turns of the server, however slowly its frames go (two equal frame counts may be
    // one slow frame).
    long long held = -1;
    ASSERT_TRUE(poll_until([&] {
        const std::string a = ask(port, R"({"cmd":"freeze_check"})"), b = ask(port, R"({"cmd":"freeze_check"})");
        held = diag_test::json_number(b, "frame_count");
        return diag_test::json_number(a, "psx_cycle_count") == diag_test::json_number(b, "psx_cycle_count") &&
               diag_test::json_number(a, "frame_count") == held && held > 0;
    }, kReactLimit));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(debug_frame(port), held);
    const std::string s1 = ask(port, R"({"cmd":"screenshot_file","id":2,"path":"held1.png"})");
    const std::string s2 = ask(port, R"({"cmd":"screenshot_file","id":3,"path":"held2.png"})");
    ASSERT_EQ(s1.rfind("{\"id\":2,\"ok\":true,\"path\":\"held1.png\",", 0), 0u) << s1;
    ASSERT_EQ(s2.rfind("{\"id\":3,\"ok\":true,", 0), 0u) << s2;
    std::vector<uint8_t> a, b;
    int w = 0, h = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(gpu_png_read(run.dir() / "held1.png", &a, &w, &h));
    ASSERT_TRUE(gpu_png_read(run.dir() / "held2.png", &b, &w2, &h2));
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h, h2);
    EXPECT_TRUE(a == b) << "the held picture changed while paused";
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < a.size(); i += 3) colours.insert(uint32_t(a[i]) << 16 | uint32_t(a[i + 1]) << 8 | a[i + 2]);
    // A face-on cube (as at some frames of the demo) shows five colours, a turned one a dozen.
    EXPECT_GE(colours.size(), 5u) << "the held picture does not show the demo's cube";
    EXPECT_EQ(ask(port, R"({"cmd":"savestate","id":4,"slot":2,"op":"save"})"), "{\"id\":4,\"ok\":true,\"op\":\"save\",\"slot\":2}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"savestate","id":5,"slot":12,"op":"save"})"),
              "{\"id\":5,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n");
    ASSERT_EQ(ask(port, R"({"cmd":"host_pause","id":6,"on":0})"), "{\"id\":6,\"ok\":true,\"depth\":0}\n");
    EXPECT_TRUE(poll_until([&] { return debug_frame(port) > held + 3 || !run.running(); }, kReactLimit));
    EXPECT_TRUE(poll_until([&] {
        const std::string st = ask(port, R"({"cmd":"savestate_status"})");
        return st.find("\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2") != std::string::npos || !run.running();
    }, kReactLimit)) << ask(port, R"({"cmd":"savestate_status"})");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":7})"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// A tester chasing a stall after a load: a state saved through the debug server, then a run that
// loads it at start with PSX_POST_LOAD_PROBE=1 logs its progress for 300 VBlanks and closes with
// the DONE line, while the game goes on.
TEST(ProductDebugSession, PostLoadProbeLogsThreeHundredVblanksAfterAStartUpLoad) {
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    const int port = run.start_debug(args);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":1,"slot":2,"op":"save"})"), "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":2}\n");
    ASSERT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"savestate_status"})").find("\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2") !=
                   std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":2})"), "{\"id\":2,\"ok\":true}\n");
    ASSERT_EQ(run.wait_exit(kReactLimit), 0) << run.log();

    // Slot numbers of PSX_LOAD_SLOT are the panel's (1..12): the debug server's slot 2 is 3.
    const int port2 = run.start_debug(args, {"PSX_LOAD_SLOT=3", "PSX_POST_LOAD_PROBE=1"});
    ASSERT_NE(port2, 0) << run.log();
    ASSERT_TRUE(run.wait_log("post_load_probe DONE: n=300 ", kStartLimit)) << run.log();
    const std::string log = run.log();
    EXPECT_NE(log.find("savestate: LOADED"), std::string::npos) << log;
    EXPECT_NE(log.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("post_load_probe #1: live=0x"), std::string::npos) << log;
    EXPECT_NE(log.find("post_load_probe #300: live=0x"), std::string::npos) << log;
    EXPECT_EQ(log.find("post_load_probe #301:"), std::string::npos) << log;
    EXPECT_EQ(ask(port2, R"({"cmd":"quit","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// A tester checking that a state resumes the port as it was: with the mouse as player 1's device,
// a state saved, loaded and saved again carries the same port record, the mouse among it, in the
// section earlier builds skip.
namespace {

// The payload of section `id` of a raw-stored slot file; empty when it has none.
std::string section_of(const std::string& file, uint32_t id) {
    const auto u32 = [&](size_t at) {
        return (uint32_t)(uint8_t)file[at] | (uint32_t)(uint8_t)file[at + 1] << 8 |
               (uint32_t)(uint8_t)file[at + 2] << 16 | (uint32_t)(uint8_t)file[at + 3] << 24;
    };
    if (file.size() < 36) return {};
    size_t at = 36;
    for (uint32_t i = 0, n = u32(28); i < n && at + 16 <= file.size(); ++i) {
        const uint64_t stored = u32(at + 8) | (uint64_t)u32(at + 12) << 32;
        if (stored > file.size() - at - 16) return {};
        if (u32(at) == id && u32(at + 4) == 0) return file.substr(at + 16, (size_t)stored);
        at += 16 + (size_t)stored;
    }
    return {};
}

}  // namespace

TEST(ProductDebugSession, AStateLoadedAndSavedAgainCarriesThePortAsItWas) {
    ProductRun run;
    run.write_settings("settings_format = 2\n[controller]\np1_device = \"mouse\"\n");
    const int port = run.start_demo_debug();
    ASSERT_NE(port, 0) << run.log();
    const auto done = [&](const char* op, int slot) {
        const std::string want = std::string("\"last_ok\":1,\"last_op\":\"") + op + "\",\"last_slot\":" + std::to_string(slot);
        return poll_until([&] {
            return ask(port, R"({"cmd":"savestate_status"})").find(want) != std::string::npos || !run.running();
        }, kReactLimit);
    };
    ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":1,"slot":2,"op":"save"})"), "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":2}\n");
    ASSERT_TRUE(done("save", 2)) << run.log();
    ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":2,"slot":2,"op":"load"})"), "{\"id\":2,\"ok\":true,\"op\":\"load\",\"slot\":2}\n");
    ASSERT_TRUE(done("load", 2)) << run.log();
    ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":3,"slot":3,"op":"save"})"), "{\"id\":3,\"ok\":true,\"op\":\"save\",\"slot\":3}\n");
    ASSERT_TRUE(done("save", 3)) << run.log();
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":4})"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    const auto slots = run.files_ending(".pst");
    std::string first, again;
    for (const auto& p : slots) {
        if (p.filename().string().find("_slot02.pst") != std::string::npos) first = read_file(p);
        if (p.filename().string().find("_slot03.pst") != std::string::npos) again = read_file(p);
    }
    ASSERT_FALSE(first.empty() || again.empty()) << run.log();
    const std::string a = section_of(first, 34), b = section_of(again, 34);
    ASSERT_GE(a.size(), 16u) << "no device extras in the state";
    ASSERT_EQ(a.substr(0, 4), "SIOX");
    EXPECT_EQ((int)(uint8_t)a[8 + 6], 1) << "the port's device is the mouse";
    // The port's registers, device and inputs; the card's present-hold after them moves whenever
    // the game touches its cards between the two saves.
    ASSERT_GE(b.size(), 8u + 27u);
    EXPECT_EQ(a.substr(8, 27), b.substr(8, 27)) << "the loaded state did not bring the port record back";
}
