// The debug server's input and memory tools in the real product, run on pad_read (our guest
// program that polls both pads every frame and counts its frames at 0x800F0000): a client on
// 127.0.0.1 plays a short input route that the program reads, traces the program's frame
// counter and watches it, and asks the device and freeze families; malformed requests and an
// output path outside the server's folder are refused; on call_beat the instruction freeze
// takes hold at the program's routine. Headless, as a test tool runs it.
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace psx_test;
namespace fs = std::filesystem;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

// The frame counter pad_read keeps, read through the server.
long counter(int port) {
    const std::string r = ask(port, R"({"cmd":"mem_words","addr":"0x800F0000","count":1})");
    const size_t at = r.find("\"words\":[\"0x");
    return at == std::string::npos ? -1 : std::stol(r.substr(at + 10, 10), nullptr, 16);
}

// Our guest program `program` booted from a disc of its own, headless with the debug server: its
// port, 0 when it did not start (the failure is recorded); -1 when the cross compiler is missing.
int start_program(ProductRun& run, const std::string& program, const std::string& name) {
    const fs::path exe = binary_dir() / "guest" / program / (program + ".exe");
    if (!fs::exists(exe)) return -1;
    fs::create_directories(run.dir() / "iso");
    fs::copy_file(exe, run.dir() / "iso" / (name + ".EXE"));
    write_file(run.dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\" + name + ".EXE;1\r\n");
    if (!run.make_iso("iso", program + ".iso")) {
        ADD_FAILURE() << "genisoimage is needed";
        return 0;
    }
    const int port = run.start_debug({"--no-launcher", "--headless", "--disc", (run.dir() / (program + ".iso")).string()});
    if (!port) ADD_FAILURE() << run.log();
    return port;
}

}  // namespace

TEST(ProductDebugTools, RouteTraceWatchAndDeviceQueriesOnARunningProgram) {
    ProductRun run;
    const int port = start_program(run, "pad_read", "PAD");
    if (port < 0) GTEST_SKIP() << "the MIPS cross compiler builds pad_read";
    ASSERT_NE(port, 0);
    ASSERT_TRUE(poll_until([&] { return counter(port) > 5 || !run.running(); }, kStartLimit)) << run.log();

    // A watch and a write-trace range on the frame counter: every store of it is recorded.
    EXPECT_EQ(ask(port, R"({"cmd":"wtrace_range","id":1,"lo":"0x800F0000","hi":"0x800F0004"})"),
              "{\"id\":1,\"ok\":true,\"lo\":\"0x000F0000\",\"hi\":\"0x000F0004\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"watch","id":2,"addr":"0x800F0000"})"), "{\"id\":2,\"ok\":true,\"slot\":0,\"addr\":\"0x800F0000\"}\n");
    std::string events;
    ASSERT_TRUE(poll_until([&] {
        events = ask(port, R"({"cmd":"frame","id":3})");
        return events.find("\"event\":\"watchpoint\",\"addr\":\"0x800F0000\"") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    // Events keep coming with every reply while the watch stays; the reply of unwatch is the last to carry any.
    EXPECT_EQ(ask(port, R"({"cmd":"unwatch","id":15,"addr":"0x800F0000"})").rfind("{\"id\":15,\"ok\":true}\n", 0), 0u);
    const std::string dump = ask(port, R"({"cmd":"wtrace_dump","id":4,"count":4})");
    EXPECT_NE(dump.find("{\"seq\":0,\"addr\":\"0x000F0000\""), std::string::npos) << dump;
    EXPECT_NE(dump.find(",\"w\":4,\"dma_ch\":-1}"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("0x000F0004"), std::string::npos) << "the running sum beside it stays out";

    // A route of a held button for 600 frames: the pad the program polls reports it, then lets go.
    EXPECT_EQ(ask(port, R"({"cmd":"input_route_append","id":5,"frames":600,"buttons":65471})"), "{\"id\":5,\"ok\":true,\"steps\":1}\n\n");
    EXPECT_NE(ask(port, R"({"cmd":"input_route_start","id":6})").find("\"ok\":true,\"steps\":1,\"port\":1"), std::string::npos);
    EXPECT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"pad_status"})").find("\"pad\":\"0xFFBF\"") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    EXPECT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"input_route_status"})").find("\"active\":false") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    EXPECT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"pad_status"})").find("\"pad\":\"0xFFFF\"") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();

    // Devices and the freeze check answer on the running machine.
    EXPECT_NE(ask(port, R"({"cmd":"cdrom_state","id":7})").find("\"has_disc\":1,"), std::string::npos);
    EXPECT_NE(ask(port, R"({"cmd":"dma_state","id":8})").find("\"channels\":[{\"ch\":0,"), std::string::npos);
    const std::string freeze = ask(port, R"({"cmd":"freeze_check","id":9})");
    EXPECT_EQ(freeze.rfind("{\"id\":9,\"ok\":true,\"current_func\":", 0), 0u) << freeze;
    EXPECT_EQ(freeze.find("\"psx_cycle_count\":0,"), std::string::npos) << "the guest clock moves";
    EXPECT_NE(ask(port, R"({"cmd":"mmio_dump","id":10,"addr":"1F801040","count":1})").find("\"addr\":\"0x1F801040\""), std::string::npos)
        << "the program's pad bytes go through the traced SIO data register";

    // Refusals.
    EXPECT_EQ(ask(port, R"({"cmd":"input_route_append","id":11,"frames":0,"buttons":1})"),
              "{\"id\":11,\"ok\":false,\"error\":\"frames must be positive\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"dirty_insn_dump_file","id":12,"path":"../outside.json"})"),
              "{\"id\":12,\"ok\":false,\"error\":\"open failed\"}\n\n");
    EXPECT_FALSE(fs::exists(run.dir().parent_path() / "outside.json"));
    EXPECT_EQ(ask(port, R"({"cmd":"disc_select","id":13})"), "{\"id\":13,\"ok\":false,\"error\":\"no multi-disc roster registered\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":14})"), "{\"id\":14,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// The instruction freeze armed on a running program: call_beat calls one routine for ever and
// says where it is. Armed there for its 8th dispatch, the freeze takes hold at that address (the
// status names it, counts the dispatches and reports the instruction log frozen) and holds while
// the program goes on; armed again, it lets go and the count starts over.
TEST(ProductDebugTools, InstructionFreezeTakesHoldAtAnAddressOfTheRunningProgram) {
    ProductRun run;
    const int port = start_program(run, "call_beat", "BEAT");
    if (port < 0) GTEST_SKIP() << "the MIPS cross compiler builds call_beat";
    ASSERT_NE(port, 0);
    const std::string said = "tty: call_beat: step at ";
    ASSERT_TRUE(run.wait_log(said, kStartLimit)) << run.log();
    const std::string log = run.log();
    const std::string at = log.substr(log.find(said) + said.size(), 8);
    const std::string phys = [&] {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08lX", std::stoul(at, nullptr, 16) & 0x1FFFFFFFul);
        return std::string(b);
    }();
    EXPECT_EQ(ask(port, R"({"cmd":"insn_freeze","id":1,"addr":"0x)" + at + R"(","nth":8})"),
              "{\"id\":1,\"ok\":true,\"freeze_addr\":\"" + phys + "\",\"nth\":8}\n\n");
    std::string status;
    auto field = [&](const std::string& key) {
        const size_t p = status.find("\"" + key + "\":");
        return p == std::string::npos ? -1LL : std::atoll(status.c_str() + p + key.size() + 3);
    };
    ASSERT_TRUE(poll_until([&] {
        status = ask(port, R"({"cmd":"insn_freeze_status","id":2})");
        return field("frozen") == 1 || !run.running();
    }, kReactLimit)) << status << "\n" << run.log();
    EXPECT_NE(status.find("\"freeze_addr\":\"" + phys + "\",\"nth\":8,"), std::string::npos) << status;
    EXPECT_GE(field("count"), 8) << status;
    // The program goes on calling the routine: the count grows, the freeze holds.
    ASSERT_TRUE(poll_until([&] {
        const std::string again = ask(port, R"({"cmd":"insn_freeze_status","id":3})");
        const long long before = field("count");
        status = again;
        return field("count") > before || !run.running();
    }, kReactLimit)) << status;
    EXPECT_EQ(field("frozen"), 1) << status;
    // Armed again at the same address for a dispatch far off: the freeze lets go and counts anew
    // (the routine is dispatched a few times a second, so fewer land between the two requests
    // than the count had reached).
    const long long reached = field("count");
    EXPECT_EQ(ask(port, R"({"cmd":"insn_freeze","id":4,"nth":1000000})"),
              "{\"id\":4,\"ok\":true,\"freeze_addr\":\"" + phys + "\",\"nth\":1000000}\n\n");
    status = ask(port, R"({"cmd":"insn_freeze_status","id":5})");
    EXPECT_EQ(field("frozen"), 0) << status;
    EXPECT_LT(field("count"), reached) << status;
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}
