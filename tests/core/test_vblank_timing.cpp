// Video timing: VBlank edges at the field period (several overdue in one service), the
// memory-card hold-off, the change of standard, the SPU sample event, and the interrupt-state
// records and their resync.
#include "core/interrupt_state.h"
#include "core/interrupt_state_internal.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

namespace {

// The values the probes report. They are static because the probes are plain function pointers, so
// their lambdas can capture nothing.
struct FakeSio {
    static inline uint32_t seq = 0;
    static inline int card_active = 0;
    static inline uint32_t spu_ctrl = 0;
};
// The entries are matched to the struct's members by position, so their order matters.
const PsxVideoTimingProbes kProbes = {
    [] { return FakeSio::seq; },
    [] { return FakeSio::card_active; },
    [] { return FakeSio::spu_ctrl; },
    nullptr,  // no display
    nullptr,  // the marks test asks sio_get_seq
    nullptr,  // never interlaced
};

int s_pumps = 0;
void count_pump() { ++s_pumps; }

class VBlank : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is cleared before the machine reset, so a value from the caller's
        // environment cannot switch the sample events off for these tests.
        unsetenv("PSX_SPU_SAMPLE_EVENTS");
        timers_test::reset_machine();
        FakeSio::seq = 0;
        FakeSio::card_active = 0;
        FakeSio::spu_ctrl = 0;
        s_pumps = 0;
        // The probes go in before interrupts_init, which takes its memory-card progress marks at
        // that point.
        psx_video_timing_set_probes(&kProbes);
        interrupts_init();
    }
    void TearDown() override { timers_test::reset_machine(); }
};

TEST_F(VBlank, ThreeOverdueFieldsFireThreeEdgesInOneService) {
    g_cycles.psx_cycle_count = 3ull * PSX_NTSC_VBLANK_CYCLES;
    // Each edge takes one period off this clock: 3 periods + 17 becomes 17 after three edges, and
    // the next edge is then a period less 17 cycles away.
    interrupts_set_cycles_since_vblank(3u * PSX_NTSC_VBLANK_CYCLES + 17u);
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 3u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 17u);
    // Bit 0 is the VBlank request. It is a single bit, so three edges in one service leave one
    // request pending, and the raise count is what tells them apart.
    EXPECT_NE(g_interrupts.i_stat & 1u, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), PSX_NTSC_VBLANK_CYCLES - 17u);
}

TEST_F(VBlank, ClockCatchUpFiresEachEdgeOnItsCycle) {
    psx_set_midframe_audio_pump(count_pump);
    // One cycle short of the period nothing fires, and the next cycle brings the edge. The two
    // further periods run in one call and must still give one edge each.
    timers_test::run_cycles(PSX_NTSC_VBLANK_CYCLES - 1);
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    timers_test::run_cycles(1);
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 1u);
    EXPECT_EQ(s_pumps, 1) << "the audio pump runs at every edge";
    timers_test::run_cycles(2ull * PSX_NTSC_VBLANK_CYCLES);
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 3u);
}

TEST_F(VBlank, MemoryCardTransferThatProgressesHoldsTheEdge) {
    FakeSio::card_active = 1;
    interrupts_init(); // progress marks at cycle 0
    uint64_t period = PSX_NTSC_VBLANK_CYCLES;
    g_cycles.psx_cycle_count = 9 * period;
    // The cycle count and the VBlank clock are set separately: the first measures the time since
    // the card's last progress, the second holds the nine overdue periods.
    interrupts_set_cycles_since_vblank((uint32_t)(9 * period));
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 0u) << "9 periods since the last progress: held";
    // Progress now restarts the ten-period window.
    FakeSio::seq = 1;
    // The service sees the new sequence number and moves the progress mark to 9 periods + 5. At 18
    // periods just 9 periods less 5 cycles have passed, so the edges are still held.
    g_cycles.psx_cycle_count = 9 * period + 5;
    interrupts_service_scheduled_events();
    g_cycles.psx_cycle_count = 18 * period;
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 0u);
    // Stalled for ten periods: the overdue edges fire.
    g_cycles.psx_cycle_count = 19 * period + 5;
    interrupts_service_scheduled_events();
    // Exactly ten periods after the mark the hold ends. Nine edges fire, not nineteen, because the
    // direct writes to the cycle count never moved the VBlank clock beyond its nine periods.
    EXPECT_EQ(g_video_timing_counts.g_vblank_raise_count, 9u);
    FakeSio::card_active = 0;
}

TEST_F(VBlank, ChangeOfStandard) {
    uint32_t gen = psx_video_timing_generation();
    // The result is 1 when the standard changes and 0 when it is already set, and the generation
    // goes up with the change alone.
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(g_video_timing.g_psx_vblank_cycles, 677376u);
    // 677,376 / 314 is about 2,157.2 and the line length is a whole number, so 314 lines come to
    // 677,298 cycles, 78 short of the field.
    EXPECT_EQ(g_video_timing.g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_video_timing.g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_video_timing.g_psx_vblank_cycles, PSX_NTSC_VBLANK_CYCLES);
}

TEST_F(VBlank, SpuSampleEvent) {
    // 0xFFFFFFFF means that no event is planned. The missing pump is noticed before the SPU
    // control value is looked at, so the two reject counts rise one after the other.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_video_timing_counts.g_spu_sample_pump_null_rejects, 1u);
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_video_timing_counts.g_spu_sample_ctrl_rejects, 1u) << "SPU interrupt disabled";
    FakeSio::spu_ctrl = 0x40;
    // On a sample boundary the answer is the full 768 to the next one, not 0. One cycle later it
    // is 767.
    g_cycles.psx_cycle_count = 768 * 5;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    g_cycles.psx_cycle_count = 768 * 5 + 1;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 767u);
    g_cycles.psx_cycle_count = 768 * 6;
    psx_spu_sample_event_service();
    EXPECT_EQ(s_pumps, 1);
    // Three cycles on, the clock is still within the same sample, so a second service must not run
    // the pump again.
    g_cycles.psx_cycle_count = 768 * 6 + 3;
    psx_spu_sample_event_service();
    EXPECT_EQ(s_pumps, 1);
}

TEST_F(VBlank, SpuSampleEventSwitchOff) {
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    // The fixture has already reset the machine without the variable, so it is reset again for the
    // switch to be seen. The pump is installed after that, which leaves the switch as the reason
    // for the reject.
    timers_test::reset_machine();
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    EXPECT_EQ(g_video_timing_counts.g_spu_sample_mode_rejects, 1u);
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
}

TEST_F(VBlank, SourceRecordIsEmptyWithoutTheRasterClock) {
    // With no raster clock there is nothing to save, so the matching read accepts an empty record
    // and refuses a 92-byte one.
    EXPECT_EQ(interrupts_source_snapshot_bytes(), 0u);
    uint8_t buf[92] = {'I', 'S', 'R', '1'};
    EXPECT_EQ(interrupts_source_snapshot_read(buf, 92, 0), 0);
    EXPECT_EQ(interrupts_source_snapshot_read(buf, 0, 1), 1);
}

// A raster record that satisfies every validity rule.
std::vector<uint8_t> good_raster() {
    PsxRasterState r{};
    r.cycle = 1000;
    // The fraction must follow from the cycle: 1000 * 103896 is 103,896,000, whose low 16 bits are
    // 21,440. A record in which the two disagree is refused.
    r.fraction = (uint32_t)((1000ull * 103896ull) & 0xFFFF);
    r.remaining = 3212;
    r.lines = 263;
    r.vdisp_start = 16;
    r.vdisp_end = 256;
    std::vector<uint8_t> out(80);
    uint8_t* p = out.data();
    auto put = [&p](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) *p++ = (uint8_t)(v >> (8 * i));
    };
    put(r.cycle, 8);
    put(r.rise_cycle, 8);
    // Reads the 16 words that start at fraction as one run, so those members must stay adjacent
    // and in wire order. With the two 8-byte cycles before them they make 80 bytes.
    const uint32_t* w = &r.fraction;
    for (int i = 0; i < 16; ++i) put(w[i], 4);
    return out;
}

TEST_F(VBlank, RasterWireValidity) {
    std::vector<uint8_t> w = good_raster();
    EXPECT_EQ(interrupts_raster_wire_read(w.data(), w.size()), 1);
    EXPECT_EQ(interrupts_raster_wire_read(w.data(), 79), 0);
    uint8_t back[80];
    EXPECT_EQ(interrupts_raster_wire_write(back), back + 80);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 80), w);

    std::vector<uint8_t> bad_lines = w;
    // 264 is 0x108, so the low byte is 8 and the next is 1; the good record holds 263.
    bad_lines[36] = 8; // lines = 264
    bad_lines[37] = 1;
    EXPECT_EQ(interrupts_raster_wire_read(bad_lines.data(), 80), 0);

    std::vector<uint8_t> bad_fraction = w;
    // Offset 16 is the fraction, straight after the two cycles. Flipping its lowest bit breaks its
    // tie to the cycle.
    bad_fraction[16] ^= 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(interrupts_raster_wire_read(bad_fraction.data(), 80), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[raster-wire] refusing raster state: fraction"),
              std::string::npos);
}

// Each refused record leaves the kept one as the last accepted record wrote it; the loader's check
// refuses the same records and keeps nothing, not even a record it accepts.
TEST_F(VBlank, RefusedRasterRecordKeepsTheAcceptedOne) {
    const std::vector<uint8_t> good = good_raster();
    ASSERT_EQ(interrupts_raster_wire_read(good.data(), good.size()), 1);
    auto put32 = [](std::vector<uint8_t>& w, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) w[at + i] = (uint8_t)(v >> (8 * i));
    };
    // Each case damages one field, given by its byte offset in the record. In the last one the
    // rise cycle becomes 1,001 while the cycle stays at 1,000.
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } const cases[] = {
        {"remaining 0", 20, 0},      {"remaining past a line", 20, 3214}, {"tail with a long remainder", 24, 1},
        {"parity 2", 28, 2},         {"line past the frame", 32, 263},    {"lines 264", 36, 264},
        {"PAL display mode", 44, 8}, {"odd field 2", 76, 2},              {"cycle below its rise", 8, 1001},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        put32(bad, c.offset, c.value);
        // Refusals are reported on stderr, so the text is captured and dropped to keep it out of
        // the test output.
        testing::internal::CaptureStderr();
        EXPECT_EQ(interrupts_raster_wire_valid(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(interrupts_raster_wire_read(bad.data(), bad.size()), 0) << c.what;
        testing::internal::GetCapturedStderr();
        uint8_t back[80];
        interrupts_raster_wire_write(back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 80), good) << c.what << " replaced the kept record";
    }
    std::vector<uint8_t> other = good;
    put32(other, 32, 5);  // line 5
    EXPECT_EQ(interrupts_raster_wire_valid(other.data(), other.size()), 1);
    EXPECT_EQ(interrupts_raster_wire_valid(other.data(), 79), 0);
    uint8_t back[80];
    interrupts_raster_wire_write(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 80), good) << "the check replaced the kept record";
}

TEST_F(VBlank, TimingWireCarriesAPendingSwitchAsOne) {
    g_irq_timing.switch_from = 0x1000;
    g_irq_timing.switch_target = 0x10C0;
    // The record carries the flag as 0 or 1, so any nonzero value comes back as 1.
    g_irq_timing.switch_pending = 7;
    uint8_t buf[64];
    EXPECT_EQ(interrupts_timing_wire_write(buf), buf + 64);
    interrupts_init();
    EXPECT_EQ(interrupts_timing_wire_read(buf, 63), 0);
    EXPECT_EQ(interrupts_timing_wire_read(buf, 64), 1);
    EXPECT_EQ(g_irq_timing.switch_pending, 1u);
    EXPECT_EQ(g_irq_timing.switch_target, 0x10C0u);
}

TEST_F(VBlank, ResyncClearsTheCooldownAndTheLastCheck) {
    // The perturbation gives the cooldown a nonzero end, without which the resync would have
    // nothing to clear. An unknown name returns 0.
    EXPECT_EQ(interrupts_timing_perturb("irq_cooldown"), 1);
    EXPECT_NE(g_irq_timing.cooldown_end, 0u);
    EXPECT_EQ(interrupts_timing_perturb("nothing"), 0);
    g_irq_check.last_check_cycle = 5;
    interrupts_resync_after_restore();
    EXPECT_EQ(g_irq_timing.cooldown_end, 0u);
    // 0 is itself a cycle the clock can hold, so the cleared value is all ones.
    EXPECT_EQ(g_irq_check.last_check_cycle, ~0ull);
}

TEST_F(VBlank, CosimHashFollowsTheFrameClock) {
    // Both hashes start from the same seed, so the difference comes from the VBlank clock's change
    // to 1.
    uint64_t a = interrupts_cosim_hash(0xCBF29CE484222325ull);
    interrupts_set_cycles_since_vblank(1);
    EXPECT_NE(interrupts_cosim_hash(0xCBF29CE484222325ull), a);
}

} // namespace
