// The debug server's frame-history, function-trace and profiling families through a socket
// client: recorded frames read back with the registers they held and the window rules of the
// range commands, the capture ring's armed targets and newest-first dump, the unknown-dispatch
// summary by falling count and its rebuild, the GPU upload history, the profile's clamps and its
// confined CSV export, and the error replies for malformed arguments.
#include "tests/debug/debug_fixture.h"
#include "tests/diag/json_check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/guest_tty.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_commands.h"
#include "diag/debug_recorders.h"
#include "diag/function_trace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader.h"
#include "gpu/gpu.h"

namespace fs = std::filesystem;

namespace {

// The recorders and the function trace are reset by calls that take no object, so their state
// belongs to the whole process. Without a reset on both sides of a test, totals, sequence numbers
// and armed targets would carry over, and the replies compared below in full would no longer
// match.
class DebugTraceFamilies : public DebugServerTest {
protected:
    void SetUp() override {
        // The base goes first here and last in TearDown, so the resets run while everything the
        // base fixture set up is still in place.
        DebugServerTest::SetUp();
        debug_recorders_reset();
        fntrace_reset();
        // A target left armed would spoil the armed counts, which the capture ring test expects to
        // start from an empty list.
        fntrace_arm_clear();
    }
    void TearDown() override {
        fntrace_arm_clear();
        fntrace_reset();
        debug_recorders_reset();
        DebugServerTest::TearDown();
    }
};

// Records three frames and reads them back through four commands. Each command has its own way to
// answer for a frame that is not held: get_frame gives an error, frame_range a placeholder entry
// and frame_timeseries a null.
TEST_F(DebugTraceFamilies, RecordedFramesReadBackWithTheirWindowRules) {
    // Both requests are sent before anything is recorded. An absent argument and an absent frame
    // give different errors, so frame 0 counts as a real request and not as a missing value.
    run_table({
        {R"({"cmd":"get_frame","id":1})", R"({"id":1,"ok":false,"error":"missing frame"})"},
        {R"({"cmd":"get_frame","id":2,"frame":0})", R"({"id":2,"ok":false,"error":"frame not in buffer"})"},
    });
    // Register 4 carries the loop index, so a frame read back from the wrong slot would show.
    // Recording numbers frames from 0, which makes the second pass frame 1, with 0xA0000001 in
    // that register.
    for (uint32_t f = 0; f < 3; ++f) {
        cpu_.gpr[4] = 0xA0000000u + f;
        ASSERT_EQ(debug_server_record_frame(), 1);
    }
    const std::string frame = ask(R"({"cmd":"get_frame","id":3,"frame":1})");
    ASSERT_TRUE(diag_test::json_valid(frame)) << frame;
    // A search with rfind from position 0 can match only at the start of the text. Comparing its
    // result with 0 therefore pins how the reply begins and leaves the rest open, an idiom used
    // throughout these tests.
    EXPECT_EQ(frame.rfind("{\"id\":3,\"ok\":true,\"frame\":1,\"verify_pass\":-1,", 0), 0u) << frame;
    EXPECT_NE(frame.find("\"gpr\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0xA0000001\","), std::string::npos) << frame;
    // Bounds are inclusive: 100 to 300 would be 201 frames and is refused, while 100 to 299 is
    // exactly 200 and passes below. An end before the start is no error but an empty list. Only
    // frames 0 to 2 exist, so the time series for 2 to 3 holds one record and one null.
    run_table({
        {R"({"cmd":"frame_range","id":4,"start":100,"end":300})", R"({"id":4,"ok":false,"error":"max 200 frames per request"})"},
        {R"({"cmd":"frame_range","id":5,"start":5})", R"({"id":5,"ok":false,"error":"missing start/end"})"},
        {R"({"cmd":"frame_range","id":6,"start":5,"end":3})", R"({"id":6,"ok":true,"frames":[]})"},
        {R"({"cmd":"frame_timeseries","id":7,"start":2,"end":3})",
         R"({"id":7,"ok":true,"ts":[{"f":2,"v":-1,"sr":"0x00000000","ist":"0x00000000","imk":"0x00000000","pad":"0xFFFF","dc":0},null]})"},
        {R"({"cmd":"frame_fingerprint","id":8,"frame_lo":10,"frame_hi":5})", "{\"id\":8,\"ok\":true,\"total\":3,\"available\":3,\"entries\":[]}\n"},
        {R"({"cmd":"frame_fingerprint","id":9,"reset_on_load":1})", "{\"id\":9,\"ok\":true,\"armed\":1}\n"},
    });
    EXPECT_NE(ask(R"({"cmd":"frame_range","start":100,"end":299})").find("\"ok\":true,\"frames\":["), std::string::npos)
        << "199 apart is accepted";
    // Frame 3 was not recorded, yet it keeps its place in the list as an unavailable entry, so a
    // client gets one entry for each frame it asked for.
    const std::string range = ask(R"({"cmd":"frame_range","id":10,"start":2,"end":3})");
    EXPECT_NE(range.find("{\"frame\":2,\"verify\":-1,"), std::string::npos) << range;
    EXPECT_NE(range.find("{\"frame\":3,\"available\":false}]}"), std::string::npos) << range;
    // The upper bound is inclusive too: with frame_hi 2 the list opens at frame 1, still holds
    // frame 2 and stops before 3.
    const std::string fp = ask(R"({"cmd":"frame_fingerprint","id":11,"frame_hi":2})");
    EXPECT_NE(fp.find("\"entries\":[{\"frame\":1,\"wr\":\"0x14650fb0739d0383\","), std::string::npos) << fp;
    EXPECT_NE(fp.find("},{\"frame\":2,"), std::string::npos) << fp;
    EXPECT_EQ(fp.find("{\"frame\":3,"), std::string::npos) << fp;
}

// Works through the armed list and the ring it feeds: arming, capture, dump, the limit on targets
// and disarming. The steps build on each other, since later counts include what earlier ones armed
// or recorded.
TEST_F(DebugTraceFamilies, CaptureRingKeepsArmedTargetsNewestFirst) {
    // Arming the same target again succeeds but leaves the count at 1, so a client may repeat the
    // request without using up the list.
    run_table({
        {R"({"cmd":"fntrace_arm","id":1})", R"({"id":1,"ok":false,"error":"missing target"})"},
        {R"({"cmd":"fntrace_arm","id":2,"target":"0x80010000"})", R"({"id":2,"ok":true,"target":"0x80010000","armed":1})"},
        {R"({"cmd":"fntrace_arm","id":3,"target":"0x80010000"})", R"({"id":3,"ok":true,"target":"0x80010000","armed":1})"},
        {R"({"cmd":"fntrace_armed","id":4})", R"({"id":4,"ok":true,"count":1,"targets":["0x80010000"]})"},
    });
    // Passes 0 and 2 go to the armed target and pass 1 to one that is not armed. Registers 4, 29
    // and 31 come back as a0, sp and ra, and the pass number in a0 and ra tells the entries apart.
    for (uint32_t i = 0; i < 3; ++i) {
        cpu_.gpr[4] = 0x100u + i;
        cpu_.gpr[29] = 0x801FFF00u;
        cpu_.gpr[31] = 0x80020000u + i;
        fntrace_record(&cpu_, i == 1 ? 0x80030000u : 0x80010000u);
    }
    const std::string dump = ask(R"({"cmd":"fntrace_dump","id":5})");
    // Sequence numbers count captured calls only, so pass 2 has seq 1 and the total is 2. The
    // whole reply is compared, including the two newlines that end it.
    EXPECT_EQ(dump, "{\"id\":5,\"ok\":true,\"total\":2,\"available\":2,\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000000\","
                    "\"target_hi\":\"0xFFFFFFFF\",\"armed\":1,\"entries\":["
                    "{\"seq\":1,\"target\":\"0x80010000\",\"ra\":\"0x80020002\",\"a0\":\"0x00000102\",\"a1\":\"0x00000000\","
                    "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"s3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":0},"
                    "{\"seq\":0,\"target\":\"0x80010000\",\"ra\":\"0x80020000\",\"a0\":\"0x00000100\",\"a1\":\"0x00000000\","
                    "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"s3\":\"0x00000000\",\"sp\":\"0x801FFF00\",\"frame\":0}],\"emitted\":2}\n\n")
        << "newest first";
    // Taken literally, 1 to 0 would be an empty window. The reply shows the upper bound replaced
    // by 2, the number of entries captured so far.
    EXPECT_NE(ask(R"({"cmd":"fntrace_dump","seq_lo":1,"seq_hi":0})").find("\"seq_lo\":1,\"seq_hi\":2,"), std::string::npos)
        << "seq_hi 0 walks to the newest";
    // The decimal counter is pasted in as hex digits, giving 40 different addresses from
    // 0x80021001 to 0x80021040. One target is already armed, so the first 31 of them fill the list
    // to 32 and the other 9 change nothing.
    for (uint32_t t = 1; t <= 40; ++t) ask("{\"cmd\":\"fntrace_arm\",\"target\":\"0x8002" + std::to_string(1000 + t) + "\"}");
    EXPECT_NE(ask(R"({"cmd":"fntrace_armed"})").find("\"count\":32,"), std::string::npos) << "a 33rd target is ignored";
    // Target 0 is not armed but empties the list. The dispatch ring takes no notice of arming: its
    // total is 3, with the unarmed call included, and its last entry is pass 2 under seq 2.
    run_table({
        {R"({"cmd":"fntrace_arm","id":6,"target":"0"})", R"({"id":6,"ok":true})"},
        {R"({"cmd":"fntrace_armed","id":7})", R"({"id":7,"ok":true,"count":0,"targets":[]})"},
        {R"({"cmd":"disp_ring","id":8,"count":1})",
         R"({"id":8,"ok":true,"total":3,"entries":[{"seq":2,"cycle":0,"target":"0x80010000","ra":"0x80020002","sp":"0x801FFF00"}]})"},
    });
}

// Covers the replies of the function and dispatch rings while they are empty, then the
// unknown-dispatch log, and last the GPU upload history and some replies checked for their form
// alone.
TEST_F(DebugTraceFamilies, FunctionRingsDispatchAndUnknownDispatchSummary) {
    // The order of the rows matters. Clearing the rings after the filter is set must leave the
    // filter alone, which the statistics show with the same window and active 1; only then is the
    // trace disabled. The dumps after that must answer an empty ring with zero totals and an empty
    // list, not with an error.
    run_table({
        {R"({"cmd":"fn_filter","id":1,"lo":"0x80010000","hi":"0x80020000"})",
         "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}\n"},
        {R"({"cmd":"fn_clear","id":2})", R"({"id":2,"ok":true})"},
        {R"({"cmd":"fn_stats","id":3})",
         "{\"id\":3,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,\"stack_overflows\":0,"
         "\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80020000\","
         "\"active\":1,\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}\n"},
        {R"({"cmd":"fn_disable","id":4})", "{\"id\":4,\"ok\":true,\"active\":0}\n"},
        {R"({"cmd":"fn_entry_dump","id":5,"count":0})",
         R"({"id":5,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"cmd":"call_focus_dump","id":6,"func":"0x80010000"})",
         R"({"id":6,"ok":true,"total":0,"available":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],"emitted":0})"},
        {R"({"cmd":"dispatch_check","id":7,"addr":"0x80010000"})",
         "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n"},
        {R"({"cmd":"chain_trace","id":8,"count":50})", R"({"id":8,"ok":true,"total":0,"available":0,"entries":[]})"},
        {R"({"cmd":"dispatch_tail","id":9,"count":50})", "{\"id\":9,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n"},
    });
    // The three records differ in their return address but share one target, so they add up to a
    // single summary line with count 3. With the other target that makes 4 records and 2 unique
    // ones, listed by falling count.
    for (int i = 0; i < 3; ++i) debug_unknown_dispatch_record(0x80040000u, 0x00040000u, 0x80010000u + i, 0, 0);
    debug_unknown_dispatch_record(0x80050000u, 0x00050000u, 0x80010100u, 0, 0);
    const char* want = "{\"id\":10,\"ok\":true,\"total\":4,\"unique\":2,\"summary\":[{\"phys\":\"0x00040000\",\"count\":3},"
                       "{\"phys\":\"0x00050000\",\"count\":1}]}\n\n";
    EXPECT_EQ(ask(R"({"cmd":"unknown_dispatch_log","id":10})"), want);
    // The same id is used again so that the whole reply must match the first. Asking for the
    // summary must neither use up the counts nor add to them.
    EXPECT_EQ(ask(R"({"cmd":"unknown_dispatch_log","id":10})"), want) << "the second summary lists the counts rebuilt from the ring";
    // A tail turns the reply from the summary into single records. The last of the four has seq 3
    // and carries the return address of the second target.
    EXPECT_EQ(ask(R"({"cmd":"unknown_dispatch_log","id":11,"tail":1})"),
              "{\"id\":11,\"ok\":true,\"total\":4,\"unique\":2,\"tail\":1,\"entries\":[{\"seq\":3,\"addr\":\"0x80050000\","
              "\"phys\":\"0x00050000\",\"ra\":\"0x80010100\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\",\"frame\":0}]}\n\n");
    // The dispatch statistics report the same misses as the log, 4 in total and 2 unique.
    EXPECT_NE(ask(R"({"cmd":"dispatch_stats"})").find("\"miss_total\":4,\"miss_unique\":2,"), std::string::npos);
    // A 2 x 1 upload is the GPU's first history entry.
    gpu_write_gp0(0xA0000000u);
    // The low half of the word is x and the high half y, so this is position 8, 4. The next word
    // gives width 2 and height 1 in the same way.
    gpu_write_gp0(8u | 4u << 16);
    gpu_write_gp0(2u | 1u << 16);
    // Two 16-bit pixels fit in one word, so this single word is all the data a 2 x 1 upload needs.
    gpu_write_gp0(0x7FFF001Fu);
    const std::string a0 = ask(R"({"cmd":"a0_history","id":12})");
    EXPECT_EQ(a0.rfind("{\"id\":12,\"ok\":true,\"count\":1,\"uploads\":[{\"i\":0,\"x\":8,\"y\":4,\"w\":2,\"h\":1,", 0), 0u) << a0;
    EXPECT_TRUE(diag_test::json_valid(a0)) << a0;
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"c0_history"})")));
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"segment_misses","tail":3})")));
}

// The variable holds two bounds and a separator. A value that cannot be used must leave the filter
// off, not half set, so both bounds and the active flag are checked for each case.
TEST_F(DebugTraceFamilies, ServerStartArmsTheFunctionFilterFromTheEnvironment) {
    // The bounds are written the way fn_stats prints them. Accepted separators are a colon,
    // semicolon, comma or dash, with blanks or tabs around them, and a bound may be decimal:
    // 2147614720 is 0x80020000. Equal or reversed bounds, a slash, a negative number or one beyond
    // 32 bits give the full window with active 0.
    struct Case {
        const char* value;
        const char* lo;
        const char* hi;
        int active;
    } cases[] = {
        {"0x80010000:0x80020000", "0x80010000", "0x80020000", 1},
        {"0x80010000 ; 0x80020000", "0x80010000", "0x80020000", 1},
        {"0x80010000\t,\t2147614720", "0x80010000", "0x80020000", 1},
        {"0x80010000-0x80020000", "0x80010000", "0x80020000", 1},
        {"0x80020000:0x80010000", "0x00000000", "0xFFFFFFFF", 0},  // lo < hi only
        {"0x80010000:0x80010000", "0x00000000", "0xFFFFFFFF", 0},
        {"0x80010000/0x80020000", "0x00000000", "0xFFFFFFFF", 0},
        {"0x80010000:-5", "0x00000000", "0xFFFFFFFF", 0},
        {"0x80010000:0x180020000", "0x00000000", "0xFFFFFFFF", 0},
        {"", "0x00000000", "0xFFFFFFFF", 0},
    };
    for (const Case& c : cases) {
        // Names the value in the failure text, as all cases share the same checks.
        SCOPED_TRACE(c.value);
        // A window set earlier goes with the start.
        ASSERT_NE(ask(R"({"cmd":"fn_filter","lo":"0x1000","hi":"0x2000"})").find("\"active\":1"), std::string::npos);
        ::setenv("PSX_FN_FILTER", c.value, 1);
        // The variable has to be set before this call, which reads it, and is removed straight
        // after so that no later test in the process starts with a filter.
        debug_fn_trace_server_start();
        ::unsetenv("PSX_FN_FILTER");
        const std::string stats = ask(R"({"cmd":"fn_stats"})");
        // The comma after the flag closes the number, so 1 cannot match the start of a longer one.
        EXPECT_NE(stats.find(std::string("\"filter_lo\":\"") + c.lo + "\",\"filter_hi\":\"" + c.hi + "\",\"active\":" +
                             std::to_string(c.active) + ","),
                  std::string::npos)
            << stats;
    }
}

// Out-of-range arguments are brought into range and reported as used, while an export path that
// leaves the output folder is refused outright.
TEST_F(DebugTraceFamilies, ProfileClampsAndItsExportStaysInTheOutputFolder) {
    // A window of 0 is raised to 1 second, and the 100 asked for next is lowered to 62.
    const std::string w0 = ask(R"({"cmd":"phase_profile","id":1,"window":0})");
    EXPECT_EQ(w0.rfind("{\"id\":1,\"ok\":true,\"window_s\":1,\"samples\":", 0), 0u) << w0;
    EXPECT_NE(ask(R"({"cmd":"phase_profile","window":100})").find("\"window_s\":62,"), std::string::npos);
    // The one-letter form selects the static set as well. A name that is not known, such as x,
    // falls back to the native set without an error.
    for (const char* set : {"static", "s"})
        EXPECT_NE(ask(std::string(R"({"cmd":"phase_hot","set":")") + set + "\"}").find("\"set\":\"static\","), std::string::npos) << set;
    EXPECT_NE(ask(R"({"cmd":"phase_hot","set":"x"})").find("\"set\":\"native\","), std::string::npos);
    const std::string head = ask(R"({"cmd":"gcp_ring","id":2,"key":""})");
    EXPECT_EQ(head.find("\"key\""), std::string::npos) << "an empty key answers the head alone: " << head;
    EXPECT_TRUE(diag_test::json_valid(head)) << head;
    // The error reply alone would not prove that nothing was written, so the parent folder is
    // checked for the file as well.
    EXPECT_NE(ask(R"({"cmd":"gcp_ring","path":"../out.csv"})").find("\"ok\":false"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "out.csv"));
    // With no samples the export still succeeds and reports 0 rows; the file then begins with the
    // column names.
    EXPECT_NE(ask(R"({"cmd":"gcp_ring","path":"p.csv"})").find(",\"rows\":0,\"weight\":0}"), std::string::npos);
    EXPECT_EQ(psx_test::read_file(dir_.path() / "p.csv").rfind("seq,cycle,frame,weight,", 0), 0u);
    // With nothing recorded these replies can be compared in full. An oversized count and a count
    // of 0 are both accepted and answered with empty lists.
    run_table({
        {R"({"cmd":"starv_ring","id":3,"count":9999})", R"({"id":3,"ok":true,"total":0,"returned":0,"entries":[]})"},
        {R"({"cmd":"host_profile","id":4})",
         R"({"id":4,"ok":true,"supported":0,"seq":0,"image_base":"0x0","samples":0,"unbinned":0,"top":[],"modules":[]})"},
        {R"({"cmd":"host_launch_timings","id":5,"count":0})",
         R"({"id":5,"ok":true,"clock":"steady_us","nested_durations_overlap":true,"capacity":256,"total":0,"overwritten":0,"entries":[]})"},
        {R"({"cmd":"netplay_status","id":6})",
         R"({"id":6,"ok":true,"active":0,"host":0,"rollback":0,"architecture":"off","max_players":0,"players":0,"tick":0,"resolved_through":0,"stall":"off","remote_lead":0,"desync":0,"desync_tick":0,"local_hash":0,"remote_hash":0})"},
    });
    // These replies are checked only for being well-formed JSON, not for the values in them.
    for (const char* cmd : {R"({"cmd":"latency","raw":1})", R"({"cmd":"host_span_ring","from":0,"n":3})",
                            R"({"cmd":"frame_wall_ring","n":2})", R"({"cmd":"stack_profile"})", R"({"cmd":"ce_profile"})"})
        EXPECT_TRUE(diag_test::json_valid(ask(cmd))) << cmd << ": " << ask(cmd);
}

// Each family is asked once while empty and again after the test has fed it through the same
// functions or guest memory it reads from.
TEST_F(DebugTraceFamilies, BiosCallsTextOutputAndEventBlocksFromTheMachine) {
    // SetUp and TearDown of this class do not reset the text output, so the test does it itself at
    // both ends.
    psx_guest_tty_reset();
    // The tail is cut to what is held, so 10 and -5 both come back as 0 here. A byte_seq of -1
    // counts as not given and gets the same error as a missing one.
    run_table({
        {R"({"cmd":"bioscall_dump","id":1,"tail":10})", "{\"id\":1,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}\n"},
        {R"({"cmd":"guest_tty_dump","id":2,"tail":-5})", "{\"id\":2,\"ok\":true,\"total\":0,\"tail\":0,\"hex\":\"\"}\n"},
        {R"({"cmd":"restore_trace_window","id":3,"byte_seq":-1})", R"({"id":3,"ok":false,"error":"missing byte_seq"})"},
        {R"({"cmd":"thread_ctx_ring","id":4})", "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {R"({"cmd":"evcb_walk_dump","id":5})", "{\"id\":5,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[\n]}\n"},
    });
    // The first and third calls share table 0xA0 and index 0x3F, which makes 3 calls but only 2
    // unique ones.
    psx_bioscall_record(0xA0, 0x3F, 0xBFC01234u, 1, 2, 3, 4, 0x80010000u);
    psx_bioscall_record(0xB0, 0x17, 0xBFC05678u, 5, 6, 7, 8, 0x80010010u);
    psx_bioscall_record(0xA0, 0x3F, 0xBFC01234u, 9, 0, 0, 0, 0x80010020u);
    // Index 63 is 0x3F. The filter limits the listed counts only; total and unique still describe
    // all calls.
    const std::string counts = ask(R"({"cmd":"bioscall_dump","id":6,"index":63})");
    EXPECT_EQ(counts, "{\"id\":6,\"ok\":true,\"total\":3,\"unique\":2,\"counts\":[{\"table\":\"0x000000A0\",\"index\":63,\"count\":2}]}\n\n");
    // The last two calls are seq 1 and 2, and the table filter leaves seq 1, whose index 0x17 is
    // printed as 23. The reply still says tail 2.
    const std::string tail = ask(R"({"cmd":"bioscall_dump","id":7,"tail":2,"table":"0xB0"})");
    EXPECT_NE(tail.find("\"tail\":2,\"entries\":[{\"seq\":1,\"table\":\"0x000000B0\",\"index\":23,\"func\":\"0xBFC05678\",\"a0\":\"0x00000005\","),
              std::string::npos)
        << tail;
    EXPECT_EQ(tail.find("\"seq\":2,"), std::string::npos) << "the other table is filtered out: " << tail;
    // The four bytes are 68 69 22 0a, and a tail of 3 drops the first. Hex lets the quote and the
    // newline travel inside JSON without escapes.
    for (const char c : std::string("hi\"\n")) psx_guest_tty_putchar(c);
    EXPECT_EQ(ask(R"({"cmd":"guest_tty_dump","id":8,"tail":3})"), "{\"id\":8,\"ok\":true,\"total\":4,\"tail\":3,\"hex\":\"69220a\"}\n\n");
    // Event control blocks: a 20-byte table holds none, a 4 KiB one is listed up to 32 blocks.
    psx_write_word(0x80000120u, 0x80010000u);
    // The word after the table's base holds its size in bytes. A block takes 28 bytes, so 20 leave
    // room for none.
    psx_write_word(0x80000124u, 20u);
    EXPECT_NE(ask(R"({"cmd":"evcb_snapshot"})").find("\"evcb_total_bytes\":20,\"entry_count\":0,"), std::string::npos);
    // There is room for 4096 / 28 = 146 whole blocks, so the limit of 32 decides and block 31 is
    // the last one listed.
    psx_write_word(0x80000124u, 4096u);
    psx_write_word(0x80010000u + 28u, 0xF0000003u);  // block 1's class
    // The handler lies 16 bytes into a block. The words between it and the class are not written
    // here and read back as zero.
    psx_write_word(0x80010000u + 28u + 16u, 0x80012345u);
    const std::string ev = ask(R"({"cmd":"evcb_snapshot","id":9})");
    // The seq is the largest unsigned 64-bit value, not a running number.
    EXPECT_EQ(ev.rfind("{\"id\":9,\"ok\":true,\"snapshot\":\n{\"seq\":18446744073709551615,", 0), 0u) << ev;
    EXPECT_NE(ev.find("\"evcb_base\":\"0x80010000\",\"evcb_total_bytes\":4096,\"entry_count\":32,"), std::string::npos) << ev;
    EXPECT_NE(ev.find("{\"i\":1,\"class\":\"0xF0000003\",\"status\":\"0x00000000\",\"spec\":\"0x00000000\",\"mode\":\"0x00000000\","
                      "\"fhandler\":\"0x80012345\"}"),
              std::string::npos)
        << ev;
    EXPECT_NE(ev.find("{\"i\":31,"), std::string::npos);
    EXPECT_EQ(ev.find("{\"i\":32,"), std::string::npos);
    // The reply has line breaks inside it. std::remove only moves the kept characters forward, so
    // the erase is needed to drop what is left at the end.
    std::string joined = ev;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_TRUE(diag_test::json_valid(joined)) << ev;
    // Only the first line of the reply is checked as JSON.
    EXPECT_TRUE(diag_test::json_valid(ask(R"({"cmd":"bios_info"})").substr(0, ask(R"({"cmd":"bios_info"})").find('\n'))));
    psx_guest_tty_reset();
}

// The sampler's thread finds the compiled entry the emulation thread is running, so the hot
// native table names it.
TEST_F(DebugTraceFamilies, NativeHotTableNamesTheCompiledEntryRunning) {
    // The phase is put back at the end, since later tests share it.
    const int phase = psx_exec_phase();
    cpu_set_exec_phase(2);
    // No compiled code is run: a nesting of 1 with this address is what tells the sampler that an
    // entry is active.
    overlay_loader_set_native_nesting(1, 0x80012340u);
    std::string hot;
    // The sampler wakes every millisecond; the deadline only bounds a broken run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The sample is taken on another thread, so a single request could come too early. The loop
    // asks at least once and sleeps between requests to give the sampler time.
    do {
        hot = ask(R"({"cmd":"phase_hot","id":1,"set":"native"})");
        if (hot.find("0x80012340") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    // Nesting and phase are restored before the result is judged, on success and on timeout alike.
    overlay_loader_set_native_nesting(0, 0);
    cpu_set_exec_phase(phase);
    EXPECT_NE(hot.find("0x80012340"), std::string::npos) << hot;
}

}  // namespace
