// Debug input commands in the real product, in its window: a client on 127.0.0.1 holds a button word on port 1
// and the pad the guest reads reports it until the client clears it; a word for port 2, sticks, a pad type and
// a connection reach the pads the same way and leave with the clear; host events are queued, unknown names and
// malformed arguments are refused.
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

TEST(ProductDebugInput, Port2WordSticksPadTypeAndConnectionReachTheGuestPadsUntilCleared) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const int port = run.start_debug(ProductRun::demo_args(), {}, &x);
    ASSERT_NE(port, 0) << run.log();
    auto status = [&] { return ask(port, R"({"cmd":"pad_status"})"); };
    auto status_has = [&](const std::string& text) {
        return poll_until([&] { return status().find(text) != std::string::npos || !run.running(); }, kReactLimit) &&
               run.running();
    };
    // Port 2 as the player left it: its word and connection come back once the client lets go.
    const std::string before = status();
    const size_t at = before.find("\"slot1\":{");
    ASSERT_NE(at, std::string::npos) << before;
    const std::string port2_own = before.substr(at, before.find(",\"analog\"", at) - at);
    EXPECT_EQ(ask(port, R"({"cmd":"set_input","id":1,"port":2,"buttons":"FFFE"})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_TRUE(status_has("\"slot1\":{\"buttons\":\"0xFFFE\",\"connected\":true")) << status();
    // An analog pad whose sticks are not where the word's directions would put them.
    EXPECT_EQ(ask(port, R"({"cmd":"set_input","id":2,"buttons":"FFFF","pad_type":1,"lx":0,"ly":255,"rx":16,"ry":32})"),
              "{\"id\":2,\"ok\":true}\n");
    EXPECT_TRUE(status_has("\"type\":1,\"sticks\":[0,255,16,32]")) << status();
    EXPECT_EQ(ask(port, R"({"cmd":"press","id":3,"buttons":65535,"frames":0,"connected":0})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_TRUE(status_has("\"slot0\":{\"buttons\":\"0xFFFF\",\"connected\":false")) << status();
    EXPECT_EQ(ask(port, R"({"cmd":"clear_input","id":4})"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_TRUE(status_has("\"slot0\":{\"buttons\":\"0xFFFF\",\"connected\":true")) << status();
    EXPECT_TRUE(status_has(port2_own)) << port2_own << " / " << status();
    EXPECT_EQ(ask(port, R"({"cmd":"quit","id":5})"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}
