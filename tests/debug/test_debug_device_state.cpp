// The debug server's GPU, SPU and interrupt families through a socket client, on a machine whose
// device registers the test writes: the GPU state reply shows the display and drawing registers
// as set, VRAM peeks stop at the edge, the display ring keeps the frames it recorded (and its
// files stay in the output folder), the capture mark holds once; an SPU voice reply shows the
// voice's registers, RAM reads stop at the end; the interrupt state, I_MASK trace and timers
// follow the writes; malformed arguments get their error replies.
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_gpu.h"
#include "diag/audio_trace.h"
#include "diag/debug_recorders.h"
#include "gpu/gpu.h"
#include "spu/spu.h"

namespace fs = std::filesystem;

namespace {

// Puts the recorders into a known state around each test and offers two ways to feed the GPU
// directly, plus a small reader for single reply fields. The tests write registers in process and
// read the effect back through the socket.
class DebugDeviceState : public DebugServerTest {
protected:
    void SetUp() override {
        DebugServerTest::SetUp();
        debug_recorders_reset();
    }
    // The release has to come first, while the server can still answer. A mark left in force would
    // keep the display ring held, and a later test would find its frames not recorded.
    void TearDown() override {
        ask(R"({"cmd":"capture_mark","op":"release"})");
        debug_recorders_reset();
        DebugServerTest::TearDown();
    }
    // A 320 x 240 15-bit display at VRAM (64, 16), drawing area (10, 20)-(300, 200), offset (-5, 7).
    static void set_display_and_drawing() {
        // The ranges are chosen to fit the mode: 0xC60 - 0x260 is 2560 video clocks, 320 pixels at
        // 8 clocks each, and 0x100 - 0x10 is 240 lines. The replies show these bounds in decimal,
        // [608,3168] and [16,256].
        gpu_write_gp1(0x03000000u);                            // display on
        gpu_write_gp1(0x05000000u | 64u | (16u << 10));        // display start
        gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));  // horizontal range
        gpu_write_gp1(0x07000000u | 0x10u | (0x100u << 10));   // vertical range
        gpu_write_gp1(0x08000001u);                            // 320 wide, NTSC, 15-bit
        // The three GP0 words below are drawing environment commands. They are also the ones the
        // state reply counts, so another GP0 write in this helper would change gp0_writes, gp0_env
        // and the opcode counts expected by the first test.
        gpu_write_gp0(0xE3000000u | 10u | (20u << 10));
        gpu_write_gp0(0xE4000000u | 300u | (200u << 10));
        // Both offsets are 11-bit two's complement fields. -5 is masked to 0x7FB so that its upper
        // bits do not spill into the y field, which starts at bit 11; the reply must turn it back
        // into -5.
        gpu_write_gp0(0xE5000000u | (uint32_t(-5) & 0x7FFu) | (7u << 11));
    }
    // Four pixels uploaded at (x, y) through GP0: a0, a1, a2, a3.
    static void upload4(int x, int y, uint16_t a0, uint16_t a1, uint16_t a2, uint16_t a3) {
        // A CPU-to-VRAM copy takes the command word, the position, the size and then the pixel
        // data. The size must match the data that follows: 4 by 1 pixels of 16 bits are exactly
        // two words, with the left pixel of a pair in the low half.
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(uint32_t(x) | uint32_t(y) << 16);
        gpu_write_gp0(4u | 1u << 16);
        gpu_write_gp0(a0 | uint32_t(a1) << 16);
        gpu_write_gp0(a2 | uint32_t(a3) << 16);
    }
    // Returns the raw text of the first field with this name, at whatever depth it stands: strings
    // keep their quotes and arrays their brackets. A missing field gives "(absent)", so the
    // comparison fails with a readable value. Quotes are not tracked, so a string value containing
    // commas or brackets would be cut wrongly.
    static std::string key(const std::string& reply, const std::string& name) {
        const size_t at = reply.find("\"" + name + "\":");
        if (at == std::string::npos) return "(absent)";
        // The 3 covers the two quotes around the name and the colon.
        const size_t from = at + name.size() + 3;
        size_t end = from;
        // Counts the brackets opened inside the value. That keeps the commas in [10,20,300,200]
        // from ending it early.
        int depth = 0;
        for (; end < reply.size(); ++end) {
            const char c = reply[end];
            if (c == '[' || c == '{') ++depth;
            if (c == ']' || c == '}') {
                // A closing bracket at depth 0 belongs to the object around the field, so the
                // value ends before it. This is how the last field of an object is delimited,
                // which has no comma behind it.
                if (depth == 0) break;
                --depth;
            }
            if (c == ',' && depth == 0) break;
        }
        return reply.substr(from, end - from);
    }
};

TEST_F(DebugDeviceState, GpuStateShowsTheRegistersAsWritten) {
    set_display_and_drawing();
    GpuDisplayInfo d{};
    // The expected width and height are taken from the GPU module itself, so the table checks that
    // the reply agrees with it. The separate check for 320 below ties the width to the mode that
    // was set.
    gpu_get_display_info(&d);
    const std::string r = ask(R"({"cmd":"gpu_state","id":1})");
    ASSERT_TRUE(diag_test::json_valid(r)) << r;
    const std::pair<const char*, std::string> want[] = {
        {"display_x", "64"},
        {"display_y", "16"},
        {"width", std::to_string(d.width)},
        {"height", std::to_string(d.height)},
        {"depth", "15"},
        {"disabled", "0"},
        {"h_display", "[608,3168]"},
        {"v_display", "[16,256]"},
        {"draw_area", "[10,20,300,200]"},
        {"draw_offset", "[-5,7]"},
        {"gp0_writes", "3"},
        {"gp0_env", "3"},
    };
    // Values are compared as text, so the number format and the order inside the arrays are
    // checked too. gp0_writes is 3 because the five GP1 writes are not counted.
    for (const auto& [name, value] : want) EXPECT_EQ(key(r, name), value) << name << " in " << r;
    EXPECT_EQ(d.width, 320);
    // GPUSTAT as the guest reads it: display on (bit 23 clear), 320 wide (bits 17-18 = 1).
    const uint32_t stat = uint32_t(std::stoul(key(r, "gpustat").substr(1, 10), nullptr, 16));
    // The field was cut out with its quotes, so substr(1, 10) skips the first quote and takes 0x
    // with its eight digits for the conversion.
    EXPECT_EQ(stat & (1u << 23), 0u) << r;
    EXPECT_EQ((stat >> 17) & 3u, 1u) << r;
    EXPECT_EQ(key(r, "ws").front(), '{');
    // Opcodes are grouped by the top byte of the GP0 command word, one for each of the three
    // environment writes.
    EXPECT_EQ(ask(R"({"cmd":"gpu_opcodes","id":2})"), "{\"id\":2,\"ok\":true,\"opcodes\":{\"0xE3\":1,\"0xE4\":1,\"0xE5\":1}}\n");
}

TEST_F(DebugDeviceState, VramPeeksAndFixedRingsAnswerTheirTable) {
    // VRAM is 1024 pixels wide, so x = 1020 fills the last four columns. A peek of 8 from there
    // reaches past the edge: the reply keeps w at 8 and gives zeros for the missing pixels instead
    // of wrapping to column 0 or the next row.
    upload4(1020, 3, 0x1111, 0x2222, 0x3333, 0x7FFF);
    // Nothing has been recorded yet, so the dumps answer with empty lists and zero totals, while
    // missing or contradictory arguments give ok false with their exact message. get_quads is a
    // success with no quads, not an error.
    run_table({
        {R"({"cmd":"vram_peek","id":1,"x":1020,"y":3,"w":8})",
         R"({"id":1,"ok":true,"x":1020,"y":3,"w":8,"h":1,"hex":"1111222233337fff0000000000000000"})"},
        {R"({"cmd":"gpu_ring_stats","id":2})", R"({"id":2,"ok":true,"total":0,"capacity":0,"max_words":12,"oldest_frame":0,"newest_frame":0})"},
        {R"({"cmd":"gp1_dump","id":3})", R"({"id":3,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"cmd":"gpu_frame_dump","id":4})", R"({"id":4,"ok":false,"error":"missing frame"})"},
        {R"({"cmd":"gpu_timeline","id":5,"from":10,"to":5})", R"({"id":5,"ok":false,"error":"to < from"})"},
        {R"({"cmd":"capture_freeze","id":6,"frame":0})", R"({"id":6,"ok":true,"freeze_frame":0,"cur_frame":0,"frozen":0})"},
        {R"({"cmd":"capture_mark","id":7,"op":"hold"})", R"({"id":7,"ok":false,"error":"op must be status|mark|release"})"},
        {R"({"cmd":"get_quads","id":8})", R"({"id":8,"ok":true,"count":0,"quads":[]})"},
    });
    // The requested width of 500 is cut to 128, and the reply reports the width really used. The
    // hex text is then 2 * 128 * 4 = 1024 digits plus the two quotes that key() keeps.
    const std::string wide = ask(R"({"cmd":"vram_peek","x":0,"y":0,"w":500,"h":2})");
    EXPECT_EQ(key(wide, "w"), "128");
    EXPECT_EQ(key(wide, "hex").size(), 2u + 128u * 2u * 4u) << "four digits a pixel, two rows of 128";
}

TEST_F(DebugDeviceState, DisplayRingKeepsRecordedFramesAndWritesInsideTheOutputFolder) {
    set_display_and_drawing();
    // Placed at the display start, so these pixels are in the recorded picture and can be found
    // again at a known offset of the written file.
    upload4(64, 16, 0x001F, 0x03E0, 0x7C00, 0x7FFF);  // red, green, blue, white at the display's corner
    // The pixel store lives for the process once an earlier test started it; a reset empties the slots.
    const std::string empty = debug_display_ring_started() ? "frame not in display ring" : "display ring not started";
    EXPECT_EQ(ask(R"({"cmd":"display_ring_get","id":1,"frame":0,"path":"f.png"})"),
              "{\"id\":1,\"ok\":false,\"error\":\"" + empty + "\"}\n");
    run_table({
        {R"({"cmd":"display_ring_stats","id":2})", R"({"id":2,"ok":true,"capacity":64,"valid":0,"oldest_frame":0,"newest_frame":0})"},
    });
    // Frame numbers start at 0 after the recorder reset, so the three calls record frames 0, 1 and
    // 2.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(debug_server_record_frame(), 1);
    // Frame 65 lies exactly one capacity of 64 after frame 1. A lookup by remainder alone would
    // return frame 1's picture, so the error proves that the stored frame number is compared as
    // well.
    run_table({
        {R"({"cmd":"display_ring_stats","id":3})", R"({"id":3,"ok":true,"capacity":64,"valid":3,"oldest_frame":0,"newest_frame":2})"},
        {R"({"cmd":"display_ring_get","id":4,"path":"f.png"})", R"({"id":4,"ok":false,"error":"missing frame"})"},
        {R"({"cmd":"display_ring_get","id":5,"frame":1})", R"({"id":5,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"display_ring_get","id":6,"frame":65,"path":"f.png"})", R"({"id":6,"ok":false,"error":"frame not in display ring"})"},
        {R"({"cmd":"display_ring_get","id":7,"frame":2,"path":"f.png"})",
         R"({"id":7,"ok":true,"frame":2,"path":"f.png","width":320,"height":240,"depth24":0})"},
        {R"({"cmd":"display_ring_aux","id":8,"frame":1,"path":"v.bin"})", R"({"id":8,"ok":true,"frame":1,"path":"v.bin","vram_words":524288})"},
    });
    const fs::path out = dir_.path();
    ASSERT_TRUE(fs::exists(out / "f.png"));
    // The aux file holds the entire VRAM: 524288 halfwords of two bytes are 1024 * 1024 bytes.
    EXPECT_EQ(fs::file_size(out / "v.bin"), 1024u * 1024u);
    const std::string raw = psx_test::read_file(out / "v.bin");
    // Byte offset of pixel (64, 16): 16 rows of 1024 plus 64 pixels, times two bytes, gives 32896.
    const size_t at = (16u * 1024u + 64u) * 2u;
    // The explicit length of 8 is needed because the expected bytes contain a zero, at which a
    // string built from the bare literal would end.
    EXPECT_EQ(raw.substr(at, 8), std::string("\x1F\x00\xE0\x03\x00\x7C\xFF\x7F", 8)) << "little-endian halfwords from the corner";
    // Names that would leave the folder are refused, and the echoed name is escaped.
    for (const char* path : {"../f.png", "/tmp/f.png"}) {
        const std::string r = ask(std::string(R"({"cmd":"display_ring_get","frame":2,"path":")") + path + "\"}");
        EXPECT_NE(r.find("\"ok\":false"), std::string::npos) << path << ": " << r;
        // Looks in the parent folder, where "../f.png" would have landed.
        EXPECT_FALSE(fs::exists(out.parent_path() / "f.png"));
    }
    // The file name contains a quote. Echoed without escaping it would end the string early, and
    // the reply would no longer parse.
    const std::string quoted = ask(R"({"cmd":"display_ring_aux","frame":2,"path":"q\"x.bin"})");
    EXPECT_TRUE(diag_test::json_valid(quoted.substr(0, quoted.size() - 1))) << quoted;
}

// The reset probe compares the ring's pictures, not the block that holds them: the block outlives
// a reset, so listing its address would make every reset ring differ from a fresh process's.
TEST_F(DebugDeviceState, TheDisplayRingsPicturesRecordHoldsThePicturesNotTheirBlock) {
    // Finds the record by its name and lets its contents callback serialize it, which is the view
    // the comparison of states uses. Matching by name keeps the test independent of the order of
    // the records.
    auto pictures = [] {
        size_t n = 0;
        const PsxStateRecord* r = debug_display_ring_state_records(&n);
        for (size_t i = 0; i < n; ++i)
            if (std::string(r[i].name) == "debug_display_ring.pictures" && r[i].contents) {
                std::string out;
                r[i].contents(r[i].record, &out);
                return out;
            }
        // ADD_FAILURE marks the test as failed and lets the lambda still return a string. The
        // ASSERT macros return without a value, so they cannot be used in a function that returns
        // one.
        ADD_FAILURE() << "no pictures record";
        return std::string();
    };
    set_display_and_drawing();
    upload4(64, 16, 0x001F, 0x03E0, 0x7C00, 0x7FFF);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(debug_server_record_frame(), 1);
    const std::string recorded = pictures();
    // Asserted and not just expected, since the next line cuts bytes out of the string. Three
    // pictures of 1024 x 512 halfwords are 3,145,728 bytes.
    ASSERT_EQ(recorded.size(), 3u * 1024u * 512u * 2u) << "the three recorded pictures";
    EXPECT_EQ(recorded.substr(2 * (16 * 1024 + 64), 2), std::string("\x1F\x00", 2)) << "the display's red corner";
    // The reset must make the serialized contents empty; frames that were merely marked unused but
    // still written out would fail the next check.
    debug_display_ring_reset();
    EXPECT_EQ(pictures(), "") << "a reset ring holds what a fresh one does, whatever block it keeps";
}

TEST_F(DebugDeviceState, CaptureMarkHoldsTheRingAtOneFrameUntilReleased) {
    set_display_and_drawing();
    // Records frame 0 and moves the frame counter to 1, which is why the mark below reports
    // mark_frame 1 while the display ring spans [0,0].
    ASSERT_EQ(debug_server_record_frame(), 1);
    const std::string first = ask(R"({"cmd":"capture_mark","id":1,"op":"mark"})");
    EXPECT_EQ(first, "{\"id\":1,\"ok\":true,\"frozen\":1,\"mark_frame\":1,\"count\":1,\"wide_path\":\"capture_mark_1_wide.png\","
                     "\"wide_ok\":0,\"display_ring\":[0,0],\"gp0_ring\":[0,0],\"frame\":1}\n");
    // The call still returns 1 and the frame counter still advances, to 2, although the ring is
    // held. Holding affects what is stored, not the running count of frames.
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_EQ(ask(R"({"cmd":"capture_mark","id":1,"op":"mark"})"), "{\"id\":1,\"ok\":true,\"frozen\":1,\"mark_frame\":1,\"count\":1,"
                                                                     "\"wide_path\":\"capture_mark_1_wide.png\",\"wide_ok\":0,"
                                                                     "\"display_ring\":[0,0],\"gp0_ring\":[0,0],\"frame\":2}\n")
        << "a second mark changes nothing and the held ring did not record frame 1";
    // Marks through the direct function instead of the command, with the hold still in force. The
    // release reply below keeps count at 1, so this did not start a second mark.
    EXPECT_EQ(debug_server_capture_mark(), 1);
    const std::string released = ask(R"({"cmd":"capture_mark","id":2,"op":"release"})");
    EXPECT_NE(released.find("\"frozen\":0,\"mark_frame\":1,\"count\":1,"), std::string::npos) << released;
    // Recorded after the release as frame 2, so the ring now spans [0,2]. The final request names
    // no op and still reports the state, without marking again.
    ASSERT_EQ(debug_server_record_frame(), 1);
    EXPECT_NE(ask(R"({"cmd":"capture_mark"})").find("\"display_ring\":[0,2],"), std::string::npos);
}

TEST_F(DebugDeviceState, SpuVoiceReplyShowsTheVoiceRegisters) {
    // Each voice has a block of 16 bytes, eight halfword registers, which puts voice 5 at
    // 0x1F801C50.
    const uint32_t v5 = 0x1F801C00u + 5u * 16u;
    // Listed in register order. Addresses are held in units of 8 bytes, so start 0x0200 appears in
    // the reply as 0x01000 and loop 0x0300 as 0x01800. Entry 6 is the current envelope volume and
    // is skipped by the loop below.
    const uint16_t regs[8] = {0x1234, 0x0567, 0x1000, 0x0200, 0x80FF, 0x1FC0, 0, 0x0300};
    for (uint32_t i = 0; i < 8; ++i)
        if (i != 6) spu_write(v5 + i * 2, regs[i]);
    spu_write(0x1F801D80u, 0x3FFF);  // main volume left
    const std::string r = ask(R"({"cmd":"spu_voices","id":1})");
    ASSERT_TRUE(diag_test::json_valid(r)) << r;
    EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"ctrl\":", 0), 0u) << r;
    EXPECT_NE(r.find("\"main_l\":\"0x3FFF\""), std::string::npos) << r;
    EXPECT_NE(r.find("{\"v\":5,\"active\":0,\"vol_l\":\"0x1234\",\"vol_r\":\"0x0567\",\"pitch\":\"0x1000\",\"start\":\"0x01000\","
                     "\"loop\":\"0x01800\",\"adsr_lo\":\"0x80FF\",\"adsr_hi\":\"0x1FC0\","),
              std::string::npos)
        << r;
    // The voices are numbered 0 to 23. Finding 23 and not 24 shows that the list is complete and
    // stops where it should.
    EXPECT_NE(r.find("{\"v\":23,"), std::string::npos);
    EXPECT_EQ(r.find("{\"v\":24,"), std::string::npos);
    // Writes straight into the sound RAM, which avoids a transfer through the SPU registers.
    uint8_t* ram = spu_get_ram_ptr();
    // Marks the first and the last of the final 16 bytes, so a read that stops early or starts in
    // the wrong place shows in the hex text.
    ram[0x7FFF0] = 0xAB, ram[0x7FFFF] = 0x0C, ram[0x100] = 0xFE;
    audio_trace_init();  // the SPU writes above may have been traced
    // A read of 100 bytes at 0x7FFF0 is cut to the 16 left before 0x80000, and a read starting at
    // 0x80000 succeeds with length 0. Addresses may be decimal numbers or hex strings. The
    // audio_wav errors use the key "err" where other replies use "error".
    run_table({
        {R"({"cmd":"spu_ram","id":2,"addr":256,"len":2})", R"({"id":2,"ok":true,"addr":"0x00100","len":2,"hex":"FE00"})"},
        {R"({"cmd":"spu_ram","id":3,"addr":"0x7FFF0","len":100})",
         R"({"id":3,"ok":true,"addr":"0x7FFF0","len":16,"hex":"AB00000000000000000000000000000C"})"},
        {R"({"cmd":"spu_ram","id":4,"addr":"0x80000"})", R"({"id":4,"ok":true,"addr":"0x80000","len":0,"hex":""})"},
        {R"({"cmd":"spu_events_reset","id":5})", "{\"id\":5,\"ok\":true}\n"},
        {R"({"cmd":"spu_events","id":6})", R"({"id":6,"ok":true,"total":0,"count":0,"events":[]})"},
        {R"({"cmd":"audio_wav","id":7})", R"({"id":7,"ok":false,"err":"missing path"})"},
        {R"({"cmd":"audio_wav","id":8,"path":"a.wav"})", R"x({"id":8,"ok":false,"err":"dump failed (bad tap/path or empty ring)"})x"},
        {R"({"cmd":"audio_events","id":9,"count":20000})", R"({"id":9,"ok":true,"total":0,"count":0,"events":[]})"},
    });
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"spu_status"})")));
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"audio_stats"})")));
}

TEST_F(DebugDeviceState, SpuKeyOnShowsInTheVoiceAndTheEventRing) {
    // Start address and pitch are written before the key-on bit, so the voice has its parameters
    // when it starts. The start register takes units of 8 bytes: 0x0400 * 8 is 0x2000.
    spu_write(0x1F801DAAu, 0x8000);  // SPU on
    spu_write(0x1F801C00u + 2u * 16u + 6u, 0x0400);  // voice 2 start at byte 0x2000
    spu_write(0x1F801C00u + 2u * 16u + 4u, 0x1000);
    spu_write(0x1F801D88u, 1u << 2);  // key on voice 2
    const std::string v = ask(R"({"cmd":"spu_voices","id":1})");
    EXPECT_NE(v.find("{\"v\":2,\"active\":1,"), std::string::npos) << v;
    // The same key-on must also be visible in the event ring, which shows that the register write
    // is recorded as well as acted on.
    const std::string e = ask(R"({"cmd":"spu_events","id":2})");
    EXPECT_NE(e.find("\"kind\":\"KEYON\",\"v\":2,"), std::string::npos) << e;
}

TEST_F(DebugDeviceState, InterruptStateTimersAndTheImaskTraceFollowTheWrites) {
    // Sets bits 0, 10 and 22, which the reply decodes as IEc, IM2 and BEV.
    cpu_.cop0[PSX_COP0_SR] = 0x00400401u;
    // The three I_MASK writes move bit 7 up once and down once: 0x005 leaves it clear, 0x085 sets
    // it and 0x001 clears it. That gives one set and one clear among three traced writes.
    psx_write_word(0x1F801074u, 0x005u);
    psx_write_word(0x1F801074u, 0x085u);
    psx_write_word(0x1F801074u, 0x001u);
    const std::string s = ask(R"({"cmd":"irq_state","id":1})");
    EXPECT_NE(s.find("\"i_mask\":\"0x00000001\","), std::string::npos) << s;
    EXPECT_NE(s.find("\"cop0_sr\":\"0x00400401\",\"IEc\":1,\"IM2\":1,\"BEV\":1,"), std::string::npos) << s;
    // A count of 2 selects the two newest writes and lists the older one first, so the initial
    // write of 0x005 shows up merely as the old value of the first entry. The total still counts
    // all three.
    const std::string t = ask(R"({"cmd":"imask_trace","id":2,"count":2})");
    EXPECT_EQ(t, "{\"id\":2,\"ok\":true,\"bit7_sets\":1,\"bit7_clears\":1,\"total\":3,\"count\":2,\"entries\":[\n"
                 "{\"old\":\"0x005\",\"new\":\"0x085\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":32,\"b7s\":1,\"b7c\":0,\"exc\":0}\n"
                 ",\n"
                 "{\"old\":\"0x085\",\"new\":\"0x001\",\"func\":\"0x00000000\",\"pc\":\"0x00000000\",\"w\":32,\"b7s\":0,\"b7c\":1,\"exc\":0}\n"
                 "]}\n\n");
    // With only_b7c the list is limited to writes that cleared bit 7, here the step from 0x085 to
    // 0x001.
    const std::string b7 = ask(R"({"cmd":"imask_trace","id":3,"count":1,"only_b7c":1})");
    EXPECT_NE(b7.find("\"count\":1,\"entries\":[\n{\"old\":\"0x085\""), std::string::npos) << b7;
    // The target is written as 0x0123 and must come back in decimal, 291.
    psx_write_word(0x1F801118u, 0x0123u);  // timer 1 target
    const std::string timers = ask(R"({"cmd":"timers_state","id":4})");
    EXPECT_NE(timers.find("{\"ch\":1,\"counter\":0,\"mode\":"), std::string::npos) << timers;
    EXPECT_NE(timers.find("\"target\":291,"), std::string::npos) << timers;
    // These replies are checked for being well-formed JSON; their numbers are not pinned here.
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"irq_exc_stats"})")));
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"vblank_rate"})")));
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"cycles_to_next_event"})")));
    EXPECT_EQ(ask(R"({"cmd":"irqctx_ring","id":5,"frame_lo":99})"), "{\"id\":5,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(ask(R"({"cmd":"sp_ring","id":6})"), "{\"id\":6,\"ok\":true,\"total\":0,\"entries\":[]}\n");
}

TEST_F(DebugDeviceState, EventRingFilesStayInTheOutputFolder) {
    // Without a path the dump goes to event_ring.json in the output folder, and the file is
    // written even when the ring has just been cleared and holds no entries.
    run_table({
        {R"({"cmd":"event_ring_clear","id":1})", "{\"id\":1,\"ok\":true,\"cleared\":true}\n"},
        {R"({"cmd":"event_ring_dump","id":2})", "{\"id\":2,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":0}\n"},
    });
    EXPECT_TRUE(fs::exists(dir_.path() / "event_ring.json"));
    // A path that climbs out of the folder must be refused in the reply and must also leave no
    // file behind, which the next line checks in the parent folder.
    EXPECT_NE(ask(R"({"cmd":"event_ring_dump","path":"../ev.json"})").find("\"ok\":false"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "ev.json"));
    // A tail length of 0 is accepted and still yields a complete reply with its ring object.
    const std::string tail = ask(R"({"cmd":"event_ring_tail","id":3,"n":0})");
    EXPECT_TRUE(diag_test::json_valid(tail)) << tail;
    EXPECT_EQ(tail.rfind("{\"id\":3,\"ok\":true,\"ring\":{", 0), 0u) << tail;
}

TEST_F(DebugDeviceState, GteMdecAndPortRepliesAnswerTheirTable) {
    // Sets the last of the 32 control registers and the first data register. One search across the
    // seam between the two arrays then checks both values, the end of the first list and the order
    // of the two.
    cpu_.gte_ctrl[31] = 0x00001234u;
    cpu_.gte_data[0] = 0x0000ABCDu;
    const std::string gte = ask(R"({"cmd":"gte_state","id":1})");
    EXPECT_EQ(gte.rfind("{\"id\":1,\"ok\":true,\"gte_exec\":", 0), 0u) << gte;
    EXPECT_NE(gte.find("\"0x00001234\"],\"gte_data\":[\"0x0000ABCD\","), std::string::npos) << gte;
    // Out-of-range arguments are handled differently by each command: an offset of -4 is taken as
    // 0, while a byte_seq of -2 counts as missing and is an error. Giving addr_lo alone is enough
    // for card_trace_dump to report itself as filtered.
    run_table({
        {R"({"cmd":"gte_ring_dump","id":2,"count":100000})", R"({"id":2,"ok":true,"total":0,"emitted":0,"entries":[]})"},
        {R"({"cmd":"gte_intpl_dump","id":3,"offset":-4})", R"({"id":3,"ok":true,"total":0,"emitted":0,"offset":0,"entries":[]})"},
        {R"({"cmd":"gte_frame_stats","id":4})", R"({"id":4,"ok":true,"emitted":0,"frames":[]})"},
        {R"({"cmd":"mdec_trace_clear","id":5})", R"({"id":5,"ok":true})"},
        {R"({"cmd":"mdec_trace","id":6})", R"({"id":6,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"cmd":"sio_trace","id":7})", "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n"},
        {R"({"cmd":"sio_trace_window","id":8})", R"({"id":8,"ok":false,"error":"missing seq"})"},
        {R"({"cmd":"sio_irq_window","id":9,"byte_seq":-2})", R"({"id":9,"ok":false,"error":"missing byte_seq"})"},
        {R"({"cmd":"sio_pc_window","id":10,"byte_seq":7})",
         "{\"id\":10,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[],\"emitted\":0}\n"},
        {R"({"cmd":"card_trace_dump","id":11,"addr_lo":"0x100"})", "{\"id\":11,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":1,\"entries\":[]}\n"},
        {R"({"cmd":"card_txn_dump","id":12})",
         "{\"id\":12,\"ok\":true,\"total_closed\":0,\"open\":false,\"slot_filter\":-1,\"count\":0,\"entries\":[\n],\"emitted\":0}\n"},
    });
    const std::string mdec = ask(R"({"cmd":"mdec_state"})");
    EXPECT_TRUE(diag_test::json_valid(mdec)) << mdec;
    EXPECT_NE(mdec.find(",\"trace_total\":0}"), std::string::npos) << mdec;
    const std::string nclip = ask(R"({"cmd":"nclip_stats","reset":1})");
    EXPECT_TRUE(diag_test::json_valid(nclip)) << nclip;
    EXPECT_NE(ask(R"({"cmd":"pace_state"})").find("\"sio_model\":\"cycle_paced\","), std::string::npos);
    EXPECT_NE(ask(R"({"cmd":"sio_burst_stats"})").find("\"last_break_reason\":\"n/a\"}"), std::string::npos);
    const std::string audit = ask(R"({"cmd":"sio_arm_audit"})");
    // This reply can contain line breaks, so they are removed and the joined text is checked as
    // one JSON value. The message prints the untouched reply.
    std::string joined;
    for (char c : audit)
        if (c != '\n') joined += c;
    EXPECT_TRUE(diag_test::json_valid(joined)) << audit;
    const std::string sio = ask(R"({"cmd":"sio_state"})");
    EXPECT_TRUE(diag_test::json_valid(sio)) << sio;
}

}  // namespace
