// Guest cycle scale: reciprocal and carried fraction, clamping, the mod gate and the RAM gates,
// and the save-state record.
#include "core/psx_cycle_scale.h"
#include "core/psx_cycle_scale_internal.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>

namespace {

// Checks the guest cycle scale against hand-worked values: the effective divisor, its Q16
// reciprocal and the carried fraction. That state is global, so the fixture resets it around a
// test, and StartUpSwitches, which has no fixture, does so itself. A shut gate makes the effective
// scale read 1 while the configured divisor waits; RAM gates are evaluated by the vblank call,
// which reads this map through read_ram.
std::map<uint32_t, uint32_t> g_ram;
// An address no test has written reads as 0, because operator[] inserts a zero; the value comes
// back unmasked.
uint32_t read_ram(uint32_t address, uint32_t) { return g_ram[address]; }

class CycleScale : public ::testing::Test {
protected:
    void SetUp() override {
        psx_guest_cycle_scale_reset();
        g_ram.clear();
    }
    void TearDown() override { psx_guest_cycle_scale_reset(); }
};

TEST_F(CycleScale, ReciprocalAndClamp) {
    struct Case {
        uint32_t n, config, recip;
    };
    // The reciprocal is 0x10000 / n rounded down, so 3 gives 0x5555. Zero is first raised to 1 and
    // 100 cut to 64.
    const Case cases[] = {{0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000}, {3, 3, 0x5555},
                          {4, 4, 0x4000},  {64, 64, 0x400}, {100, 64, 0x400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        psx_guest_cycle_scale_set(c.n);
        EXPECT_EQ(psx_guest_cycle_scale_config(), c.config);
        EXPECT_EQ(psx_guest_cycle_scale(), c.config);
        EXPECT_EQ(g_psx_gcs_recip_q16, c.recip);
    }
}

TEST_F(CycleScale, FractionCarriesBetweenCharges) {
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    // Three charges add up to 3 * 0x5555 = 0xFFFF, just short of a cycle because the reciprocal
    // was rounded down. The fourth reaches 0x15554: the high half is returned as 1 and 0x5554
    // stays behind.
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    EXPECT_EQ(g_psx_gcs_frac, 0xFFFFu);
    EXPECT_EQ(psx_gcs_scale(1), 1u);
    psx_guest_cycle_scale_set(2);
    uint32_t total = 0;
    for (int i = 0; i < 10; ++i) total += psx_gcs_scale(1);
    EXPECT_EQ(total, 5u);
    psx_guest_cycle_scale_set(1);
    g_psx_gcs_frac = 0x1234;
    EXPECT_EQ(psx_gcs_scale(7), 7u);
    EXPECT_EQ(g_psx_gcs_frac, 0x1234u); // scale 1 leaves the fraction alone
}

TEST_F(CycleScale, ModGateHoldsTheScaleAtOne) {
    psx_guest_cycle_scale_set_gated(1);
    // With the gate shut, 4 is stored but not applied, so opening the gate needs no second set
    // call.
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    psx_mod_set_guest_cycle_scale_gate(0);
    EXPECT_EQ(psx_mod_guest_cycle_scale(), 1u);
}

TEST_F(CycleScale, RamGatesOpenOnlyWhenEveryLocationMatchesAtVBlank) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_ram_reader(read_ram);
    // The reader is asked for 0x12000, without the segment bits of 0x80012000. Mask 0x1FFFF alone
    // would leave 0x11234 of 0xAB1234; cut to the two-byte size it leaves 0x1234, which matches.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80012000, 2, 0x1FFFF, 0x1234), 1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x00012004, 1, 0xFF, 7), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    g_ram[0x12000] = 0xAB1234; // masked to 16 bits by the gate's size
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    g_ram[0x12004] = 7;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80012008, 4, 0xFFFFFFFF, 1), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u); // a new gate holds the scale until evaluated
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(CycleScale, RamGateRefusals) {
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1F800000, 4, 1, 1), 0); // scratchpad
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0xBFC00000, 4, 1, 1), 0); // ROM
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010002, 4, 1, 1), 0); // misaligned
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010001, 2, 1, 1), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000, 3, 1, 1), 0); // size
    // Eight gates still fit after five refusals, so a refused gate takes no slot. The ninth
    // address is valid in itself and fails on the count.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000 + 4 * i, 4, 1, 1), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010100, 4, 1, 1), 0); // a ninth
}

TEST_F(CycleScale, RestoreKeepsTheRecordedFractionOnlyAboveScaleOne) {
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_set(2);
    PsxGuestCycleScaleRecord open{0x4321, 1, 0};
    psx_guest_cycle_scale_restore(&open);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    EXPECT_EQ(g_psx_gcs_frac, 0x4321u);
    PsxGuestCycleScaleRecord closed{0x4321, 0, 0};
    // The divisor is still configured as 2, but the shut gate makes the effective scale 1, and
    // that is what drops the recorded 0x4321.
    psx_guest_cycle_scale_restore(&closed);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    PsxGuestCycleScaleRecord out{};
    psx_guest_cycle_scale_gate_open(1);
    (void)psx_gcs_scale(1);
    psx_guest_cycle_scale_snapshot(&out);
    EXPECT_EQ(out.frac, 0x8000u);
    EXPECT_EQ(out.mod_gate_open, 1u);
}

} // namespace

namespace {

TEST(CycleScaleEnv, StartUpSwitches) {
    struct Case {
        const char* scale;
        const char* batch;
        uint32_t configured, expect_scale, expect_batch;
    };
    // Text that gives no positive number, such as "abc" or "-3", leaves the configured value in
    // place, while 500 is clamped to 64.
    const Case cases[] = {
        {nullptr, nullptr, 2, 2, 0}, {"8", "1", 2, 8, 1}, {"abc", "0", 2, 2, 0},
        {"-3", "yes", 3, 3, 0},      {"500", "1x", 1, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale ? c.scale : "unset");
        c.scale ? setenv("PSX_GUEST_CYCLE_SCALE", c.scale, 1) : unsetenv("PSX_GUEST_CYCLE_SCALE");
        c.batch ? setenv("PSX_GCS_BATCH", c.batch, 1) : unsetenv("PSX_GCS_BATCH");
        // Environment lookups are cached, so the cache must be dropped between setenv and
        // env_init, or a case would see the previous text.
        psx_env_reset_cache();
        psx_guest_cycle_scale_reset();
        psx_guest_cycle_scale_env_init(c.configured);
        EXPECT_EQ(psx_guest_cycle_scale(), c.expect_scale);
        EXPECT_EQ(g_psx_gcs_batch, c.expect_batch);
    }
    unsetenv("PSX_GUEST_CYCLE_SCALE");
    unsetenv("PSX_GCS_BATCH");
    psx_env_reset_cache();
    psx_guest_cycle_scale_reset();
}

TEST(CycleScaleEnv, ConservativeSteppingOnlyWithALeadingOne) {
    const struct {
        const char* v;
        int on;
    } cases[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"yes", 0}, {"", 0}};
    for (const auto& c : cases) {
        setenv("PSX_EVENT_STEP_CONSERVATIVE", c.v, 1);
        psx_env_reset_cache();
        // Besides setting the flag, the call hands back the raw text, or null once the variable is
        // unset.
        EXPECT_STREQ(psx_event_step_conservative_env_init(), c.v);
        EXPECT_EQ(g_cycles_scratch.g_event_step_conservative, c.on) << c.v;
    }
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    psx_env_reset_cache();
    EXPECT_EQ(psx_event_step_conservative_env_init(), nullptr);
    EXPECT_EQ(g_cycles_scratch.g_event_step_conservative, 0);
}

} // namespace
