// The trace rings' entries in the machine's state list: a machine reset brings every ring's
// records back to what the previous reset left (the blocks a ring allocated stay, emptied), and
// what start-up or the debugger armed stays armed.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_state.h"
#include "core/game_phase.h"
#include "core/psx_video_timing.h"
#include "diag/card_trace.h"
#include "diag/diag_state.h"
#include "diag/event_ring.h"
#include "diag/frame_trace.h"
#include "diag/function_trace.h"
#include "diag/guest_cycle_profile.h"
#include "diag/guest_traces.h"
#include "diag/interp_report.h"
#include "exec/dirty_ram_interp.h"
#include "diag/latency_ring.h"
#include "diag/segment_miss.h"
#include "machine/machine.h"
#include "tests/support/state_records.h"

namespace {

bool diag_record(const PsxStateRecord& r) {
    for (const char* prefix : {"event_ring", "gpu_timeline", "function_trace", "segment_miss", "publish", "parity_trace",
                               "device_trace", "guest_cycle_profile", "card_trace", "frame_trace", "latency_ring", "interp_report"})
        if (std::string(r.name).rfind(prefix, 0) == 0) return true;
    return false;
}

uint32_t read_zero(void*, uint32_t) { return 0; }

// One record into every ring the diagnostics list, with what each needs armed.
void feed_every_ring() {
    event_ring_append(1, 2);
    gpu_timeline_append(1, 2, 3);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    fntrace_record(&cpu, 0x80030000u);
    cpu.gpr[29] = 0x800F0000u;
    fntrace_record(&cpu, 0x80030000u);  // a stack domain change
    psx_segment_miss_record(0x00012340u, 0x80012340u, 0, 0, 1);
    psx_publish_record(1, 0x80010000u, 0);
    parity_trace_record(0, 0x80030000u, 0, 0, 0, read_zero, nullptr);
    device_trace_record(0, 1);
    guest_cycle_profile_record(1000, 1, 0);
    const uint8_t data[16] = {1};
    card_read_summary_record(0, 'R', 3, 0, 16, data);
    card_data_writes_arm(0x44, 10, 1, 0);
    card_data_writes_check(0x80001000u, 0x44, 1);
    if (psx_frame_trace_open()) {
        psx_frame_trace_add(0, 100);
        psx_frame_trace_commit();
    }
    latency_ring_frame_begin();
    DirtyRamPcEntry entries[2] = {{0x00000100u, 3, 9, 1, 0, 0, 0}, {0x00020000u, 2, 4, 1, 0, 0, 0}};
    psx_interp_game_load(entries, 2);
}

TEST(DiagState, AResetEmptiesEveryTraceRingAndKeepsWhatIsArmed) {
    diag_state_register();
    fntrace_arm(0xFFFFFFFFu);
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
    parity_trace_arm(1);
    device_trace_arm(1);
    psx_frame_trace_set_enabled(1);
    card_data_writes_set_enabled(1);
    feed_every_ring();  // the rings take their blocks now; a reset keeps them
    machine_reset();
    const auto fresh = psx_test::take_machine_records(diag_record);
    ASSERT_GE(fresh.size(), 20u) << "the diagnostics' entries are missing from the machine's list";

    feed_every_ring();
    EXPECT_NE(psx_test::records_differing(fresh), "");
    machine_reset();
    EXPECT_EQ(psx_test::records_differing(fresh), "") << "trace records a reset left behind";
    struct Count {
        const char* ring;
        uint64_t held;
    } counts[] = {
        {"event ring", event_ring_total()},
        {"GPU timeline", gpu_timeline_total()},
        {"function trace", function_trace_seq() + function_trace_spdom_seq() + function_trace_disp_tail_seq()},
        {"segment misses", psx_segment_miss_total() + psx_segment_miss_unique()},
        {"publish sites", psx_publish_seq()},
        {"parity trace", parity_trace_total()},
        {"device trace", device_trace_total()},
        {"cycle profile", guest_cycle_profile_total()},
        {"card reads", uint64_t(card_read_summary_get(nullptr))},
        {"card data writes", card_data_writes_get(nullptr, nullptr, nullptr)},
        {"frame trace", psx_frame_trace_committed()},
    };
    for (const Count& c : counts) EXPECT_EQ(c.held, 0u) << c.ring;
    EXPECT_EQ(fntrace_arm_count(), 0);  // record-all is the armed choice, and it stays
    CPUState cpu{};
    fntrace_record(&cpu, 0x80040000u);
    EXPECT_EQ(function_trace_seq(), 1u);
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
    EXPECT_TRUE(psx_frame_trace_enabled());
    EXPECT_TRUE(card_data_writes_enabled());

    fntrace_arm_clear();
    parity_trace_arm(0);
    device_trace_arm(0);
    psx_frame_trace_set_enabled(0);
    card_data_writes_set_enabled(0);
    machine_reset();
}

}  // namespace

// The interpreter's game-entry step hands its entry-point table to the report once start-up has
// registered the diagnostics: the report's snapshot is the one taken then, at that frame.
TEST(DiagState, TheInterpretersGameEntryStepTakesTheReportsSnapshot) {
    diag_state_register();
    machine_reset();
    *psx_video_timing_frame_count_word() = 42;
    dirty_ram_pc_table_game_load();
    fntrace_restore_game_started(1);
    InterpReportDetail d;
    psx_interp_report_fill(&d);
    EXPECT_EQ(d.preload.closed, 1u);
    EXPECT_EQ(d.preload.frame, 42u);
    machine_reset();
    fntrace_restore_game_started(0);
}
