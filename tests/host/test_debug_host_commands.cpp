// The debug server's video, headset, widescreen and presentation commands through a real socket
// on a fresh machine without a renderer context: switches read back what they set, refusals carry
// their texts and change nothing, and replies built from rings and records match those records.
#include "host/debug/debug_host_commands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "content/hd_textures.h"
#include "cop/gte.h"
#include "diag/present_image_ring.h"
#include "enhance/widescreen_backdrop_debug.h"
#include "enhance/widescreen_census.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/video/display_look.h"
#include "host/video/present_sdl.h"
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the tests below, built on the shared socket fixture. The switches they touch are
// process-wide, so an earlier test could leave them changed; set-up puts them to known values
// first, because the tables compare whole replies and start by reading those values back.
class DebugHostCommands : public DebugServerTest {
protected:
    void SetUp() override {
        DebugServerTest::SetUp();
        debug_host_commands_install();
        // The first texture_filter query in the video test expects mode 0 from this line.
        gr_set_texture_filter(0);
        // Scanlines start off at half strength. The video test moves the strength to 35 percent,
        // so a refused value that keeps 35 can't be confused with a fall back to this starting
        // point.
        psx_video_set_scanlines(0, 0.5f);
        // A default-constructed record wipes whatever an earlier test set. The first
        // ws_backdrop_margin query relies on it when it expects margin 0 and mode off.
        const WsBackdropDebug fresh;
        ws_backdrop_debug_set(&fresh);
        gpu_ws_set_params(nullptr);
        // The census is switched off and then emptied, so that the dump in the widescreen test
        // finds zero rows and sequence 0.
        gpu_ws_census_set(0);
        ws_census_reset();
    }
    void TearDown() override {
        // The filter and the census outlive the fixture object, so they are put back here for
        // tests of other fixtures that run later in the same process.
        gr_set_texture_filter(0);
        gpu_ws_census_set(0);
        DebugServerTest::TearDown();
    }
    // Reads one numeric member out of a reply. The result is a long long, wide enough for unsigned
    // 32-bit figures such as sequence numbers to compare without turning negative.
    long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }
};

// Four halfwords uploaded at (x, y) through GP0.
void upload4(int x, int y, uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3) {
    // 0xA0 in the top byte starts a copy from CPU to VRAM. The GPU then takes a destination word,
    // a size word and the pixel data in that order, so these five writes must stay together.
    gpu_write_gp0(0xA0000000u);
    // x goes in the low half and y in the high half. Neither is masked, so a negative x would
    // spill into the y bits.
    gpu_write_gp0(uint32_t(x) | uint32_t(y) << 16);
    // Width 4, height 1: four halfwords, which is exactly the two data words below. With a larger
    // size the GPU would take the next command as pixel data.
    gpu_write_gp0(4u | 1u << 16);
    // The low half is the pixel further left: a0 = 0x1234 and a1 = 0 give the word 0x00001234, and
    // 0x1234 lands at x.
    gpu_write_gp0(a0 | uint32_t(a1) << 16);
    gpu_write_gp0(a2 | uint32_t(a3) << 16);
}

}  // namespace

// The rows run in order on one machine and build on each other, so moving or removing one changes
// what later rows should expect. The read after the table then shows that the last accepted values
// reached the video layer and not just the replies.
TEST_F(DebugHostCommands, VideoSwitchesReadBackAndRefusalsChangeNothing) {
    // Out-of-range input is handled in three ways here. It is clamped: aniso 99 becomes 16. It is
    // ignored with ok still true: pct 150 and -3 leave 35, while on 7 in the same request counts
    // as 1. Or it is refused with a text: 3:4 is narrower than 4:3, 100 exceeds the term limit of
    // 99, and 0, 8641, 999 and 4001 lie just outside their ranges. Row 20 pairs a valid resolution
    // with a bad supersample, and the whole request is refused.
    run_table({
        {R"({"cmd":"texture_filter","id":1})", R"({"id":1,"ok":true,"mode":0})"},
        {R"({"cmd":"texture_filter","id":2,"mode":1})", R"({"id":2,"ok":true,"mode":1})"},
        {R"({"cmd":"texture_filter","id":3})", R"({"id":3,"ok":true,"mode":1})"},
        {R"({"cmd":"texture_lod","id":4,"mode":0,"aniso":2})", R"({"id":4,"ok":true,"mode":0,"aniso":2})"},
        {R"({"cmd":"texture_lod","id":5,"aniso":8})", R"({"id":5,"ok":true,"mode":0,"aniso":8})"},
        {R"({"cmd":"texture_lod","id":6,"mode":1})", R"({"id":6,"ok":true,"mode":1,"aniso":8})"},
        {R"({"cmd":"texture_lod","id":7,"aniso":99})", R"({"id":7,"ok":true,"mode":1,"aniso":16})"},
        {R"({"cmd":"scanline","id":8,"pct":35})", R"({"id":8,"ok":true,"scanlines":0,"strength_pct":35})"},
        {R"({"cmd":"scanline","id":9,"pct":150})", R"({"id":9,"ok":true,"scanlines":0,"strength_pct":35})"},
        {R"({"cmd":"scanline","id":10,"on":7,"pct":-3})", R"({"id":10,"ok":true,"scanlines":1,"strength_pct":35})"},
        {R"({"cmd":"scanline","id":11})", R"({"id":11,"ok":true,"scanlines":1,"strength_pct":35})"},
        {R"({"cmd":"window_size","id":12,"w":640,"h":480})", R"({"id":12,"ok":false,"error":"need a window and 64<=w,h<=16384"})"},
        {R"({"cmd":"display_aspect","id":13,"num":3,"den":4})",
         R"j({"id":13,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"})j"},
        {R"({"cmd":"display_aspect","id":14,"num":100,"den":9})",
         R"j({"id":14,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"})j"},
        {R"({"cmd":"display_aspect","id":15,"den":9})",
         R"j({"id":15,"ok":false,"error":"invalid display aspect (4:3 or wider, terms 1..99)"})j"},
        {R"({"cmd":"video_set","id":16})", R"({"id":16,"ok":false,"error":"video_set needs internal_resolution and/or supersample"})"},
        {R"({"cmd":"video_set","id":17,"internal_resolution":0})",
         R"j({"id":17,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})j"},
        {R"({"cmd":"video_set","id":18,"internal_resolution":8641})",
         R"j({"id":18,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})j"},
        {R"({"cmd":"video_set","id":19,"supersample":999})", R"j({"id":19,"ok":false,"error":"invalid supersample (1000..4000 thousandths)"})j"},
        {R"({"cmd":"video_set","id":20,"internal_resolution":-2,"supersample":4001})",
         R"j({"id":20,"ok":false,"error":"invalid supersample (1000..4000 thousandths)"})j"},
        {R"({"cmd":"dynres_force","id":21})", R"j({"id":21,"ok":false,"error":"need scale (0 releases)"})j"},
        {R"({"cmd":"dynres_force","id":22,"scale":2})", R"({"id":22,"ok":false,"error":"dynamic resolution is not on"})"},
        {R"({"cmd":"dynres_check","id":23})", R"({"id":23,"ok":false,"error":"need seq"})"},
        {R"({"cmd":"dynres_check","id":24,"seq":"1,2,1"})", R"({"id":24,"ok":false,"error":"runtime scale steps are not available"})"},
    });
    // Starts at 0 so that the 0.35 below must have been written by the getter. The command takes
    // whole percent and the video layer holds a fraction: 35 becomes 0.35.
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 0.35f);
}

// Bloom treats an out-of-range strength as no change, not as an error, and the test pins that. The
// second half programs the display through GPU registers and compares video_info with them.
TEST_F(DebugHostCommands, BloomKeepsAStrengthOutsideItsRangeAndVideoInfoShowsTheDisplay) {
    const std::string set = ask(R"({"cmd":"bloom","id":1,"strength":1.25,"threshold":0.4})");
    // rfind with position 0 is a starts-with test. The expected text stops at the passes member,
    // whose value this test leaves open.
    EXPECT_EQ(set.rfind(R"({"id":1,"ok":true,"strength":1.250,"threshold":0.400,"passes":)", 0), 0u) << set;
    // Strength 5 is ignored and the threshold isn't sent, so both earlier values must come back,
    // still with ok true.
    const std::string kept = ask(R"({"cmd":"bloom","id":2,"strength":5})");
    EXPECT_EQ(kept.rfind(R"({"id":2,"ok":true,"strength":1.250,"threshold":0.400,"passes":)", 0), 0u) << kept;
    // The last character is the newline that ends the reply; it is cut off so that just the JSON
    // object is checked.
    EXPECT_TRUE(diag_test::json_valid(kept.substr(0, kept.size() - 1))) << kept;

    gpu_write_gp1(0x03000000u);                      // display on
    // x takes the low ten bits and y starts at bit 10, so 64 and 16 combine to 0x4040. Two
    // different values make swapped fields show up in the checks below.
    gpu_write_gp1(0x05000000u | 64u | (16u << 10));  // display start (64, 16)
    gpu_write_gp1(0x08000001u);                      // 320 wide
    // Width and height also depend on display registers this test leaves alone, so the expected
    // numbers are asked of the GPU instead of being written out here.
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const std::string info = ask(R"({"cmd":"video_info","id":3})");
    ASSERT_TRUE(diag_test::json_valid(info.substr(0, info.size() - 1))) << info;
    // Without a renderer context the software backend must be the one reported.
    EXPECT_NE(info.find("\"backend\":\"software\""), std::string::npos) << info;
    EXPECT_EQ(number(info, "display_x"), 64);
    EXPECT_EQ(number(info, "display_y"), 16);
    EXPECT_EQ(number(info, "display_w"), d.width);
    EXPECT_EQ(number(info, "display_h"), d.height);
    EXPECT_EQ(number(info, "internal_lines"), d.height) << "native scale: one line a picture line";
    EXPECT_EQ(number(info, "gl"), 0) << "no OpenGL context in this test";
    EXPECT_NE(info.find("\"gl_swap_interval\":-2,"), std::string::npos) << info;
}

// The hash's basis and byte order are those of the comparison dynres_check makes: the values
// were worked out apart from this code for zeroed VRAM and for one word 0x1234 at (0, 0).
TEST_F(DebugHostCommands, VramHashFollowsEveryWordInByteOrder) {
    // The constant below holds for zeroed VRAM alone, so the test stops here if the machine starts
    // with something at the origin.
    ASSERT_EQ(gpu_vram_peek(0, 0), 0);
    EXPECT_EQ(debug_vram_hash(), 0x3965bf7a845d0383ull);
    // The other three halfwords are written as zero, so VRAM differs from the zeroed state in a
    // single word.
    upload4(0, 0, 0x1234, 0, 0, 0);
    EXPECT_EQ(debug_vram_hash(), 0xd46113b96360d6fdull);
    // 0x3412 is 0x1234 with its two bytes exchanged, written to the same place. A hash that merely
    // summed the bytes would not notice the difference.
    upload4(0, 0, 0x3412, 0, 0, 0);
    EXPECT_NE(debug_vram_hash(), 0xd46113b96360d6fdull) << "swapped bytes hash alike";
}

// Expects a build without OpenXR: the control reply must say compiled 0 and stage not_compiled.
// The hands, views and input reports still have to answer with well-formed records.
TEST_F(DebugHostCommands, HeadsetRepliesAnswerFromTheLayersRecords) {
    const std::string hands = ask(R"({"cmd":"openxr_hands","id":1})");
    ASSERT_TRUE(diag_test::json_valid(hands.substr(0, hands.size() - 1))) << hands;
    // 4294967295 is the largest unsigned 32-bit value. It has to be printed unsigned; a signed
    // format would show -1.
    EXPECT_NE(hands.find("\"age_ms\":4294967295,"), std::string::npos) << hands;
    EXPECT_EQ(hands.find("\"active\":1"), std::string::npos) << "a pose is active: " << hands;
    // Kept as the starting point for the recenter below. That check asks for a larger number, not
    // an exact one, so it doesn't depend on how many steps a recenter takes.
    const long long seq = number(hands, "sequence");

    // Enabling is refused, but the recenter in the same request has already cleared the hands.
    EXPECT_EQ(ask(R"({"cmd":"openxr_control","id":2,"recenter":1,"enable":1})"),
              "{\"id\":2,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n");
    EXPECT_GT(number(ask(R"({"cmd":"openxr_hands","id":3})"), "sequence"), seq);

    // Switching off is accepted even though switching on was refused.
    const std::string off = ask(R"({"cmd":"openxr_control","id":4,"enable":0})");
    EXPECT_EQ(off.rfind(R"({"id":4,"ok":true,"compiled":0,"enabled":0,"initialized":0,"running":0,"state":0,"tracking":0,)"
                        R"("frame_open":0,"result":0,"stage":"not_compiled",)", 0), 0u) << off;
    // The id is 4 again on purpose: with equal ids the two commands must give the same text,
    // character for character.
    EXPECT_EQ(ask(R"({"cmd":"openxr_stats","id":4})"), off);

    // Four lines that together are one object.
    const std::string views = ask(R"({"cmd":"openxr_views","id":5})");
    std::vector<std::string> lines;
    // Cuts the reply at its newlines and leaves them out; "a\nb\n" gives "a" and "b". Text after
    // the last newline would be dropped, which the line count and the check on the closing line
    // guard against.
    for (size_t at = 0, nl; (nl = views.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(views.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << views;
    EXPECT_EQ(lines[3], "]}");
    // The second eye's line opens with the comma that separates it from the first, so the pieces
    // are not valid JSON alone and are joined before the check.
    EXPECT_EQ(lines[2].rfind(",{\"eye\":1,", 0), 0u) << lines[2];
    EXPECT_TRUE(diag_test::json_valid(lines[0] + lines[1] + lines[2] + lines[3])) << views;

    const std::string input = ask(R"({"cmd":"openxr_input","id":6})");
    EXPECT_TRUE(diag_test::json_valid(input.substr(0, input.size() - 1))) << input;
    // Two sticks with two axes, at rest and printed with six decimals.
    EXPECT_NE(input.find("\"stick\":[[0.000000,0.000000],[0.000000,0.000000]],"), std::string::npos) << input;
    // Reports only look: neither the input sample nor the hands move on for being asked about.
    const long long hands_seq = number(ask(R"({"cmd":"openxr_hands","id":7})"), "sequence");
    // Compared with the sequence in reply 6, with a hands query in between, so asking for one
    // report must not advance the other either.
    EXPECT_EQ(number(ask(R"({"cmd":"openxr_input","id":8})"), "sequence"), number(input, "sequence"));
    EXPECT_EQ(number(ask(R"({"cmd":"openxr_hands","id":9})"), "sequence"), hands_seq);
}

// The table covers replies and refusals. After it the test looks at the files and at the settings
// themselves, since a reply could echo a request without storing it.
TEST_F(DebugHostCommands, WidescreenSwitchesAndTheirRefusals) {
    // The margin rows show how the number picks the mode: 0 is off, -2 adaptive, -7 whole-row and
    // 5 widen-cols. A ws_dome request without a ratio answers 16:9 and doesn't repeat the 4:3 of
    // the row before. The census dump works after recording is switched off, and with no name
    // given it writes psx_census.csv. Row 24 stands before row 21, which does no harm because ids
    // are merely echoed.
    run_table({
        {R"({"cmd":"ws_backdrop_margin","id":1})", R"({"id":1,"ok":true,"margin":0,"mode":"off"})"},
        {R"({"cmd":"ws_backdrop_margin","id":2,"m":-2})", R"({"id":2,"ok":true,"margin":-2,"mode":"adaptive"})"},
        {R"({"cmd":"ws_backdrop_margin","id":3})", R"({"id":3,"ok":true,"margin":-2,"mode":"adaptive"})"},
        {R"({"cmd":"ws_backdrop_margin","id":4,"m":-7})", R"({"id":4,"ok":true,"margin":-7,"mode":"whole-row"})"},
        {R"({"cmd":"ws_backdrop_margin","id":5,"m":5})", R"({"id":5,"ok":true,"margin":5,"mode":"widen-cols"})"},
        {R"({"cmd":"ws_margin","id":6,"value":-3})", R"j({"id":6,"ok":false,"error":"missing value (>=0 to force, -1 to clear)"})j"},
        {R"({"cmd":"ws_margin","id":7})", R"j({"id":7,"ok":false,"error":"missing value (>=0 to force, -1 to clear)"})j"},
        {R"({"cmd":"ws_hud_mode","id":8})", R"j({"id":8,"ok":false,"error":"missing tag_rects (0|1)"})j"},
        {R"({"cmd":"ws_hud_mode","id":9,"tag_rects":3})", R"({"id":9,"ok":true,"tag_rects":1})"},
        {R"({"cmd":"ws_hud_mode","id":10,"tag_rects":0})", R"({"id":10,"ok":true,"tag_rects":0})"},
        {R"({"cmd":"ws_aspect","id":11,"num":16})", R"j({"id":11,"ok":false,"error":"need num>0 den>0 (4 3 = squash off)"})j"},
        {R"({"cmd":"ws_aspect","id":12,"num":4,"den":3})", R"({"id":12,"ok":true,"num":4,"den":3})"},
        {R"({"cmd":"ws_aspect_cone_site","id":13})", R"({"id":13,"ok":false,"error":"missing address"})"},
        {R"({"cmd":"ws_aspect_cone_site","id":14,"address":"0x80012340"})",
         R"({"id":14,"ok":false,"error":"aspect-cone site not configured"})"},
        {R"({"cmd":"ws_dome","id":15,"num":4,"den":3})", R"({"id":15,"ok":true,"on":1,"num":4,"den":3})"},
        {R"({"cmd":"ws_dome","id":16,"on":0})", R"({"id":16,"ok":true,"on":0,"num":16,"den":9})"},
        {R"({"cmd":"ws_census","id":17})", R"j({"id":17,"ok":false,"error":"missing start/end (or action on|off)"})j"},
        {R"({"cmd":"ws_census","id":18,"action":"on"})", R"({"id":18,"ok":true,"on":1,"seq":0})"},
        {R"({"cmd":"ws_census","id":19,"start":0,"end":9,"out":"../out.csv"})",
         R"({"id":19,"ok":false,"error":"census dump: cannot open file"})"},
        {R"({"cmd":"ws_census","id":20,"action":"off"})", R"({"id":20,"ok":true,"on":0,"seq":0})"},
        {R"({"cmd":"ws_census","id":24,"start":0,"end":9})", R"({"id":24,"ok":true,"rows":0,"path":"psx_census.csv","seq":0})"},
        {R"({"cmd":"orvel_freshfix","id":21})", R"({"id":21,"ok":true,"freshfix":0,"last_refill_cols":0,"validate_total":0,"validate_bad":-1})"},
    });
    // The name given in row 19 would have landed one level above the output folder, so that is
    // where to look.
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "out.csv"));
    // A dump with no rows still writes the header line, so the column order is pinned here too.
    EXPECT_EQ(psx_test::read_file(dir_.path() / "psx_census.csv"), "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
    // The last margin row set 5, and nothing after it in the table sends another margin.
    EXPECT_EQ(ws_backdrop_debug()->g_ws_bd_margin, 5);

    // The debug stretch filter switches stretching on, and the window is kept as physical addresses.
    gpu_ws_set_backdrop_stretch(0, -1);
    // The addresses are hex strings, with or without 0x. Dropping the segment bits turns
    // 0x80010000 into 00010000 and A0020000 into 00020000, and the clut keeps its low 16 bits, so
    // 0x1ABCD becomes abcd. The counters are zero as nothing has been drawn.
    EXPECT_EQ(ask(R"({"cmd":"ws_dbg_stretch","id":22,"mode":2,"pct":40,"lo":"0x80010000","hi":"A0020000","clut":"0x1ABCD"})"),
              "{\"id\":22,\"ok\":true,\"mode\":2,\"on\":1,\"pct\":40,\"lo\":\"00010000\",\"hi\":\"00020000\",\"clut\":\"abcd\","
              "\"matched\":0,\"matched_tagged\":0,\"applied\":0}\n");
    EXPECT_EQ(ws_backdrop_debug()->g_ws_bd_phase_mode, 1);
    // pct is not sent, so the 40 set by the debug command above must still be there.
    const std::string stretch = ask(R"({"cmd":"ws_backdrop_stretch","id":23,"on":0,"thresh":12})");
    EXPECT_EQ(stretch.rfind(R"({"id":23,"ok":true,"on":0,"pct":40,"thresh":12,"mode":1,"dbg":{"applied":0,)", 0), 0u) << stretch;
    EXPECT_EQ(gpu_ws_params()->g_ws_bd_stretch_on, 0);
}

// Each query hands out the depth statistics and starts them afresh. No points are transformed
// between the two queries, so the second must report zeros while the threshold stays.
TEST_F(DebugHostCommands, FarThresholdStatisticsCoverOnlyTheTimeSinceTheLastQuery) {
    // Only the threshold is checked in this reply; its statistics may include work done before the
    // test.
    const std::string first = ask(R"({"cmd":"ws_far_threshold","id":1,"t":4000})");
    EXPECT_EQ(number(first, "threshold"), 4000) << first;
    EXPECT_EQ(gte_ws_get_far_threshold(), 4000);
    EXPECT_EQ(ask(R"({"cmd":"ws_far_threshold","id":2})"),
              "{\"id\":2,\"ok\":true,\"threshold\":4000,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}\n");
}

TEST_F(DebugHostCommands, PresentRingListsTheNewestRecordsAndRefusesWithoutARenderer) {
    // The total counts for the whole process, so later numbers are taken relative to it.
    const uint64_t before = present_ring_total();
    // Two records of kind 1 at width 320, then one of kind 2 at width 426. The newest differs from
    // the others, which lets the checks tell which end of the ring was listed.
    for (int i = 0; i < 3; ++i) present_ring_commit(uint8_t(i == 2 ? 2 : 1), 320, 240, uint16_t(i == 2 ? 426 : 320));
    const std::string one = ask(R"({"cmd":"present_ring","id":1,"n":0})");
    ASSERT_TRUE(diag_test::json_valid(one.substr(0, one.size() - 1))) << one;
    EXPECT_EQ(number(one, "total"), (long long)(before + 3));
    // Records are numbered from 0, so after three commits the newest is before + 2, one less than
    // the total.
    EXPECT_NE(one.find(",\"events\":[[" + std::to_string(before + 2) + ","), std::string::npos) << one;
    EXPECT_NE(one.find(",\"wide\",426,320,240,"), std::string::npos) << one;
    // "],[" would separate two entries; n 0 is raised to one entry and not taken as none.
    EXPECT_EQ(one.find("],["), std::string::npos) << "n 0 lists one entry: " << one;
    // With n 3 the list reaches back to the kind 1 records, which are named native43.
    const std::string three = ask(R"({"cmd":"present_ring","id":2,"n":3})");
    EXPECT_NE(three.find(",\"native43\",320,320,240,"), std::string::npos) << three;

    // The image request needs a path as well as a frame or sequence, so rows 5 and 6 each leave
    // one out. Counts 0 and 101 are the nearest values outside 1..100. Folders are refused both
    // when they climb out with ".." and when they are absolute.
    run_table({
        {R"({"cmd":"gl_vram_diff","id":3})", R"({"id":3,"ok":false,"error":"GL pipeline inactive"})"},
        {R"({"cmd":"gl_fbo_peek","id":4,"w":500})", R"({"id":4,"ok":false,"error":"GL pipeline inactive or rect out of range"})"},
        {R"({"cmd":"present_image_ring_get","id":5,"frame":3})", R"({"id":5,"ok":false,"error":"need frame or sequence and path"})"},
        {R"({"cmd":"present_image_ring_get","id":6,"path":"a.png"})", R"({"id":6,"ok":false,"error":"need frame or sequence and path"})"},
        {R"({"cmd":"stereo_dump","id":8})", R"({"id":8,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"stereo_dump","id":9,"path":"pairs","count":0})", R"({"id":9,"ok":false,"error":"count must be 1..100"})"},
        {R"({"cmd":"stereo_dump","id":10,"path":"pairs","count":101})", R"({"id":10,"ok":false,"error":"count must be 1..100"})"},
        {R"({"cmd":"stereo_dump","id":11,"path":"../pairs","count":1})",
         R"j({"id":11,"ok":false,"error":"stereo dump folder refused (a name inside the output folder)"})j"},
        {R"({"cmd":"render_pass_dump","id":13})", R"({"id":13,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"render_pass_dump","id":14,"path":"../gens","count":2})",
         R"j({"id":14,"ok":false,"error":"render pass dump folder refused (a name inside the output folder)"})j"},
        {R"({"cmd":"render_pass_dump","id":15,"path":"/tmp/gens","count":2})",
         R"j({"id":15,"ok":false,"error":"render pass dump folder refused (a name inside the output folder)"})j"},
    });
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "gens"));
    // A link inside the output folder leads elsewhere: neither dump makes its folder through it.
    psx_test::TempDir elsewhere;
    // "ldir/gens" is relative and has no ".." in it, so its text alone looks acceptable; the
    // refusal depends on where the link leads.
    fs::create_directory_symlink(elsewhere.path(), dir_ / "ldir");
    run_table({
        {R"({"cmd":"render_pass_dump","id":18,"path":"ldir/gens","count":2})",
         R"j({"id":18,"ok":false,"error":"render pass dump folder refused (a name inside the output folder)"})j"},
        {R"({"cmd":"stereo_dump","id":19,"path":"ldir/pairs","count":1})",
         R"j({"id":19,"ok":false,"error":"stereo dump folder refused (a name inside the output folder)"})j"},
    });
    // A folder made through the link would appear at its target, so the target is searched and not
    // the output folder.
    EXPECT_FALSE(fs::exists(elsewhere / "gens"));
    EXPECT_FALSE(fs::exists(elsewhere / "pairs"));
    // The figures in these two replies are left open; they just have to be well formed and report
    // success.
    for (const char* cmd : {R"({"cmd":"render_pass_stats","id":16})", R"({"cmd":"stereo_stats","id":17})"}) {
        const std::string stats = ask(cmd);
        EXPECT_TRUE(diag_test::json_valid(stats.substr(0, stats.size() - 1))) << stats;
        EXPECT_NE(stats.find("\"ok\":true"), std::string::npos) << stats;
    }
    EXPECT_EQ(ask(R"({"cmd":"render_thread","id":12})").rfind(R"({"id":12,"ok":true,"active":0,)", 0), 0u);
    // Belongs to the "../pairs" request in the first table.
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "pairs"));
    // A present the ring never held (earlier tests of this process may have filled it).
    uint32_t lo = 0, hi = 0;
    // hi is the newest sequence held, so hi + 1000 lies beyond the ring however full it is.
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(ask("{\"cmd\":\"present_image_ring_get\",\"id\":7,\"sequence\":" + std::to_string(hi + 1000) + ",\"path\":\"a.png\"}"),
              "{\"id\":7,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
}

TEST_F(DebugHostCommands, ThumbnailOfAPresentIsWrittenInsideTheOutputFolder) {
    // The environment can switch the ring off, and then there is no image to fetch, so the test is
    // skipped instead of failing.
    if (!present_image_ring_accepting()) GTEST_SKIP() << "the thumbnail ring is switched off in this environment";
    std::vector<uint32_t> argb(320 * 240, 0xFF2040C0u);
    present_image_ring_push_argb(77, argb.data(), 320, 240, 320);
    uint32_t lo = 0, hi = 0;
    // The image pushed just above is the newest one, so hi is its sequence number.
    present_image_ring_sequence_span(&lo, &hi);
    const std::string got = ask("{\"cmd\":\"present_image_ring_get\",\"id\":1,\"sequence\":" + std::to_string(hi) +
                                ",\"path\":\"thumb.png\"}");
    EXPECT_EQ(got.rfind("{\"id\":1,\"ok\":true,\"frame\":77,\"sequence\":" + std::to_string(hi) + ",", 0), 0u) << got;
    // The 240-line picture is held at half height.
    EXPECT_EQ(number(got, "height"), 120);
    EXPECT_TRUE(fs::exists(dir_.path() / "thumb.png"));
    // Frame 77 was just pushed, so it is the absolute path that this request is meant to fail on.
    EXPECT_NE(ask(R"({"cmd":"present_image_ring_get","id":2,"frame":77,"path":"/tmp/x.png"})").find("\"ok\":false"),
              std::string::npos);
}

// Covers both formats, the limits on max and the escaping of an unknown format name.
TEST_F(DebugHostCommands, FrameTraceExportsInTheRequestedFormat) {
    // A negative max is raised to 0. The chrome request below sends none and gets the default of
    // 240.
    const std::string json = ask(R"({"cmd":"frame_trace","id":1,"max":-5})");
    ASSERT_TRUE(diag_test::json_valid(json.substr(0, json.size() - 1))) << json;
    EXPECT_NE(json.find("\"format\":\"json\",\"max\":0,\"trace\":"), std::string::npos) << json;
    const std::string chrome = ask(R"({"cmd":"frame_trace","id":2,"format":"chrome"})");
    ASSERT_TRUE(diag_test::json_valid(chrome.substr(0, chrome.size() - 1))) << chrome;
    EXPECT_NE(chrome.find("\"format\":\"chrome\",\"max\":240,\"trace\":{"), std::string::npos) << chrome;
    // The raw string carries an escaped quote, so the server receives a"b and has to escape it
    // again in its reply.
    const std::string odd = ask(R"({"cmd":"frame_trace","id":3,"format":"a\"b"})");
    EXPECT_TRUE(diag_test::json_valid(odd.substr(0, odd.size() - 1))) << "the echoed format is escaped: " << odd;
}

// The pack folder is remembered while replacements are off, so they can be switched on again;
// values other than 0 and 1 are refused before anything changes.
TEST_F(DebugHostCommands, TexturePackSwitchesFollowTheRememberedFolder) {
    // The texture state is process-wide, so replacements an earlier test left on are switched off
    // first.
    hd_textures_shutdown();
    HdTexturesDiag before;
    hd_textures_get_diag(&before);
    // An earlier test in the same process may have configured a folder, and shutting down does not
    // forget it. The refusal for having no pack can be checked only while the remembered root is
    // empty.
    if (before.root.empty()) {
        EXPECT_EQ(ask(R"({"cmd":"hd_textures","id":1,"replacements":1})"),
                  "{\"id\":1,\"ok\":false,\"error\":\"no texture pack is configured; enable the mod and click Play\"}\n");
    }
    // The quotes in the name are there to test the escaping of the path in the reply.
    const fs::path pack = dir_.path() / "pack \"q\"";
    // Just the replacements folder is made; the dumps folder must come from switching dump on
    // further down.
    fs::create_directories(pack / "replacements");
    std::string err;
    ASSERT_TRUE(hd_textures_configure(HdTexturesConfig{pack.string(), "", true}, &err)) << err;
    // A refused value must leave the state alone: the next reply still shows replacements on and
    // dump off.
    EXPECT_EQ(ask(R"({"cmd":"hd_textures","id":2,"dump":2})"), "{\"id\":2,\"ok\":false,\"error\":\"replacements and dump must be 0 or 1\"}\n");
    const std::string on = ask(R"({"cmd":"hd_textures","id":3})");
    ASSERT_TRUE(diag_test::json_valid(on.substr(0, on.size() - 1))) << "the folder's quotes are escaped: " << on;
    EXPECT_NE(on.find("\"active\":true,\"replacements\":true,\"dump\":false,\"format\":2,"), std::string::npos) << on;
    const std::string off = ask(R"({"cmd":"hd_textures","id":4,"replacements":0})");
    EXPECT_NE(off.find("\"active\":false,\"replacements\":false,\"dump\":false,\"format\":0,"), std::string::npos) << off;
    // No folder is sent with this request, so it can succeed only through the remembered one.
    // Format goes back from 0 to 2 with it.
    const std::string again = ask(R"({"cmd":"hd_textures","id":5,"replacements":1,"dump":1})");
    EXPECT_NE(again.find("\"active\":true,\"replacements\":true,\"dump\":true,\"format\":2,"), std::string::npos) << again;
    EXPECT_TRUE(fs::is_directory(pack / "dumps"));
    // Leaves replacements and dumping off before the fixture is torn down.
    hd_textures_shutdown();
}
