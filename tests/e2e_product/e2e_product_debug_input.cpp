// Debug input commands in the real product, in its window: a client on 127.0.0.1 holds a button word on port 1
// and the pad the guest reads reports it until the client clears it; host events are queued,
// unknown names and malformed arguments are refused.
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <string>

using namespace psx_test;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

}  // namespace

TEST(ProductDebugInput, HeldWordReachesTheGuestPadUntilCleared) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const int port = run.start_debug(ProductRun::demo_args(), {}, &x);
    ASSERT_NE(port, 0) << run.log();
    EXPECT_EQ(ask(port, R"({"cmd":"set_input","id":1,"buttons":"0xFFBF"})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"pad_status"})").find("\"pad\":\"0xFFBF\"") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    EXPECT_EQ(ask(port, R"({"cmd":"clear_input","id":2})"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_TRUE(poll_until([&] {
        return ask(port, R"({"cmd":"pad_status"})").find("\"pad\":\"0xFFFF\"") != std::string::npos || !run.running();
    }, kReactLimit)) << run.log();
    EXPECT_EQ(ask(port, R"({"cmd":"host_key","id":3,"name":"Return"})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"host_key","id":4,"name":"NoSuchKey"})"), "{\"id\":4,\"ok\":false}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"press","id":5,"buttons":1,"connected":7})"),
              "{\"id\":5,\"ok\":false,\"error\":\"connected must be -1 (automatic), 0, or 1\"}\n");
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":6})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}
