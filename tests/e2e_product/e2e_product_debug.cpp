// The debug server in the real product, as a modder uses it from a script: the demo runs
// headless with --debug-port, a client on 127.0.0.1 reads and writes guest RAM, takes a PNG
// screenshot of the displayed picture into the run's folder, is refused a path outside it, and
// ends the run with `quit` (exit code 0).
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace psx_test;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

}  // namespace

TEST(ProductDebugServer, ClientReadsWritesRamTakesAScreenshotAndQuits) {
    ProductRun run;
    // The game says when its cube runs; the screenshot waits two more frames so the one displayed
    // is a whole picture of it (a loaded machine can answer before the cube was ever drawn).
    const int port = run.start_demo_debug();
    ASSERT_NE(port, 0) << run.log();
    const long long running_at = debug_frame(port);
    ASSERT_TRUE(poll_until([&] { return debug_frame(port) > running_at + 2 || !run.running(); }, kReactLimit)) << run.log();
    EXPECT_EQ(ask(port, "{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"801FFF00\",\"val\":\"A5\"}"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"801FFF00\",\"len\":1}"),
              "{\"id\":3,\"ok\":true,\"addr\":\"0x801FFF00\",\"len\":1,\"hex\":\"a5\"}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"ping\"}"), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // The BIOS trace rings exist in the running product; nothing in it appends to them.
    for (const auto& [request, reply] : std::vector<std::pair<const char*, const char*>>{
             {R"({"cmd":"thread_trace","id":6,"kind":8})", R"({"id":6,"ok":true,"total":0,"available":0,"entries":[],"emitted":0,"oldest_seq":0})"},
             {R"({"cmd":"restore_trace_window","id":7})", R"({"id":7,"ok":false,"error":"missing byte_seq"})"},
             {R"({"cmd":"sreg_trace_stats","id":8})", R"({"id":8,"ok":true,"total":0,"available":0,"capacity":262144})"},
             {R"({"cmd":"sreg_trace_find","id":9})", R"({"id":9,"ok":true,"found":false,"total":0,"entries":[]})"}})
        EXPECT_EQ(ask(port, request), std::string(reply) + "\n") << request;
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

// A player's run with no token fixed, as another local user would attack it: the server answers
// nobody without the token from the file only the player reads, never replaces the player's card
// file with a picture, and a table full of silent connections does not lock the player out.
TEST(ProductDebugServer, OtherUsersAreRefusedAndCannotLockOutOrOverwrite) {
    ProductRun run;
    write_file(run.dir() / "card1.mcd", std::string(131072, '\x5A'));
    // Until the demo turns its display on a screenshot is refused for that, before its path is looked at.
    const int port = run.start_demo_debug({"PSX_DEBUG_TOKEN="});
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("debug server token in " + (run.dir() / "debug-token").string(), kStartLimit)) << run.log();
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(run.dir() / "debug-token").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string token = run.text("debug-token");
    ASSERT_EQ(token.size(), 33u);
    token.pop_back();
    debug_use_token("");
    for (const char* line : {"{\"cmd\":\"read_ram\",\"addr\":\"80010000\",\"len\":4}", "{\"cmd\":\"quit\"}", "{\"cmd\":\"ping\"}"})
        EXPECT_EQ(ask(port, line), "{\"ok\":false,\"error\":\"token required\"}\n") << line;
    EXPECT_TRUE(run.running());
    debug_use_token(token);
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) silent.push_back(debug_connect(port));
    EXPECT_GE(debug_frame(port), 0) << "64 silent connections locked the player out";
    const std::string card = run.text("card1.mcd");
    EXPECT_EQ(ask(port, "{\"cmd\":\"screenshot\",\"path\":\"card1.mcd\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"a file of that name is already there (only files the server wrote are "
              "replaced)\"}\n");
    EXPECT_EQ(run.text("card1.mcd"), card);
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":5}"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    debug_use_token(kDebugTestToken);
}

// A script's run that ends itself, by its timer or at the end of a replay it records, with the
// server up: the process ends with the code its end gives (0), not by an abort of the server's
// thread left running at exit.
TEST(ProductDebugServer, ARunThatEndsItselfWithTheServerUpExitsWithItsOwnCode) {
    struct Case {
        std::vector<std::string> env;
        const char* line;
        const char* origin;
    } cases[] = {
        {{"PSX_EXIT_AFTER_MS=1500"}, "ambertide: PSX_EXIT_AFTER_MS reached, exiting", "exit_after_ms"},
        {{"PSX_REPLAY_RECORD_FILE=run.psxrpl", "PSX_REPLAY_RECORD_AT=1", "PSX_REPLAY_RECORD_FRAMES=120",
          "PSX_REPLAY_EXIT_AT_END=1"},
         "replay_recorded: path=run.psxrpl", "replay_end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProductRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), "--headless");
        ASSERT_NE(run.start_debug(args, c.env), 0) << run.log();
        EXPECT_EQ(run.wait_exit(ProductRun::kRunBound), 0) << run.log();
        EXPECT_NE(run.log().find(c.line), std::string::npos) << run.log();
        EXPECT_NE(run.text("psx_last_run_report.json").find(std::string("\"exit_origin\": \"") + c.origin + "\""),
                  std::string::npos);
    }
}

// Port 0 asks for no server: the run says so instead of leaving a script waiting in silence.
TEST(ProductDebugServer, PortZeroSaysTheServerIsOff) {
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    args.insert(args.end(), {"--debug-port", "0"});
    const ProductRunResult r = run.run(args, {"PSX_EXIT_AFTER_MS=1000"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: debug server off (port 0)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("LISTENING"), std::string::npos) << r.out;
}
