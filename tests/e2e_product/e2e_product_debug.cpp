// The debug server in the real product, as a modder uses it from a script: the demo runs
// headless with --debug-port, a client on 127.0.0.1 reads and writes guest RAM, takes a PNG
// screenshot of the displayed picture into the run's folder, is refused a path outside it, and
// ends the run with `quit` (exit code 0).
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

TEST(ProductDebugServer, ClientReadsWritesRamTakesAScreenshotAndQuits) {
    ProductRun run;
    const int port = debug_free_port();
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    args.push_back("--debug-port");
    args.push_back(std::to_string(port));
    ASSERT_TRUE(run.start(args));
    ASSERT_TRUE(run.wait_log("debug server LISTENING on 127.0.0.1:" + std::to_string(port), 60s)) << run.log();
    // The game draws its picture some frames in.
    ASSERT_TRUE(poll_until([&] {
        const std::string f = ask(port, "frame");
        const size_t at = f.find("\"frame\":");
        return (at != std::string::npos && std::atoll(f.c_str() + at + 8) > 2) || !run.running();
    }, 60s));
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
    EXPECT_GT(colours.size(), 8u) << "the demo's lit cube shows many shades";
    EXPECT_EQ(ask(port, "{\"cmd\":\"screenshot\",\"path\":\"../outside.png\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"'..' is not allowed in a path\"}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":5}"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(60s), 0) << run.log();
    EXPECT_NE(run.text("psx_last_run_report.json").find("\"exit_origin\": \"tcp_quit\""), std::string::npos);
}
