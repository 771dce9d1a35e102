// Instruction cache model: line refills and their cost, uncached fetches, the switch, isolated
// stores, the save-state quartet with its tags-only form, and the shadow copies.
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "platform/env_switch.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// Exercises the instruction cache model through its global arrays of tags, data words and held
// flags, and through the cycles a fetch adds to the guest clock. The fixture gives every test 2 MB
// of zeroed RAM, an empty cache and the switch at its default. In the tags checked here, a plain
// word address marks a valid word, the address with bit 1 set an invalid one, and 1 the state
// after a reset. A sits in RAM at offset 0x10000 and maps to entry 0.
constexpr uint32_t A = 0x80010000u;

// One entry per word, 1024 in all, so addresses 4096 bytes apart share an entry: A and 0xBFC00000
// both give 0.
uint32_t idx(uint32_t a) { return (a >> 2) & 0x3FFu; }

class ICache : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_ICACHE");
        // The environment value and the switch are both cached, so both are dropped after the
        // variable changes; otherwise an earlier test's setting would stay in force.
        psx_env_reset_cache();
        psx_icache_reset_switch();
        clock_fake::install();
        psx_advance_cycles(1);
        ram.assign(2u << 20, 0);
        psx_icache_attach_ram(ram.data(), (uint32_t)ram.size());
        psx_icache_reset();
        cpu_state_reset(&cpu);
    }
    void TearDown() override {
        unsetenv("PSX_ICACHE");
        psx_env_reset_cache();
        psx_icache_reset_switch();
        // The model holds a pointer into ram, which is freed with the fixture, so it is detached
        // first.
        psx_icache_attach_ram(nullptr, 0);
        psx_icache_shadow_abort();
        clock_fake::uninstall();
    }
    // The cost is read as a difference of the full time, so cycles still waiting in a batch are
    // counted too.
    uint64_t fetch(uint32_t pc) {
        uint64_t t = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - t;
    }
    void put_ram(uint32_t off, uint32_t v) { memcpy(&ram[off], &v, 4); }
    std::vector<uint8_t> ram;
    CPUState cpu{};
};

TEST_F(ICache, FirstFetchOfALineMissesTheRestHit) {
    put_ram(0x10004, 0x12345678);
    // Filling all four words of the line costs 7; the miss on the last word in the next test fills
    // one and costs 4.
    EXPECT_EQ(fetch(A), 7u);
    EXPECT_EQ(fetch(A + 4), 0u);
    EXPECT_EQ(fetch(A + 8), 0u);
    EXPECT_EQ(fetch(A + 12), 0u);
    EXPECT_EQ(g_psx_icache_data[idx(A + 4)], 0x12345678u);
    EXPECT_EQ(g_psx_icache_held[idx(A + 4)], 1u);
    EXPECT_EQ(fetch(A + 16), 7u); // next line
}

TEST_F(ICache, MissInsideALineFillsOnlyFromThatWordOn) {
    EXPECT_EQ(fetch(A + 12), 4u);
    EXPECT_EQ(g_psx_icache_tv[idx(A)], A | 2u);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 4)], (A + 4) | 2u);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 8)], (A + 8) | 2u);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 12)], A + 12);
    // Word 0 was left invalid by the partial fill, so going back to it is a full miss again.
    EXPECT_EQ(fetch(A), 7u);
}

TEST_F(ICache, UncachedFetchesAlwaysCostFourAndKeepNothing) {
    // This entry is the one 0xA0010000 maps to as well, so one comparison covers both uncached
    // addresses.
    uint32_t before = g_psx_icache_tv[idx(0xBFC00000u)];
    EXPECT_EQ(fetch(0xBFC00000u), 4u);
    EXPECT_EQ(fetch(0xBFC00000u), 4u);
    EXPECT_EQ(fetch(0xA0010000u), 4u);
    EXPECT_EQ(g_psx_icache_tv[idx(0xBFC00000u)], before);
}

TEST_F(ICache, MissEndsTheLoadInFlight) {
    cpu.load_wait_reg = 4;
    cpu.load_ready[4] = 3;
    fetch(A);
    // The refill outlasts the load, so its 3 cycles are dropped and a later step cannot overlap
    // them again.
    EXPECT_EQ(cpu.load_ready[4], 0u);
    EXPECT_EQ(cpu.load_wait_reg, 0u);
}

TEST_F(ICache, SwitchOffMakesFetchesFreeAndIgnoresIsolatedStores) {
    setenv("PSX_ICACHE", "0", 1);
    psx_env_reset_cache();
    psx_icache_reset_switch();
    psx_icache_reset();
    EXPECT_EQ(psx_icache_enabled(), 0);
    EXPECT_EQ(fetch(A), 0u);
    EXPECT_EQ(fetch(0xBFC00000u), 0u);
    psx_icache_isc_store(0x804, A, 0xF);
    EXPECT_EQ(g_psx_icache_tv[idx(A)], 1u);
}

TEST_F(ICache, IsolatedStoresWriteTagsFromTheValueOrInvalidate) {
    // The low four bits of the value give one valid bit per word: 0x5 is 0101, so words 0 and 2
    // become valid and words 1 and 3 invalid.
    psx_icache_isc_store(0x804, A, 0x5);
    EXPECT_EQ(g_psx_icache_tv[idx(A)], A);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 4)], (A + 4) | 2u);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 8)], A + 8);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 12)], (A + 12) | 2u);

    fetch(A + 16);
    // The value 0xF has no effect in this mode, and the whole line is hit although the address
    // names its second word.
    psx_icache_isc_store(0x801, A + 20, 0xF); // tag test off: the line becomes invalid
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_psx_icache_tv[idx(A + 16 + 4 * i)], (A + 16 + 4 * i) | 2u);
        EXPECT_EQ(g_psx_icache_held[idx(A + 16 + 4 * i)], 0u);
    }
    uint32_t t = g_psx_icache_tv[idx(A + 32)];
    psx_icache_isc_store(0x004, A + 32, 0xF); // code cache disabled
    psx_icache_isc_store(0x800, A + 32, 0xF); // no isolation mode bits
    EXPECT_EQ(g_psx_icache_tv[idx(A + 32)], t);
    psx_icache_isolated_store(A + 32, 0x804);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 32)], 2u);
}

TEST_F(ICache, SnapshotRoundTripAndTagsOnlyFormRebuildsFromRam) {
    fetch(A);
    std::vector<uint8_t> blob(psx_icache_snapshot_bytes());
    // 4096 bytes of tags, 4096 of data and 1024 held flags make 9216.
    ASSERT_EQ(blob.size(), 9216u);
    psx_icache_snapshot_write(blob.data());
    // Empties the cache so that the free fetch below can come only from the snapshot.
    psx_icache_reset();
    ASSERT_EQ(psx_icache_snapshot_read(blob.data(), blob.size()), 1);
    EXPECT_EQ(fetch(A + 4), 0u);

    put_ram(0x10000, 0xCAFEF00D);
    std::vector<uint8_t> tags(4096, 0);
    // The first tag is a cached address, so its word is read back from RAM at 0x10000; the second
    // lies in the uncached segment and is not held.
    uint32_t t0 = A, t1 = 0xA0010004u;
    memcpy(&tags[0], &t0, 4);
    memcpy(&tags[4], &t1, 4);
    ASSERT_EQ(psx_icache_snapshot_read(tags.data(), tags.size()), 1);
    EXPECT_EQ(g_psx_icache_data[0], 0xCAFEF00Du);
    EXPECT_EQ(g_psx_icache_held[0], 1u);
    EXPECT_EQ(g_psx_icache_held[1], 0u);
}

TEST_F(ICache, SnapshotRefusalsLeaveTheCacheAlone) {
    fetch(A);
    std::vector<uint8_t> blob(9216, 0);
    // Byte 8197 is the held flag of word 5, and 2 is neither 0 nor 1. The blob's other bytes are
    // zero, so a read that copied before checking would have wiped the tag of A.
    blob[8192 + 5] = 2;
    EXPECT_EQ(psx_icache_snapshot_validate(nullptr, 4096), 0);
    EXPECT_EQ(psx_icache_snapshot_validate(blob.data(), 9215), 0);
    EXPECT_EQ(psx_icache_snapshot_read(blob.data(), blob.size()), 0);
    EXPECT_EQ(g_psx_icache_tv[idx(A)], A);
}

TEST_F(ICache, ShadowReplayStartsFromTheRecordedCacheAndKeepsTheNativeOne) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    fetch(A); // the native run fills a line
    // Replay swaps in the copy taken when recording began, so A is empty again. The fetch of A +
    // 64 fills only that copy, and ending the replay brings back the native cache with A in it.
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache_tv[idx(A)], 1u); // back to the recorded contents
    fetch(A + 64);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(g_psx_icache_tv[idx(A)], A);
    EXPECT_EQ(g_psx_icache_tv[idx(A + 64)], 1u);
}

TEST_F(ICache, StepBoundarySeesTheSettledCycle) {
    static uint64_t seen = 0;
    g_psx_icache_hooks.g_psx_cpu_step_boundary_callback = [](CPUState*, uint32_t, uint64_t c) { seen = c; };
    g_cycles_scratch.g_psx_cyc_batch = 3;
    g_cycles_scratch.g_psx_cyc_batch_limit = 50;
    // 1 settled cycle plus 3 in the batch gives 4. The callback must see this, not the bare count
    // of 1, nor 11 after the miss has been charged.
    uint64_t expect = psx_get_cycle_count();
    EXPECT_EQ(psx_cpu_step_boundary_enabled(0), 1);
    psx_icache_fetch(&cpu, A);
    // The hook is global and would otherwise fire in later tests.
    g_psx_icache_hooks.g_psx_cpu_step_boundary_callback = nullptr;
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(psx_cpu_step_boundary_enabled(1), 0);
}

} // namespace
