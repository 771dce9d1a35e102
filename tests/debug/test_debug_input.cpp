// The debug server's input commands through a real socket client: requests and their replies in
// tables, the overrides the controller path then reads from the getters (frame counts run out,
// holds stay until cleared), argument errors that change nothing, and the host services reached
// through a recording fake of the host's table.
#include "tests/debug/debug_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Entries stay in call order, so a test can compare them index by index; a and b hold the
// callback's numbers, or 0 where it has none to give.
struct HostCall {
    std::string what;
    int a, b;
};
// The callbacks below capture nothing, so whatever they share has to live at namespace scope, and
// SetUp has to reset it for each test.
std::vector<HostCall> g_calls;
int g_fail_after = 1 << 30;  // pushes that succeed before the fake reports a full queue
// Raised by a pause that was accepted and lowered by a resume, with no floor at zero.
int g_depth = 0;
const char* g_toggle_text = "";

// The call is recorded before its success is decided, so a refused push still shows up in g_calls.
// With a limit of 0 the first push makes the size 1, 1 <= 0 is false, and the caller gets 0.
int fake_push(const std::string& what, int a, int b) {
    g_calls.push_back({what, a, b});
    return int(g_calls.size()) <= g_fail_after;
}

// The entries are positional and must follow the member order of DebugHostInput. The pause entry
// raises the depth only when its push succeeds, and the resume entry records nothing, so a resume
// can be seen only through the depth.
const DebugHostInput kFakeHost = {
    [](const char* name, int down, uint16_t mods) { return fake_push(std::string("key ") + name, down, mods); },
    [](const char* name, int down) { return fake_push(std::string("button ") + name, down, 0); },
    [](float x, float y, int wheel) { return fake_push("mouse " + std::to_string(wheel), int(x), int(y)); },
    [](const char* reason) { return fake_push(std::string("pause ") + reason, 0, 0) ? ++g_depth, 1 : 0; },
    [] { --g_depth; },
    [] { return g_depth; },
    [](const char* name, char* buf, size_t size) {
        // Bypasses fake_push, so a toggle succeeds even when the fake queue is full, though its
        // entry still counts towards the limit.
        g_calls.push_back({std::string("toggle ") + name, 0, 0});
        std::snprintf(buf, size, "%s", g_toggle_text);
        return 1;
    },
};

class DebugInput : public DebugServerTest {
protected:
    void SetUp() override {
        DebugServerTest::SetUp();
        debug_input_set_host(&kFakeHost);
        g_calls.clear();
        g_fail_after = 1 << 30;
        g_depth = 0;
        g_toggle_text = "";
    }
    void TearDown() override {
        // Detached before the base fixture is torn down, so the fake does not stay installed for
        // tests that use other fixtures.
        debug_input_set_host(nullptr);
        DebugServerTest::TearDown();
    }
};

TEST_F(DebugInput, PressLastsItsFramesAndHoldsWithFramesZero) {
    // 65471 is 0xFFBF, the idle word 0xFFFF with bit 6 cleared: a pressed button is a 0 bit. Each
    // read of the getter uses up one frame, so three reads see the word and the fourth sees -1.
    ASSERT_EQ(ask(R"({"cmd":"press","id":1,"buttons":65471,"frames":3})"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    // The press named no stick, so there is no axis override to report; the getter is called with
    // a null output here.
    EXPECT_EQ(debug_server_get_axis_override(nullptr), 0);

    ASSERT_EQ(ask(R"({"cmd":"press","buttons":"0xFFFE","frames":0,"lx":300,"ry":0})"), "{\"id\":0,\"ok\":true}\n");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
    uint32_t sticks = 0;
    ASSERT_EQ(debug_server_get_axis_override(&sticks), 1);
    // The sticks are packed from the low byte up as left X, left Y, right X, right Y: FF, 80, 80,
    // 00.
    EXPECT_EQ(sticks, 0x008080FFu) << "left X clamped to 255, absent sticks centred, right Y 0";

    // 131071 is 0x1FFFF, one bit too wide, and is cut to 0xFFFF. Port 2 in the command is index 1
    // in the connection getter.
    ASSERT_EQ(ask(R"({"cmd":"press","port":2,"buttons":131071,"frames":1,"connected":0})"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_pad_connected_override(1), 0);
    EXPECT_EQ(debug_server_get_input_override_port2(), 0xFFFF) << "port 2 keeps 16 bits";
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE) << "port 1 untouched";

    // Port 0 clears both ports: the held word of port 1 and the connection override of port 2 go
    // together.
    ASSERT_EQ(ask(R"({"cmd":"clear_input","port":0})"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_pad_connected_override(1), -1);
    // An index beyond the two ports gets the same -1 as a port without an override.
    EXPECT_EQ(debug_server_get_pad_connected_override(5), -1);
}

TEST_F(DebugInput, MalformedArgumentsAnswerErrorsAndChangeNothing) {
    // The baseline that the refused commands must leave alone. A string of digits is read as
    // hexadecimal even without 0x, so this holds 0xFFF0.
    ASSERT_EQ(ask(R"({"cmd":"set_input","buttons":"FFF0","pad_type":1})"), "{\"id\":0,\"ok\":true}\n");
    // A negative button word counts as missing. The bad connected and pad_type values lie on both
    // sides of their ranges, because -1 itself is a legal value. Row 8 carries a valid pad_type
    // but no buttons, so the whole command must be dropped.
    run_table({
        {R"({"cmd":"press","id":4,"buttons":1,"connected":2})",
         R"({"id":4,"ok":false,"error":"connected must be -1 (automatic), 0, or 1"})"},
        {R"({"cmd":"press","id":5})", R"({"id":5,"ok":false,"error":"missing buttons"})"},
        {R"({"cmd":"press","id":6,"buttons":-4})", R"({"id":6,"ok":false,"error":"missing buttons"})"},
        {R"({"cmd":"press","id":7,"buttons":1,"pad_type":3})",
         R"({"id":7,"ok":false,"error":"pad_type must be -1 (automatic), 0, 1, or 2"})"},
        {R"({"cmd":"set_input","id":8,"pad_type":0})", R"({"id":8,"ok":false,"error":"missing buttons"})"},
        {R"({"cmd":"set_input","id":9,"buttons":"1","connected":-2})",
         R"({"id":9,"ok":false,"error":"connected must be -1 (automatic), 0, or 1"})"},
        {R"({"cmd":"set_input","id":10,"buttons":"1","pad_type":-7})",
         R"({"id":10,"ok":false,"error":"pad_type must be -1 (automatic), 0, 1, or 2"})"},
        {R"({"cmd":"turbo","id":11})", R"({"id":11,"ok":false,"error":"missing enabled"})"},
    });
    EXPECT_EQ(debug_server_get_input_override(), 0xFFF0);
    // Still the baseline's 1, although a refused row asked for 0 and others for values out of
    // range.
    EXPECT_EQ(debug_server_get_pad_type_override(), 1);
    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(DebugInput, SetInputTriggersAndTheHostLayer) {
    ASSERT_EQ(ask(R"({"cmd":"set_input","buttons":"FFFE","lt":300,"connected":1})"), "{\"id\":0,\"ok\":true}\n");
    // Both start at -1, a value no trigger can have, so the checks prove that the getter wrote
    // them. Giving only lt makes the pair valid, with rt at 0.
    int lt = -1, rt = -1;
    ASSERT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
    EXPECT_EQ(lt, 255);
    EXPECT_EQ(rt, 0);
    EXPECT_EQ(debug_server_get_pad_connected_override(0), 1);

    // The host layer accepts a command without buttons, which the guest layer refuses.
    ASSERT_EQ(ask(R"({"cmd":"set_input","layer":"host","rx":7,"rt":9,"connected":0})"), "{\"id\":0,\"ok\":true}\n");
    uint16_t hb = 0;
    uint32_t hs = 0;
    uint8_t hlt = 1, hrt = 0;
    ASSERT_EQ(debug_server_get_host_pad(&hb, &hs, &hlt, &hrt), 1);
    EXPECT_EQ(hb, 0xFFFF) << "no buttons: none pressed";
    // Right X is the third byte, so 7 lands in bits 16 to 23 while the three sticks left out stay
    // at the centre, 0x80.
    EXPECT_EQ(hs, 0x80078080u);
    EXPECT_EQ(hlt, 0);
    EXPECT_EQ(hrt, 9);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFE) << "the guest override stays";
    EXPECT_EQ(debug_server_get_pad_connected_override(0), 1) << "the host layer applies no connection";

    // Without a port the command still drops the host layer along with port 1's held word.
    ASSERT_EQ(ask(R"({"cmd":"clear_input"})"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 1) << "clear_input leaves the triggers";
}

TEST_F(DebugInput, PadStatusReportsTheGuestPadAndEveryOverride) {
    ASSERT_EQ(ask(R"({"cmd":"press","buttons":"0xFFBF","frames":4,"pad_type":2,"ly":16})"), "{\"id\":0,\"ok\":true}\n");
    ASSERT_EQ(ask(R"({"cmd":"set_input","port":2,"buttons":"0x1234"})"), "{\"id\":0,\"ok\":true}\n");
    const std::string r = ask(R"({"cmd":"pad_status","id":3})");
    char pad[8];
    // The pad word is read live from the SIO side, so the expected text follows whatever the guest
    // pad holds instead of a fixed number.
    std::snprintf(pad, sizeof pad, "0x%04X", unsigned(sio_get_pad_buttons_slot(0) & 0xFFFF));
    // rfind with position 0 matches only at the start, which makes this a prefix check; the fields
    // between this part and the overrides are not compared.
    EXPECT_EQ(r.rfind(std::string("{\"id\":3,\"ok\":true,\"pad\":\"") + pad + "\",\"slot0\":{\"buttons\":\"" + pad + "\"", 0), 0u) << r;
    // The frame count is still 4 because asking for the status uses up no frames. 4660 is 0x1234,
    // and ly 16 is the second axis.
    EXPECT_NE(r.find("\"override\":65471,\"override_frames\":4,\"override_pad_type\":2,\"override_p2\":4660,"
                     "\"override_p2_frames\":0,\"override_axes\":[128,16,128,128],\"override_axes_valid\":true,"
                     "\"host_layer\":false,\"host_buttons\":\"0xFFFF\",\"host_axes\":[128,128,128,128],\"host_lt\":0,"
                     "\"host_rt\":0}\n"),
              std::string::npos)
        << r;
}

TEST_F(DebugInput, HostEventsPauseAndKeysGoThroughTheHostTable) {
    // The rows build on each other: the depth follows the earlier pause, and turbo_state reports
    // what the turbo row before it set. In the last row enabled wins over on when both are given.
    run_table({
        {R"({"cmd":"host_key","id":1,"name":"Return","mod":3})", R"({"id":1,"ok":true})"},
        {R"({"cmd":"host_button","id":2,"name":"a","down":1})", R"({"id":2,"ok":true})"},
        {R"({"cmd":"host_mouse","id":3,"x":10,"y":20,"wheel":-1})", R"({"id":3,"ok":true})"},
        {R"({"cmd":"host_pause","id":4,"on":1})", R"({"id":4,"ok":true,"depth":1})"},
        {R"({"cmd":"host_pause","id":5})", R"({"id":5,"ok":true,"depth":1})"},
        {R"({"cmd":"host_pause","id":6,"on":0})", R"({"id":6,"ok":true,"depth":0})"},
        {R"({"cmd":"debug_key","id":7,"key":10})", R"({"id":7,"ok":false,"state":""})"},
        {R"({"cmd":"debug_key","id":8,"key":111})", R"({"id":8,"ok":true,"state":""})"},
        {R"({"cmd":"turbo","id":9,"on":1})", R"({"id":9,"ok":true,"enabled":1})"},
        {R"({"cmd":"turbo_state","id":10})", R"({"id":10,"ok":true,"enabled":1})"},
        {R"({"cmd":"turbo","id":11,"enabled":0,"on":1})", R"({"id":11,"ok":true,"enabled":0})"},
    });
    // A key without down is a press followed by a release, hence two entries, while an explicit
    // down sends one. The depth query, the resume and the refused debug key leave no entry. The
    // number is field a, which for the mouse is x.
    const std::vector<std::pair<std::string, int>> expect = {
        {"key Return", 1}, {"key Return", 0}, {"button a", 1}, {"mouse -1", 10}, {"pause debug", 0}, {"toggle c", 0}};
    ASSERT_EQ(g_calls.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(g_calls[i].what, expect[i].first) << i;
        EXPECT_EQ(g_calls[i].a, expect[i].second) << i;
    }
    EXPECT_EQ(g_calls[0].b, 3) << "modifier bits reach the host";

    // A press that cannot be queued sends no release.
    g_calls.clear();
    // The limit is compared with the size of g_calls, so the list had to be emptied first for this
    // press to be the one that fails.
    g_fail_after = 0;
    EXPECT_EQ(ask(R"({"cmd":"host_button","name":"b"})"), "{\"id\":0,\"ok\":false}\n");
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(DebugInput, DebugKeyStateIsEscapedIntoOneJsonLine) {
    g_toggle_text = "say \"hi\" \\ now\nnext";
    EXPECT_EQ(ask(R"({"cmd":"debug_key","key":3})"), "{\"id\":0,\"ok\":true,\"state\":\"say 'hi' ' now\\u000Anext\"}\n");
}

TEST(DebugInputArming, InitialPadTypeFromTheEnvironment) {
    // The word is what the input getter should answer: the idle 0xFFFF when a pad type was armed,
    // -1 when the value was refused.
    struct Case {
        const char* value;
        int pad_type;
        int word;
    } cases[] = {{"2", 2, 0xFFFF}, {"0", 0, 0xFFFF}, {"3", -1, -1}, {"1x", -1, -1}, {"", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Reset before each case, or a pad type armed by an earlier value would make a refused one
        // look accepted.
        debug_input_reset();
        ::setenv("PSX_DEBUG_INITIAL_PAD_TYPE", c.value, 1);
        testing::internal::CaptureStderr();
        debug_input_arm_from_env();
        const std::string err = testing::internal::GetCapturedStderr();
        ::unsetenv("PSX_DEBUG_INITIAL_PAD_TYPE");
        EXPECT_EQ(debug_server_get_pad_type_override(), c.pad_type);
        EXPECT_EQ(debug_server_get_input_override(), c.word);
        EXPECT_EQ(debug_server_get_input_override(), c.word) << "held with frames 0";
        EXPECT_EQ(debug_server_get_axis_override(nullptr), c.pad_type >= 0 ? 1 : 0);
        // The message is expected only for a refused value that has at least one character, such
        // as 3 or 1x.
        EXPECT_EQ(err.find("invalid PSX_DEBUG_INITIAL_PAD_TYPE") != std::string::npos, c.pad_type < 0 && *c.value);
    }
    // The armed word is held without a frame limit, so it would reach later tests if it were left
    // in place.
    debug_input_reset();
}

}  // namespace
