// The debug server's input-route player: routes appended over a socket and played on the
// per-poll getters (word by word, from a frame, after a state load, stopped by clear_input),
// refusals that change nothing, a preloaded route file fed through a scripted reader and
// observer, and the environment checks of the instruction histogram and the accepted-update
// verifier.
#include "tests/debug/debug_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "debug/debug_update_verifier.h"
#include "debug/input_histogram.h"

namespace {

class DebugRoute : public DebugServerTest {
protected:
    // The environment, the histogram, the verifier, the route services and the frame counter all
    // belong to the process, so they are put back here before the base fixture goes down.
    void TearDown() override {
        for (const char* v : {"PSX_INPUT_HISTOGRAM_RANGE", "PSX_INPUT_HISTOGRAM_SITES", "PSX_INPUT_UPDATE_CLOCK"}) unsetenv(v);
        input_instruction_histogram_reset();
        debug_update_verifier_reset();
        debug_route_set_services(nullptr);
        psx_video_timing_set_frame_count(0);
        DebugServerTest::TearDown();
    }
    // Each read is a poll that moves an active route on by one word, so calling this changes the
    // state under test.
    std::vector<int> polls(int n) {
        std::vector<int> words;
        for (int i = 0; i < n; ++i) words.push_back(debug_server_get_input_override());
        return words;
    }
};

TEST_F(DebugRoute, AppendedStepsPlayWordByWordThenFallBack) {
    // The two steps hold 2 + 1 = 3 words. Once started, the route refuses further steps until it
    // ends.
    run_table({
        {R"({"cmd":"input_route_append","id":1,"frames":2,"buttons":65471})", "{\"id\":1,\"ok\":true,\"steps\":1}\n"},
        {R"({"cmd":"input_route_append","id":2,"frames":1,"buttons":"0xFFFF"})", "{\"id\":2,\"ok\":true,\"steps\":2}\n"},
        {R"({"cmd":"input_route_start","id":3})",
         "{\"id\":3,\"ok\":true,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"start_frame\":0}\n"},
        {R"({"cmd":"input_route_append","id":4,"frames":1,"buttons":1})", R"({"id":4,"ok":false,"error":"input route is active"})"},
    });
    EXPECT_EQ(polls(3), (std::vector<int>{0xFFBF, 0xFFBF, 0xFFFF}));
    // The route ends with its last word and needs no further poll to notice: index 2 is already
    // past both steps. The steps themselves stay stored.
    EXPECT_EQ(ask(R"({"cmd":"input_route_status","id":5})"),
              "{\"id\":5,\"ok\":true,\"active\":false,\"steps\":2,\"port\":1,\"waiting_for_load\":false,\"index\":2,\"remaining\":0}\n\n");
    EXPECT_EQ(debug_server_get_input_override(), -1) << "played out: the override answers";
    // An ordinary press works again once the route is over: 65533 is 0xFFFD for one poll, then -1.
    ASSERT_EQ(ask(R"({"cmd":"press","buttons":65533,"frames":1})"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(polls(2), (std::vector<int>{0xFFFD, -1}));
}

TEST_F(DebugRoute, StartsAtItsFrameOrAfterALoadAndClearInputStopsIt) {
    // Three words in one step let the checks below read the route several times without appending
    // again. 4095 is 0x0FFF, a word no override here would give.
    ASSERT_NE(ask(R"({"cmd":"input_route_append","frames":3,"buttons":4095})").find("\"ok\":true"), std::string::npos);
    // Frame 50 lies before the requested frame 100, so the first poll has to find the route
    // started but still silent.
    psx_video_timing_set_frame_count(50);
    EXPECT_EQ(ask(R"({"cmd":"input_route_start","id":1,"at_frame":100})"),
              "{\"id\":1,\"ok\":true,\"steps\":1,\"port\":1,\"waiting_for_load\":false,\"start_frame\":100}\n\n");
    EXPECT_EQ(debug_server_get_input_override(), -1) << "before its frame";
    psx_video_timing_set_frame_count(100);
    EXPECT_EQ(debug_server_get_input_override(), 4095);

    // Starting again is allowed while the route is playing, and it moves the route from port 1 to
    // port 2.
    EXPECT_EQ(ask(R"({"cmd":"input_route_start","id":2,"after_load":1,"port":2})"),
              "{\"id\":2,\"ok\":true,\"steps\":1,\"port\":2,\"waiting_for_load\":true,\"start_frame\":0}\n\n");
    EXPECT_EQ(debug_server_get_input_override_port2(), -1) << "waits for a state load";
    // Stands in for a real state load; this notification is what releases a route that waits for
    // one.
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_server_get_input_override_port2(), 4095);
    EXPECT_EQ(debug_server_get_input_override(), -1) << "port 1 is not driven";
    // The clear applies to a route only when the ports match, which the next poll on port 2
    // confirms.
    EXPECT_EQ(ask(R"({"cmd":"clear_input","id":3,"port":1})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_input_override_port2(), 4095) << "clearing port 1 leaves a port 2 route";
    EXPECT_EQ(ask(R"({"cmd":"clear_input","id":4,"port":2})"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
}

TEST_F(DebugRoute, RefusalsChangeNothing) {
    // The first row has to run while nothing is stored. 65536 is the first number that does not
    // fit in 16 bits.
    run_table({
        {R"({"cmd":"input_route_start","id":1})", R"({"id":1,"ok":false,"error":"input route is empty"})"},
        {R"({"cmd":"input_route_append","id":2,"frames":0,"buttons":1})", R"({"id":2,"ok":false,"error":"frames must be positive"})"},
        {R"({"cmd":"input_route_append","id":3,"frames":1})", R"({"id":3,"ok":false,"error":"buttons must be a 16-bit pad word"})"},
        {R"({"cmd":"input_route_append","id":4,"frames":1,"buttons":65536})",
         R"({"id":4,"ok":false,"error":"buttons must be a 16-bit pad word"})"},
    });
    // Exactly 4096 steps fit after the refusals above, which shows that none of those took a slot.
    // ASSERT ends the test at the first failed append.
    for (int i = 0; i < 4096; ++i) ASSERT_NE(ask(R"({"cmd":"input_route_append","frames":1,"buttons":1})").find("\"ok\":true"), std::string::npos);
    // The route is full here, so the start refusals come from their own arguments and cannot be
    // the error for an empty route. The final status shows that none of them started it or changed
    // its port.
    run_table({
        {R"({"cmd":"input_route_append","id":5,"frames":1,"buttons":1})", R"({"id":5,"ok":false,"error":"input route is full"})"},
        {R"({"cmd":"input_route_start","id":6,"port":3})", R"({"id":6,"ok":false,"error":"port must be 1 or 2"})"},
        {R"({"cmd":"input_route_start","id":7,"after_load":2})",
         R"({"id":7,"ok":false,"error":"after_load must be 0 or 1 and cannot combine with at_frame"})"},
        {R"({"cmd":"input_route_start","id":8,"after_load":1,"at_frame":5})",
         R"({"id":8,"ok":false,"error":"after_load must be 0 or 1 and cannot combine with at_frame"})"},
        {R"({"cmd":"input_route_clear","id":9})", R"({"id":9,"ok":true})"},
        {R"({"cmd":"input_route_status","id":10})",
         "{\"id\":10,\"ok\":true,\"active\":false,\"steps\":0,\"port\":1,\"waiting_for_load\":false,\"index\":0,\"remaining\":0}\n"},
    });
}

// A scripted route reader and observer: what the preloaded route reports, in order.
std::vector<std::string> g_seen;
// Gives two steps of 2 + 1 = 3 frames, whatever the path, and returns the number of steps. On
// failure it returns 0 and leaves the reason in why.
uint32_t fake_read(const char*, int* kind, DigitalRouteStep* d, DebugDualShockStep*, uint32_t, uint32_t* frames, char* why,
                   size_t size) {
    *kind = 0;
    // The comma expression writes the message and then yields 0; the environment variable lets the
    // test switch the failure on for a single call.
    if (std::getenv("FAKE_ROUTE_BAD")) return std::snprintf(why, size, "record sequence/reserved"), 0u;
    d[0] = {2, 0xFFEF, 0xFFFF};
    d[1] = {1, 0xFFFF, 0xFFFF};
    *frames = 3;
    return 2;
}

TEST_F(DebugRoute, PreloadedFilePlaysFromPowerOnUnderTheObserver) {
    g_seen.clear();
    // Value initialisation leaves every service that is not set below null instead of
    // indeterminate.
    DebugRouteServices svc{};
    svc.read = fake_read;
    svc.observer_init = [](uint32_t frames) { return g_seen.push_back("init " + std::to_string(frames)), 1; };
    svc.observer_input = [](uint16_t w) { g_seen.push_back("input " + std::to_string(w)); };
    // Only the first word is recorded; the other two arguments are ignored.
    svc.observer_applied = [](uint16_t w, int, int) { g_seen.push_back("applied " + std::to_string(w)); };
    svc.observer_boundary = [](uint32_t n, uint64_t) { g_seen.push_back("boundary " + std::to_string(n)); };
    debug_route_set_services(&svc);
    const std::string file = (dir_ / "route.bin").string();
    // The length is given because a zero byte follows the seventh character, and a plain C string
    // would end there.
    psx_test::write_file(file, std::string("PSXRTI1\0 rest is the reader's", 30));

    // Each refusal comes before the one preload that succeeds. Had any of them stored a route,
    // that preload would be turned down, as the repeated one is.
    psx_video_timing_set_frame_count(1);
    EXPECT_EQ(debug_server_preload_input_route(file.c_str()), 0) << "after the first frame";
    psx_video_timing_set_frame_count(0);
    setenv("FAKE_ROUTE_BAD", "1", 1);
    EXPECT_EQ(debug_server_preload_input_route(file.c_str()), 0);
    unsetenv("FAKE_ROUTE_BAD");
    EXPECT_EQ(debug_server_preload_input_route((dir_ / "missing").string().c_str()), 0);
    ASSERT_EQ(debug_server_preload_input_route(file.c_str()), 1);
    EXPECT_EQ(debug_server_preload_input_route(file.c_str()), 0) << "a route is already stored";

    // The route holds three words, but the fourth poll still gets 0xFFFF and not -1: unlike an
    // appended route, a preloaded one keeps answering after its end, and the extra poll counts as
    // consumed.
    EXPECT_EQ(polls(4), (std::vector<int>{0xFFEF, 0xFFEF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(debug_server_input_route_consumed(), 4u);
    // The observer starts once, with the total of 3 frames. Each poll then reports its boundary,
    // the word read and the word applied, in that order. The fourth poll lies beyond the total and
    // reports no applied word.
    const std::vector<std::string> want = {"init 3",        "boundary 0", "input 65519",  "applied 65535", "boundary 1",
                                           "input 65519",   "applied 65535", "boundary 2", "input 65535",  "applied 65535",
                                           "boundary 3",    "input 65535"};
    EXPECT_EQ(g_seen, want);
    // Position 1 means one word is already used, and the first step lasts two, so the next poll
    // still gives 0xFFEF.
    EXPECT_EQ(debug_server_seek_input_route(1), 1);
    EXPECT_EQ(polls(1), std::vector<int>{0xFFEF}) << "seeking puts it back inside its first step";
    EXPECT_EQ(ask(R"({"cmd":"input_route_start","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"input route is empty\"}\n")
        << "a preloaded route is not the client's to start";
}

TEST(DebugRouteEnvironment, HistogramWindowsAndSitesAreChecked) {
    struct Case {
        const char* range;
        const char* sites;
        int ok;
    };
    // With neither variable set the configuration succeeds, but sites without a range are refused.
    // A range must rise: 10,17 passes, while 10,18 is too wide and 59999,60001 goes too high.
    // Sites must be two different addresses of exactly eight hex digits, each a multiple of four.
    const Case cases[] = {
        {nullptr, nullptr, 1},          {nullptr, "80010000", 0},   {"10,18", nullptr, 0},       {"10,17", nullptr, 1},
        {"17,10", nullptr, 0},          {"10,17x", nullptr, 0},     {"59999,60001", nullptr, 0}, {"5,6", "80010000,8001FFFC", 1},
        {"5,6", "80010000,80010000", 0}, {"5,6", "8001000", 0},     {"5,6", "80010002", 0},      {"5,6", "8001000G", 0},
    };
    for (const Case& c : cases) {
        input_instruction_histogram_reset();
        // A null means the variable must be absent, so it is removed; otherwise the value of an
        // earlier case would still be there.
        c.range ? setenv("PSX_INPUT_HISTOGRAM_RANGE", c.range, 1) : unsetenv("PSX_INPUT_HISTOGRAM_RANGE");
        c.sites ? setenv("PSX_INPUT_HISTOGRAM_SITES", c.sites, 1) : unsetenv("PSX_INPUT_HISTOGRAM_SITES");
        EXPECT_EQ(input_instruction_histogram_configure(), c.ok) << (c.range ? c.range : "-") << " " << (c.sites ? c.sites : "-");
    }
    unsetenv("PSX_INPUT_HISTOGRAM_RANGE");
    unsetenv("PSX_INPUT_HISTOGRAM_SITES");
    input_instruction_histogram_reset();
}

TEST(DebugRouteEnvironment, UpdateClockConfigurationIsChecked) {
    // The same two kinds of step in opposite order: one route begins with no button pressed, the
    // other with one held.
    const DigitalRouteStep idle_first[] = {{2, 0xFFFF, 0xFFFF}, {3, 0xFFBF, 0xFFFF}};
    const DigitalRouteStep pressed_first[] = {{1, 0xFFBF, 0xFFFF}, {3, 0xFFFF, 0xFFFF}};
    struct Case {
        const char* clock;
        const DigitalRouteStep* steps;
        int ok;
    };
    // The first row is the valid one, and the next six change one thing each: eleven or thirteen
    // fields instead of twelve, a ninth field above the eighth, an eighth of 60001, an address not
    // divisible by four, and 32 in the tenth field. The last row keeps the valid text but uses a
    // route that begins with a press.
    const Case cases[] = {
        {"0,0,0,0x100,0,0,0,100,50,0,0,0", idle_first, 1},
        {"0,0,0,0x100,0,0,0,100,50,0,0", idle_first, 0},
        {"0,0,0,0x100,0,0,0,100,50,0,0,0,0", idle_first, 0},
        {"0,0,0,0x100,0,0,0,100,101,0,0,0", idle_first, 0},
        {"0,0,0,0x100,0,0,0,60001,50,0,0,0", idle_first, 0},
        {"0,0,0,0x102,0,0,0,100,50,0,0,0", idle_first, 0},
        {"0,0,0,0x100,0,0,0,100,50,32,0,0", idle_first, 0},
        {"0,0,0,0x100,0,0,0,100,50,0,0,0", pressed_first, 0},
    };
    for (const Case& c : cases) {
        // Drops the previous configuration first, so that an accepted case cannot carry over into
        // a refused one.
        debug_update_verifier_reset();
        setenv("PSX_INPUT_UPDATE_CLOCK", c.clock, 1);
        EXPECT_EQ(debug_update_verifier_configure(c.steps, 2), c.ok) << c.clock;
    }
    unsetenv("PSX_INPUT_UPDATE_CLOCK");
    debug_update_verifier_reset();
    EXPECT_EQ(debug_server_update_poll(0, 0x1234, 1), 0x1234) << "disabled: every word passes";
}

TEST(DebugRouteEnvironmentDeathTest, NonDigitalPollEndsTheRunWithItsReason) {
    // The route begins idle, as the verifier demands; otherwise the configuration would fail
    // before the poll could be tested.
    const DigitalRouteStep steps[] = {{2, 0xFFFF, 0xFFFF}, {3, 0xFFBF, 0xFFFF}};
    setenv("PSX_INPUT_UPDATE_CLOCK", "0,0,0,0x100,0,0,0,100,50,0,0,0", 1);
    ASSERT_EQ(debug_update_verifier_configure(steps, 2), 1);
    // Can be removed at once, because the settings were read when the verifier was configured.
    unsetenv("PSX_INPUT_UPDATE_CLOCK");
    EXPECT_EQ(debug_server_update_poll(1, 0x1234, 1), 0x1234) << "port 2 passes";
    // GoogleTest runs the statement in a child process, so only the child exits with code 4, and
    // its error output is matched against the text. The same last argument passed on port index 1
    // above, so it is the first port that makes it fatal.
    EXPECT_EXIT(debug_server_update_poll(0, 0xFFFF, 1), ::testing::ExitedWithCode(4), "accepted-update replay failed: non-digital P1 poll");
    // The child's exit leaves this process still configured, so the verifier has to be reset here.
    debug_update_verifier_reset();
}

}  // namespace
