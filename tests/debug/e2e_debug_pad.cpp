// The debug server's input and memory tools on a run of pad_read, our guest program that polls
// the controller ports every frame and folds what they answer into RAM: a route appended over the
// socket changes exactly the frames it covers, a write-trace range over the program's frame
// counter records each of its stores with the values it wrote, and a watch on that counter tells
// its changes after the next reply. The client sits in the frame callback, as a tool's requests
// would arrive between frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "debug/debug_input.h"
#include "debug/debug_probes.h"
#include "debug/debug_server.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "sio/sio.h"
#include "tests/debug/debug_fixture.h"
#include "tests/support/debug_client.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t kFrames = 40, kArm = 5, kRouteAt = 12, kDump = 30;

struct PadRun {
    int port = 0;
    uint32_t frame = 0;
    uint32_t counter_at_arm = 0, counter_at_dump = 0;
    std::vector<uint32_t> log;  // the program's last log entry, seen at each frame
    std::string watch_reply, dump, route_start;
};
PadRun* r = nullptr;

uint32_t ram_word(uint32_t addr) {
    uint32_t v = 0;
    psx_peek_word(addr, &v);
    return v;
}
std::string ask(const std::string& line) { return psx_test::debug_ask_polling(r->port, line + "\n"); }

int frame_cb() {
    PadRun& run = *r;
    const uint32_t f = run.frame++;
    psx_video_timing_set_frame_count(f);
    if (f == 0)
        for (int port = 0; port < 2; ++port) sio_set_pad_connected(port, 1), sio_set_pad_config_capable(port, 0);
    const uint32_t count = ram_word(0x800F0000u);
    run.log.push_back(count ? ram_word(0x800F0100u + 4 * ((count - 1) & 255)) : 0);
    if (f == kArm) {
        EXPECT_EQ(ask(R"({"cmd":"wtrace_range","id":1,"lo":"0x800F0000","hi":"0x800F0004"})"),
                  "{\"id\":1,\"ok\":true,\"lo\":\"0x000F0000\",\"hi\":\"0x000F0004\"}\n");
        // The built-in ranges may have caught the program's start-up stores: the trace starts empty here.
        EXPECT_EQ(ask(R"({"cmd":"wtrace_clear","id":7})"), "{\"id\":7,\"ok\":true}\n");
        EXPECT_EQ(ask(R"({"cmd":"watch","id":2,"addr":"0x800F0000"})"), "{\"id\":2,\"ok\":true,\"slot\":0,\"addr\":\"0x800F0000\"}\n");
        run.counter_at_arm = count;
    }
    if (f == kArm + 2) {
        run.watch_reply = ask(R"({"cmd":"frame","id":3})");
        EXPECT_EQ(ask(R"({"cmd":"unwatch","id":8,"addr":"0x800F0000"})"), "{\"id\":8,\"ok\":true}\n");
    }
    if (f == kRouteAt) {
        EXPECT_EQ(ask(R"({"cmd":"input_route_append","id":4,"frames":3,"buttons":65471})"), "{\"id\":4,\"ok\":true,\"steps\":1}\n\n");
        run.route_start = ask(R"({"cmd":"input_route_start","id":5})");
    }
    // The controller path: the route's word, else an override, else nothing pressed.
    const int word = debug_server_get_input_override();
    sio_set_pad_state_slot(0, word >= 0 ? uint16_t(word) : 0xFFFF);
    sio_set_pad_state_slot(1, 0xFFFF);
    if (f == kDump) {
        run.counter_at_dump = count;
        run.dump = ask(R"({"cmd":"wtrace_dump","id":6,"count":100})");
    }
    if (f >= kFrames) psx_request_return_to_lobby();
    return 0;
}

TEST(DebugPadRun, RouteTraceAndWatchFollowTheProgram) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/pad_read/pad_read.exe");
    if (exe.empty()) GTEST_SKIP() << "pad_read.exe not built (needs the mipsel cross compiler)";
    static psx_test::TestCpu cpu;
    psx_test::TempDir dir;
    debug_server_shutdown();
    psx_test::spine_machine_reset(cpu);
    debug_input_reset();
    debug_route_reset();
    debug_server_set_cpu(&cpu);
    ASSERT_EQ(psx_test::debug_test_server_start(dir.path()), 1);
    PadRun run;
    run.port = debug_server_bound_port();
    r = &run;
    gpu_set_vblank_callback(frame_cb);
    psx_test::spine_run(cpu, exe, uint64_t(kFrames + 4) * PSX_NTSC_VBLANK_CYCLES);
    gpu_set_vblank_callback(nullptr);
    r = nullptr;
    debug_server_shutdown();
    ASSERT_GE(run.frame, kFrames) << "the program ran its frames";

    // The route: exactly the three frames after the start read the pressed button (bit 6).
    EXPECT_EQ(run.route_start, "{\"id\":5,\"ok\":true,\"steps\":1,\"port\":1,\"waiting_for_load\":false,\"start_frame\":12}\n\n");
    std::vector<uint32_t> pressed;
    for (uint32_t f = kArm; f + 1 < run.log.size(); ++f)
        if (run.log[f + 1] != run.log[kArm]) pressed.push_back(f);
    EXPECT_EQ(pressed, (std::vector<uint32_t>{kRouteAt, kRouteAt + 1, kRouteAt + 2}));
    for (uint32_t f : pressed) EXPECT_EQ(run.log[f + 1] ^ run.log[kArm], 0x40u) << "frame " << f << ": only the injected button differs";

    // The trace: one word store per frame into the counter, each one more than the last.
    const uint32_t stores = run.counter_at_dump - run.counter_at_arm;
    ASSERT_GT(stores, 10u);
    EXPECT_NE(run.dump.find("\"total\":" + std::to_string(stores) + ",\"available\":" + std::to_string(stores)), std::string::npos)
        << run.dump;
    for (uint32_t i = 0; i < stores; ++i) {
        char want[96];
        std::snprintf(want, sizeof want, "{\"seq\":%u,\"addr\":\"0x000F0000\",\"old\":\"0x%08X\",\"new\":\"0x%08X\"", i,
                      run.counter_at_arm + i, run.counter_at_arm + i + 1);
        EXPECT_NE(run.dump.find(want), std::string::npos) << want;
    }
    EXPECT_NE(run.dump.find("\"emitted\":" + std::to_string(stores) + "}"), std::string::npos);
    EXPECT_EQ(run.dump.find("0x000F0004"), std::string::npos) << "the running sum next to it is outside the range";

    // The watch: the counter's low byte changed twice between arming and the next reply.
    EXPECT_EQ(run.watch_reply.rfind("{\"id\":3,\"ok\":true,\"frame\":7}\n{\"event\":\"watchpoint\",\"addr\":\"0x800F0000\",", 0), 0u)
        << run.watch_reply;
    size_t events = 0;
    for (size_t at = run.watch_reply.find("\"event\""); at != std::string::npos; at = run.watch_reply.find("\"event\"", at + 1)) ++events;
    EXPECT_EQ(events, 2u) << run.watch_reply;
}

}  // namespace
