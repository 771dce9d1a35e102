// The debug server's video, presentation, headset and widescreen commands in the real product, in
// its window with the OpenGL renderer on the demo, as a tester's script would drive them: the
// window takes the size asked for, switches read back, the renderer's rings and VRAM copy answer
// whole JSON, and refusals leave things as they were; with the Vulkan renderer, its statistics.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace psx_test;
namespace fs = std::filesystem;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }

// The decimal after "key": (-1 when absent).
double real(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

bool whole(const std::string& reply) { return !reply.empty() && diag_test::json_valid(reply.substr(0, reply.find('\n'))); }

}  // namespace

TEST(ProductDebugVideo, WindowSwitchesRingsAndHeadsetOnTheRunningDemo) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "opengl"});
    const int port = run.start_debug(args, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0ul) << run.log();

    // A fresh run: the headset layer was never switched, so its stage reads "off".
    const std::string xr = ask(port, R"({"cmd":"openxr_stats","id":1})");
    EXPECT_NE(xr.find("\"stage\":\"off\","), std::string::npos) << xr;
    EXPECT_NE(ask(port, R"({"cmd":"openxr_control","id":2,"enable":0})").find("\"stage\":\"not_compiled\","), std::string::npos);

    const std::string info = ask(port, R"({"cmd":"video_info","id":3})");
    ASSERT_TRUE(whole(info)) << info;
    EXPECT_NE(info.find("\"backend\":\"opengl\","), std::string::npos) << info;
    EXPECT_EQ(number(info, "gl"), 1) << info;
    EXPECT_GE(number(info, "fbo_w"), 1024) << info;
    EXPECT_GT(number(info, "display_w"), 0) << info;
    EXPECT_NE(ask(port, R"({"cmd":"latency","id":18})").find("\"backend\":\"opengl\","), std::string::npos);

    // The window takes the asked size.
    EXPECT_EQ(ask(port, R"({"cmd":"window_size","id":4,"w":800,"h":600})"), "{\"id\":4,\"ok\":true,\"w\":800,\"h\":600}\n");
    EXPECT_TRUE(poll_until([&] {
        int w = 0, h = 0;
        run.window_size(&w, &h);
        return (w == 800 && h == 600) || !run.running();
    }, kReactLimit));
    EXPECT_EQ(ask(port, R"({"cmd":"window_size","id":5,"w":20,"h":600})"),
              "{\"id\":5,\"ok\":false,\"error\":\"need a window and 64<=w,h<=16384\"}\n");

    EXPECT_EQ(ask(port, R"({"cmd":"texture_filter","id":6,"mode":1})"), "{\"id\":6,\"ok\":true,\"mode\":1}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"scanline","id":7,"on":1,"pct":35})"), "{\"id\":7,\"ok\":true,\"scanlines\":1,\"strength_pct\":35}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"display_aspect","id":8,"num":16,"den":9})"),
              "{\"id\":8,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}\n");
    const std::string set = ask(port, R"({"cmd":"video_set","id":9,"internal_resolution":-2})");
    EXPECT_EQ(set.rfind("{\"id\":9,\"ok\":true,\"restart\":", 0), 0u) << set;
    EXPECT_EQ(set.substr(set.size() - 3), "}\n\n") << "the reply carries an empty line after it";

    // The renderer's rings and its VRAM copy.
    std::string pres;
    ASSERT_TRUE(poll_until([&] {
        pres = ask(port, R"({"cmd":"gl_present_ring","id":10,"n":4})");
        return number(pres, "total") >= 4 || !run.running();
    }, kReactLimit)) << pres;
    EXPECT_TRUE(whole(pres)) << pres;
    EXPECT_NE(pres.find(",\"events\":[["), std::string::npos) << pres;
    // The renderer's frame costs, one sample a presented picture: the demo's 4:3 frames, each
    // with its primitives and a frame time (paced to the display, so never under a millisecond).
    std::string perf;
    ASSERT_TRUE(poll_until([&] {
        perf = ask(port, R"({"cmd":"frame_perf","id":19})");
        return number(perf, "samples") >= 30 || !run.running();
    }, kReactLimit)) << perf;
    EXPECT_TRUE(whole(perf)) << perf;
    EXPECT_EQ(number(perf, "frames_4_3"), number(perf, "samples")) << perf;
    EXPECT_EQ(number(perf, "wide_frames"), 0) << perf;
    EXPECT_GE(number(perf, "total_ms_avg"), 1) << perf;
    EXPECT_GT(number(perf, "prims_avg"), 0) << perf;
    // With bloom and anti-aliasing on, each pass is timed on the GPU; the bloom figures are those
    // since the previous bloom request, so the wait asks until a reply carries some.
    ASSERT_EQ(number(ask(port, R"({"cmd":"post_aa","id":20,"mode":1})"), "mode"), 1);
    std::string bloom;
    ASSERT_TRUE(poll_until([&] {
        bloom = ask(port, R"({"cmd":"bloom","id":21,"strength":1.0})");
        return number(bloom, "timed") > 0 || !run.running();
    }, kReactLimit)) << bloom;
    EXPECT_TRUE(whole(bloom)) << bloom;
    EXPECT_GT(real(bloom, "us_mean"), 0.0) << bloom;
    std::string aa;
    ASSERT_TRUE(poll_until([&] {
        aa = ask(port, R"({"cmd":"post_aa","id":22})");
        return real(aa, "gpu_us") > 0.0 || !run.running();
    }, kReactLimit)) << aa;
    EXPECT_GT(number(aa, "passes"), 0) << aa;
    ask(port, R"({"cmd":"bloom","id":23,"strength":0})");
    ask(port, R"({"cmd":"post_aa","id":24,"mode":0})");
    const std::string coh = ask(port, R"({"cmd":"gl_coh_ring","id":11,"n":20})");
    EXPECT_TRUE(whole(coh)) << coh;
    const std::string peek = ask(port, R"({"cmd":"gl_fbo_peek","id":12,"x":0,"y":0,"w":4,"h":2})");
    ASSERT_TRUE(whole(peek)) << peek;
    const size_t hex = peek.find("\"hex\":\"");
    ASSERT_NE(hex, std::string::npos) << peek;
    EXPECT_EQ(peek.find('"', hex + 7) - (hex + 7), 32u) << "4 hexadecimal digits a halfword: " << peek;
    const std::string diff = ask(port, R"({"cmd":"gl_vram_diff","id":13})");
    ASSERT_TRUE(whole(diff)) << diff;
    EXPECT_GE(number(diff, "mismatches"), 0) << diff;
    for (const char* cmd : {R"({"cmd":"render_thread"})", R"({"cmd":"frame_gen"})", R"({"cmd":"batch_sites"})",
                            R"({"cmd":"present_image_ring_stats"})", R"({"cmd":"ws_tag_stats"})", R"({"cmd":"ws_nw"})",
                            R"({"cmd":"ws_backdrop_ring"})", R"({"cmd":"ws_ui_groups"})", R"({"cmd":"post_aa"})",
                            R"({"cmd":"openxr_hands"})", R"({"cmd":"frame_trace","format":"chrome"})"}) {
        const std::string r = ask(port, cmd);
        EXPECT_TRUE(whole(r)) << cmd << ": " << r.substr(0, 400);
    }

    // Refusals: a census or thumbnail named outside the server's folder writes nothing there.
    EXPECT_EQ(ask(port, R"({"cmd":"ws_census","id":14,"start":0,"end":99,"out":"../census.csv"})"),
              "{\"id\":14,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
    EXPECT_FALSE(fs::exists(run.dir().parent_path() / "census.csv"));
    EXPECT_EQ(ask(port, R"({"cmd":"video_set","id":15,"supersample":999})"),
              "{\"id\":15,\"ok\":false,\"error\":\"invalid supersample (1000..4000 thousandths)\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"openxr_control","id":16,"enable":1})"),
              "{\"id\":16,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":17})"), "{\"id\":17,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// With --renderer vulkan the debug server reads the Vulkan renderer's present statistics: one
// record a presented frame, numbered in order, counting the draws it submitted; the latency ring
// and the video summary name the renderer that presents.
TEST(ProductDebugVideo, VulkanStatisticsCountEveryPresentedFrame) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "vulkan"});
    const int port = run.start_debug(args, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("ambertide: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready", kStartLimit))
        << run.log();

    const std::string info = ask(port, R"({"cmd":"video_info","id":1})");
    EXPECT_NE(info.find("\"backend\":\"vulkan\","), std::string::npos) << info;
    const std::string latency = ask(port, R"({"cmd":"latency","id":2})");
    ASSERT_TRUE(whole(latency)) << latency;
    EXPECT_NE(latency.find("\"backend\":\"vulkan\","), std::string::npos) << latency;

    // Eight records once eight frames were presented, the present numbers one after another, and
    // the cube drawn between them.
    std::string perf;
    std::vector<long long> f;
    long long drawn = 0;
    ASSERT_TRUE(poll_until([&] {
        perf = ask(port, R"({"cmd":"vk_perf","id":3,"count":8})");
        f.clear();
        drawn = 0;
        for (size_t at = perf.find("{\"f\":"); at != std::string::npos; at = perf.find("{\"f\":", at + 1)) {
            const std::string rec = perf.substr(at, perf.find('}', at) - at + 1);
            f.push_back(number(rec, "f"));
            drawn += number(rec, "geo") + number(rec, "tex");
        }
        return f.size() == 8 || !run.running();
    }, kReactLimit)) << perf;
    ASSERT_TRUE(whole(perf)) << perf;
    ASSERT_EQ(f.size(), 8u) << perf;
    for (size_t i = 1; i < f.size(); i++) EXPECT_EQ(f[i], f[i - 1] + 1) << perf;
    EXPECT_GT(drawn, 0) << perf;
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":4})"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// Every presented frame's latency record carries its pacing mark and the swap's begin and end, in
// that order, whichever renderer presents: without them the ring's input-to-swap and swap-block
// figures stay empty.
TEST(ProductDebugVideo, LatencyRecordsCarryThePacingAndSwapMarks) {
    // The records of a reply but its newest, which may still be open (its swap not yet made).
    auto closed_records = [](const std::string& reply) {
        std::vector<std::string> recs;
        for (size_t at = reply.find("{\"f\":"); at != std::string::npos; at = reply.find("{\"f\":", at + 1))
            recs.push_back(reply.substr(at, reply.find('}', at) - at + 1));
        if (!recs.empty()) recs.pop_back();
        return recs;
    };
    auto marked = [](const std::string& rec) {
        const double paced = real(rec, "paced"), begin = real(rec, "swap_begin"), end = real(rec, "swap_end");
        return paced >= 0 && begin >= paced && end >= begin;
    };
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), {"--renderer", renderer});
        const int port = run.start_debug(args, {}, &x);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        ASSERT_NE(run.wait_window(kStartLimit), 0ul) << run.log();

        // The first frames may come before the window presents: wait for eight whole records.
        std::string reply;
        EXPECT_TRUE(poll_until([&] {
            reply = ask(port, R"({"cmd":"latency","id":1,"raw":1,"count":9})");
            const std::vector<std::string> recs = closed_records(reply);
            return (recs.size() == 8 && std::all_of(recs.begin(), recs.end(), marked)) || !run.running();
        }, kReactLimit)) << reply;
        for (const std::string& rec : closed_records(reply)) EXPECT_TRUE(marked(rec)) << rec;
        const std::string summary = reply.substr(0, reply.find("\"frames\":["));
        const size_t block = summary.find("\"swap_block\"");
        ASSERT_NE(block, std::string::npos) << reply;
        EXPECT_GT(number(summary.substr(block), "n"), 0) << reply;
        EXPECT_EQ(ask(port, R"({"cmd":"quit","id":2})"), "{\"id\":2,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    }
}

// The GPU timeline of the running demo in its window as the debug server hands it out: beside the
// VBlanks the presenter's own entries, each shown picture a "present" of its path (the OpenGL
// presenter's VRAM picture 2, the software presenter's 3).
TEST(ProductDebugVideo, GpuTimelineHoldsEachPresentersPresents) {
    struct Case {
        const char* renderer;
        const char* present;
    } cases[] = {{"opengl", ",\"present\",2,"}, {"software", ",\"present\",3,"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), {"--renderer", c.renderer});
        const int port = run.start_debug(args, {}, &x);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        ASSERT_NE(run.wait_window(kStartLimit), 0ul) << run.log();
        std::string tl;
        EXPECT_TRUE(poll_until([&] {
            tl = ask(port, R"({"cmd":"gpu_timeline","id":1})");
            return tl.find(c.present) != std::string::npos || !run.running();
        }, kReactLimit)) << tl.substr(0, 1500) << run.log();
        EXPECT_TRUE(whole(tl)) << tl.substr(0, 400);
        EXPECT_NE(tl.find(",\"vblank\","), std::string::npos) << tl.substr(0, 400);
        EXPECT_EQ(ask(port, R"({"cmd":"quit","id":2})"), "{\"id\":2,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    }
}
