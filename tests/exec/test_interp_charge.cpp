// The interpreter's inline charge must leave the guest clock exactly as the full charge path does:
// count, batch, limit, device steps and serves, for every routing state (batch open or empty,
// charges that reach the limit or the deadline, deferral, local accumulator, device service,
// replay, conservative stepping, a scaled clock).
#include "core/load_accel.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Applies each sequence of charges twice, once through psx_cyc_charge and once through
// psx_cyc_charge_inline, and compares the two resulting pictures. Both runs use the same global
// clock, so run() installs the fake devices, sets one routing mode, charges, takes the picture and
// then undoes it all. The whole table is one test, so a mismatch carries its case's name.
struct ClockPicture {
    uint64_t count, next_service, synced;
    uint32_t batch, limit, acc;
    std::vector<uint32_t> steps;
    uint32_t serves;
};

enum Mode { kPlain, kDefer, kLocalAcc, kInService, kReplay, kConservative, kScaled };

struct Case {
    const char* name;
    Mode mode;
    uint32_t deadline;               // service deadline this far ahead of the opened clock
    std::vector<uint32_t> charges;   // applied in order
};

uint32_t s_acc = 0;

ClockPicture run(const Case& c, bool inline_path) {
    clock_fake::install();
    psx_guest_cycle_scale_reset();
    clock_fake::force_horizon(c.deadline);
    // With the horizon already forced, this one cycle opens the clock that the case's deadline
    // counts from. It comes before the mode is set, so each mode starts from the same state.
    psx_advance_cycles(1);
    s_acc = 0;
    switch (c.mode) {
    case kDefer: psx_cycles_set_block_defer(1); break;
    case kLocalAcc: psx_cycles_set_local_accumulator(&s_acc); break;
    case kInService: psx_cycles_set_in_device_service(1); break;
    case kReplay: psx_cycles_set_replay_active(1); break;
    case kConservative: psx_cycles_set_step_conservative(1); break;
    case kScaled: psx_guest_cycle_scale_set(2); break;
    case kPlain: break;
    }
    for (uint32_t n : c.charges) {
        if (inline_path) psx_cyc_charge_inline(n);
        else psx_cyc_charge(n);
    }
    // Taken before the switches below are put back and the fake devices go, so it shows what the
    // charges themselves left.
    ClockPicture p{psx_cycles_count(), psx_cycles_next_service(), psx_cycles_synced_cycle(),
                   psx_cycles_batch(), psx_cycles_batch_limit(), s_acc,
                   clock_fake::log().steps, clock_fake::log().serve_calls};
    // All the switches are cleared whatever the mode was; a new mode needs its reset here too, or
    // it leaks into the next run.
    psx_cycles_set_block_defer(0);
    psx_cycles_set_local_accumulator(nullptr);
    psx_cycles_set_in_device_service(0);
    psx_cycles_set_replay_active(0);
    psx_cycles_set_step_conservative(0);
    psx_guest_cycle_scale_reset();
    clock_fake::uninstall();
    return p;
}

TEST(InterpInlineCharge, MatchesTheFullChargePath) {
    // The charges sit around two edges. 30 + 30 + 4 and a single 64 both land on the batch cap.
    // With a deadline of 10, 4 + 5 stops one short, 4 + 5 + 1 meets it and 4 + 9 passes it at 13.
    const std::vector<Case> cases = {
        {"opens the batch", kPlain, 1000, {3}},
        {"grows the batch", kPlain, 1000, {3, 5, 7}},
        {"reaches the batch cap", kPlain, 1000, {30, 30, 4}},
        {"single charge at the cap", kPlain, 1000, {64}},
        {"deadline inside the cap", kPlain, 10, {4, 5}},
        {"exactly at the deadline", kPlain, 10, {4, 5, 1}},
        {"past the deadline", kPlain, 10, {4, 9, 2, 2}},
        {"one cycle of room", kPlain, 1, {1, 1, 1}},
        {"zero charge", kPlain, 1000, {0, 2, 0}},
        {"large charge", kPlain, 1000, {5, 0x20000u}},
        {"deferred", kDefer, 10, {4, 9, 30}},
        {"local accumulator", kLocalAcc, 10, {4, 9, 30}},
        {"inside device service", kInService, 10, {4, 9}},
        {"replay", kReplay, 10, {4, 9}},
        {"conservative stepping", kConservative, 10, {4, 9}},
        {"scaled clock", kScaled, 10, {4, 9, 3}},
    };
    for (const Case& c : cases) {
        ClockPicture full = run(c, false), fast = run(c, true);
        EXPECT_EQ(full.count, fast.count) << c.name;
        EXPECT_EQ(full.next_service, fast.next_service) << c.name;
        EXPECT_EQ(full.synced, fast.synced) << c.name;
        EXPECT_EQ(full.batch, fast.batch) << c.name;
        EXPECT_EQ(full.limit, fast.limit) << c.name;
        EXPECT_EQ(full.acc, fast.acc) << c.name;
        EXPECT_EQ(full.steps, fast.steps) << c.name << ": device steps";
        EXPECT_EQ(full.serves, fast.serves) << c.name << ": event serves";
    }
}

}  // namespace
