// The debug server's host-side device commands through a real socket on a fresh machine without
// a renderer context: the memory-card images as the card files hold them (a magic byte outside
// the printable range, a quote in it, the last bytes of an image, every refusal), the PGXP and
// correction switches with their read-back, the movie-skip status line, and the renderer's
// measuring switches and reports in the state a renderer without timings leaves them.
#include "host/debug/debug_host_commands.h"

#include <filesystem>
#include <string>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "gpu/gpu.h"
#include "host/cards/memcard.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gpu_gl_renderer.h"
#include "sio/sio.h"
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the card, PGXP and renderer-report tests. Cards are reset on both sides of a test,
// so no image stays loaded; the switches the tests turn are put back afterwards because they are
// process-wide.
class DebugHostDevices : public DebugServerTest {
protected:
    void SetUp() override {
        DebugServerTest::SetUp();
        debug_host_commands_install();
        memcard_reset();
    }
    void TearDown() override {
        memcard_reset();
        // The PGXP test ends with texture correction on, and the switches below are cleared
        // whether or not a test got as far as doing so itself.
        pgxp_set_enabled(0);
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        gl_renderer_set_wide_fast(0);
        gl_renderer_set_ws_ablate(0);
        DebugServerTest::TearDown();
    }
};

TEST_F(DebugHostDevices, CardImagesAsTheCardFilesHoldThem) {
    psx_test::TempDir cards;
    // 131072 bytes is the size of a PlayStation memory card, 128 KiB. The marks sit at the first
    // two bytes, at 130999 and at the last byte, 131071; the rest is zero, so a read from the
    // wrong offset shows.
    std::string image(131072, '\0');
    image[0] = 0x01, image[1] = '"';
    // The cast is needed because 0xAB is above 127 and doesn't fit a signed char.
    image[130999] = char(0xAB), image[131071] = char(0x5C);
    psx_test::write_file(cards / "one.mcd", image);
    const std::string path = (cards / "one.mcd").string();
    // The first slot holds the image and the second is disabled. The entry points into path, so
    // path has to outlive the call below.
    const MemcardSlotSetting slots[2] = {{path.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(cards.path().c_str(), slots);

    const std::string st = ask(R"({"cmd":"mc_status","id":1})");
    ASSERT_TRUE(diag_test::json_valid(st)) << st;
    // Bytes outside the printable range appear as ?, so 0x01 and a quote read as ?\" after
    // escaping, while magic_hex keeps the true values 01 22. The empty slot shows two zero bytes
    // the same way.
    EXPECT_EQ(st, "{\"id\":1,\"ok\":true,\"slot0\":{\"present\":true,\"dirty\":false,\"path\":\"" + path +
                      "\",\"magic\":\"?\\\"\",\"magic_hex\":\"0122\",\"flush_result\":0},\"slot1\":{\"present\":false,"
                      "\"dirty\":false,\"path\":\"\",\"magic\":\"??\",\"magic_hex\":\"0000\",\"flush_result\":0}}\n");
    // Slot and offset default to 0. Offset 131073 is refused as out of range, but 131072, the
    // image size itself, passes that check and fails later because no bytes are left to read.
    run_table({
        {R"({"cmd":"card_buffer_dump","id":2,"len":3})", R"({"id":2,"ok":true,"slot":0,"offset":0,"len":3,"hex":"012200"})"},
        {R"({"cmd":"card_buffer_dump","id":3,"slot":2})", R"({"id":3,"ok":false,"error":"bad slot"})"},
        {R"({"cmd":"card_buffer_dump","id":4,"offset":-1})", R"({"id":4,"ok":false,"error":"bad offset"})"},
        {R"({"cmd":"card_buffer_dump","id":5,"offset":131073})", R"({"id":5,"ok":false,"error":"bad offset"})"},
        {R"({"cmd":"card_buffer_dump","id":6,"len":0})", R"({"id":6,"ok":false,"error":"bad len"})"},
        {R"({"cmd":"card_buffer_dump","id":7,"slot":1})", R"({"id":7,"ok":false,"error":"slot empty or read failed"})"},
        {R"({"cmd":"card_buffer_dump","id":8,"offset":131072})", R"({"id":8,"ok":false,"error":"slot empty or read failed"})"},
    });
    // Offset 131,000 with 256 asked for: the 72 bytes to the image's end.
    const std::string tail = ask(R"({"cmd":"card_buffer_dump","id":9,"offset":131000,"len":256})");
    // 131072 - 131000 = 72 bytes: 71 zeros, written as 142 digits, then 5c. The 0xAB just before
    // the offset would show if the read began one byte early.
    EXPECT_EQ(tail, "{\"id\":9,\"ok\":true,\"slot\":0,\"offset\":131000,\"len\":72,\"hex\":\"" + std::string(71 * 2, '0') + "5c\"}\n");
    // Without an id the request is still answered. A byte above 127 must print as two digits, ab,
    // with no sign extension.
    const std::string mid = ask(R"({"cmd":"card_buffer_dump","offset":130999,"len":1})");
    EXPECT_NE(mid.find("\"hex\":\"ab\""), std::string::npos) << mid;
}

TEST_F(DebugHostDevices, PgxpSwitchesSetWhatIsAskedAndReadBack) {
    // Known starting values: texture correction on and tolerance 1.0, so a later 2.5 must come
    // from the command.
    gpu_texture_correction_set(1);
    pgxp_set_tolerance(1.0f);
    // The tolerance is sent as a string with a leading blank and is still read as 2.5.
    const std::string on = ask(R"({"cmd":"pgxp","id":1,"geometry":1,"cpu_mode":1,"culling":0,"tolerance":" 2.5"})");
    ASSERT_TRUE(diag_test::json_valid(on)) << on;
    EXPECT_EQ(on.rfind(R"({"id":1,"ok":true,"enabled":)", 0), 0u) << on;
    EXPECT_NE(on.find(R"("cpu_mode":1,"tolerance":2.500,)"), std::string::npos) << on;
    EXPECT_NE(on.find(R"("culling":0,)"), std::string::npos) << on;
    EXPECT_NE(on.find(R"("depth_clear_reasons":{"config":)"), std::string::npos) << on;
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1) << "geometry alone keeps the texture correction";
    struct Case {
        const char* request;
        float tolerance;
        int texture;
    };
    // The rows build on each other. "x1" leaves 2.5 in place, -0.5 is accepted although negative,
    // and the two rows after it send no tolerance, so -0.5 stays.
    const Case cases[] = {
        {R"({"cmd":"pgxp","tolerance":"x1"})", 2.5f, 1},        // not a number: kept
        {R"({"cmd":"pgxp","tolerance":-0.5})", -0.5f, 1},
        {R"({"cmd":"pgxp","texture":0})", -0.5f, 0},
        {R"({"cmd":"pgxp","geometry":0,"texture":1})", -0.5f, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(diag_test::json_valid(ask(c.request))) << c.request;
        // State is read through the modules' own getters, so a reply that only echoed the request
        // would not pass.
        EXPECT_FLOAT_EQ(pgxp_tolerance(), c.tolerance) << c.request;
        EXPECT_EQ(gpu_texture_correction_enabled(), c.texture) << c.request;
    }
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 1) << "absent switches stay";
}

TEST_F(DebugHostDevices, MovieSkipLineAndRendererReports) {
    const std::string fmv = ask(R"({"cmd":"fmv_state","id":1})");
    ASSERT_TRUE(diag_test::json_valid(fmv)) << fmv;
    EXPECT_EQ(fmv.rfind(R"({"id":1,"ok":true,"config_path":")", 0), 0u) << fmv;
    char pad[32];
    // The button word is taken from the controller port and not assumed. The closing brace in the
    // pattern also pins pad1 as the last member.
    std::snprintf(pad, sizeof pad, "\"pad1\":\"0x%04X\"}", sio_get_pad_buttons());
    EXPECT_NE(fmv.find(pad), std::string::npos) << fmv;
    const std::string hd = ask(R"({"cmd":"fmv_hd","id":2})");
    ASSERT_TRUE(diag_test::json_valid(hd)) << hd;
    EXPECT_EQ(hd.rfind(R"({"id":2,"ok":true,"init":)", 0), 0u) << hd;
    // Swaps and captures count for the whole process (window tests before this one in a shuffled
    // run leave theirs): the reply carries the renderer's own figures.
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    uint32_t period = 0;
    // Must be read before the table is built, as the expected text for gl_interp is put together
    // from these figures.
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps);
    gl_renderer_interpolation_source_diag(nullptr, &period, &captures, &duplicates);
    char interp[320];
    std::snprintf(interp, sizeof interp,
                  R"({"id":3,"ok":true,"enabled":0,"suspended":0,"history":0,"host_hz":0.000,"target_hz":0.000,"swaps":%llu,"source":"vblank","flip_period":%u,"captures":%llu,"duplicates":%llu})",
                  (unsigned long long)swaps, period, (unsigned long long)captures, (unsigned long long)duplicates);
    // For gl_wide_fast a positive number counts as 1, 0 switches off, and -1 leaves the switch as
    // it was, hence 1 in row 7. gl_ws_ablate without a mode reads back, and the out-of-range mode
    // 9 falls to 0 instead of being refused.
    run_table({
        {R"({"cmd":"gl_interp","id":3})", interp},
        {R"({"cmd":"frame_perf","id":4})",
         R"j({"id":4,"ok":false,"error":"no frame_perf samples (GL timer queries unavailable, or no GL frames yet)"})j"},
        {R"({"cmd":"gl_wide_fast","id":5})", R"({"id":5,"ok":true,"on":0})"},
        {R"({"cmd":"gl_wide_fast","id":6,"on":5})", R"({"id":6,"ok":true,"on":1})"},
        {R"({"cmd":"gl_wide_fast","id":7,"on":-1})", R"({"id":7,"ok":true,"on":1})"},
        {R"({"cmd":"gl_wide_fast","id":8,"on":0})", R"({"id":8,"ok":true,"on":0})"},
        {R"({"cmd":"gl_ws_ablate","id":9,"mode":2})", R"({"id":9,"ok":true,"mode":2})"},
        {R"({"cmd":"gl_ws_ablate","id":10})", R"({"id":10,"ok":true,"mode":2})"},
        {R"({"cmd":"gl_ws_ablate","id":11,"mode":9})", R"({"id":11,"ok":true,"mode":0})"},
    });
    const std::string nw = ask(R"({"cmd":"ws_nw","id":12})");
    // The triangle count is asked of the renderer, since earlier tests in the process may have
    // raised it.
    EXPECT_NE(nw.find(",\"nclip_rescues\":0,\"oversize_triangles\":" + std::to_string(gl_renderer_wide_triangle_recovery_count()) + "}"),
              std::string::npos)
        << nw;
}

}  // namespace
