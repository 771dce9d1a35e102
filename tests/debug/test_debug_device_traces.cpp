// The debug server's PGXP, card-trace and audio-trace commands through a socket client, on rings
// the test fills through the modules' own recorders: the replies list what was recorded, newest
// kept when the count is short, oldest first, with their filters; the correction switches and
// counters read back; the register shadows stop at the last register.
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"

#include <string>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "core/memory.h"
#include "diag/audio_trace.h"
#include "diag/card_trace.h"
#include "diag/host_span_ring.h"
#include "gpu/gpu.h"

namespace {

// Fills the PGXP rings and the card and audio traces by calling their recorders directly, then
// sends JSON commands with ask() and compares the text of the replies. Many checks pin the start
// of a reply with rfind(..., 0), others look for a fragment, so a change of key order or number
// format fails a test even when the values are right. The traces outlive a single test: SetUp
// empties them and TearDown switches recording off again. store_vertex and note_triangle supply a
// fixed vertex and a movable triangle whose numbers reappear in the expected replies.
constexpr uint32_t kRam = 0x80010000u;
// Packs a MIPS I-type word without masking its parts, so imm must fit in 16 bits or it would spill
// into rt. i_type(0x2B, 29, 8, 0) is SW r8, 0(r29), or 0xAFA80000.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | imm; }
// Leaves the rs field at 0, which is what makes a COP2 word an MFC2. mfc2(8, 14) gives 0x48087000:
// GTE data register 14 into r8.
uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x12u << 26 | rt << 16 | rd << 11; }
long long number(const std::string& text, const std::string& key) { return diag_test::json_number(text, key); }

class DebugDeviceTraces : public DebugServerTest {
protected:
    // The tests state exact totals and sequence numbers, such as total 5 for the stores and total
    // 4 for the audio events, so records left by an earlier test in the same process would shift
    // them.
    void SetUp() override {
        DebugServerTest::SetUp();
        pgxp_reset();
        card_trace_reset();
        audio_trace_init();
    }
    void TearDown() override {
        pgxp_set_enabled(0);
        card_data_writes_set_enabled(0);
        card_trace_reset();
        DebugServerTest::TearDown();
    }
    // A projected vertex (210.5, 145.5) at depth 600 moved into r8 and stored at `address`.
    static constexpr uint32_t kWord = (145u << 16) | 210u;
    static void store_vertex(uint32_t address) {
        // The precise position is 16.16 fixed point: 210.5 * 65536 = 13795328, the x16 the store
        // ring test looks for. kWord carries just the whole parts, 145 << 16 | 210 = 0x009100D2,
        // and goes through all three calls unchanged so that the precise value stays tied to the
        // plain word.
        pgxp_gte_push_sxy(int32_t(210.5 * 65536), int32_t(145.5 * 65536), 600, kWord);
        psx_pgxp_cop2(nullptr, mfc2(8, 14), kWord, 0);
        psx_pgxp_store(nullptr, i_type(0x2B, 29, 8, 0), address, kWord);
    }
    // A triangle drawn in frame `frame`, inside a render pass's checkpoint when `in_pass`.
    static void note_triangle(uint32_t frame, bool in_pass, int16_t x) {
        // Zeroed first, so fields not set below hold no stray bytes.
        PgxpTriangleDetail d{};
        d.frame = frame, d.source_addr = 0x80020000u, d.opcode = 0x20;
        for (int v = 0; v < 3; ++v) {
            d.result[v] = 2, d.index[v] = uint8_t(1 + v), d.raw_x[v] = int16_t(x + 10 * v), d.raw_y[v] = 50;
            // x gets half a pixel on top and y does not: for x = 200 the first vertex has 200 *
            // 65536 + 32768 = 13139968 and 50 * 65536 = 3276800, the numbers the ring test
            // expects.
            d.x16[v] = d.raw_x[v] * 65536 + 32768, d.y16[v] = 50 * 65536, d.z[v] = uint16_t(100 + v);
        }
        if (in_pass) pgxp_checkpoint_begin();
        pgxp_note_triangle_detail(&d);
        // The rollback comes after the note, yet the ring test still expects this record, marked
        // pass 1: undoing a render pass must not take its triangles out of the ring.
        if (in_pass) pgxp_checkpoint_rollback();
    }
};

// The server, once started, hands the store trace the last store's pc and the host frame, so
// every record says where and when it was made.
TEST_F(DebugDeviceTraces, StoreRecordsCarryTheStoresPcAndTheHostFrame) {
    // Unlike the next test, this one sets no trace sources of its own, so the pc and frame in the
    // records have to come through what the running server connected.
    pgxp_set_enabled(1);
    host_frame_stamp(41, 0, 0);
    memory_set_last_store_pc(0x80011230u);
    store_vertex(kRam);
    // Frame and pc change between the two stores. If they were looked up when the reply is built
    // instead of when the store is recorded, both records would show 42 and 0x80011234.
    host_frame_stamp(42, 0, 0);
    memory_set_last_store_pc(0x80011234u);
    store_vertex(kRam + 4);
    const std::string two = ask(R"({"cmd":"pgxp_store_ring","id":1,"count":2})");
    EXPECT_NE(two.find(R"("f":41,"pc":"0x80011230")"), std::string::npos) << two;
    EXPECT_NE(two.find(R"("f":42,"pc":"0x80011234")"), std::string::npos) << two;
}

TEST_F(DebugDeviceTraces, PgxpStoreRingListsTheNewestMatchesOldestFirst) {
    if (pgxp_store_ring_capacity() == 0) {  // only until some test of this process switched the engine on
        EXPECT_EQ(ask(R"({"cmd":"pgxp_store_ring","id":1})"),
                  "{\"id\":1,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}\n");
    }
    pgxp_set_enabled(1);
    int32_t pc = 0x80011000, frame = 3;
    // The trace reads pc and frame through these pointers at each record, so later changes to the
    // locals show up in later records. The call with two nulls below must come before the locals
    // go out of scope.
    pgxp_set_trace_sources(&pc, &frame);
    // The pc moves on after each store: seq 0 to 3 carry 0x80011000 to 0x80011003 and addresses
    // 0x80010000 to 0x8001000C, in frame 3.
    for (uint32_t i = 0; i < 4; ++i) store_vertex(kRam + 4 * i), ++pc;
    frame = 4;
    store_vertex(0x80030000u);
    pgxp_set_trace_sources(nullptr, nullptr);

    // The address filter works before the count. Seq 4 lies above addr_hi, and of the four that
    // pass, the newest two are 2 and 3; taking the newest two first would leave seq 3 alone. The
    // total still counts the filtered record.
    const std::string two = ask(R"({"cmd":"pgxp_store_ring","id":2,"count":2,"addr_hi":"0x80020000"})");
    ASSERT_TRUE(diag_test::json_valid(two)) << two;
    EXPECT_EQ(two.rfind(R"({"id":2,"ok":true,"total":5,"count":2,"stores":[{"seq":2,"f":3,"pc":"0x80011002","a":"0x80010008",)", 0), 0u)
        << two;
    EXPECT_NE(two.find(R"("v":"0x009100D2","op":"0x2B","reg":8,)"), std::string::npos) << two;
    EXPECT_NE(two.find(R"({"seq":3,"f":3,"pc":"0x80011003","a":"0x8001000C",)"), std::string::npos) << two;
    EXPECT_NE(two.find(std::string("\"x16\":") + std::to_string(int32_t(210.5 * 65536))), std::string::npos) << two;
    // By pc, by frame, and a window that holds nothing.
    EXPECT_EQ(number(ask(R"({"cmd":"pgxp_store_ring","pc":"0x80011001"})"), "count"), 1);
    const std::string late = ask(R"({"cmd":"pgxp_store_ring","frame":4})");
    EXPECT_EQ(number(late, "count"), 1);
    EXPECT_NE(late.find(R"("a":"0x80030000")"), std::string::npos) << late;
    EXPECT_EQ(ask(R"({"cmd":"pgxp_store_ring","id":3,"addr_lo":"0x90000000"})"), R"({"id":3,"ok":true,"total":5,"count":0,"stores":[]})" "\n");
}

TEST_F(DebugDeviceTraces, PgxpTriangleRingFiltersByFramePassAndRectangle) {
    pgxp_set_enabled(1);
    // Each triangle spans 20 pixels in x and the next starts 180 further on, so a narrow rectangle
    // can single one out.
    note_triangle(10, false, 0);
    note_triangle(11, true, 200);
    note_triangle(12, false, 400);
    const std::string all = ask(R"({"cmd":"pgxp_tri_ring","id":1})");
    ASSERT_TRUE(diag_test::json_valid(all)) << all;
    EXPECT_EQ(number(all, "count"), 3);
    // Each vertex: status, its word's address, native x and y, precise x and y, index, depth.
    EXPECT_NE(all.find(R"({"seq":1,"f":11,"a":"0x80020000","op":"0x20","pass":1,"v":[[2,"0x80020004",200,50,13139968,3276800,1,100],)"),
              std::string::npos)
        << all;
    struct Case {
        const char* request;
        int count;
    };
    // The rectangle from 195 to 205 holds the vertex at 200 but not those at 210 and 220. The one
    // from -100 to -1 ends just left of the vertex at 0, so it matches nothing, and its corners
    // have to be read as signed.
    const Case cases[] = {
        {R"({"cmd":"pgxp_tri_ring","frame":12})", 1},
        {R"({"cmd":"pgxp_tri_ring","pass":1})", 1},
        {R"({"cmd":"pgxp_tri_ring","x0":195,"y0":0,"x1":205,"y1":100})", 1},   // one vertex inside is enough
        {R"({"cmd":"pgxp_tri_ring","x0":-100,"y0":0,"x1":-1,"y1":100})", 0},
        {R"({"cmd":"pgxp_tri_ring","y0":0,"x1":5,"y1":0})", 3},                // no "x0": no rectangle
        {R"({"cmd":"pgxp_tri_ring","count":2})", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(number(ask(c.request), "count"), c.count) << c.request;
    EXPECT_NE(ask(R"({"cmd":"pgxp_tri_ring","count":2})").find(R"("tris":[{"seq":1,)"), std::string::npos) << "the newest two";
}

TEST_F(DebugDeviceTraces, PgxpShadowsMissesAndCorrectionCounters) {
    pgxp_set_enabled(1);
    store_vertex(kRam);
    // Count 2 takes in the next word as well, which has had no store since the reset. It is listed
    // with live 0 rather than left out.
    const std::string mem = ask(R"({"cmd":"pgxp_shadow","id":1,"addr":"0x80010000","count":2})");
    EXPECT_EQ(mem.rfind(R"({"id":1,"ok":true,"slots":[{"key":"0x80010000","live":1,"value":"0x009100D2",)", 0), 0u) << mem;
    EXPECT_NE(mem.find(R"({"key":"0x80010004","live":0,)"), std::string::npos) << mem;
    // Registers stop after the last one (r33 is LO/HI's second); an address outside memory has none.
    const std::string gpr = ask(R"({"cmd":"pgxp_shadow","space":"gpr","index":32,"count":5})");
    EXPECT_NE(gpr.find(R"("key":"0x00000021")"), std::string::npos) << gpr;
    // Index 32 with count 5 would run to 36; the list has to end at 33 (0x21), so key 0x22 must be
    // absent.
    EXPECT_EQ(gpr.find(R"("key":"0x00000022")"), std::string::npos) << gpr;
    EXPECT_EQ(ask(R"({"cmd":"pgxp_shadow","id":2,"addr":"0x1F900000"})"), R"({"id":2,"ok":true,"slots":[]})" "\n");

    int32_t x, y;
    uint32_t z;
    pgxp_load_precise_word(kRam + 64, kWord, &x, &y, &z);  // untracked
    // The slot is live but was stored with 0x009100D2. Asking with 0x009100D3 must count as a
    // miss, because a precise position belongs to one exact word.
    pgxp_load_precise_word(kRam, kWord + 1, &x, &y, &z);   // mismatch
    const std::string misses = ask(R"({"cmd":"pgxp_miss_ring","id":3,"count":1})");
    EXPECT_EQ(misses.rfind(R"({"id":3,"ok":true,"total":2,"entries":[{"seq":1,"addr":"0x80010000","packet":"0x009100D3",)", 0), 0u)
        << misses;
    EXPECT_NE(misses.find(R"("reason":"mismatch"})"), std::string::npos) << misses;
    // A negative count gives an empty list and leaves the total of two misses untouched.
    EXPECT_EQ(ask(R"({"cmd":"pgxp_miss_ring","id":4,"count":-1})"), R"({"id":4,"ok":true,"total":2,"entries":[]})" "\n");

    // The two switches get opposite values, so a reply that mixed them up would fail.
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(0);
    const std::string g = ask(R"({"cmd":"geom_correction","id":5})");
    ASSERT_TRUE(diag_test::json_valid(g)) << g;
    EXPECT_EQ(g.rfind(R"({"id":5,"ok":true,"geometry_correction":1,"texture_correction":0,"geometry_vertex_hits":)", 0), 0u) << g;
    uint64_t st[PGXP_STAT_COUNT];
    // The expected counters are read from the module after the reply, not written as constants.
    // This works because nothing between the request and this call moves them. The indices 20, 21
    // and 22 below tie the order of the statistics to the reply's keys.
    pgxp_get_stats(st);
    EXPECT_NE(g.find("\"pgxp\":{\"enabled\":1,"), std::string::npos) << g;
    EXPECT_NE(g.find("\"nclip_corrected\":" + std::to_string(st[20]) + ",\"word\":{\"lookups\":" + std::to_string(st[21]) +
                     ",\"hit\":" + std::to_string(st[22])),
              std::string::npos)
        << g;
    // TearDown does not touch this switch, so the test puts it back itself.
    gte_geometry_correction_set(0);
}

TEST_F(DebugDeviceTraces, CardReadSummaryAndDataWritesListWhatTheCardTraceHeld) {
    const uint8_t data[16] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF};
    card_read_summary_record(1, 0x52, 0x3F, 0x7A, 128, data);
    // The destination address arrives in a second step and joins the entry just recorded; the
    // reply shows both in one entry.
    card_read_summary_set_dest(0x800A0000u);
    const std::string sum = ask(R"({"cmd":"card_read_summary","id":1})");
    ASSERT_TRUE(diag_test::json_valid(sum)) << sum;
    EXPECT_EQ(sum.rfind(R"({"id":1,"ok":true,"count":1,"cap":32,"entries":[{"seq":0,"cyc":)", 0), 0u) << sum;
    // Number bases differ by key: the sector 0x3F is printed as decimal 63, while command and
    // checksum stay in hex.
    EXPECT_NE(sum.find(R"("slot":1,"cmd":"0x52","sector":63,"checksum":"0x7A","data_idx":128,)"), std::string::npos) << sum;
    EXPECT_NE(sum.find(R"("dest_ram":"0x800A0000","data_peek":"DEADBEEF0102030405060708090A0BFF"}]})"), std::string::npos) << sum;
    EXPECT_EQ(ask(R"({"cmd":"card_read_summary_reset","id":2})"), "{\"id\":2,\"ok\":true}\n\n");
    EXPECT_EQ(ask(R"({"cmd":"card_read_summary","id":3})"), R"({"id":3,"ok":true,"count":0,"cap":32,"entries":[]})" "\n");

    card_data_writes_set_enabled(1);
    for (uint32_t i = 0; i < 3; ++i) {
        // Each arm announces a byte together with its state, index and slot, and the check with
        // the same value turns it into one entry. The ASSERT stops the test early, since the total
        // of 3 below depends on three matches.
        card_data_writes_arm(uint8_t(0x40 + i), 5, int(i), 0);
        ASSERT_EQ(card_data_writes_check(0x80100000u + i, 0x40 + i, 1), 1);
    }
    const std::string w = ask(R"({"cmd":"card_data_writes","id":4,"count":2})");
    ASSERT_TRUE(diag_test::json_valid(w)) << w;
    // Of the three entries, count 2 lists seq 1 and 2. Seq 1 comes from i = 1, hence address
    // 0x80100001, value 0x41 and mc_idx 1.
    EXPECT_EQ(w.rfind(R"({"id":4,"ok":true,"total_seq":3,"avail":3,"count":2,"entries":[{"seq":1,"cyc":)", 0), 0u) << w;
    EXPECT_NE(w.find(R"("addr":"0x80100001","value":"0x00000041","width":1,"mc_state":5,"mc_idx":1,"slot":0,)"), std::string::npos) << w;
    EXPECT_NE(w.find(R"({"seq":2,)"), std::string::npos) << w;
    EXPECT_EQ(ask(R"({"cmd":"card_data_writes_reset","id":5})"), "{\"id\":5,\"ok\":true}\n\n");
    EXPECT_EQ(ask(R"({"cmd":"card_data_writes","id":6,"count":0})"),
              R"({"id":6,"ok":true,"total_seq":0,"avail":0,"count":0,"entries":[]})" "\n");
}

TEST_F(DebugDeviceTraces, AudioEventsAndStatsFollowTheAudioTrace) {
    audio_trace_event(1, 0x1F801C00u, 0x3FFF);  // an SPU write
    audio_trace_event(2, 735, 0);               // a host pump
    audio_trace_event(4, 0, 0);                 // an underrun
    audio_trace_event(11, 7, 8);                // a kind without a name
    // Two stereo frames, the first at 1000 and -1000, the second silent, so the statistics show
    // frames 2 but nonzero 1, with a peak of 1000.
    const int16_t pcm[4] = {1000, -1000, 0, 0};
    audio_trace_pcm(0, pcm, 2);
    // Count 3 drops seq 0, the SPU write. The arguments are printed in hex, 735 as 0x2DF, and the
    // unnamed kind keeps its record and both arguments under "?".
    const std::string ev = ask(R"({"cmd":"audio_events","id":1,"count":3})");
    ASSERT_TRUE(diag_test::json_valid(ev)) << ev;
    EXPECT_EQ(ev, R"({"id":1,"ok":true,"total":4,"count":3,"events":[{"seq":1,"smp":0,"frame":0,"kind":"RENDER","a":"0x2DF","b":"0x0"},)"
                  R"({"seq":2,"smp":0,"frame":0,"kind":"UNDERRUN","a":"0x0","b":"0x0"},)"
                  R"({"seq":3,"smp":0,"frame":0,"kind":"?","a":"0x7","b":"0x8"}]})" "\n");
    // A count far above what is held returns the four events there are.
    EXPECT_EQ(number(ask(R"({"cmd":"audio_events","count":20000})"), "count"), 4);
    const std::string st = ask(R"({"cmd":"audio_stats","id":2})");
    ASSERT_TRUE(diag_test::json_valid(st)) << st;
    EXPECT_NE(st.find(R"({"name":"spu_out","frames":2,"nonzero":1,"audible":1,"peak":1000,)"), std::string::npos) << st;
    EXPECT_NE(st.find(R"("pump_calls":1,"pump_skips":0,"underruns":1,)"), std::string::npos) << st;
    // The samples handed to audio_trace_pcm add no event, so the total stays at four.
    EXPECT_NE(st.find(R"("events_total":4,)"), std::string::npos) << st;
}

}  // namespace
