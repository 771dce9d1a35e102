// The debug server's dirty-RAM, probe, watch and instruction-freeze commands through a socket
// client: the PC probe's presets, list parsing and clamps, the cycle watch fed by dirty-RAM
// dispatches, the one-shot dirty break, the call/return window's forms, the freeze and register
// watches, the last-event logs (in replies and in files kept inside the output folder) and the
// interpreter's per-PC table.
#include "tests/debug/debug_fixture.h"

#include <string>

#include "core/psx_video_timing.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_records.h"

namespace {

using DebugProbes = DebugServerTest;

TEST_F(DebugProbes, PcProbeArmsPresetsAndListsWithinItsLimits) {
    // The sample limit is 32 by default and is held between 1 and 64: n of 100 gives 64 and n of 0
    // gives 1. A list may mix commas, spaces and tabs. An address of 0 is not taken as an entry,
    // so a list with nothing else is refused.
    run_table({
        {R"({"cmd":"pc_probe_arm","id":1,"nd_intro":7})", R"({"id":1,"ok":true,"armed":1,"n_pcs":9,"sample_max":32,"nd_intro":7})"},
        {R"({"cmd":"pc_probe_arm","id":2,"nd_intro":4,"pcs":"0x80044580"})",
         R"({"id":2,"ok":true,"armed":1,"n_pcs":9,"sample_max":32,"nd_intro":4})"},
        {"{\"cmd\":\"pc_probe_arm\",\"id\":3,\"n\":100,\"pcs\":\"0x80010000, 0x80010004\t0x80010008\"}",
         R"({"id":3,"ok":true,"armed":1,"n_pcs":3,"sample_max":64,"nd_intro":0})"},
        {R"({"cmd":"pc_probe_arm","id":4,"n":0,"pcs":"0x80010000"})", R"({"id":4,"ok":true,"armed":1,"n_pcs":1,"sample_max":1,"nd_intro":0})"},
        {R"({"cmd":"pc_probe_arm","id":5,"pcs":"0"})", R"({"id":5,"ok":false,"error":"pc_probe_arm needs pcs=... and/or nd_intro=1..5"})"},
    });
    std::string pcs;
    // Twenty distinct addresses, four bytes apart and written in decimal, go past the table's 16
    // slots; the surplus is dropped without an error.
    for (int i = 0; i < 20; ++i) pcs += (i ? "," : "") + std::to_string(0x80010000 + 4 * i);
    EXPECT_NE(ask(R"({"cmd":"pc_probe_arm","pcs":")" + pcs + "\"}").find("\"n_pcs\":16"), std::string::npos);
    // Arming again replaces the list instead of adding to it: the count falls from 16 to 1.
    EXPECT_EQ(ask(R"({"cmd":"pc_probe_arm","id":6,"pcs":"0x80044580"})"),
              "{\"id\":6,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":32,\"nd_intro\":0}\n");
    // The slot shows the physical address, with the segment bits of 0x80044580 removed. No code
    // has run, so the counters are zero and the sample list is empty.
    EXPECT_EQ(ask(R"({"cmd":"pc_probe_dump","id":7})"),
              "{\"id\":7,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n"
              "{\"pc\":\"0x00044580\",\"count\":0,\"t0_zero\":0,\"t0_nonzero\":0,\"last_t0\":\"0x00000000\",\"last_fp\":\"0x00000000\","
              "\"last_v0\":\"0x00000000\",\"last_mode\":\"0x00000000\",\"last_depth\":\"0x00000000\",\"last_ot_base\":\"0x00000000\","
              "\"last_ot_index\":\"0x00000000\",\"last_frame\":0}\n],\"samples\":[\n]}\n");
    EXPECT_EQ(ask(R"({"cmd":"pc_probe_clear","id":8})"), "{\"id\":8,\"ok\":true}\n");
    // Clearing also disarms the probe and empties its address list.
    EXPECT_NE(ask(R"({"cmd":"pc_probe_dump"})").find("\"armed\":0,\"n_pcs\":0"), std::string::npos);
}

TEST_F(DebugProbes, CycleWatchCountsDispatchesToItsAnchor) {
    // A limit of 5000 is cut to 1024. The last row arms the same anchor again with room for two
    // hits, and that is the state the following checks start from.
    run_table({
        {R"({"cmd":"cyc_watch","id":1})", R"({"id":1,"ok":false,"error":"cyc_watch requires pc"})"},
        {R"({"cmd":"cyc_watch","id":2,"pc":"0x80044580","n":5000})",
         R"({"id":2,"ok":true,"anchor":"0x80044580","anchor_phys":"0x00044580","end":"0x00000000","end_phys":"0x00000000","region":0,"max_hits":1024})"},
        {R"({"cmd":"cyc_watch","id":3,"pc":"0x80044580","n":2})",
         R"({"id":3,"ok":true,"anchor":"0x80044580","anchor_phys":"0x00044580","end":"0x00000000","end_phys":"0x00000000","region":0,"max_hits":2})"},
    });
    EXPECT_EQ(ask(R"({"cmd":"cyc_watch_dump","id":4})"),
              "{\"id\":4,\"ok\":true,\"anchor\":\"0x80044580\",\"anchor_phys\":\"0x00044580\",\"end\":\"0x00000000\",\"end_phys\":"
              "\"0x00000000\",\"region\":0,\"armed\":1,\"max_hits\":2,\"hits\":0,\"entries\":[\n]}\n");
    // The cycle watch is fed by the dirty-break hook and counts although no break range has been
    // armed in this test.
    debug_server_dirty_break_maybe_pause(0x80044580u, &cpu_);
    debug_server_dirty_break_maybe_pause(0x80044580u, &cpu_);  // the same dispatch seen twice counts once
    // An address other than the anchor must add nothing, so one hit is expected after three calls.
    debug_server_dirty_break_maybe_pause(0x00010000u, &cpu_);
    const std::string one = ask(R"({"cmd":"cyc_watch_dump"})");
    // The match stops before the cycle number, whose value the test does not fix.
    EXPECT_NE(one.find("\"armed\":1,\"max_hits\":2,\"hits\":1,\"entries\":[\n{\"hit_index\":0,\"pc\":\"0x00044580\",\"cycles\":"), std::string::npos)
        << one;
    EXPECT_EQ(ask(R"({"cmd":"cyc_watch_clear","id":5})"), "{\"id\":5,\"ok\":true}\n");
    // Clearing drops the hits and disarms the watch but keeps max_hits at 2.
    EXPECT_NE(ask(R"({"cmd":"cyc_watch_dump"})").find("\"region\":0,\"armed\":0,\"max_hits\":2,\"hits\":0,\"entries\":[\n]}"), std::string::npos);
}

TEST_F(DebugProbes, DirtyBreakFiresOnceIntoItsWindow) {
    // The upper bound must lie above the lower one: equal bounds are refused, and so is a range
    // with either end left out. Only the last row arms the break.
    run_table({
        {R"({"cmd":"dirty_break_range","id":1,"lo":"0x80030000"})", R"({"id":1,"ok":false,"error":"missing hi"})"},
        {R"({"cmd":"dirty_break_range","id":2,"hi":"0x80030000"})", R"({"id":2,"ok":false,"error":"missing lo"})"},
        {R"({"cmd":"dirty_break_range","id":3,"lo":"0x80030000","hi":"0x80030000"})", R"({"id":3,"ok":false,"error":"invalid range"})"},
        {R"({"cmd":"dirty_break_range","id":4,"lo":"0x80030000","hi":"0x80031000"})",
         R"({"id":4,"ok":true,"active":true,"lo":"0x80030000","hi":"0x80031000"})"},
    });
    // Registers 31, 4 and 29 are ra, a0 and sp in the MIPS convention. Each gets a different value
    // so that a mix-up in the reply would show.
    cpu_.gpr[31] = 0x80011111u, cpu_.gpr[4] = 4, cpu_.gpr[29] = 0x801FFF00u;
    // Both addresses lie inside the range, so the 0 from the second call comes from the break
    // having disarmed itself and not from a miss.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010u, &cpu_), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030020u, &cpu_), 0) << "one shot";
    // The snapshot keeps the address and registers of the first call; the second, at 0x80030020,
    // must not overwrite them or raise the hit count.
    const char* fired =
        R"({"id":5,"ok":true,"active":false,"lo":"0x80030000","hi":"0x80031000","hits":1,"target":"0x80030010","ra":"0x80011111","a0":"0x00000004","a1":"0x00000000","a2":"0x00000000","a3":"0x00000000","sp":"0x801FFF00","frame":0,"paused":false})";
    // The order matters: the first row reads the snapshot before the break is armed again. After
    // the new range and the clear, the bounds and the hit count are still reported, while the
    // target and registers are back at zero.
    run_table({
        {R"({"cmd":"dirty_break_state","id":5})", fired},
        {R"({"cmd":"dirty_break_range","id":6,"lo":"0x10","hi":"0x20"})", R"({"id":6,"ok":true,"active":true,"lo":"0x00000010","hi":"0x00000020"})"},
        {R"({"cmd":"dirty_break_clear","id":7})", R"({"id":7,"ok":true})"},
        {R"({"cmd":"dirty_break_state","id":8})",
         R"({"id":8,"ok":true,"active":false,"lo":"0x00000010","hi":"0x00000020","hits":1,"target":"0x00000000","ra":"0x00000000","a0":"0x00000000","a1":"0x00000000","a2":"0x00000000","a3":"0x00000000","sp":"0x00000000","frame":0,"paused":false})"},
    });
}

TEST_F(DebugProbes, CallReturnWindowForms) {
    // The rows share one window, so their order matters: the error for lo without hi has to show
    // the bounds armed by the row before it. A lo of 0 is the exception that needs no hi. Expected
    // texts that end in a newline belong to replies that close with an extra empty line.
    run_table({
        {R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80010000"})",
         "{\"id\":1,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,\"note\":\"empty window (hi <= lo) - NOT recording\"}\n"},
        {R"({"cmd":"callret_watch","id":2,"lo":"0x80010000","hi":"0x80020000"})",
         "{\"id\":2,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n"},
        {R"({"cmd":"callret_watch","id":3,"lo":"0x80010000"})",
         "{\"id\":3,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"note\":\"pass BOTH lo and "
         "hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n"},
        {R"({"cmd":"callret_watch","id":4,"disarm":true})",
         R"({"id":4,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000","total":0,"entries":[]})"},
        {R"({"cmd":"callret_watch","id":5,"disarm":1})", "{\"id\":5,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n"},
        {R"({"cmd":"callret_watch","id":6,"lo":"0"})",
         "{\"id\":6,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"note\":\"disarmed (legacy lo=0 spelling; prefer "
         "disarm=true)\"}\n"},
    });
}

TEST_F(DebugProbes, FreezeAndRegisterWatchesKeepWhatTheyAreGiven) {
    // Starts with the log frozen, so the frozen value of 0 in the status row shows that arming a
    // freeze releases it.
    interp_set_insn_log_frozen(1);
    // Leaving out addr keeps the earlier address, but leaving out nth puts it back to 1. The
    // freeze address is stored as a physical one, 0x00050000, while the target keeps its segment
    // bits. The gate changes only the bound it is given: the second call moves hi and leaves lo
    // alone. A smear watch without hi stays disarmed.
    run_table({
        {R"({"cmd":"insn_freeze","id":1,"addr":"0x80050000","nth":3})", "{\"id\":1,\"ok\":true,\"freeze_addr\":\"0x00050000\",\"nth\":3}\n"},
        {R"({"cmd":"insn_freeze","id":2})", "{\"id\":2,\"ok\":true,\"freeze_addr\":\"0x00050000\",\"nth\":1}\n"},
        {R"({"cmd":"insn_freeze_status","id":3})",
         "{\"id\":3,\"ok\":true,\"freeze_addr\":\"0x00050000\",\"nth\":1,\"count\":0,\"frozen\":0,\"insn_log_seq\":0}\n"},
        {R"({"cmd":"insn_freeze_target","id":4,"target":"0x80060000"})", "{\"id\":4,\"ok\":true,\"freeze_on_target\":\"0x80060000\"}\n"},
        {R"({"cmd":"s3_smear_watch","id":5,"lo":"0x100"})",
         "{\"id\":5,\"ok\":true,\"armed\":false,\"lo\":\"0x00000100\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\",\"valid\":0,\"pc\":\"0x00000000\","
         "\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\",\"call_target\":\"0x00000000\",\"frame\":0}\n"},
        {R"({"cmd":"dirty_insn_gate","id":6,"lo":"0x80010000","hi":"0x80020000"})",
         "{\"id\":6,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x80020000\"}\n"},
        {R"({"cmd":"dirty_insn_gate","id":7,"hi":"0x80030000"})", "{\"id\":7,\"ok\":true,\"gate_lo\":\"0x80010000\",\"gate_hi\":\"0x80030000\"}\n"},
        {R"({"cmd":"probe_trace","id":8,"count":0})", "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n"},
    });
    const std::string snap = ask(R"({"cmd":"ra_load_watch","value":"0x80012345"})");
    // Only the start, the first register and the end are compared, so the registers in between are
    // not checked here.
    EXPECT_EQ(snap.rfind("{\"id\":0,\"ok\":true,\"watch\":\"0x80012345\",\"valid\":0,", 0), 0u) << snap;
    EXPECT_NE(snap.find("\"regs\":{\"zero\":\"0x00000000\",\"at\""), std::string::npos);
    EXPECT_NE(snap.find(",\"ra\":\"0x00000000\"}}\n\n"), std::string::npos) << snap;
    // Reads the interpreter's own field, which proves that the value reached it and was not merely
    // echoed in the reply.
    EXPECT_EQ(interp_debug_logs()->g_ra_load_watch, 0x80012345u);
}

TEST_F(DebugProbes, DirtyLogsAnswerEmptyUntilWrittenAndFilesStayInTheOutputFolder) {
    // Without bounds the filter covers the whole address range. The file command falls back to its
    // own file name when no path is given. A path that climbs out of the folder and an absolute
    // one both get the same answer as a failed open.
    run_table({
        {R"({"cmd":"dirty_insn_log","id":1})",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":0,\"entries\":[],\"emitted\":0}\n"},
        {R"({"cmd":"dirty_insn_dump_file","id":2})", "{\"id\":2,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":0}\n"},
        {R"({"cmd":"dirty_block_dump_file","id":3,"path":"../escape.json"})", "{\"id\":3,\"ok\":false,\"error\":\"open failed\"}\n"},
        {R"({"cmd":"dirty_block_dump_file","id":4,"path":"/tmp/abs.json"})", "{\"id\":4,\"ok\":false,\"error\":\"open failed\"}\n"},
    });
    // An empty log still produces a file, and its content is a valid empty JSON array.
    EXPECT_EQ(psx_test::read_file(dir_ / "dirty_insn_log.json"), "[]\n");
    // A marker lands in the log the commands report, its frame in the frame field.
    psx_video_timing_set_frame_count(42);
    // The two addresses come back as pc and target. The frame in the reply is the 42 of the video
    // frame counter; the 57 passed here appears in none of the fields.
    dirty_ram_log_marker(0x80012340u, 0x80045670u, 57);
    // The counter is shared by the whole process, so it goes back to 0 before the remaining
    // checks.
    psx_video_timing_set_frame_count(0);
    run_table({
        {R"({"cmd":"dirty_insn_log","id":9})",
         "{\"id\":9,\"ok\":true,\"total\":1,\"available\":1,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":0,\"entries\":[{\"seq\":0,"
         "\"pc\":\"0x80012340\",\"insn\":\"0x00000000\",\"next_pc\":\"0x00000000\",\"target\":\"0x80045670\",\"before_s0\":\"0x00000000\","
         "\"after_s0\":\"0x00000000\",\"sp\":\"0x00000000\",\"ra\":\"0x00000000\",\"v0\":\"0x00000000\",\"v1\":\"0x00000000\",\"a0\":\"0x00000000\","
         "\"a1\":\"0x00000000\",\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"t0\":\"0x00000000\",\"t1\":\"0x00000000\",\"t2\":\"0x00000000\","
         "\"at\":\"0x00000000\",\"k0\":\"0x00000000\",\"k1\":\"0x00000000\",\"current_tcb\":\"0x00000000\",\"task_ptr\":\"0x00000000\","
         "\"task_mode\":\"0x00000000\",\"task_submode\":\"0x00000000\",\"frame\":42,\"transferred\":1}],\"emitted\":1}\n"},
    });
    interp_set_insn_log_seq(0);
    // The small numbers 1 to 7 fill a0 to a3 and then t0 to t2, and 9 is the frame, so a swapped
    // field shows up in the reply.
    interp_place_block_log({0, 0x80040000u, 0x80011000u, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00u, 9}, 1);
    // The upper bound is exclusive: a target of 0x80040000 is listed with hi 0x80040004 but not
    // with hi 0x80040000. The total and available counts ignore the filter and stay at 1.
    run_table({
        {R"({"cmd":"dirty_block_log","id":5,"target_lo":"0x80040000","target_hi":"0x80040004"})",
         "{\"id\":5,\"ok\":true,\"total\":1,\"available\":1,\"target_lo\":\"0x80040000\",\"target_hi\":\"0x80040004\",\"entries\":[{\"seq\":0,"
         "\"target\":\"0x80040000\",\"ra\":\"0x80011000\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\",\"a2\":\"0x00000003\",\"a3\":\"0x00000004\","
         "\"sp\":\"0x801FFF00\",\"t0\":\"0x00000005\",\"t1\":\"0x00000006\",\"t2\":\"0x00000007\",\"frame\":9}],\"emitted\":1}\n"},
        {R"({"cmd":"dirty_block_log","id":6,"target_hi":"0x80040000"})",
         "{\"id\":6,\"ok\":true,\"total\":1,\"available\":1,\"target_lo\":\"0x00000000\",\"target_hi\":\"0x80040000\",\"entries\":[],\"emitted\":0}\n"},
        {R"({"cmd":"dirty_block_dump_file","id":7,"path":"logs.json"})", "{\"id\":7,\"ok\":true,\"file\":\"logs.json\",\"entries\":1}\n"},
    });
    EXPECT_NE(psx_test::read_file(dir_ / "logs.json").find("\"t2\":\"0x00000007\",\"sp\":\"0x801FFF00\",\"frame\":9}]"), std::string::npos)
        << "the file puts sp after t2";
}

TEST_F(DebugProbes, DirtyRamStatsListsThePcTableAfterItsSkip) {
    // The values after the slot number are pc, hits, insns, entries, occ_crc, occ_ok and ext_ra,
    // in that order. The slots are not adjacent, so the listing has to step over the empty ones
    // between them.
    interp_place_pc_entry(7, {0x80050000u, 3, 30, 1, 0xABCD, 1, 0x80011000u});
    interp_place_pc_entry(9, {0x80060000u, 5, 50, 2, 0, 0, 0});
    interp_place_pc_entry(11, {0x80070000u, 0, 0, 0, 0, 0, 0});  // never hit: left out
    const std::string all = ask(R"({"cmd":"dirty_ram_stats","id":1})");
    EXPECT_NE(all.find("\"per_pc\":[{\"pc\":\"0x80050000\",\"hits\":3,\"insns\":30,\"entries\":1,\"occ_crc\":\"0x0000ABCD\",\"occ_ok\":1,"
                       "\"ext_ra\":\"0x80011000\"},{\"pc\":\"0x80060000\""),
              std::string::npos)
        << all;
    // The entry without hits is left out of the matching count as well as the list.
    EXPECT_NE(all.find("\"per_pc_matching\":2,\"per_pc_skipped\":0,\"per_pc_emitted\":2,\"dirty_bitmap_words\":[\"0x"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 4), "]}\n\n") << "ends with an empty line";
    // The lower bound leaves only 0x80060000. Skipping 5 of 1 reports 1 skipped, the number really
    // passed over, and nothing emitted.
    const std::string skipped = ask(R"({"cmd":"dirty_ram_stats","skip":5,"lo":"0x80055000"})");
    EXPECT_NE(skipped.find("\"per_pc\":[],\"per_pc_matching\":1,\"per_pc_skipped\":1,\"per_pc_emitted\":0"), std::string::npos) << skipped;
    size_t words = 0;
    const size_t at = skipped.find("\"dirty_bitmap_words\":[");
    // Each word is printed with a 0x prefix, so counting the letter x counts the words. If the
    // field were absent, the start would be npos, the loop would not run, and the count of 0 would
    // fail the check below.
    for (size_t p = at; p < skipped.find("]", at); ++p) words += skipped[p] == 'x';
    EXPECT_EQ(words, 16u) << "2 MiB of RAM has 16 bitmap words";
}

}  // namespace
