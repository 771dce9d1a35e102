// The BIOS thread, restore and saved-register trace rings through their debug commands and their
// freeze-dump sections: each ring is filled past its capacity through its appender and read back
// with every filter, limit and window rule; one record with a distinct value in every field shows
// the exact entry text (field order, hex or decimal) of each reader.
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag/bios_trace_rings.h"
#include "diag/debug_ring_sections.h"

namespace {

// `count` consecutive 32-bit fields of a record from `first` on, each set to base + its index.
void number_fields(uint32_t* first, int count, uint32_t base) {
    // Walks a pointer over neighbouring members, so the counted fields must be 32 bits wide and
    // lie back to back in declaration order. A field added or moved inside the run shifts the
    // values after it: with base 0x10000000, index 20 lands in saved_a0 and prints as 0x10000014.
    for (int k = 0; k < count; ++k) first[k] = base + uint32_t(k);
}

// The numbered run covers 38 fields, so imask, the last, gets 0x10000025. The three record makers
// use different leading digits (1, 2 and 3), which makes a value from the wrong record type stand
// out in a failed comparison.
ThreadTraceRecord distinct_thread_record() {
    ThreadTraceRecord r{};
    number_fields(&r.current_tcb, 38, 0x10000000u);  // current_tcb .. imask
    // These members are not part of the numbered run and need values of their own. Kind 34 is one
    // the name table knows, so the entry also proves the lookup of its name.
    r.kind = 34, r.frame = 7, r.in_exc = 1;
    return r;
}
// Twenty numbered fields, jmp to imask (0x20000013). Two of them print in decimal in the expected
// entry: jmp, index 0, as 536870912 and byte_seq, index 5, as 536870917. The rest of the run
// prints in hex.
RestoreTraceRecord distinct_restore_record() {
    RestoreTraceRecord r{};
    number_fields(&r.jmp, 20, 0x20000000u);  // jmp .. imask
    r.kind = 2, r.frame = 7, r.in_exc = 1;
    return r;
}
// Thirty-one numbered fields, tcb to task_submode (0x3000001E). This record type has no kind and
// no in_exc in its entry text; frame and reason are set by hand and print in decimal.
SregTraceRecord distinct_sreg_record() {
    SregTraceRecord r{};
    number_fields(&r.tcb, 31, 0x30000000u);  // tcb .. task_submode
    r.frame = 7, r.reason = 5;
    return r;
}

// Compared byte for byte with the command's reply, so key order, the eight upper-case hex digits
// and the decimal kind, frame and in_exc are all fixed here. The sequence is 0 because the test
// appends this record to a freshly emptied ring.
const char* const kThreadEntry =
    R"({"seq":0,"kind":34,"name":"syscall3_in_exc_switch","current_tcb":"0x10000000","target_tcb":"0x10000001","current_state":"0x10000002","target_state":"0x10000003","current_ptr":"0x10000004","target_pc":"0x10000005","func":"0x10000006","store_pc":"0x10000007","ra":"0x10000008","sp":"0x10000009","a0":"0x1000000A","a1":"0x1000000B","a2":"0x1000000C","a3":"0x1000000D","s0":"0x1000000E","s1":"0x1000000F","s2":"0x10000010","s3":"0x10000011","sr":"0x10000012","epc":"0x10000013","saved_a0":"0x10000014","saved_a1":"0x10000015","saved_a2":"0x10000016","saved_a3":"0x10000017","saved_s0":"0x10000018","saved_s1":"0x10000019","saved_s2":"0x1000001A","saved_s3":"0x1000001B","saved_sp":"0x1000001C","saved_ra":"0x1000001D","saved_pc":"0x1000001E","saved_sr":"0x1000001F","task_ptr":"0x10000020","task_state":"0x10000021","task_mode":"0x10000022","task_submode":"0x10000023","istat":"0x10000024","imask":"0x10000025","frame":7,"in_exc":1})";
// Full entry of the restore_trace command for distinct_restore_record(). The freeze-dump section
// prints a shorter one, without v0 to s1, and has its own text in the section test.
const char* const kRestoreEntry =
    R"({"seq":0,"kind":2,"name":"rfe_escape","jmp":536870912,"target":"0x20000001","cpu_pc":"0x20000002","func":"0x20000003","store_pc":"0x20000004","byte_seq":536870917,"ra":"0x20000006","sp":"0x20000007","v0":"0x20000008","v1":"0x20000009","a0":"0x2000000A","a1":"0x2000000B","a2":"0x2000000C","a3":"0x2000000D","s0":"0x2000000E","s1":"0x2000000F","sr":"0x20000010","epc":"0x20000011","istat":"0x20000012","imask":"0x20000013","frame":7,"in_exc":1})";
// Entry as sreg_trace_dump prints it, with the whole numbered run followed by frame and reason.
// sreg_trace_find has a different layout for the same record, so a change to one reader need not
// touch the other's text.
const char* const kSregEntry =
    R"({"seq":0,"tcb":"0x30000000","func":"0x30000001","ra":"0x30000002","sp":"0x30000003","s0":"0x30000004","s1":"0x30000005","s2":"0x30000006","s3":"0x30000007","s4":"0x30000008","s5":"0x30000009","s6":"0x3000000A","s7":"0x3000000B","prev_s0":"0x3000000C","prev_s1":"0x3000000D","prev_s2":"0x3000000E","prev_s3":"0x3000000F","a0":"0x30000010","a1":"0x30000011","a2":"0x30000012","a3":"0x30000013","stk10":"0x30000014","stk14":"0x30000015","stk18":"0x30000016","stk1c":"0x30000017","stk20":"0x30000018","stk28":"0x30000019","stk40":"0x3000001A","task_ptr":"0x3000001B","task_state":"0x3000001C","task_mode":"0x3000001D","task_submode":"0x3000001E","frame":7,"reason":5})";
// The find command puts frame straight after seq and leaves out s4 to s7, prev_s2, prev_s3, a0 to
// a3, stk28, task_ptr and task_submode. The values that remain keep their numbers from the full
// record, so the gaps are visible: prev_s1 is ...0D and stk10 is ...14.
const char* const kSregFindEntry =
    R"({"seq":0,"frame":7,"tcb":"0x30000000","func":"0x30000001","ra":"0x30000002","sp":"0x30000003","s0":"0x30000004","s1":"0x30000005","s2":"0x30000006","s3":"0x30000007","prev_s0":"0x3000000C","prev_s1":"0x3000000D","stk10":"0x30000014","stk14":"0x30000015","stk18":"0x30000016","stk1c":"0x30000017","stk20":"0x30000018","stk40":"0x3000001A","task_state":"0x3000001C","task_mode":"0x3000001D","reason":5})";

// The sequences of a reply's entries in reply order, and the text after the entry list.
std::vector<uint64_t> seqs_of(const std::string& reply) {
    // The search key includes the opening brace, so match_seq, oldest_seq and byte_seq do not
    // count as entries. The key is 7 characters long, hence the + 7 to reach the digits, and
    // strtoull stops at the comma behind them.
    std::vector<uint64_t> out;
    for (size_t at = reply.find("{\"seq\":"); at != std::string::npos; at = reply.find("{\"seq\":", at + 1))
        out.push_back(std::strtoull(reply.c_str() + at + 7, nullptr, 10));
    return out;
}
// Starts at the last closing bracket, so it fits replies whose entry list is the last array. A
// reply without a bracket, such as a plain error, must not be passed: rfind would give npos and
// substr would throw.
std::string tail_of(const std::string& reply) { return reply.substr(reply.rfind(']')); }
// Both ends belong to the result: range(4, 9) holds six numbers. A start above the end gives an
// empty vector, and the step must not be 0 or the loop would not end.
std::vector<uint64_t> range(uint64_t from, uint64_t to, uint64_t step = 1) {
    std::vector<uint64_t> v;
    for (uint64_t s = from; s <= to; s += step) v.push_back(s);
    return v;
}

class BiosTraceCommands : public DebugServerTest {
protected:
    // The rings are reached through free functions and outlive a single test, so they are emptied
    // before the test body runs. Without this, records left by an earlier test would shift the
    // sequences and totals expected below.
    void SetUp() override {
        DebugServerTest::SetUp();
        bios_trace_rings_reset();
    }
    // Undoes the set-up in reverse order: the rings are emptied first, then the base fixture is
    // taken down, so the next test does not inherit tens of thousands of records.
    void TearDown() override {
        bios_trace_rings_reset();
        DebugServerTest::TearDown();
    }
    // One request with the two parts of its reply that depend on the selection. The fields inside
    // the entries are left to the exact comparisons made with the distinct records.
    struct Case {
        const char* request;
        std::vector<uint64_t> seqs;
        const char* tail;  // from the entry list's closing bracket on, newline included
    };
    // Splits a reply into its sequences and its tail, which keeps expectations for lists of up to
    // 2,048 entries short. The requests read without changing the ring, so the cases do not depend
    // on their order, and the request text in the message tells which one failed.
    void run_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const std::string reply = ask(c.request);
            EXPECT_EQ(seqs_of(reply), c.seqs) << c.request;
            EXPECT_EQ(tail_of(reply), c.tail) << c.request;
        }
    }
};

// Needs no server or ring, since the name functions map a number to a text. The thread kinds have
// gaps, and values in or next to them (0, 14, 21, 25, 35) must come back as "unknown", as must the
// largest 32-bit value.
TEST(BiosTraceNames, KindTablesNameEveryListedKindAndNothingElse) {
    const std::vector<std::pair<uint32_t, const char*>> thread = {
        {1, "save"}, {2, "restore"}, {3, "change_enter"}, {4, "invalid"}, {5, "same"}, {6, "inactive_current"},
        {7, "target_missing"}, {8, "switch_to"}, {9, "switch_back"}, {10, "fiber_entry"}, {11, "fiber_done"},
        {12, "fiber_return_restore"}, {13, "fiber_dispatch_exit"}, {20, "syscall3_enter"}, {24, "syscall3_enter_in_exc"},
        {26, "fiber_dispatch_exit_in_exc"}, {30, "inexc_switch_escape"}, {31, "inexc_switch_defer"},
        {32, "deferred_switch_escape"}, {33, "deferred_switch_stale"}, {34, "syscall3_in_exc_switch"},
        {0, "unknown"}, {14, "unknown"}, {21, "unknown"}, {25, "unknown"}, {35, "unknown"}, {0xFFFFFFFFu, "unknown"}};
    // EXPECT_STREQ compares the characters; comparing the pointers would depend on whether two
    // equal literals share storage.
    for (const auto& [kind, name] : thread) EXPECT_STREQ(thread_kind_name(kind), name) << kind;
    const std::vector<std::pair<uint32_t, const char*>> restore = {
        {1, "restore_escape"}, {2, "rfe_escape"}, {3, "restore_resume"}, {4, "rfe_resume"}, {0, "unknown"}, {5, "unknown"}};
    for (const auto& [kind, name] : restore) EXPECT_STREQ(restore_kind_name(kind), name) << kind;
}

// Ring of 65,540 records (4 past the capacity): record i has frame i / 10, kind 8 every seventh,
// current TCB 0x100 + i % 3 and target TCB 0x100 + i % 5.
TEST_F(BiosTraceCommands, ThreadTraceWindowsFiltersAndClear) {
    // A single record in an empty ring fixes the complete reply, header and closing fields
    // included, before the bulk fill makes replies too long to spell out.
    thread_trace_append(distinct_thread_record());
    EXPECT_EQ(ask(R"({"cmd":"thread_trace","id":1})"),
              std::string(R"({"id":1,"ok":true,"total":1,"available":1,"entries":[)") + kThreadEntry +
                  R"(],"emitted":1,"oldest_seq":0})" "\n");
    // Clearing also restarts the sequence at 0. The loop below relies on that: record i gets
    // sequence i, so the expected sequences can be worked out from the fill formulas.
    thread_trace_clear();
    // The capacity is 65,536, so the loop ends at i = 65539 and the last four appends overwrite
    // sequences 0 to 3. This is why oldest_seq is 4 in the cases that follow.
    for (uint32_t i = 0; i < kThreadTraceCap + 4; ++i) {
        ThreadTraceRecord r{};
        // The periods 7, 3 and 5 share no factor, so the filters pick different records. Record
        // 65534, for example, is a multiple of 7 and leaves 4 when divided by 5, giving kind 8 and
        // target TCB 0x104.
        r.kind = i % 7 == 0 ? 8 : 1, r.frame = i / 10, r.current_tcb = 0x100 + i % 3, r.target_tcb = 0x100 + i % 5;
        thread_trace_append(r);
    }
    const std::string head = ask(R"({"cmd":"thread_trace","id":2,"count":1})");
    // rfind with position 0 is a prefix test. It covers the header and the start of the newest
    // entry: 65539 % 7 is 5, so that record has kind 1, "save".
    EXPECT_EQ(head.rfind(R"({"id":2,"ok":true,"total":65540,"available":65536,"entries":[{"seq":65539,"kind":1,"name":"save",)", 0), 0u)
        << head.substr(0, 120);
    // The reply ends in a newline, which is cut off before the JSON check.
    EXPECT_TRUE(diag_test::json_valid(head.substr(0, head.size() - 1))) << head;
    // Without a count 200 entries come back, and 9000 is cut to 2048. Unless newest is set, even
    // the tail of the ring is listed in ascending order. The tcb filter matches either side: 5 and
    // 8 have current TCB 0x102, 7 has it as target. Target 0x104 with kind 8 needs i % 35 == 14,
    // which gives 65534 and then 65499 when read from the newest.
    run_cases({
        {R"({"cmd":"thread_trace"})", range(65340, 65539), "],\"emitted\":200,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"newest":1})", {65539, 65538, 65537}, "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":0})", {}, "],\"emitted\":0,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":-3})", {}, "],\"emitted\":0,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":9000})", range(63492, 65539), "],\"emitted\":2048,\"oldest_seq\":4}\n"},
        // A sequence start below the oldest held is taken up to it; near the end it shortens the list.
        {R"({"cmd":"thread_trace","count":2,"seq_lo":0})", {4, 5}, "],\"emitted\":2,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":10,"seq_lo":"0x10002"})", {65538, 65539}, "],\"emitted\":2,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":10,"seq_lo":99999})", {}, "],\"emitted\":0,\"oldest_seq\":4}\n"},
        // Any filter scans from the oldest held record.
        {R"({"cmd":"thread_trace","count":10,"frame_hi":0})", range(4, 9), "],\"emitted\":6,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"frame_lo":"0x3E8","frame_hi":1000})", range(10000, 10002), "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"kind":8})", {7, 14, 21}, "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"current_tcb":"0x102"})", {5, 8, 11}, "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"target_tcb":258})", {7, 12, 17}, "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":3,"tcb":"0x102"})", {5, 7, 8}, "],\"emitted\":3,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":2,"tcb":"0x104","kind":8,"newest":1})", {65534, 65499}, "],\"emitted\":2,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","count":2,"tcb":"0x104","seq_lo":65530})", {65534, 65539}, "],\"emitted\":2,\"oldest_seq\":4}\n"},
        {R"({"cmd":"thread_trace","kind":99})", {}, "],\"emitted\":0,\"oldest_seq\":4}\n"},
    });
    // The clear goes through the command this time, and the query after it shows that the total
    // and oldest_seq fall back to 0 along with the entries.
    run_table({
        {R"({"cmd":"thread_trace_clear","id":3})", R"({"id":3,"ok":true})"},
        {R"({"cmd":"thread_trace","id":4})", R"({"id":4,"ok":true,"total":0,"available":0,"entries":[],"emitted":0,"oldest_seq":0})"},
    });
}

// Ring of 65,538 records (2 past the capacity): record i has byte sequence i and kind i % 6.
TEST_F(BiosTraceCommands, RestoreTraceTailWindowAndClear) {
    restore_trace_append(distinct_restore_record());
    // Unlike thread_trace, this reply ends right after the list, with no emitted or oldest_seq
    // field.
    EXPECT_EQ(ask(R"({"cmd":"restore_trace","id":1})"),
              std::string(R"({"id":1,"ok":true,"total":1,"available":1,"entries":[)") + kRestoreEntry + "]}\n");
    restore_trace_clear();
    // Two records beyond the capacity, so sequences 0 and 1 are gone and 2 is the oldest held.
    // With byte_seq equal to i, a window around a byte sequence can be checked by the ring
    // sequences it returns.
    for (uint32_t i = 0; i < kRestoreTraceCap + 2; ++i) {
        RestoreTraceRecord r{};
        r.kind = i % 6, r.byte_seq = i;
        restore_trace_append(r);
    }
    // A window of width 0 on both sides returns the matching record alone. For i = 100 the kind is
    // 100 % 6 = 4, hence "rfe_resume".
    const std::string w = ask(R"({"cmd":"restore_trace_window","id":2,"byte_seq":100,"before":0,"after":0})");
    EXPECT_EQ(w.rfind(R"({"id":2,"ok":true,"total":65538,"available":65536,"byte_seq":100,"entries":[{"seq":100,"kind":4,"name":"rfe_resume",)", 0),
              0u)
        << w;
    EXPECT_TRUE(diag_test::json_valid(w.substr(0, w.size() - 1))) << w;
    // The window defaults to 8 before and 16 after, which makes 25 entries around 100. Negative
    // widths count as 0, so byte_seq 5 with -4 and -1 still finds record 5. A window past the
    // newest record ends there, and one around the overwritten byte sequence 1 is empty, not an
    // error.
    run_cases({
        {R"({"cmd":"restore_trace"})", range(65338, 65537), "]}\n"},
        {R"({"cmd":"restore_trace","count":2})", {65536, 65537}, "]}\n"},
        {R"({"cmd":"restore_trace","count":-1})", {}, "]}\n"},
        {R"({"cmd":"restore_trace_window","byte_seq":100,"before":3,"after":2})", range(97, 102), "],\"emitted\":6}\n"},
        {R"({"cmd":"restore_trace_window","byte_seq":100})", range(92, 116), "],\"emitted\":25}\n"},
        // A window reaching below 0 starts at 0, of which only sequences 2 on are still held.
        {R"({"cmd":"restore_trace_window","byte_seq":5,"before":500,"after":1})", range(2, 6), "],\"emitted\":5}\n"},
        {R"({"cmd":"restore_trace_window","byte_seq":5,"before":-4,"after":-1})", {5}, "],\"emitted\":1}\n"},
        {R"({"cmd":"restore_trace_window","byte_seq":65537,"before":1,"after":9})", {65536, 65537}, "],\"emitted\":2}\n"},
        {R"({"cmd":"restore_trace_window","byte_seq":1,"before":0,"after":0})", {}, "],\"emitted\":0}\n"},
    });
    // byte_seq is a required argument, and leaving it out is an error. On an emptied ring the same
    // command with byte_seq succeeds and lists nothing.
    run_table({
        {R"({"cmd":"restore_trace_window","id":3})", R"({"id":3,"ok":false,"error":"missing byte_seq"})"},
        {R"({"cmd":"restore_trace_clear","id":4})", R"({"id":4,"ok":true})"},
        {R"({"cmd":"restore_trace","id":5})", R"({"id":5,"ok":true,"total":0,"available":0,"entries":[]})"},
        {R"({"cmd":"restore_trace_window","id":6,"byte_seq":3})",
         R"({"id":6,"ok":true,"total":0,"available":0,"byte_seq":3,"entries":[],"emitted":0})"},
    });
}

// Ring of 262,147 records (3 past the capacity): record i has TCB 0x100 + i % 2, frame i / 10;
// every 50th runs the first yield function, the others 0x80030000 + 4 * (i % 16); s0 and s1 are 0
// only on every 100th.
TEST_F(BiosTraceCommands, SavedRegisterDumpFindStatsAndClear) {
    // Run before the first append: a find on an empty ring answers without the available and
    // oldest_seq fields, which do appear when a filled ring has no match, as in the last table of
    // this test.
    run_table({
        {R"({"cmd":"sreg_trace_find","id":1})", R"({"id":1,"ok":true,"found":false,"total":0,"entries":[]})"},
        {R"({"cmd":"sreg_trace_stats","id":2})", R"({"id":2,"ok":true,"total":0,"available":0,"capacity":262144})"},
    });
    sreg_trace_append(distinct_sreg_record());
    EXPECT_EQ(ask(R"({"cmd":"sreg_trace_dump","id":3})"), std::string(R"({"id":3,"ok":true,"total":1,"available":1,"oldest_seq":0,"entries":[)") +
                                                            kSregEntry + R"(],"emitted":1})" "\n");
    // Switching off zero and yield_only is needed here. The distinct record has s0 = 0x30000004
    // and func = 0x30000001, so the default search would pass over it.
    EXPECT_EQ(ask(R"({"cmd":"sreg_trace_find","id":4,"zero":0,"yield_only":0,"window":0})"),
              std::string(R"({"id":4,"ok":true,"total":1,"available":1,"oldest_seq":0,"found":true,"match_seq":0,"match_frame":7,"entries":[)") +
                  kSregFindEntry + "]}\n");
    EXPECT_EQ(sreg_trace_last().tcb, 0x30000000u);
    sreg_trace_clear();
    EXPECT_EQ(sreg_trace_last().tcb, 0u) << "the companion table goes with its ring";
    // The last three appends overwrite sequences 0 to 2. Record 0 would have met the default
    // search, so its loss makes 100 the oldest match.
    for (uint32_t i = 0; i < kSregTraceCap + 3; ++i) {
        SregTraceRecord r{};
        r.tcb = 0x100 + i % 2, r.frame = i / 10;
        // The other records cycle through 16 addresses, 4 bytes apart, which gives the function
        // range filter a boundary to test: i % 16 == 1 runs 0x80030004 and i % 16 == 2 runs
        // 0x80030008.
        r.func = i % 50 == 0 ? 0x800223E0u : 0x80030000u + 4 * (i % 16);
        // Multiples of 100 are also multiples of 50, so they run the yield function with both
        // registers 0. Record 50 runs the same function with s0 = 50, which separates the zero
        // condition from the yield condition.
        r.s0 = r.s1 = i % 100 == 0 ? 0 : i;
        sreg_trace_append(r);
    }
    EXPECT_EQ(ask(R"({"cmd":"sreg_trace_stats","id":5})"), "{\"id\":5,\"ok\":true,\"total\":262147,\"available\":262144,\"capacity\":262144}\n");
    const std::string found = ask(R"({"cmd":"sreg_trace_find","id":6,"window":1})");
    EXPECT_EQ(found.rfind(R"({"id":6,"ok":true,"total":262147,"available":262144,"oldest_seq":3,"found":true,"match_seq":100,"match_frame":10,"entries":[)", 0),
              0u)
        << found.substr(0, 200);
    EXPECT_TRUE(diag_test::json_valid(found.substr(0, found.size() - 1))) << found;
    // A dump count of 0 is raised to 1 here, unlike in thread_trace, and the text "101" is read as
    // hex even without a prefix. The find window is capped at 80 to each side, so 500 gives 20 to
    // 180, and it is cut at both ends of the ring. A tcb filter also thins the window: around 100
    // with width 2, the odd sequences 99 and 101 belong to the other TCB.
    run_cases({
        {R"({"cmd":"sreg_trace_dump"})", range(261891, 262146), "],\"emitted\":256}\n"},
        {R"({"cmd":"sreg_trace_dump","count":2,"newest":1})", {262146, 262145}, "],\"emitted\":2}\n"},
        {R"({"cmd":"sreg_trace_dump","count":0})", {262146}, "],\"emitted\":1}\n"},
        {R"({"cmd":"sreg_trace_dump","count":2,"seq_lo":0})", {3, 4}, "],\"emitted\":2}\n"},
        {R"({"cmd":"sreg_trace_dump","count":2,"seq_lo":"0x40001"})", {262145, 262146}, "],\"emitted\":2}\n"},
        {R"({"cmd":"sreg_trace_dump","count":2,"tcb":"101"})", {3, 5}, "],\"emitted\":2}\n"},
        // The function range leaves out its upper end.
        {R"({"cmd":"sreg_trace_dump","count":3,"func_lo":"0x80030004","func_hi":"0x80030008"})", {17, 33, 49}, "],\"emitted\":3}\n"},
        {R"({"cmd":"sreg_trace_dump","count":30,"frame_lo":1,"frame_hi":"0x1"})", range(10, 19), "],\"emitted\":10}\n"},
        {R"({"cmd":"sreg_trace_dump","count":2,"frame_lo":1,"newest":1})", {262146, 262145}, "],\"emitted\":2}\n"},
        // The search defaults: a yield function with s0 and s1 both 0, the window 24 around it.
        {R"({"cmd":"sreg_trace_find"})", range(76, 124), "]}\n"},
        {R"({"cmd":"sreg_trace_find","newest":1,"window":0})", {262100}, "]}\n"},
        {R"({"cmd":"sreg_trace_find","zero":0,"window":0})", {50}, "]}\n"},
        {R"({"cmd":"sreg_trace_find","zero":0,"yield_only":0,"window":5})", range(3, 8), "]}\n"},
        {R"({"cmd":"sreg_trace_find","tcb":"0x100","window":2})", {98, 100, 102}, "]}\n"},
        {R"({"cmd":"sreg_trace_find","frame_lo":11,"window":0})", {200}, "]}\n"},
        {R"({"cmd":"sreg_trace_find","window":500})", range(20, 180), "]}\n"},
        {R"({"cmd":"sreg_trace_find","newest":1,"window":80})", range(262020, 262146), "]}\n"},
    });
    run_table({
        {R"({"cmd":"sreg_trace_find","id":7,"tcb":"0x999"})",
         R"({"id":7,"ok":true,"total":262147,"available":262144,"oldest_seq":3,"found":false,"entries":[]})"},
        {R"({"cmd":"sreg_trace_clear","id":8})", R"({"id":8,"ok":true})"},
        {R"({"cmd":"sreg_trace_stats","id":9})", R"({"id":9,"ok":true,"total":0,"available":0,"capacity":262144})"},
        {R"({"cmd":"sreg_trace_dump","id":10})", R"({"id":10,"ok":true,"total":0,"available":0,"oldest_seq":0,"entries":[],"emitted":0})"},
    });
}

// Uses no server fixture: the section writers take a FILE and the reset is done in the test
// itself. An empty ring must give "[]" so that the section remains valid JSON inside a dump.
TEST(BiosTraceSections, FreezeDumpListsTheLastHeldRecordsOldestFirst) {
    bios_trace_rings_reset();
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_thread_trace_json(f, 65536); }), "[]");
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_restore_trace_json(f, 65536); }), "[]");
    // A null file must be accepted without a crash; reaching the next statement is the check.
    debug_server_freeze_dump_thread_trace_json(nullptr, 9);
    thread_trace_append(distinct_thread_record());
    restore_trace_append(distinct_restore_record());
    // The section entries are shorter than those of the commands. For the thread ring current_ptr,
    // a2 to s3, the saved registers and the task fields are left out, while the remaining keys
    // keep their order.
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_thread_trace_json(f, 65536); }),
              R"([{"seq":0,"kind":34,"name":"syscall3_in_exc_switch","current_tcb":"0x10000000","target_tcb":"0x10000001","current_state":"0x10000002","target_state":"0x10000003","target_pc":"0x10000005","func":"0x10000006","store_pc":"0x10000007","ra":"0x10000008","sp":"0x10000009","a0":"0x1000000A","a1":"0x1000000B","sr":"0x10000012","epc":"0x10000013","istat":"0x10000024","imask":"0x10000025","frame":7,"in_exc":1}])");
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_restore_trace_json(f, 65536); }),
              R"([{"seq":0,"kind":2,"name":"rfe_escape","jmp":536870912,"target":"0x20000001","cpu_pc":"0x20000002","func":"0x20000003","store_pc":"0x20000004","byte_seq":536870917,"ra":"0x20000006","sp":"0x20000007","sr":"0x20000010","epc":"0x20000011","istat":"0x20000012","imask":"0x20000013","frame":7,"in_exc":1}])");
    // With the distinct record already at sequence 0, these 65,537 appends bring each ring to
    // 65,538 records. The newest sequence is therefore 65537 and the oldest still held is 2.
    for (uint32_t i = 0; i < kThreadTraceCap + 1; ++i) {
        ThreadTraceRecord t{};
        // Runs through the named kinds as well as the gaps between them, so the JSON check on the
        // full section also covers entries named "unknown".
        t.kind = i % 40;
        thread_trace_append(t);
        restore_trace_append(RestoreTraceRecord{});
    }
    // A limit of 0 or below gives an empty list. A positive limit picks the newest records but
    // still writes them in ascending order.
    for (const auto& [max, want] : std::vector<std::pair<int, std::vector<uint64_t>>>{
             {0, {}}, {-1, {}}, {3, {65535, 65536, 65537}}}) {
        // The init-capture copies the value into the lambda, because C++17 does not allow a
        // structured binding to be captured by its plain name.
        EXPECT_EQ(seqs_of(psx_test::section_text([max = max](FILE* f) { debug_server_freeze_dump_thread_trace_json(f, max); })), want) << max;
        EXPECT_EQ(seqs_of(psx_test::section_text([max = max](FILE* f) { debug_server_freeze_dump_restore_trace_json(f, max); })), want) << max;
    }
    // The limit is larger than the ring, so the number of records held decides the length.
    const std::string all = psx_test::section_text([](FILE* f) { debug_server_freeze_dump_thread_trace_json(f, 100000); });
    EXPECT_TRUE(diag_test::json_valid(all));
    EXPECT_EQ(seqs_of(all), range(2, 65537)) << "a wrapped ring gives its 65,536 newest, oldest first";
    EXPECT_TRUE(diag_test::json_valid(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_restore_trace_json(f, 65536); })));
    // A machine reset empties them with the other recorders.
    sreg_trace_append(SregTraceRecord{});
    // The saved-register ring received a record just before, so its sequence of 0 afterwards shows
    // a real reset and not a ring that was empty anyway.
    debug_recorders_reset();
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_thread_trace_json(f, 65536); }), "[]");
    EXPECT_EQ(psx_test::section_text([](FILE* f) { debug_server_freeze_dump_restore_trace_json(f, 65536); }), "[]");
    EXPECT_EQ(sreg_trace_seq(), 0u);
}

}  // namespace
