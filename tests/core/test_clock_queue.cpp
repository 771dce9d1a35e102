// The clock's event queue: a read below the service deadline steps only the sources it names and
// the others make up their lag exactly (in order, onto their events) at the next catch-up; a
// changed source whose event is already due forces the whole catch-up; the checking switch stops
// on a kept deadline that lies past the real event.
#include "core/fatal_stop.h"
#include "core/load_accel.h"
#include "core/psx_clock_due.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"
#include "tests/support/test_paths.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A device that knows its own time: the cycles it was stepped, and an event at an absolute cycle
// of that time (0: none), served when a step reaches it.
struct Dev {
    uint64_t time = 0;
    uint64_t event_at = 0;
    std::vector<uint64_t> served_at;
};
Dev s_dev[2];
std::vector<int> s_order;

template <int I>
void dev_advance(uint32_t k) {
    Dev& d = s_dev[I];
    if (d.event_at && d.time < d.event_at && d.time + k > d.event_at) ADD_FAILURE() << "device " << I << " stepped past its event";
    d.time += k;
    s_order.push_back(I);
    if (d.event_at && d.time >= d.event_at) {
        d.served_at.push_back(g_cycles.psx_cycle_count);
        d.event_at = 0;
    }
}
template <int I>
uint32_t dev_event(uint32_t) {
    const Dev& d = s_dev[I];
    if (!d.event_at) return 0xFFFFFFFFu;
    return d.event_at > d.time ? uint32_t(d.event_at - d.time) : 0u;
}

class ClockQueue : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        s_dev[0] = Dev{};
        s_dev[1] = Dev{};
        s_order.clear();
        psx_clock_clear_devices();
        const PsxClockDevice a = {dev_advance<0>, dev_event<0>, 1, 0, nullptr};
        const PsxClockDevice b = {dev_advance<1>, dev_event<1>, 1, 0, nullptr};
        ASSERT_EQ(psx_clock_register_device(&a), 1);
        ASSERT_EQ(psx_clock_register_device(&b), 1);
        psx_devices_mmio_sync();
    }
    void TearDown() override {
        psx_fatal_set_halt_hook(nullptr);
        unsetenv("PSX_CLOCK_QUEUE_CHECK");
        psx_env_reset_cache();
        psx_clock_clear_devices();
        timers_test::reset_machine();
    }
    static void charge(uint32_t n) { psx_advance_cycles(n); }
};

TEST_F(ClockQueue, ReadSyncsOnlyItsSourceAndTheOthersMakeUpTheirLagAtTheEvent) {
    s_dev[1].event_at = 1000;
    psx_clock_note_device_changed(dev_event<1>);
    psx_devices_mmio_sync();
    charge(100);
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(0));
    EXPECT_EQ(s_dev[1].time, 100u) << "the first sync after a change steps the changed device";
    charge(200);
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(0));
    EXPECT_EQ(s_dev[0].time, 300u);
    EXPECT_EQ(s_dev[1].time, 100u) << "an unread device is not stepped below the deadline";
    charge(100);
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(1));
    EXPECT_EQ(s_dev[0].time, 300u);
    EXPECT_EQ(s_dev[1].time, 400u);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 1000u) << "the kept deadline stands";
    s_order.clear();
    charge(700);  // past the event: the whole catch-up
    EXPECT_EQ(g_cycles.psx_cycle_count, 1100u);
    EXPECT_EQ(s_dev[0].time, 1100u);
    EXPECT_EQ(s_dev[1].time, 1100u);
    ASSERT_EQ(s_dev[1].served_at.size(), 1u);
    EXPECT_EQ(s_dev[1].served_at[0], 1000u) << "served on its own cycle";
    ASSERT_GE(s_order.size(), 2u);
    EXPECT_EQ(s_order[0], 0) << "the lagging device comes up first, in step order";
}

// The DMA's hold moves the clock on event by event, each catch-up starting where the last one
// ended; one that starts there after a device reported a change still takes that device's new
// event, and serves it on its own cycle rather than stepping past it.
TEST_F(ClockQueue, CatchUpFromWhereTheLastEndedTakesAChangeReportedThere) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        const uint64_t start = g_cycles.psx_cycle_count;
        g_cycles.psx_cycle_count += 40;
        psx_devices_service_due();
        if (changed) {
            s_dev[1].event_at = s_dev[1].time + 3;
            psx_clock_note_device_changed(dev_event<1>);
        }
        g_cycles.psx_cycle_count += 40;
        psx_devices_service_due();
        EXPECT_EQ(s_dev[0].time, start + 80);
        EXPECT_EQ(s_dev[1].time, start + 80);
        ASSERT_EQ(s_dev[1].served_at.size(), changed ? 1u : 0u);
        if (changed) {
            EXPECT_EQ(s_dev[1].served_at[0], start + 43);
        }
    }
}

// A charge that reaches a deadline which was only the cap, with no event due and nothing changed,
// steps no device and moves the deadline on; the devices make up their lag exactly at the event
// (on its own cycle, in step order), or at a whole sync, which brings each up to now.
TEST_F(ClockQueue, DeadlineWithNothingDueStepsNoDeviceUntilTheEventOrAWholeSync) {
    constexpr uint64_t kCap = PSX_CLOCK_HORIZON_CAP;
    struct Case {
        const char* name;
        bool whole_sync;  // end with a whole sync below the event instead of charging onto it
    };
    for (const Case c : {Case{"event", false}, Case{"whole sync", true}}) {
        SCOPED_TRACE(c.name);
        SetUp();  // a fresh machine and devices for each case
        s_dev[1].event_at = 5 * kCap + 7;
        psx_clock_note_device_changed(dev_event<1>);
        psx_devices_mmio_sync();
        charge(uint32_t(kCap));  // the step a change owes
        EXPECT_EQ(s_dev[0].time, kCap);
        s_order.clear();
        for (uint64_t i = 2; i <= 4; i++) {
            charge(uint32_t(kCap));
            EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, (i + 1) * kCap) << "the deadline moves on by the cap";
        }
        EXPECT_TRUE(s_order.empty()) << "no device stepped for a deadline with nothing due";
        EXPECT_EQ(s_dev[0].time, kCap);
        if (c.whole_sync) {
            charge(5);
            psx_devices_mmio_sync();
            EXPECT_EQ(s_dev[0].time, 4 * kCap + 5);
            EXPECT_EQ(s_dev[1].time, 4 * kCap + 5);
            EXPECT_TRUE(s_dev[1].served_at.empty());
            continue;
        }
        charge(uint32_t(kCap + 10));
        EXPECT_EQ(s_dev[0].time, 5 * kCap + 10);
        EXPECT_EQ(s_dev[1].time, 5 * kCap + 10);
        ASSERT_EQ(s_dev[1].served_at.size(), 1u);
        EXPECT_EQ(s_dev[1].served_at[0], 5 * kCap + 7) << "served on its own cycle";
        ASSERT_GE(s_order.size(), 2u);
        EXPECT_EQ(s_order[0], 0) << "the lagging devices come up in step order";
    }
}

TEST_F(ClockQueue, ChangedSourceWithItsEventAlreadyDueTakesTheWholeCatchUp) {
    charge(500);
    psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(0));
    EXPECT_EQ(s_dev[1].time, 0u);
    s_dev[0].event_at = 600;  // an access set it going
    psx_clock_note_device_changed(dev_event<0>);
    charge(200);  // the old deadline lies further out: only the next sync learns of the event
    psx_clock_sync_sources(0);
    EXPECT_EQ(s_dev[0].time, 700u);
    EXPECT_EQ(s_dev[1].time, 700u);
    ASSERT_EQ(s_dev[0].served_at.size(), 1u);
    EXPECT_EQ(s_dev[0].served_at[0], 600u) << "stepped onto the event, not over it";
}

// A read folds the charges still pending (the clock batch, a local accumulator) before it syncs,
// and a deadline that a device pulled in below the folded count still gets the whole catch-up,
// with the event served on its own cycle.
TEST_F(ClockQueue, ReadFoldsPendingChargesAndAPulledInDeadlineGetsTheWholeCatchUp) {
    struct Case {
        const char* name;
        uint32_t batch, local;
        uint64_t pull_to;  // 0: the deadline stands
    };
    const Case cases[] = {
        {"batch", 40, 0, 0},
        {"local accumulator and batch", 25, 30, 0},
        {"deadline pulled in below the batch", 60, 0, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        s_dev[1].event_at = 5000;
        psx_clock_note_device_changed(dev_event<1>);
        charge(100);
        psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(0));
        ASSERT_EQ(g_cycles_scratch.psx_next_service_cycle, 5000u);
        psx_cyc_charge(c.batch);
        ASSERT_EQ(g_cycles_scratch.g_psx_cyc_batch, c.batch) << "held in the batch";
        uint32_t acc = c.local;
        if (c.local) g_cycles_scratch.g_psx_cyc_local_acc = &acc;
        if (c.pull_to) {
            s_dev[1].event_at = c.pull_to;  // the device's own state moved its event
            g_cycles_scratch.psx_next_service_cycle = c.pull_to;
        }
        psx_clock_sync_sources(PSX_CLOCK_SOURCE_DEVICE(0));
        const uint64_t now = 100u + c.batch + c.local;
        EXPECT_EQ(g_cycles.psx_cycle_count, now);
        EXPECT_EQ(g_cycles_scratch.g_psx_cyc_batch, 0u);
        EXPECT_EQ(acc, 0u);
        EXPECT_EQ(s_dev[0].time, now) << "the read's source stands at the read";
        if (c.pull_to) {
            EXPECT_EQ(s_dev[1].time, now) << "the whole catch-up stepped every device";
            ASSERT_EQ(s_dev[1].served_at.size(), 1u);
            EXPECT_EQ(s_dev[1].served_at[0], c.pull_to);
        } else {
            EXPECT_EQ(s_dev[1].time, 100u) << "below the deadline the other device lags";
            EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 5000u);
        }
        g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
    }
}

// A take keeps the earliest deadline of the sources it did not take, for the next take of the
// same sources. A take of other sources must not use it: device 1's event, taken in between,
// must still be served on its cycle after device 0 moves. And a source outside the kept set that
// falls due must be taken again once served, so the deadline moves on past it.
TEST_F(ClockQueue, TakesOfOtherSourcesKeepEveryEarlierDeadline) {
    const uint64_t base = g_cycles.psx_cycle_count;
    s_dev[0].event_at = s_dev[0].time + 1000;
    psx_clock_note_device_changed(dev_event<0>);
    psx_devices_mmio_sync();
    s_dev[1].event_at = s_dev[1].time + 500;
    psx_clock_note_device_changed(dev_event<1>);
    psx_devices_mmio_sync();
    s_dev[0].event_at = s_dev[0].time + 2000;
    psx_clock_note_device_changed(dev_event<0>);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, base + 500) << "device 1's event is still the next";
    charge(600);
    ASSERT_EQ(s_dev[1].served_at.size(), 1u);
    EXPECT_EQ(s_dev[1].served_at[0], base + 500);

    // Device 1 falls due while the kept set is device 0's alone: once served it is taken again,
    // and the deadline moves on rather than one cycle at a time.
    const uint64_t now = g_cycles.psx_cycle_count;
    s_dev[1].event_at = s_dev[1].time + 500;
    psx_clock_note_device_changed(dev_event<1>);
    psx_devices_mmio_sync();
    s_dev[0].event_at = 0;
    psx_clock_note_device_changed(dev_event<0>);
    psx_devices_mmio_sync();
    charge(700);
    ASSERT_EQ(s_dev[1].served_at.size(), 2u);
    EXPECT_EQ(s_dev[1].served_at[1], now + 500);
    EXPECT_GT(g_cycles_scratch.psx_next_service_cycle, g_cycles.psx_cycle_count + 1) << "no served event kept as due";
}

TEST_F(ClockQueue, CheckingSwitchStopsOnAnUnreportedEarlierEvent) {
    // The stop writes the crash file into the working folder: this test has its own.
    psx_test::TempDir work;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{home};
    setenv("PSX_CLOCK_QUEUE_CHECK", "1", 1);
    psx_env_reset_cache();
    psx_cycles_reset_all();
    psx_clock_clear_devices();
    const PsxClockDevice a = {dev_advance<0>, dev_event<0>, 1, 0, nullptr};
    ASSERT_EQ(psx_clock_register_device(&a), 1);
    s_dev[0].event_at = 5000;
    psx_devices_mmio_sync();
    charge(100);
    psx_clock_sync_sources(0);  // consistent: nothing to say
    s_dev[0].event_at = 300;    // moved earlier without telling the clock
    struct Halt : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    psx_fatal_set_halt_hook([](const char* r) { throw Halt(r); });
    charge(10);
    try {
        psx_clock_sync_sources(0);
        FAIL() << "the stale deadline was not caught";
    } catch (const Halt& h) {
        EXPECT_NE(std::string(h.what()).find("clock queue check: source 0 keeps deadline 5000 but its next event is at 300"),
                  std::string::npos)
            << h.what();
        EXPECT_EQ(psx_test::read_file(work / "psx_crash.txt"), std::string(h.what()) + "\n");
    }
    psx_fatal_set_halt_hook(nullptr);
    // Reported, the same change is taken without complaint.
    psx_clock_note_device_changed(dev_event<0>);
    charge(10);
    psx_clock_sync_sources(0);
    EXPECT_EQ(g_cycles_scratch.psx_next_service_cycle, 300u);
}

}  // namespace
