// The debug server's device families in the real product, on the demo run headless with
// --debug-port as a tester's script would drive it: the GPU state shows a live display, the
// display ring holds the recent frames and writes one of them as a picture of the cube, the
// capture mark holds the ring while frames go on, the SPU, interrupt and profile replies are whole
// JSON, and names outside the server's folder or malformed arguments are refused.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using namespace psx_test;
namespace fs = std::filesystem;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }

}  // namespace

TEST(ProductDebugDevices, DisplayRingCaptureMarkAndDeviceRepliesOnTheRunningDemo) {
    ProductRun run;
    const int port = run.start_demo_debug();
    ASSERT_NE(port, 0) << run.log();
    std::string stats;
    ASSERT_TRUE(poll_until([&] {
        stats = ask(port, R"({"cmd":"display_ring_stats","id":1})");
        return number(stats, "valid") >= 4 || !run.running();
    }, kReactLimit)) << stats << run.log();

    const std::string gpu = ask(port, R"({"cmd":"gpu_state","id":2})");
    ASSERT_TRUE(diag_test::json_valid(gpu)) << gpu;
    EXPECT_NE(gpu.find("\"disabled\":0,"), std::string::npos) << gpu;
    EXPECT_GT(number(gpu, "width"), 0) << gpu;
    EXPECT_GT(number(gpu, "gp0_draw"), 0) << "the cube is drawn: " << gpu;

    // The newest frame the ring holds, written as a picture of the cube.
    const long long newest = number(stats, "newest_frame");
    const std::string got = ask(port, "{\"cmd\":\"display_ring_get\",\"id\":3,\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.png\"}");
    ASSERT_EQ(got.rfind("{\"id\":3,\"ok\":true,\"frame\":" + std::to_string(newest) + ",\"path\":\"ring.png\",", 0), 0u) << got;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(gpu_png_read(run.dir() / "ring.png", &rgb, &w, &h));
    EXPECT_EQ(w, number(got, "width"));
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    EXPECT_GE(colours.size(), 5u) << "the ring's frame does not show the demo's cube";

    // Marked, the ring keeps its frames while the run goes on; released, it records again.
    const std::string mark = ask(port, R"({"cmd":"capture_mark","id":4,"op":"mark"})");
    ASSERT_NE(mark.find("\"frozen\":1,"), std::string::npos) << mark;
    const long long marked_at = number(mark, "frame");
    ASSERT_TRUE(poll_until([&] { return number(ask(port, R"({"cmd":"capture_mark"})"), "frame") > marked_at + 3 || !run.running(); }, kReactLimit));
    const long long held = number(ask(port, R"({"cmd":"display_ring_stats"})"), "newest_frame");
    EXPECT_LE(held, marked_at) << "nothing after the mark was recorded";
    EXPECT_NE(ask(port, R"({"cmd":"capture_mark","id":6,"op":"release"})").find("\"frozen\":0,"), std::string::npos);
    EXPECT_TRUE(poll_until([&] { return number(ask(port, R"({"cmd":"display_ring_stats"})"), "newest_frame") > held || !run.running(); }, kReactLimit));

    // The other device families answer whole replies on the running machine.
    const std::string voices = ask(port, R"({"cmd":"spu_voices","id":7})");
    EXPECT_TRUE(diag_test::json_valid(voices)) << voices;
    EXPECT_NE(voices.find("{\"v\":23,"), std::string::npos);
    EXPECT_TRUE(diag_test::json_valid(ask(port, R"({"cmd":"irq_exc_stats","id":8})")));
    // The demo polls for VBlank: the raises go on with the frames. The server answers once a frame
    // at least, so the requests above may all be served within fewer frames than that: waited for.
    std::string vb;
    EXPECT_TRUE(poll_until([&] {
        vb = ask(port, R"({"cmd":"vblank_rate","id":14})");
        return number(vb, "cycle_paced_raise") > 100 || !run.running();
    }, kReactLimit)) << vb;
    ASSERT_TRUE(diag_test::json_valid(vb)) << vb;
    EXPECT_GT(number(vb, "cycle_paced_raise"), 100) << vb;
    EXPECT_NE(vb.find("\"video_standard\":\"NTSC\",\"vblank_cycles\":"), std::string::npos) << vb;
    for (const char* cmd : {R"({"cmd":"timers_state"})", R"({"cmd":"bios_info"})", R"({"cmd":"gcp_ring","key":"fn"})",
                            R"({"cmd":"get_frame","frame":1})", R"({"cmd":"fn_stats"})", R"({"cmd":"gpu_timeline"})"}) {
        const std::string r = ask(port, cmd);
        EXPECT_TRUE(diag_test::json_valid(r.substr(0, r.find('\n')))) << cmd << ": " << r;
    }

    // Refusals: names outside the folder, malformed and missing arguments.
    EXPECT_NE(ask(port, R"({"cmd":"display_ring_get","id":9,"frame":1,"path":"../outside.png"})").find("\"ok\":false"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.dir().parent_path() / "outside.png"));
    EXPECT_EQ(ask(port, R"({"cmd":"display_ring_aux","id":10,"path":"v.bin"})"), "{\"id\":10,\"ok\":false,\"error\":\"missing frame\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"capture_mark","id":11,"op":"\"x"})"), "{\"id\":11,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"audio_wav","id":12})"), "{\"id\":12,\"ok\":false,\"err\":\"missing path\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":13})"), "{\"id\":13,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// The dump commands on the running demo write their files by name into the run's own folder: the
// event ring as a JSON array of as many events as the reply counts, the cycle profile as CSV rows
// of the frames asked for; a name that leaves the folder writes nothing.
TEST(ProductDebugDevices, RingDumpsWriteIntoTheRunsFolder) {
    ProductRun run;
    const int port = run.start_demo_debug({"PSX_GCP_PERIOD=20000"});
    ASSERT_NE(port, 0) << run.log();
    std::string gcp;
    ASSERT_TRUE(poll_until([&] {
        gcp = ask(port, R"({"cmd":"gcp_ring","id":1})");
        return number(gcp, "newest_frame") > 10 || !run.running();
    }, kReactLimit)) << gcp << run.log();

    const std::string ev = ask(port, R"({"cmd":"event_ring_dump","id":2,"path":"events.json"})");
    ASSERT_EQ(ev.rfind("{\"id\":2,\"ok\":true,\"file\":\"events.json\",\"entries\":", 0), 0u) << ev;
    const std::string events = run.text("events.json");
    ASSERT_TRUE(diag_test::json_valid(events)) << events.substr(0, 400);
    size_t objects = 0;
    for (size_t at = 0; (at = events.find("{\"seq\":", at)) != std::string::npos; ++at) ++objects;
    EXPECT_EQ((long long)objects, number(ev, "entries"));
    EXPECT_GT(objects, 0u) << "the demo's VBlanks are in the ring";

    const std::string csv_reply = ask(port, R"({"cmd":"gcp_ring","id":3,"path":"profile.csv","frame_lo":2,"frame_hi":8})");
    ASSERT_EQ(csv_reply.rfind("{\"id\":3,\"ok\":true,", 0), 0u) << csv_reply;
    const std::string csv = run.text("profile.csv");
    ASSERT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u) << csv.substr(0, 200);
    long long rows = 0, weight = 0;
    for (size_t at = csv.find('\n') + 1, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1, ++rows) {
        unsigned long long seq = 0, cycle = 0;
        unsigned frame = 0, w = 0;
        ASSERT_EQ(std::sscanf(csv.c_str() + at, "%llu,%llu,%u,%u,", &seq, &cycle, &frame, &w), 4) << csv.substr(at, end - at);
        EXPECT_GE(frame, 2u);
        EXPECT_LE(frame, 8u);
        weight += w;
    }
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows, number(csv_reply, "rows"));
    EXPECT_EQ(weight, number(csv_reply, "weight"));

    for (const char* cmd : {R"({"cmd":"event_ring_dump","id":4,"path":"../outside.json"})",
                            R"({"cmd":"gcp_ring","id":5,"path":"../outside.csv"})"})
        EXPECT_NE(ask(port, cmd).find("\"ok\":false"), std::string::npos) << cmd;
    EXPECT_FALSE(fs::exists(run.dir().parent_path() / "outside.json"));
    EXPECT_FALSE(fs::exists(run.dir().parent_path() / "outside.csv"));
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// A tester's script on the running demo with cards in a folder of the run's own: the card images
// read back as the product wrote them (formatted, "MC" first), the PGXP switches and correction
// counters answer and hold what they set, the movie-skip line, the audio trace's taps and events
// grow with the frames, the renderer's measuring switch reads back; refusals keep their texts.
TEST(ProductDebugDevices, CardPgxpAudioAndRendererFamiliesOnTheRunningDemo) {
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--headless", "--memcard-dir", (run.dir() / "cards").string()});
    const int port = run.start_debug(args);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();

    const std::string mc = ask(port, R"({"cmd":"mc_status","id":1})");
    ASSERT_TRUE(diag_test::json_valid(mc)) << mc;
    EXPECT_NE(mc.find("\"slot0\":{\"present\":true,"), std::string::npos) << mc;
    EXPECT_NE(mc.find("\"path\":\"" + (run.dir() / "cards" / "card1.mcd").string() + "\",\"magic\":\"MC\",\"magic_hex\":\"4D43\""),
              std::string::npos)
        << mc;
    EXPECT_EQ(ask(port, R"({"cmd":"card_buffer_dump","id":2,"len":2})"), "{\"id\":2,\"ok\":true,\"slot\":0,\"offset\":0,\"len\":2,\"hex\":\"4d43\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"card_buffer_dump","id":3,"slot":2})"), "{\"id\":3,\"ok\":false,\"error\":\"bad slot\"}\n");
    const std::string summary = ask(port, R"({"cmd":"card_read_summary","id":4})");
    EXPECT_TRUE(diag_test::json_valid(summary)) << summary;

    const std::string pgxp = ask(port, R"({"cmd":"pgxp","id":5,"geometry":1,"tolerance":1.5})");
    ASSERT_TRUE(diag_test::json_valid(pgxp)) << pgxp;
    EXPECT_NE(pgxp.find("\"tolerance\":1.500,"), std::string::npos) << pgxp;
    const std::string geom = ask(port, R"({"cmd":"geom_correction","id":6})");
    ASSERT_TRUE(diag_test::json_valid(geom)) << geom;
    EXPECT_NE(geom.find("{\"id\":6,\"ok\":true,\"geometry_correction\":1,"), std::string::npos) << geom;
    for (const char* cmd : {R"({"cmd":"pgxp_tri_ring","count":4})", R"({"cmd":"pgxp_miss_ring","count":4})",
                            R"({"cmd":"pgxp_shadow","space":"gte","count":4})", R"({"cmd":"fmv_state"})", R"({"cmd":"fmv_hd"})",
                            R"({"cmd":"gl_interp"})"}) {
        const std::string r = ask(port, cmd);
        EXPECT_TRUE(diag_test::json_valid(r) && r.find("\"ok\":true") != std::string::npos) << cmd << ": " << r;
    }

    // The demo plays no sound, yet the SPU's mix is traced frame by frame.
    const long long frames = number(ask(port, R"({"cmd":"audio_stats"})"), "frames");
    std::string later;
    ASSERT_TRUE(poll_until([&] {
        later = ask(port, R"({"cmd":"audio_stats","id":7})");
        return number(later, "frames") > frames || !run.running();
    }, kReactLimit)) << later;
    EXPECT_GT(number(later, "frames"), frames) << later;
    const std::string events = ask(port, R"({"cmd":"audio_events","id":8,"count":4})");
    ASSERT_TRUE(diag_test::json_valid(events)) << events;

    // Off by default; the switch turns it on.
    EXPECT_EQ(ask(port, R"({"cmd":"gl_wide_fast","id":9})"), "{\"id\":9,\"ok\":true,\"on\":0}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"gl_wide_fast","id":10,"on":1})"), "{\"id\":10,\"ok\":true,\"on\":1}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":11})"), "{\"id\":11,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}
