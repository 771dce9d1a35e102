// The core's device tables: unregistered I/O ports are open bus, the clock steps registered
// devices in order and stops at their events, DMA endpoints without a device never move a word,
// and the machine's registration and state list put a real, clean machine back.
#include "cop/gte.h"
#include "cop/ordering_table_hints.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "machine/machine.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The tests swap the global device tables for empty or fake ones, run the clock or touch
// registers, and check what the core does by itself. Fake clock devices log their calls in
// file-level arrays, from which step order and chunk lengths are rebuilt. Tests that remove the
// real devices call machine_register_devices before they end, while the fixture clears clock
// devices and resets the machine. The state tests work on the machine's entry list instead,
// checking its names and records and what a reset restores or keeps.
class DeviceTables : public ::testing::Test {
protected:
    void SetUp() override { timers_test::reset_machine(); }
    void TearDown() override {
        psx_clock_clear_devices();
        timers_test::reset_machine();
    }
};

constexpr uint32_t kGpuStat = 0x1F801814u;

TEST_F(DeviceTables, UnregisteredPortsAreOpenBusAndRegistrationRestoresTheDevices) {
    // Read while the GPU is still registered. Being non-zero, it makes the later 0 meaningful, and
    // it is the value that must return after registration.
    const uint32_t gpustat_real = mmio_read32(kGpuStat);
    ASSERT_NE(gpustat_real, 0u) << "the reset GPU reports a status";
    io_dispatch_register_devices(nullptr);
    const uint32_t ports[] = {0x1F801040u, 0x1F801800u, 0x1F801810u, kGpuStat, 0x1F801820u, 0x1F801C00u};
    for (uint32_t p : ports) {
        // All ones are written first so that a port which stored anything would not read back 0.
        // The write to the GPU's port must not reach the GPU, or its status could differ at the
        // end.
        mmio_write32(p, 0xFFFFFFFFu);  // dropped
        EXPECT_EQ(mmio_read32(p), 0u) << std::hex << p;
    }
    // The core's own registers answer without any device.
    mmio_write32(0x1F801104u, 0x0008u);
    EXPECT_EQ(mmio_read32(0x1F801104u) & 0x0008u, 0x0008u) << "root counter mode";
    EXPECT_EQ(mmio_read32(0x1F8010F0u), 0x07654321u) << "DPCR reset value";
    machine_register_devices();
    EXPECT_EQ(mmio_read32(kGpuStat), gpustat_real);
}

// One fake's log: the chunk lengths it was stepped by, the absolute cycle of its event, and the
// mask it was last asked with.
struct FakeClockDevice {
    std::vector<uint32_t> steps;
    uint64_t event_at = 0;  // 0: none
    uint32_t seen_mask = 0;
};
FakeClockDevice s_dev[2];
std::vector<int> s_order;

// The callback receives only a cycle count, so the template index is what ties each function to
// its own record.
template <int I>
void fake_advance(uint32_t k) {
    s_dev[I].steps.push_back(k);
    s_order.push_back(I);
}
// Answers with the distance from now, not an absolute time: an event at 300 asked about at cycle
// 100 gives 200. An event already reached counts as none, otherwise the clock would be told to
// stop at it again.
template <int I>
uint32_t fake_event(uint32_t mask) {
    s_dev[I].seen_mask = mask;
    const uint64_t at = s_dev[I].event_at;
    if (at == 0 || at <= g_cycles.psx_cycle_count) return 0xFFFFFFFFu;
    return uint32_t(at - g_cycles.psx_cycle_count);
}

TEST_F(DeviceTables, ClockStepsRegisteredDevicesInOrderAndStopsAtTheirEvents) {
    s_dev[0] = FakeClockDevice{};
    s_dev[1] = FakeClockDevice{};
    s_order.clear();
    psx_clock_clear_devices();
    // Only this device has the third field set, marking it as one that raises lines; the interrupt
    // query further down depends on that.
    const PsxClockDevice a = {fake_advance<0>, fake_event<0>, 1, 0, nullptr};
    const PsxClockDevice b = {fake_advance<1>, fake_event<1>, 0, 0, nullptr};
    ASSERT_EQ(psx_clock_register_device(&a), 1);
    ASSERT_EQ(psx_clock_register_device(&b), 1);
    s_dev[1].event_at = 300;
    timers_test::run_cycles(1000);
    ASSERT_FALSE(s_order.empty());
    // Each chunk must call device 0 and then device 1, so the log is read in pairs.
    for (size_t i = 0; i + 1 < s_order.size(); i += 2) {
        EXPECT_EQ(s_order[i], 0);
        EXPECT_EQ(s_order[i + 1], 1);
    }
    EXPECT_EQ(s_dev[0].steps, s_dev[1].steps) << "both see the same chunks";
    uint64_t at = 0;
    bool stepped_onto_event = false;
    // Chunk lengths are summed from 0 and compared with an absolute event time, which works
    // because the fixture reset the clock. Chunks of 300 and 700 would pass; a first chunk of 400
    // would fail, as it starts before 300 and ends after it.
    for (uint32_t k : s_dev[1].steps) {
        at += k;
        stepped_onto_event |= at == 300;
        EXPECT_FALSE(at > 300 && at - k < 300) << "a chunk passed the event at 300";
    }
    EXPECT_TRUE(stepped_onto_event);
    EXPECT_EQ(at, 1000u);

    // Only devices that raise lines count for the next interrupt, asked with the caller's mask.
    s_dev[0].event_at = g_cycles.psx_cycle_count + 50;
    s_dev[1].event_at = g_cycles.psx_cycle_count + 10;
    // Device 1's event is nearer, at 10 cycles, but it raises no line, so the answer is device 0's
    // 50.
    EXPECT_EQ(psx_clock_devices_cycles_to_irq(0x404u), 50u);
    EXPECT_EQ(s_dev[0].seen_mask, 0x404u);
}

TEST_F(DeviceTables, DeviceListRefusesEntriesPastItsCapacityOrWithoutAnEventQuery) {
    psx_clock_clear_devices();
    const PsxClockDevice d = {fake_advance<0>, fake_event<0>, 0, 0, nullptr};
    const PsxClockDevice no_query = {fake_advance<0>, nullptr, 0, 0, nullptr};
    EXPECT_EQ(psx_clock_register_device(&no_query), 0);
    EXPECT_EQ(psx_clock_register_device(nullptr), 0);
    // Reaching the full count shows that the refused entries took no slot. The same device may be
    // registered repeatedly.
    for (int i = 0; i < PSX_CLOCK_DEVICES_MAX; ++i) EXPECT_EQ(psx_clock_register_device(&d), 1) << i;
    EXPECT_EQ(psx_clock_register_device(&d), 0);
}

TEST_F(DeviceTables, DmaEndpointsWithoutADeviceAreNeverReadyAndReadZero) {
    dma_register_device_ops(nullptr);
    const uint32_t marker = 0xA5A5A5A5u;
    struct Case {
        const char* name;
        int ch;
        uint32_t chcr;
        uint32_t ram_after;
        bool waits;
    };
    // The GPU and CD-ROM channels wait with their start bit set and leave the marker alone. The
    // SPU channel completes and stores 0 over it.
    const Case cases[] = {
        {"GPU block from RAM", 2, 0x01000201u, marker, true},
        {"CD-ROM to RAM", 3, 0x11000000u, marker, true},
        {"SPU block to RAM", 4, 0x01000200u, 0u, false},
    };
    for (const Case& c : cases) {
        // Written again for each case, because a transfer to RAM may have replaced it.
        psx_write_word(0x80000100u, marker);
        // Every channel's nibble, 9 to F, has its top bit set, which is the enable; a disabled
        // channel would also wait and hide the difference.
        dma_write(0x1F8010F0u, 0x0FEDCBA9u);
        // Channels are 16 bytes apart, so channel 3 is at 0x1F8010B0, with address, count and
        // control at +0, +4 and +8.
        const uint32_t base = 0x1F801080u + 16u * uint32_t(c.ch);
        dma_write(base, 0x100u);
        dma_write(base + 4, 0x00010004u);
        dma_write(base + 8, c.chcr);
        timers_test::run_cycles(100000);
        EXPECT_EQ(psx_read_word(0x80000100u), c.ram_after) << c.name;
        EXPECT_EQ((dma_read(base + 8) & 0x01000000u) != 0, c.waits) << c.name;
        // Stops a channel that is still waiting, so it cannot start once devices are registered
        // again.
        dma_write(base + 8, 0);
    }
    machine_register_devices();
}

TEST(MachineState, EveryEntryIsNamedOnceAndResetRestoresAFreshMachine) {
    size_t n = 0;
    const MachineStateEntry* e = machine_state_entries(&n);
    ASSERT_GT(n, 10u);
    // Entries and records have separate name sets: a record name must be unique across all
    // entries, but may equal an entry's name.
    std::set<std::string> names, record_names;
    for (size_t i = 0; i < n; ++i) {
        ASSERT_NE(e[i].name, nullptr);
        EXPECT_NE(e[i].reset, nullptr) << e[i].name;
        EXPECT_TRUE(names.insert(e[i].name).second) << "twice: " << e[i].name;
        size_t rn = 0;
        // The records function is optional. Without one rn stays 0 and the loop never touches the
        // null pointer.
        const PsxStateRecord* r = e[i].records ? e[i].records(&rn) : nullptr;
        for (size_t k = 0; k < rn; ++k) {
            ASSERT_NE(r[k].name, nullptr) << e[i].name;
            EXPECT_TRUE(record_names.insert(r[k].name).second) << "twice: " << r[k].name;
            EXPECT_TRUE(r[k].record && r[k].size) << r[k].name;
            EXPECT_LE(r[k].kind, PSX_STATE_DIAGNOSTIC) << r[k].name;
        }
    }
    // The first reset gives a known start; RAM, a timer, the interrupt mask and the cycle count
    // are then changed so that the second has something to undo.
    machine_reset();
    psx_write_word(0x80000200u, 0x12345678u);
    timers_write(0x1F801100u, 0x1234u);
    g_interrupts.i_mask = 0x7FFu;
    psx_advance_cycles(5000);
    machine_reset();
    EXPECT_EQ(psx_read_word(0x80000200u), 0u);
    EXPECT_EQ(timers_read(0x1F801100u), 0u);
    EXPECT_EQ(g_interrupts.i_mask, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 0u);
}

// A layer whose entry names a record another entry lists, whole or in part, or a name already
// taken, stops the run as it registers: save states would carry those bytes twice.
TEST(MachineState, ARecordListedTwiceOrANameTakenTwiceHaltsTheRun) {
    psx_test::InvariantHalt halt;
    struct Case {
        MachineStateEntry entry;
        const char* message;
        const char* condition;
    } const cases[] = {
        {{"probe",
          [] {},
          [](size_t* n) -> const PsxStateRecord* {
              // Static because the returned pointer is used after the lambda ends. This record
              // covers the same bytes as the "dma" one, so either may be named first and the
              // pattern accepts both orders.
              static const PsxStateRecord r[] = {PSX_STATE_RECORD("probe.dma", g_dma, PSX_STATE_GUEST)};
              *n = 1;
              return r;
          }},
         "state records \"(dma|probe\\.dma)\" and \"(dma|probe\\.dma)\" overlap", "spans[k - 1].at"},
        {{"probe",
          [] {},
          [](size_t* n) -> const PsxStateRecord* {
              // Only a field inside g_dma, showing that partial overlap is caught too. It starts
              // later than the whole record, so "dma" is named first.
              static const PsxStateRecord r[] = {PSX_STATE_RECORD("probe.dicr", g_dma.dicr, PSX_STATE_GUEST)};
              *n = 1;
              return r;
          }},
         "state records \"dma\" and \"probe\\.dicr\" overlap", "spans[k - 1].at"},
        {{"timers", [] {}, nullptr}, "state entry \"timers\" listed twice", "std::strcmp("},
    };
    for (const Case& c : cases)
        PSX_EXPECT_INVARIANT_HALT(halt, machine_state_register(&c.entry), c.message, c.condition);
}

// Start-up's projection settings outlive a machine reset; what a run noted does not.
TEST(MachineState, ResetKeepsTheGteSettingsAndDropsItsRunState) {
    gte_reset_settings();
    gte_ws_set_far_threshold(321);
    GteRenderPose pose{};
    pose.enabled = 1;
    gte_render_pose_set(&pose);
    psx_nd_note_sibling_ot_hint(0x800F0010u);
    machine_reset();
    EXPECT_EQ(gte_ws_get_far_threshold(), 321);
    // Reuses the pose whose enabled is 1, so a 0 afterwards can only have come from the getter.
    gte_render_pose_get(&pose);
    EXPECT_EQ(pose.enabled, 0);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0u);
    // The threshold of 321 survives a machine reset, so it is removed here to keep it from later
    // tests.
    gte_reset_settings();
}

}  // namespace
