// The comparison frame clocks: their switches and refusals, the raster clock's VBlank deadlines
// through the guest clock's catch-up, GP1's effect on them, the HBlank and VBlank events that feed
// root counter 1's comparison model, the field clock's periods, and the "ISR1" record.
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"
#include "core/timers.h"
#include "core/timers_source.h"
#include "core/video_compare_clock_internal.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const char* kRaster = "quartzline-2.2.2-ntsc-raster";
const char* kFields = "quartzline-2.2.2-ntsc-fields";
constexpr uint32_t kFirstRise = 551053;  // line 256 of the cold NTSC raster

// Video ticks from the cold start to the middle of line `line`'s long segment: line 0 is 3,412
// ticks, then the lines alternate 3,412 and 3,413 (the long segment loses a tick every other line).
uint64_t ticks_to_mid_line(uint32_t line) {
    uint64_t t = line ? 3412 : 0;
    for (uint32_t k = 1; k < line; ++k) t += 3413 - (k & 1);
    return t + 1500;
}
uint32_t cycles_for(uint64_t ticks) { return (uint32_t)video_compare_ticks_to_cycles(ticks, 0); }

void clear_env() {
    unsetenv("PSX_INPUT_ROUTE_FIELD_MODEL");
    unsetenv("PSX_INPUT_ROUTE_FILE");
    unsetenv("PSX_GPU_STATUS_MODEL");
    unsetenv("PSX_TIMER1_MODEL");
    unsetenv("PSX_TIMER2_MODEL");
}

class CompareClock : public ::testing::Test {
protected:
    void SetUp() override {
        clear_env();
        timers_test::reset_machine();
    }
    void TearDown() override {
        clear_env();
        timers_test::reset_machine();
    }
    // Restarts the frame clock with a comparison model selected, as start-up does.
    void start(const char* model, const char* status = nullptr, bool timer1 = false) {
        setenv("PSX_INPUT_ROUTE_FIELD_MODEL", model, 1);
        setenv("PSX_INPUT_ROUTE_FILE", "r.route", 1);
        if (status) setenv("PSX_GPU_STATUS_MODEL", status, 1);
        if (timer1) setenv("PSX_TIMER1_MODEL", "quartzline-2.2.2", 1);
        testing::internal::CaptureStderr();
        timers_init();
        interrupts_init();
        announced = testing::internal::GetCapturedStderr();
    }
    uint64_t raises() const { return g_video_timing_counts.g_vblank_raise_count; }
    std::string announced;
};

TEST(CompareClockSelection, SwitchValuesAndTheirRefusals) {
    const char* bad_field = "[input-field-clock] invalid model or missing input route\n";
    const char* bad_status = "[input-raster-status] invalid model or missing NTSC raster clock\n";
    struct Case {
        const char *field, *route, *status, *error;
        uint32_t fields, raster, gpu_status;
    } const cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
        {"", "", "", nullptr, 0, 0, 0},
        {kFields, "r.route", nullptr, nullptr, 1, 0, 0},
        {kRaster, "r.route", nullptr, nullptr, 0, 1, 0},
        {kRaster, "r.route", "quartzline-2.2.2-raster", nullptr, 0, 1, 1},
        {kRaster, nullptr, nullptr, bad_field, 0, 0, 0},
        {kFields, "", nullptr, bad_field, 0, 0, 0},
        {"quartzline-2.2.2-pal-raster", "r.route", nullptr, bad_field, 0, 0, 0},
        {kFields, "r.route", "quartzline-2.2.2-raster", bad_status, 0, 0, 0},
        {nullptr, nullptr, "quartzline-2.2.2-raster", bad_status, 0, 0, 0},
        {kRaster, "r.route", "quartzline-2.3-raster", bad_status, 0, 0, 0},
    };
    for (const Case& c : cases) {
        VideoCompareState got;
        const char* err = video_compare_check(c.field, c.route, c.status, &got);
        const std::string what = std::string(c.field ? c.field : "-") + "/" + (c.route ? c.route : "-") + "/" +
                                 (c.status ? c.status : "-");
        EXPECT_EQ(std::string(err ? err : ""), std::string(c.error ? c.error : "")) << what;
        EXPECT_EQ(got.input_route_source_fields, c.fields) << what;
        EXPECT_EQ(got.input_route_source_raster, c.raster) << what;
        EXPECT_EQ(got.input_route_source_gpu_status, c.gpu_status) << what;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_INPUT_ROUTE_FIELD_MODEL", kRaster, 1);
            unsetenv("PSX_INPUT_ROUTE_FILE");
            interrupts_init();
        },
        ::testing::ExitedWithCode(4), "^\\[input-field-clock\\] invalid model or missing input route\n$");
}

TEST_F(CompareClock, RasterFirstRiseIsAtItsCycleThroughTheCatchUp) {
    start(kRaster);
    EXPECT_NE(announced.find("[input-raster-clock] experimental NTSC raster VBlank deadlines; first=551053;"),
              std::string::npos)
        << announced;
    EXPECT_EQ(interrupts_cycles_to_vblank(), kFirstRise);
    timers_test::run_cycles(kFirstRise - 1);
    EXPECT_EQ(raises(), 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    timers_test::run_cycles(1);
    EXPECT_EQ(raises(), 1u);
    EXPECT_NE(g_interrupts.i_stat & 1u, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    // The next rise is a whole NTSC field later: 263 lines of 3,412.5 ticks.
    const uint32_t next = interrupts_cycles_to_vblank();
    EXPECT_GE(next, 566120u);
    EXPECT_LE(next, 566123u);
    timers_test::run_cycles(next);
    EXPECT_EQ(raises(), 2u);
    const PsxRasterState* r = interrupts_raster_state();
    EXPECT_EQ(r->rises, 2u);
    EXPECT_EQ(r->line, 256u);
    EXPECT_EQ(r->fraction, (uint32_t)((r->cycle * 103896ull) & 0xFFFF));
}

TEST_F(CompareClock, GpOneMovesOrRemovesTheDeadline) {
    start(kRaster);
    // Equal start and end lines: the window never opens, so no rise ever comes.
    interrupts_raster_gp1(0x07000000u | (100u << 10) | 100u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0xFFFFFFFFu);
    // Reset brings back lines 16 to 256 and the cold deadline.
    interrupts_raster_gp1(0x00000000u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), kFirstRise);
    // An earlier end line moves the rise forward by whole lines.
    interrupts_raster_gp1(0x07000000u | (240u << 10) | 16u);
    const uint32_t earlier = interrupts_cycles_to_vblank();
    EXPECT_LT(earlier, kFirstRise);
    EXPECT_NEAR((double)(kFirstRise - earlier), 16 * 3412.5 * 65536.0 / 103896.0, 2.0);  // rounding of two spans
}

TEST_F(CompareClock, PalModeAndUndeliveredVblanksEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start(kRaster);
            interrupts_raster_gp1(0x08000008u);
        },
        ::testing::ExitedWithCode(4), "\\[input-raster-clock\\] unsynchronized GP1 or unsupported PAL mode\n");
    // Two fields in one step leave two rises undelivered.
    EXPECT_EXIT(
        {
            start(kRaster);
            interrupts_advance_cycles(2u * 566200u);
        },
        ::testing::ExitedWithCode(4), "\\[input-raster-clock\\] more than one undelivered VBlank; comparison unsupported\n");
}

// A GPU port access syncs only the GPU's own clock source: the status read brings the raster clock
// to the access's cycle itself, so charged time it has not seen yet is no error.
TEST_F(CompareClock, StatusReadCatchesTheRasterClockUp) {
    start(kRaster, "quartzline-2.2.2-raster");
    psx_advance_cycles(cycles_for(ticks_to_mid_line(17)));
    uint32_t v = 0;
    ASSERT_EQ(interrupts_raster_gpu_status(&v), 1);
    EXPECT_EQ(interrupts_raster_state()->cycle, psx_get_cycle_count());
    EXPECT_EQ(interrupts_raster_state()->line, 17u);
    // GP1 the same way: the deadline it computes starts from the write's cycle.
    psx_advance_cycles(1000);
    interrupts_raster_gp1(0x07000000u | (256u << 10) | 16u);
    EXPECT_EQ(interrupts_raster_state()->cycle, psx_get_cycle_count());
    EXPECT_EQ(interrupts_cycles_to_vblank(), kFirstRise - psx_get_cycle_count());
}

// A comparison clock cannot start from a state without its raster record.
TEST_F(CompareClock, RestoreWithoutTheRasterRecordEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start(kFields);
            interrupts_note_state_load(0);
            interrupts_set_cycles_since_vblank(1000);
        },
        ::testing::ExitedWithCode(4),
        "\\[input-field-clock\\] refuse: comparison profile restore without BS_SEC_RASTER");
}

TEST_F(CompareClock, StatusModelAnswersFieldAndDisplayLineBits) {
    uint32_t v = 0;
    EXPECT_EQ(interrupts_raster_gpu_status(&v), 0);  // off: the GPU keeps its own bits
    start(kRaster, "quartzline-2.2.2-raster");
    ASSERT_EQ(interrupts_raster_gpu_status(&v), 1);
    EXPECT_EQ(v, 1u << 13);  // field 0, in VBlank on line 0 showing display_y 0
    // Line 17 is the second displayed line: display_line 1 sets bit 31.
    timers_test::run_cycles(cycles_for(ticks_to_mid_line(17)));
    ASSERT_EQ(interrupts_raster_gpu_status(&v), 1);
    EXPECT_EQ(interrupts_raster_state()->line, 17u);
    EXPECT_EQ(v, (1u << 13) | (1u << 31));
}

// Counter 1's comparison model counts the raster clock's HBlanks, and its VBlank sync mode resets
// the count at the end of VBlank.
TEST_F(CompareClock, RasterFeedsCounterOneModel) {
    start(kRaster, nullptr, true);
    ASSERT_EQ(timers_source_raster_enabled(), 1);
    timers_write(0x1F801114u, 0x100u);  // HBlank clock, no sync
    // Mid line 10: the long segments of lines 0 to 9 have ended.
    timers_test::run_cycles(cycles_for(ticks_to_mid_line(10)));
    EXPECT_EQ(timers_read(0x1F801110u) & 0xFFFFu, 10u);
    // Sync mode 1: the count returns to 0 when VBlank ends at line 16; mid line 20 has seen the
    // HBlanks of lines 16 to 19.
    timers_write(0x1F801114u, 0x103u);
    timers_test::run_cycles(cycles_for(ticks_to_mid_line(20)) - cycles_for(ticks_to_mid_line(10)));
    ASSERT_EQ(interrupts_raster_state()->line, 20u);
    EXPECT_EQ(timers_read(0x1F801110u) & 0xFFFFu, 4u);
}

TEST_F(CompareClock, FieldClockPeriods) {
    start(kFields);
    EXPECT_NE(announced.find("first=566122, ratio=103896/65536"), std::string::npos) << announced;
    EXPECT_EQ(interrupts_cycles_to_vblank(), 566122u);
    timers_test::run_cycles(566122u);
    EXPECT_EQ(raises(), 1u);
    // Non-interlaced 263-line fields from the cold carry: 566,121 cycles, twice, then 566,122.
    const uint32_t want[] = {566121u, 566121u, 566122u};
    for (uint32_t w : want) {
        EXPECT_EQ(interrupts_cycles_to_vblank(), w);
        timers_test::run_cycles(w);
    }
    EXPECT_EQ(raises(), 4u);
    uint32_t obs[3];
    interrupts_observer_field_state(obs);
    EXPECT_EQ(obs[0], 0u);
    EXPECT_EQ(obs[2], 0u);  // odd-field flag
    // The timing wire carries the field clock.
    uint8_t wire[64];
    interrupts_timing_wire_write(wire);
    const PsxFieldClock before = g_video_compare.input_route_field_clock;
    g_video_compare.input_route_field_clock = PsxFieldClock{};
    ASSERT_EQ(interrupts_timing_wire_read(wire, 64), 1);
    EXPECT_EQ(g_video_compare.input_route_field_clock.fraction, before.fraction);
    EXPECT_EQ(g_video_compare.input_route_field_clock.period, before.period);
}

TEST_F(CompareClock, SourceRecordRoundTripAndRefusals) {
    start(kRaster, "quartzline-2.2.2-raster");
    timers_test::run_cycles(100000);
    ASSERT_EQ(interrupts_source_snapshot_bytes(), 92u);
    std::vector<uint8_t> rec(92);
    EXPECT_EQ(interrupts_source_snapshot_write(rec.data()), rec.data() + 92);
    EXPECT_EQ(rec[0], 'I');
    EXPECT_EQ(rec[3], '1');
    EXPECT_EQ(rec[4], 3u);  // kind 3: the status model is on
    const PsxRasterState saved = *interrupts_raster_state();
    const uint32_t to_vblank = interrupts_cycles_to_vblank();

    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    } const refused[] = {{"magic", 0, 'X'}, {"kind 1 under the status model", 4, 1}, {"two pending", 8, 2},
                         {"raster lines 264", 12 + 36, 8}};
    for (const Case& c : refused) {
        std::vector<uint8_t> bad = rec;
        bad[c.offset] = c.value;
        EXPECT_EQ(interrupts_source_snapshot_read(bad.data(), 92, 1), 0) << c.what;
    }
    EXPECT_EQ(interrupts_source_snapshot_read(rec.data(), 91, 0), 0);
    EXPECT_EQ(interrupts_source_snapshot_read(rec.data(), 92, 0), 1);

    // Apply after the clock has moved on: the record's position and deadline come back.
    timers_test::run_cycles(200000);
    g_cycles.psx_cycle_count = saved.cycle;
    ASSERT_EQ(interrupts_source_snapshot_read(rec.data(), 92, 1), 1);
    EXPECT_EQ(interrupts_raster_state()->cycle, saved.cycle);
    EXPECT_EQ(interrupts_raster_state()->line, saved.line);
    EXPECT_EQ(interrupts_cycles_to_vblank(), to_vblank);
}

}  // namespace
