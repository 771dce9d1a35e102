// The debug server in the real product, as a modder uses it from a script: the demo runs
// headless with --debug-port, a client on 127.0.0.1 reads and writes guest RAM, takes a PNG
// screenshot of the displayed picture into the run's folder, is refused a path outside it, and
// ends the run with `quit` (exit code 0).
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using namespace psx_test;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

}  // namespace

TEST(ProductDebugServer, ClientReadsWritesRamTakesAScreenshotAndQuits) {
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    const int port = run.start_debug(args);
    ASSERT_NE(port, 0) << run.log();
    // The game says when its cube runs; the screenshot waits two more frames so the one displayed
    // is a whole picture of it (a loaded machine can answer before the cube was ever drawn).
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    const long long running_at = debug_frame(port);
    ASSERT_TRUE(poll_until([&] { return debug_frame(port) > running_at + 2 || !run.running(); }, kReactLimit)) << run.log();
    EXPECT_EQ(ask(port, "{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"801FFF00\",\"val\":\"A5\"}"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"801FFF00\",\"len\":1}"),
              "{\"id\":3,\"ok\":true,\"addr\":\"0x801FFF00\",\"len\":1,\"hex\":\"a5\"}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"ping\"}"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    const std::string shot = ask(port, "{\"cmd\":\"screenshot\",\"id\":4,\"path\":\"shot.png\"}");
    ASSERT_EQ(shot.rfind("{\"id\":4,\"ok\":true,\"path\":\"shot.png\",\"width\":", 0), 0u) << shot << run.log();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(gpu_png_read(run.dir() / "shot.png", &rgb, &w, &h));
    EXPECT_NE(shot.find("\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}"), std::string::npos);
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    // Background, the lit cube's faces and edges, the caption: a face-on cube (as at some frames
    // of the demo) shows five colours, a turned one a dozen; a blank or cleared picture one or two.
    EXPECT_GE(colours.size(), 5u) << "the screenshot does not show the demo's cube";
    EXPECT_EQ(ask(port, "{\"cmd\":\"screenshot\",\"path\":\"../outside.png\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"'..' is not allowed in a path\"}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":5}"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    EXPECT_NE(run.text("psx_last_run_report.json").find("\"exit_origin\": \"tcp_quit\""), std::string::npos);
    if (HasFailure()) std::fprintf(stderr, "--- product log ---\n%s\n", run.log().c_str());
}
