// Root counters: clock sources, target/wrap flags, reset on target, one-shot, pulse and toggle
// interrupts, the interrupt-distance query, the count rates measured on a console, and the
// invariants that stop a run.
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "core/timers_internal.h"
#include "gpu/gpu.h"
#include "tests/core/guest_program.h"
#include "tests/core/timers_breach.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/test_paths.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kT0 = 0x1F801100u, kT1 = 0x1F801110u, kT2 = 0x1F801120u;

// GP1(08h) display modes by width; the console readings below were taken at 320 wide.
struct Width {
    int pixels;
    uint32_t gp1_mode;
    uint32_t divider;
};
constexpr Width kWidths[] = {{256, 0x00, 10}, {320, 0x01, 8}, {368, 0x40, 7}, {512, 0x02, 5}, {640, 0x03, 4}};

void set_width(uint32_t gp1_mode) { gpu_write_gp1(0x08000000u | gp1_mode); }

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        set_width(0x01);
    }
    void TearDown() override {
        timers_test::reset_machine();
        set_width(0x00);
    }
};

TEST_F(Timers, Timer2DividedResetOnTargetInterruptsEvery800Cycles) {
    timers_write(kT2 + 8, 100);
    timers_write(kT2 + 4, 0x0258);
    std::vector<uint64_t> raised_at;
    for (uint32_t c = 1; c <= 2400; ++c) {
        timers_advance(1);
        if (g_interrupts.i_stat & 0x40u) {
            raised_at.push_back(c);
            g_interrupts.i_stat = 0;
        }
    }
    EXPECT_EQ(raised_at, (std::vector<uint64_t>{800, 1600, 2400}));
    // 805 cycles after the mode write: 100 ticks -> reset to 0, then 5 cycles waiting in the remainder.
    timers_write(kT2 + 4, 0x0258);
    timers_advance(805);
    EXPECT_EQ(timers_read(kT2), 0u);
    EXPECT_EQ(g_timers.timer_frac[2], 5u);
    timers_advance(3);
    EXPECT_EQ(timers_read(kT2), 1u);
}

// On the system clock a counter that resets at its target shows the target for a cycle and 0 for
// two, so target 10 repeats every 12 cycles, as the console's log of counter 2 shows (0 read twice
// as often as each of 1 to 10). Its interrupt comes at the target each time, and the interrupt
// distance counts the reset still owed.
TEST_F(Timers, SystemClockCounterShowsItsTargetThenZeroForTwoCycles) {
    for (uint32_t base : {kT0, kT1, kT2}) {
        SCOPED_TRACE(base);
        timers_test::reset_machine();
        set_width(0x01);
        timers_write(base + 8, 10);
        timers_write(base + 4, 0x0058);  // reset at the target, its interrupt, repeat
        std::vector<uint32_t> seen;
        std::vector<uint64_t> raised_at;
        for (uint32_t c = 1; c <= 36; ++c) {
            if (c == 11 || c == 12) {
                EXPECT_EQ(timers_cycles_to_irq(0x70u), 23u - c) << c;
            }
            timers_advance(1);
            seen.push_back(timers_read(base));
            if (g_interrupts.i_stat & 0x70u) {
                raised_at.push_back(c);
                g_interrupts.i_stat = 0;
            }
        }
        const std::vector<uint32_t> cycle = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::vector<uint32_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        for (int k = 0; k < 2; ++k) want.insert(want.end(), cycle.begin(), cycle.end());
        want.insert(want.end(), {0, 0});
        EXPECT_EQ(seen, want);
        EXPECT_EQ(raised_at, (std::vector<uint64_t>{10, 22, 34}));
        // A counter write drops the reset still owed.
        timers_write(base, 5);
        timers_advance(1);
        EXPECT_EQ(timers_read(base), 6u);
    }
}

TEST_F(Timers, WrapAndTargetFlagsAndTheirClearOnRead) {
    struct Case {
        const char* name;
        uint16_t start, target;
        uint32_t expect_flags;
    };
    const Case cases[] = {
        {"wrap past 0xFFFF", 0xFFFF, 0x1234, 0x1000},
        {"wrap with target 0 also reaches the target", 0xFFFF, 0, 0x1800},
        {"plain tick", 5, 100, 0},
    };
    for (const Case& c : cases) {
        timers_write(kT0 + 4, 0);
        timers_write(kT0 + 8, c.target);
        timers_write(kT0, c.start);
        timers_advance(1);
        EXPECT_EQ(timers_read(kT0), (uint32_t)(uint16_t)(c.start + 1)) << c.name;
        EXPECT_EQ(timers_read(kT0 + 4) & 0x1800u, c.expect_flags) << c.name;
        EXPECT_EQ(timers_read(kT0 + 4) & 0x1800u, 0u) << c.name << ": read clears bits 11 and 12";
    }
}

TEST_F(Timers, CounterAtTargetWaitsAFullTurnForTheNextTarget) {
    timers_write(kT1 + 4, 0x0050); // IRQ on target, repeat
    timers_write(kT1 + 8, 7);
    timers_write(kT1, 7);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 0x10000u);
    timers_advance(0xFFFF);
    EXPECT_EQ(g_interrupts.i_stat & 0x20u, 0u);
    timers_advance(1);
    EXPECT_NE(g_interrupts.i_stat & 0x20u, 0u);
}

TEST_F(Timers, ToggleModeRaisesOnEverySecondTargetAndPulseRestoresBit10) {
    timers_write(kT0 + 8, 10);
    timers_write(kT0 + 4, 0x00D8); // reset on target, IRQ on target, repeat, toggle
    std::vector<uint32_t> bit10;
    int raises = 0;
    // The target comes 10 cycles after the write, then every 12: on the system clock the counter
    // shows its target for a cycle and 0 for two, as the console's log shows (it stepped 10).
    for (int i = 0; i < 4; ++i) {
        g_interrupts.i_stat = 0;
        timers_advance(i == 0 ? 10 : 12);
        bit10.push_back((g_timers.timers[0].mode >> 10) & 1u);
        raises += (g_interrupts.i_stat & 0x10u) ? 1 : 0;
    }
    EXPECT_EQ(bit10, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(raises, 2);

    timers_write(kT0 + 4, 0x0058); // pulse
    g_interrupts.i_stat = 0;
    timers_advance(10);
    EXPECT_NE(g_interrupts.i_stat & 0x10u, 0u);
    EXPECT_NE(g_timers.timers[0].mode & 0x400u, 0u);
}

// The console's mode register keeps its interrupt enables after the one-shot interrupt (its
// dot-clock dumps read 0x0518 after the target of mode 0x0118); only the interrupt is not repeated.
TEST_F(Timers, OneShotInterruptsOnceAndKeepsItsEnables) {
    timers_write(kT2 + 8, 3);
    timers_write(kT2 + 4, 0x0018); // reset on target, IRQ on target, one-shot
    timers_advance(3);
    EXPECT_NE(g_interrupts.i_stat & 0x40u, 0u);
    EXPECT_EQ(timers_read(kT2 + 4) & 0x30u, 0x10u);
    EXPECT_EQ(timers_cycles_to_irq(0x40u), 0xFFFFFFFFu) << "no interrupt left to wait for";
    g_interrupts.i_stat = 0;
    timers_advance(3);
    EXPECT_EQ(g_interrupts.i_stat & 0x40u, 0u);
    EXPECT_EQ(g_timers_counts.irq_fired[2], 1u);
}

TEST_F(Timers, CyclesToIrq) {
    // Dot clock at 320 wide (56 elevenths of a cycle per dot), 50 ticks from the target, 3
    // elevenths already in the remainder: ceil((50 * 56 - 3) / 11).
    timers_write(kT0 + 8, 150);
    timers_write(kT0 + 4, 0x0150);
    timers_write(kT0, 100);
    g_timers.timer_frac[0] = 3;
    EXPECT_EQ(timers_cycles_to_irq(0x10), 255u);
    EXPECT_EQ(timers_cycles_to_irq(0x60), 0xFFFFFFFFu) << "line 4 masked";
    // Overflow nearer than the target with both enabled.
    timers_write(kT2 + 8, 0x0010);
    timers_write(kT2 + 4, 0x0030);
    timers_write(kT2, 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0x10u);
    timers_write(kT2 + 4, 0x0020);
    timers_write(kT2, 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 0x10u);
    // The answer is exactly where the interrupt happens.
    timers_write(kT1 + 8, 3);
    timers_write(kT1 + 4, 0x0150);
    uint32_t d = timers_cycles_to_irq(0x20);
    EXPECT_EQ(d, 3u * g_video_timing.g_psx_hblank_cycles);
    timers_advance(d - 1);
    EXPECT_EQ(g_interrupts.i_stat & 0x20u, 0u);
    timers_advance(1);
    EXPECT_NE(g_interrupts.i_stat & 0x20u, 0u);
}

// Counter 1's mode write keeps the scanline phase it falls at as its remainder; on the system
// clock that phase counts no cycle, so the interrupt stays a whole target away.
TEST_F(Timers, SystemClockCounter1InterruptsAtItsTargetWhereverTheWriteFallsInAScanline) {
    timers_test::run_cycles(1000);
    timers_write(kT1 + 8, 3000);
    timers_write(kT1 + 4, 0x0010);
    ASSERT_EQ(g_timers.timer_frac[1], 1000u) << "the write's place in its scanline";
    const uint32_t d = timers_cycles_to_irq(0x20);
    EXPECT_EQ(d, 3000u);
    timers_advance(d - 1);
    EXPECT_EQ(g_interrupts.i_stat & 0x20u, 0u);
    timers_advance(1);
    EXPECT_NE(g_interrupts.i_stat & 0x20u, 0u);
}

TEST_F(Timers, CounterAndTargetWritesNeverInterrupt) {
    timers_write(kT0 + 4, 0x0070);
    timers_write(kT0 + 8, 5);
    timers_write(kT0, 5);
    EXPECT_EQ(g_interrupts.i_stat, 0u);
    EXPECT_EQ(timers_read(kT0 + 4) & 0x800u, 0u);
    EXPECT_EQ(timers_read(0x1F801130u), 0u);
    EXPECT_EQ(timers_read(kT0 + 0xC), 0u);
}

TEST_F(Timers, SnapshotRoundTrip) {
    timers_write(kT1 + 8, 77);
    timers_write(kT1 + 4, 0x0158);
    timers_advance(5000);
    uint16_t c[3], t[3];
    uint32_t m[3], tg[3], r[3];
    timers_get_snapshot(c, m, t, tg, r);
    timers_init();
    timers_set_snapshot(c, m, t, tg, r);
    EXPECT_EQ(g_timers.timers[1].target, 77u);
    EXPECT_EQ(g_timers.timer_frac[1], 5000u % 2146u);
    EXPECT_EQ(g_timers.timers[1].counter, c[1]);
}

// No register write or count reaches a mode bit above 12 or a toggle other than 0 and 1; a restore
// that brings one (the state loader refuses such a record) stops the run.
TEST_F(Timers, RestoreOfAModeOrToggleNoCounterHoldsHaltsTheRun) {
    timers_write(kT0 + 4, 0xFFFFFFFFu);
    timers_advance(0x20000);
    EXPECT_TRUE(timers_snapshot_sound(g_timers.timers[0].mode, g_timers.timers[0].toggle)) << std::hex
                                                                                            << g_timers.timers[0].mode;
    uint16_t c[3], t[3];
    uint32_t m[3], tg[3], r[3];
    timers_get_snapshot(c, m, t, tg, r);
    psx_test::InvariantHalt halt;
    PSX_EXPECT_INVARIANT_HALT(
        halt,
        {
            m[1] = 0x4000u;
            timers_set_snapshot(c, m, t, tg, r);
        },
        "root counter 1 restored with mode 0x4000, toggle 0", "timers_snapshot_sound(modes[i], toggles[i])");
    PSX_EXPECT_INVARIANT_HALT(
        halt,
        {
            tg[2] = 2;
            timers_set_snapshot(c, m, t, tg, r);
        },
        "root counter 2 restored with mode 0x[0-9A-F]+, toggle 2", "timers_snapshot_sound(");
}

// States no write, count or restore leaves, planted where the counters keep them: the next fire
// or synchronised step stops the run.
TEST_F(Timers, CounterStatesNoCountingLeavesHaltTheRun) {
    const timers_test::Breach cases[] = {
        {[] {
             timers_write(kT0 + 8, 10);
             timers_write(kT0 + 4, 0x0058);
             g_timers.timers[0].toggle = 2;
             timers_advance(10);
         },
         "root counter 0 fires with mode 0xC58, toggle 2", "timers_snapshot_sound(t.mode, t.toggle)"},
        {[] {
             timers_write(kT2 + 4, 0x0060);
             g_timers.timers[2].mode |= 0x4000u;
             timers_advance(0x10000);
         },
         "root counter 2 fires with mode 0x5C60, toggle 0", "timers_snapshot_sound(t.mode, t.toggle)"},
        {[] {
             timers_write(kT1 + 4, 0x0001);
             g_video_timing.g_psx_vblank_cycles = 1000;
             timers_advance(1);
         },
         "root counter 1 follows a blank of 49358 cycles in a period of 1000", "b.blank < b.period"},
    };
    timers_test::expect_halts(cases);
    // The same paths on the states they keep say nothing.
    timers_write(kT0 + 8, 10);
    timers_write(kT0 + 4, 0x0058);
    timers_write(kT1 + 4, 0x0001);
    timers_advance(10);
    EXPECT_EQ(g_timers_counts.irq_fired[0], 1u);
}

// The console's dumps of counter 0 clocked dot by dot (target 5, reset there, its interrupt, in
// the four pulse and repeat modes): each section's counter, mode and I_STAT readings with repeats
// dropped (a dump falls between every two dot edges, so most dots show twice).
struct DotDumpSection {
    uint32_t mode = 0;
    uint16_t target = 0;
    std::vector<std::array<uint32_t, 3>> readings;
};

std::vector<DotDumpSection> dot_dump_sections() {
    std::ifstream in(psx_test::testdata_file("ps1-tests/timer-dump/psx.log"));
    std::vector<DotDumpSection> out;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Dump all timer registers") != std::string::npos) out.emplace_back();
        unsigned edge, counter, mode, target, istat;
        if (out.empty() || sscanf(line.c_str(), "%% %u, counter: 0x%x, mode: 0x%x, target: 0x%x, istat: 0x%x", &edge,
                                  &counter, &mode, &target, &istat) != 5)
            continue;
        DotDumpSection& d = out.back();
        if (d.readings.empty()) d.mode = mode & 0x3FFu, d.target = (uint16_t)target;
        const std::array<uint32_t, 3> r = {counter, mode, istat};
        if (d.readings.empty() || d.readings.back() != r) d.readings.push_back(r);
    }
    return out;
}

// Read every cycle, our counter 0 on the dot clock gives the console's readings: the target for
// the cycle that reaches it, then 0 until the next dot; the mode register keeps its interrupt
// enables after a one-shot interrupt, and its bit 10 pulses or toggles as the console's does.
TEST_F(Timers, DotClockCounterReadsAsTheConsolesDumps) {
    const std::vector<DotDumpSection> sections = dot_dump_sections();
    ASSERT_EQ(sections.size(), 4u);
    g_interrupts.i_stat = 0;  // the console's program never acknowledges: later sections start at 0x10
    for (const DotDumpSection& d : sections) {
        SCOPED_TRACE(d.mode);
        timers_write(kT0 + 8, d.target);
        timers_write(kT0 + 4, d.mode);
        std::vector<std::array<uint32_t, 3>> ours;
        for (int cycle = 0; cycle < 400 && ours.size() < d.readings.size(); ++cycle) {
            const std::array<uint32_t, 3> r = {timers_read(kT0), timers_read(kT0 + 4), g_interrupts.i_stat & 0x7FFu};
            if (ours.empty() || ours.back() != r) ours.push_back(r);
            timers_advance(1);
        }
        EXPECT_EQ(ours, d.readings);
    }
}

// While the dot clock's counter shows its target, the next interrupt is a whole target of dots
// away: the distance asked at every cycle lands exactly on the next interrupt, and a one-shot
// counter that has taken its interrupt asks for none.
TEST_F(Timers, DotClockInterruptDistanceHoldsAcrossTheShownTarget) {
    for (uint32_t mode : {0x0158u, 0x0118u}) {
        SCOPED_TRACE(mode);
        timers_test::reset_machine();
        set_width(0x01);
        timers_write(kT0 + 8, 5);
        timers_write(kT0 + 4, mode);
        std::vector<uint64_t> asked_for, fired_at;
        for (uint32_t cycle = 0; cycle < 200; ++cycle) {
            const uint32_t d = timers_cycles_to_irq(0x10u);
            asked_for.push_back(d == 0xFFFFFFFFu ? ~0ull : cycle + d);
            const uint64_t before = g_timers_counts.irq_fired[0];
            timers_advance(1);
            if (g_timers_counts.irq_fired[0] != before) fired_at.push_back(cycle + 1);
        }
        ASSERT_FALSE(fired_at.empty());
        EXPECT_EQ(fired_at.size() > 1, (mode & 0x40u) != 0);
        size_t next = 0;
        for (uint32_t cycle = 0; cycle < asked_for.size(); ++cycle) {
            while (next < fired_at.size() && fired_at[next] <= cycle) ++next;
            const uint64_t want = next < fired_at.size() ? fired_at[next] : ~0ull;
            if (want != ~0ull) EXPECT_EQ(asked_for[cycle], want) << cycle;
            else if (mode & 0x40u) EXPECT_GT(asked_for[cycle], 199u) << cycle;  // past the window
            else EXPECT_EQ(asked_for[cycle], ~0ull) << cycle;
        }
    }
}

// The dot clock at each display width: CPU x 11 / (7 x divider), whole ticks only, the fraction
// carried so that many small advances count what one large one does, and the interrupt distance
// landing exactly on the target.
TEST_F(Timers, DotClockFollowsTheDisplayWidth) {
    for (const Width& w : kWidths) {
        SCOPED_TRACE(w.pixels);
        timers_test::reset_machine();
        set_width(w.gp1_mode);
        EXPECT_EQ(timers_dot_divider(), w.divider);

        timers_write(kT0 + 4, 0x0100);
        timers_advance(70000);
        EXPECT_EQ(timers_read(kT0), 70000u * 11u / (7u * w.divider));

        timers_write(kT0 + 4, 0x0100);
        for (int i = 0; i < 7000; ++i) timers_advance(10);
        EXPECT_EQ(timers_read(kT0), 70000u * 11u / (7u * w.divider)) << "no cycle lost in small advances";

        timers_write(kT0 + 4, 0x0100);
        timers_advance(3);  // a part-filled dot in the remainder
        timers_write(kT0 + 8, 100);
        timers_write(kT0 + 4, 0x0150);  // a mode write restarts the count and the remainder
        timers_advance(1);
        const uint32_t d = timers_cycles_to_irq(0x10);
        EXPECT_EQ(d, (100u * 7u * w.divider - 11u + 10u) / 11u);
        g_interrupts.i_stat = 0;
        timers_advance(d - 1);
        EXPECT_EQ(g_interrupts.i_stat & 0x10u, 0u);
        EXPECT_EQ(timers_read(kT0), 99u);
        timers_advance(1);
        EXPECT_NE(g_interrupts.i_stat & 0x10u, 0u);
    }
}

// A change of width takes effect from the next advance; dots already counted stay counted.
TEST_F(Timers, DotClockWidthChangeMidCount) {
    set_width(0x00);  // 256 wide: 70 elevenths per dot
    timers_write(kT0 + 4, 0x0100);
    timers_advance(700);  // 110 dots
    set_width(0x03);      // 640 wide: 28 elevenths per dot
    timers_advance(700);  // 275 dots
    EXPECT_EQ(timers_read(kT0), 385u);
}

// Console readings: the median of each row of the root-counter test's log.
TEST_F(Timers, RatesMatchConsoleReadings) {
    struct Case {
        const char* row;
        uint32_t base;
        uint32_t mode;
        uint64_t cycles;
        double rel_tol;
        int abs_tol;
    };
    // The console figures include the measuring loop's own few cycles (1,011 for 1,000).
    const Case cases[] = {
        {"Timer0, clock:   System clock, 1000 cycles delay", kT0, 0x0000, 1000, 0.02, 0},
        {"Timer0, clock:      Dot clock, 1000 cycles delay", kT0, 0x0100, 1000, 0.02, 0},
        {"Timer0, clock:      Dot clock, 5000 cycles delay", kT0, 0x0100, 5000, 0.02, 0},
        {"Timer1, clock:         Hblank, 5000 cycles delay", kT1, 0x0100, 5000, 0.0, 1},
        {"Timer1, clock:         Hblank,       frame delay", kT1, 0x0100, PSX_NTSC_VBLANK_CYCLES, 0.0, 1},
        {"Timer2, clock: System clock/8, 1000 cycles delay", kT2, 0x0200, 1000, 0.02, 0},
        {"Timer2, clock: System clock/8, 5000 cycles delay", kT2, 0x0200, 5000, 0.02, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> row = core_test::console_log_row(c.row);
        ASSERT_FALSE(row.empty()) << c.row;
        int median = row[row.size() / 2];
        timers_test::reset_machine();
        set_width(1);  // the console program measured with a 320-pixel-wide display
        timers_write(c.base + 4, c.mode);
        timers_test::run_cycles(c.cycles);
        int ours = (int)timers_read(c.base);
        double tol = std::max<double>(c.abs_tol, c.rel_tol * median);
        EXPECT_LE(std::abs(ours - median), tol) << c.row << ": ours " << ours << ", console " << median;
    }
}

// With sync enabled, counter 0 follows HBlank (the first 536 cycles of each 2,146-cycle NTSC
// scanline: 853 of its 3,413 video clocks lie outside the standard display range), counter 1
// VBlank (the first 23 scanlines of a field), and counter 2 stops in sync modes 0 and 3; counter
// 1's scanline clock ticks at the same HBlanks. Each
// case sets the raster's phase, writes the mode, then runs stretches of cycles and reads the
// counter after each; every case runs once in whole stretches and once in 97-cycle pieces, so a
// blank edge inside an advance counts as one between advances.
TEST_F(Timers, SyncModesFollowTheRastersBlanks) {
    // The console's counter 0 pauses 543 to 545 cycles in an HBlank (its sync-mode rows at 256
    // and 320 pixels), whatever its scanline's length; at 368 pixels 459 to 476.
    constexpr uint32_t kLine = 2146, kHblank = 544, kHblank368 = 467, kVblank = 23 * kLine,
                       kField = PSX_NTSC_VBLANK_CYCLES;
    struct Case {
        const char* name;
        uint32_t base, mode, phase;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // cycles, then the reading
        uint32_t width = 0x01;                            // GP1(08h) display mode
    };
    const Case cases[] = {
        {"counter 0, mode 0 pauses in HBlank", kT0, 0x0001, kLine - 100, {{100, 100}, {kHblank, 100}, {50, 150}}},
        {"counter 0, mode 1 restarts at HBlank", kT0, 0x0003, kLine - 100, {{150, 50}, {kLine, 50}}},
        {"counter 0, mode 2 counts from 0 in HBlank only, 0 outside",
         kT0,
         0x0005,
         kLine - 100,
         {{100, 0}, {200, 200}, {kHblank - 200, 0}, {100, 0}}},
        {"counter 0, mode 3 waits for an HBlank to begin, then runs free",
         kT0,
         0x0007,
         200,
         {{kLine - 200, 0}, {50, 50}, {1000, 1050}}},
        {"counter 0 on the dot clock, mode 0 (320 wide: 11 dots in 56 cycles)",
         kT0,
         0x0101,
         kLine - 112,
         {{112, 22}, {kHblank, 22}, {56, 33}}},
        {"counter 0, mode 0 at 368 pixels pauses in a shorter HBlank",
         kT0,
         0x0001,
         kLine - 100,
         {{100, 100}, {kHblank368, 100}, {50, 150}},
         0x40},
        {"counter 0, mode 2 at 368 pixels reads 0 once the shorter HBlank ends",
         kT0,
         0x0005,
         kLine - 100,
         {{100, 0}, {kHblank368 - 1, kHblank368 - 1}, {1, 0}},
         0x40},
        {"counter 0, mode 2 at 640 pixels counts through the whole HBlank", kT0, 0x0005, 0, {{kHblank - 1, kHblank - 1}, {1, 0}}, 0x03},
        {"counter 1, mode 0 pauses in VBlank", kT1, 0x0001, kField - 10, {{20, 10}, {kVblank - 10, 10}, {5, 15}}},
        {"counter 1, mode 1 restarts at VBlank", kT1, 0x0003, kField - 10, {{30, 20}}},
        {"counter 1, mode 2 counts in VBlank only", kT1, 0x0005, kField - 10, {{10, 0}, {300, 300}}},
        {"counter 2, mode 0 stops", kT2, 0x0001, 0, {{500, 0}}},
        {"counter 2, mode 1 runs", kT2, 0x0003, 0, {{500, 500}}},
        {"counter 2, mode 2 runs", kT2, 0x0005, 0, {{500, 500}}},
        {"counter 2, mode 3 stops", kT2, 0x0007, 0, {{500, 0}}},
        {"sync off: the sync mode bits do nothing", kT0, 0x0002, kLine - 100, {{300, 300}}},
        // Not a sync mode: the scanline clock ticks where the raster's scanlines begin (it ticked a
        // whole scanline after the mode write, so 1,000 cycles never counted one).
        {"counter 1's scanline clock ticks at each HBlank", kT1, 0x0100, kLine - 10, {{9, 0}, {1, 1}, {kLine, 2}}},
    };
    for (uint32_t piece : {0u, 97u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (piece ? ", in pieces" : ", whole"));
            timers_test::reset_machine();
            set_width(c.width);
            interrupts_set_cycles_since_vblank(c.phase);
            timers_write(c.base + 4, c.mode);
            uint32_t ran = 0;
            for (const auto& [cycles, want] : c.runs) {
                for (uint32_t left = cycles; left != 0;) {
                    const uint32_t n = piece && left > piece ? piece : left;
                    timers_test::run_cycles(n);
                    left -= n;
                }
                ran += cycles;
                EXPECT_EQ(timers_read(c.base), want) << "after " << ran << " cycles";
            }
        }
    }
}

} // namespace
