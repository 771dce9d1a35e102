// The debug server's write, read and I/O trace commands through a socket client: the built-in
// range tables and their edits, guest stores recorded exactly as made (inside the ranges only,
// transitions only on a change, the boot store from its first slot), I/O writes and windowed
// reads, dump filters and clamps, the boot summary, and watchpoints whose changes follow the
// next reply.
#include "tests/debug/debug_fixture.h"

#include <string>

#include "core/memory.h"

namespace {

// This class adds no set-up of its own. Its tests count on the base fixture to start them with the
// built-in range tables and empty rings, as sequence numbers and totals are compared from 0.
class DebugTraces : public DebugServerTest {
protected:
    // The PC must be set before the write, because the write is the moment at which the store is
    // recorded. A pc of 0 marks a store without one.
    void store(uint32_t addr, uint32_t value, uint32_t pc) {
        memory_set_last_store_pc(pc);
        psx_write_word(addr, value);
    }
};

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". An empty search text would match at each position and at the end, giving the
// length plus one.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Checks the tables as they start, then edits them until they are full. Ranges are kept and
// printed as physical addresses, whatever segment the client names.
TEST_F(DebugTraces, RangeTablesStartBuiltInAndEditAsAsked) {
    const std::string ranges = ask(R"({"cmd":"wtrace_ranges","id":1})");
    EXPECT_EQ(ranges.rfind("{\"id\":1,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079EB0\",\"hi\":\"0x00079EC0\"}", 0), 0u)
        << ranges;
    EXPECT_EQ(count_of(ranges, "\"slot\":"), 22u);
    // A request without an id is answered with id 0. This reply is split over several lines, and
    // the comparison includes the breaks.
    EXPECT_EQ(ask(R"({"cmd":"rtrace_ranges"})"),
              "{\"id\":0,\"ok\":true,\"count\":2,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
              "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
    // The rows depend on each other. With 22 ranges the last slot is 21, so 22 is invalid. A range
    // whose ends are equal is accepted but takes no slot, as the add after it gets slot 0.
    // Addresses are hex with or without 0x, and A0001000 is reduced to 0x00001000. Disarming
    // everything must bring the count to 0 for the loop below.
    run_table({
        {R"({"cmd":"wtrace_stats","id":2})",
         R"({"id":2,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,"ranges":22})"},
        {R"({"cmd":"wtrace_del","id":3,"slot":22})", R"({"id":3,"ok":false,"error":"invalid slot"})"},
        {R"({"cmd":"wtrace_disarm","id":4,"slot":0})", R"({"id":4,"ok":true})"},
        {R"({"cmd":"wtrace_range","id":5,"lo":"0x80100000","hi":"0x80100000"})",
         R"({"id":5,"ok":true,"lo":"0x00100000","hi":"0x00100000"})"},
        {R"({"cmd":"wtrace_add","id":6,"lo":"A0001000","hi":"0xA0001010"})",
         R"({"id":6,"ok":true,"slot":0,"lo":"0x00001000","hi":"0x00001010"})"},
        {R"({"cmd":"wtrace_add","id":7,"hi":"10"})", R"({"id":7,"ok":false,"error":"missing lo"})"},
        {R"({"cmd":"wtrace_arm","id":8,"lo":"10"})", R"({"id":8,"ok":false,"error":"missing hi"})"},
        {R"({"cmd":"wtrace_disarm_all","id":9})", R"({"id":9,"ok":true})"},
        {R"({"cmd":"wtrace_stats","id":10})",
         R"({"id":10,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,"ranges":0})"},
    });
    // Equal ranges are not merged; each add takes a slot of its own, and 64 fill the table.
    for (int i = 0; i < 64; ++i) ASSERT_NE(ask(R"({"cmd":"wtrace_add","lo":"100","hi":"200"})").find("\"ok\":true"), std::string::npos);
    // The full table is reported before the arguments are looked at: without lo and hi this
    // request would otherwise get the missing lo error.
    EXPECT_EQ(ask(R"({"cmd":"wtrace_add","id":11})"), "{\"id\":11,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    // The two built-in read ranges stay in place, so six more reach the limit of 8.
    for (int i = 0; i < 6; ++i) ASSERT_NE(ask(R"({"cmd":"rtrace_arm","lo":"1F801040","hi":"1F801044"})").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(ask(R"({"cmd":"rtrace_arm","id":12,"lo":"1","hi":"2"})"), "{\"id\":12,\"ok\":false,\"error\":\"max ranges reached\"}\n");
}

// Five stores are made and four fall inside the range. The same stores are then read back from the
// write ring, the transition ring and the boot store, which keep different selections of them.
TEST_F(DebugTraces, StoresInsideTheRangeAreRecordedExactly) {
    // This replaces the built-in table with a single range, as the ranges count of 1 below shows.
    // The upper end is exclusive, so the range covers the words at 0x00100000 and 0x00100004.
    ASSERT_EQ(ask(R"({"cmd":"wtrace_range","lo":"0x80100000","hi":"0x80100008"})"),
              "{\"id\":0,\"ok\":true,\"lo\":\"0x00100000\",\"hi\":\"0x00100008\"}\n");
    store(0x80100000u, 0x11111111u, 0x80010040u);
    store(0x80100004u, 0x22u, 0x80010044u);
    store(0x80100008u, 0x33u, 0x80010048u);  // the first word past the range
    store(0x80100000u, 0x11111111u, 0);      // the same value again, from a store without a PC
    // Written through another segment, this lands in the same physical range and is recorded as
    // 0x00100005. The PC is still the 0 set by the store before.
    psx_write_byte(0xA0100005u, 0x44u);

    const std::string dump = ask(R"({"cmd":"wtrace_dump","id":1,"count":10})");
    EXPECT_EQ(dump.rfind("{\"id\":1,\"ok\":true,\"total\":4,\"available\":4,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"entries\":[", 0), 0u)
        << dump;
    EXPECT_NE(dump.find("{\"seq\":0,\"addr\":\"0x00100000\",\"old\":\"0x00000000\",\"new\":\"0x11111111\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("{\"seq\":1,\"addr\":\"0x00100004\",\"old\":\"0x00000000\",\"new\":\"0x00000022\""), std::string::npos);
    // A byte store is shown with its value widened to 32 bits, while the w field of 1 tells its
    // width.
    EXPECT_NE(dump.find("\"new\":\"0x00000044\",\"ra\""), std::string::npos);
    EXPECT_EQ(dump.find("0x00100008"), std::string::npos) << "a store past the range is not recorded";
    EXPECT_NE(dump.find("\"frame\":0,\"w\":1,\"dma_ch\":-1}],\"emitted\":4}"), std::string::npos) << dump;

    // The newest of the four stores is the byte write with seq 3. The transition ring holds 3,
    // because the second store of 0x11111111 changed nothing, whereas the boot store keeps all 4.
    run_table({
        {R"({"cmd":"wtrace_all_dump","id":2,"newest":1,"count":1})",
         R"({"id":2,"ok":true,"total":4,"available":4,"entries":[{"seq":3,"addr":"0x00100005","new":"0x00000044","pc":"0x00000000","ra":"0x00000000","frame":0,"w":1}],"emitted":1})"},
        {R"({"cmd":"wtrace_trans_stats","id":3})",
         R"({"id":3,"ok":true,"total":3,"capacity":1048576,"oldest_seq":0,"newest_seq":2,"ranges":1,"env_ranges":0,"env_error":""})"},
        {R"({"cmd":"wtrace_boot_stats","id":4})",
         R"({"id":4,"ok":true,"total":4,"stored":4,"capacity":262144,"newest_seq":3,"ranges":1,"full":false,"env_ranges":0,"env_error":""})"},
    });
    // The PC window leaves out stores without a PC; "count" 0 means one.
    const std::string by_pc = ask(R"({"cmd":"wtrace_dump","pc_hi":"0x80010046","count":0})");
    EXPECT_NE(by_pc.find("\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0x80010046\""), std::string::npos) << by_pc;
    // The stores at 0x80010040 and 0x80010044 both lie in the window, and the count of one leaves
    // the older.
    EXPECT_EQ(count_of(by_pc, "\"seq\":"), 1u) << by_pc;
    EXPECT_NE(by_pc.find("\"pc\":\"0x80010040\""), std::string::npos);

    // Clearing also restarts the total, so the dump after it reports 0 written and not just 0
    // available.
    EXPECT_EQ(ask(R"({"cmd":"wtrace_clear","id":5})"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"wtrace_dump","id":6})"),
              "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n");
}

// Four stores to one address and one to the next are folded into a summary per address, with room
// for only one address.
TEST_F(DebugTraces, BootSummaryFollowsEachAddress) {
    ASSERT_NE(ask(R"({"cmd":"wtrace_range","lo":"0x80100000","hi":"0x80100008"})").find("\"ok\":true"), std::string::npos);
    // Zero comes first and 0xFF twice, so the summary has to tell writes from nonzero writes and
    // from changes of value.
    for (uint32_t v : {0u, 0xFFu, 0xFFu, 7u}) store(0x80100000u, v, 0x80010000u + v);
    store(0x80100004u, 0xFFFFu, 0x80020000u);
    // The second address finds no room: it sets the overflow flag and gets no entry, but its store
    // still counts in the total of 5.
    const std::string s = ask(R"({"cmd":"wtrace_boot_summary","id":1,"max_addrs":1})");
    EXPECT_EQ(s.rfind("{\"id\":1,\"ok\":true,\"total\":5,\"stored\":5,\"distinct\":1,\"overflow\":true,\"entries\":[", 0), 0u) << s;
    EXPECT_NE(s.find("\"addr\":\"0x00100000\",\"writes\":4,"), std::string::npos) << s;
    // Only 0xFF, 0xFF and 7 are nonzero, the first of them with seq 1. The 0xFFFF went to the
    // other address, so it shows neither in the maximum nor in has_ffff.
    EXPECT_NE(s.find("\"nonzero_writes\":3,\"min_new\":\"0x00000000\",\"max_new\":\"0x000000FF\",\"or_new\":\"0x000000FF\","
                     "\"has_ff\":true,\"has_ffff\":false,\"first_nonzero_seq\":1,"),
              std::string::npos)
        << s;
    // The list opens with the first value stored and then takes a value only if it differs from
    // the one before, so the second 0xFF adds nothing.
    EXPECT_NE(s.find("\"transitions\":[\"0x00000000\",\"0x000000FF\",\"0x00000007\"],\"transition_count\":3}]}"), std::string::npos) << s;
}

// Relies on the built-in read range from 0x1F801070 up to 0x1F801078; no range is armed for the
// write.
TEST_F(DebugTraces, IoWritesAndWindowedReadsAreTraced) {
    psx_write_word(0x1F801074u, 0x5u);  // I_MASK
    (void)psx_read_word(0x1F801074u);    // inside the read window
    (void)psx_read_word(0x1F801814u);    // outside it
    // The address is parsed as hex without its prefix and narrows the dump to this register, hence
    // one entry emitted.
    const std::string writes = ask(R"({"cmd":"mmio_dump","id":1,"addr":"1F801074"})");
    EXPECT_EQ(writes.rfind("{\"id\":1,\"ok\":true,\"total\":", 0), 0u) << writes;
    EXPECT_NE(writes.find("\"addr\":\"0x1F801074\",\"val\":\"0x00000005\""), std::string::npos) << writes;
    EXPECT_NE(writes.find("\"emitted\":1}"), std::string::npos) << writes;
    const std::string reads = ask(R"({"cmd":"rtrace_dump","id":2})");
    EXPECT_NE(reads.find("\"addr\":\"0x1F801074\""), std::string::npos) << reads;
    EXPECT_EQ(reads.find("0x1F801814"), std::string::npos) << reads;
    // Clearing the read trace empties the ring but keeps the ranges, which still number 2 in the
    // statistics.
    EXPECT_EQ(ask(R"({"cmd":"rtrace_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"rtrace_stats","id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":2}\n");
}

// The I/O write ring wraps: a dump newest first starts at the last write, oldest first at the
// first one the ring still holds, and a clear empties that store alone.
TEST_F(DebugTraces, AWrappedRingDumpsFromBothEndsAndAClearEmptiesItAlone) {
    // This range exists only so that the write ring holds one entry, which must survive the
    // clearing of the I/O ring at the end.
    ASSERT_EQ(ask(R"({"cmd":"wtrace_range","lo":"0x80100000","hi":"0x80100004"})"),
              "{\"id\":0,\"ok\":true,\"lo\":\"0x00100000\",\"hi\":\"0x00100004\"}\n");
    psx_write_word(0x80100000u, 0x2u);  // one write in the write ring
    // Emptying the I/O ring here makes its sequence numbers start at 0, so they equal the loop
    // index below.
    ASSERT_EQ(ask(R"({"cmd":"mmio_clear"})"), "{\"id\":0,\"ok\":true}\n");
    // Three writes more than the ring can hold overwrite seq 0, 1 and 2. The oldest one left is
    // seq 3 with value 3, and the newest is 262146.
    const uint32_t total = kMmioTraceCap + 3;
    for (uint32_t i = 0; i < total; ++i) psx_write_word(0x1F801074u, i & 0x7FFu);  // I_MASK: the value tells the write
    const std::string newest = ask(R"({"cmd":"mmio_dump","id":1,"count":2,"newest":1})");
    EXPECT_EQ(newest.rfind("{\"id\":1,\"ok\":true,\"total\":" + std::to_string(total) + ",\"available\":262144,", 0), 0u)
        << newest.substr(0, 120);
    // The comma after each number keeps it from matching the start of a longer one.
    const size_t last = newest.find("\"seq\":" + std::to_string(total - 1) + ","),
                 before = newest.find("\"seq\":" + std::to_string(total - 2) + ",");
    EXPECT_NE(last, std::string::npos) << newest.substr(0, 400);
    EXPECT_LT(last, before) << "newest first";
    EXPECT_NE(newest.find("\"emitted\":2}"), std::string::npos);
    const std::string oldest = ask(R"({"cmd":"mmio_dump","id":2,"count":1})");
    EXPECT_NE(oldest.find("[{\"seq\":3,\"addr\":\"0x1F801074\",\"val\":\"0x00000003\""), std::string::npos)
        << oldest.substr(0, 400);
    EXPECT_EQ(ask(R"({"cmd":"mmio_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"mmio_dump","id":4})"), "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
    // The one store made before the wrap is still counted, along with its range.
    EXPECT_EQ(ask(R"({"cmd":"wtrace_stats","id":5})"),
              "{\"id\":5,\"ok\":true,\"total\":1,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1}\n")
        << "the other stores keep what they hold";
}

// Changes are not sent on their own but queued behind the reply to the next request. The frame
// command serves here only to fetch them.
TEST_F(DebugTraces, WatchpointChangesFollowTheNextReply) {
    // The byte is set before the watch is placed, so 0x12 is the old value that the first change
    // reports.
    psx_write_byte(0x80100010u, 0x12u);
    EXPECT_EQ(ask(R"({"cmd":"watch","id":1,"addr":"0x80100010"})"), "{\"id\":1,\"ok\":true,\"slot\":0,\"addr\":\"0x80100010\"}\n");
    // Watching the same address twice takes a second slot, which is why one change yields two
    // events below.
    EXPECT_EQ(ask(R"({"cmd":"watch","id":2,"addr":"0x80100010"})"), "{\"id\":2,\"ok\":true,\"slot\":1,\"addr\":\"0x80100010\"}\n");
    // Memory is little-endian, so the word's lowest byte lands on the watched address. It is again
    // 0x12, and a write without a change raises no event.
    psx_write_word(0x80100010u, 0x12u);  // the watched byte keeps its value
    EXPECT_EQ(ask(R"({"cmd":"frame","id":3})"), "{\"id\":3,\"ok\":true,\"frame\":0}\n");
    // The low byte of 0x3456 goes to the watched address, so the events report 0x56 and not the
    // whole half word.
    psx_write_half(0x80100010u, 0x3456u);
    EXPECT_EQ(ask(R"({"cmd":"frame","id":4})"),
              "{\"id\":4,\"ok\":true,\"frame\":0}\n"
              "{\"event\":\"watchpoint\",\"addr\":\"0x80100010\",\"old\":\"0x12\",\"new\":\"0x56\",\"frame\":0}\n"
              "{\"event\":\"watchpoint\",\"addr\":\"0x80100010\",\"old\":\"0x12\",\"new\":\"0x56\",\"frame\":0}\n");
    EXPECT_EQ(ask(R"({"cmd":"frame","id":5})"), "{\"id\":5,\"ok\":true,\"frame\":0}\n") << "each change is told once";
    // One unwatch frees one slot, not all slots with that address.
    EXPECT_EQ(ask(R"({"cmd":"unwatch","id":6,"addr":"0x80100010"})"), "{\"id\":6,\"ok\":true}\n");
    EXPECT_EQ(debug_recorders().watchpoints[0].active, 0u) << "the lower slot goes first";
    EXPECT_EQ(debug_recorders().watchpoints[1].active, 1u);
    // Slot 1 is still in use, so seven more watches fill all 8 slots.
    for (int i = 0; i < 7; ++i) ASSERT_NE(ask(R"({"cmd":"watch","addr":"0x80100020"})").find("\"ok\":true"), std::string::npos);
    // A missing address is reported as such even when the slots are full. Addresses are compared
    // as given: 0x100010 does not find the watch on 0x80100010, though both name the same physical
    // byte. The first reply needs the x delimiter because its text contains a bracket followed by
    // a quote, which would end a plain raw string.
    run_table({
        {R"({"cmd":"watch","id":7,"addr":"1"})", R"x({"id":7,"ok":false,"error":"all watchpoint slots full (max 8)"})x"},
        {R"({"cmd":"watch","id":8})", R"({"id":8,"ok":false,"error":"missing addr"})"},
        {R"({"cmd":"unwatch","id":9,"addr":"0x100010"})", R"({"id":9,"ok":false,"error":"watchpoint not found"})"},
    });
}

}  // namespace
