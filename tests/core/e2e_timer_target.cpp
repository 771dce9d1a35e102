// The timer_target guest program on the machine: root counter 2 written below its target reaches
// it, interrupts and restarts without wrapping; written equal to its target it is not at an
// event there: the next target event is 0x10000 ticks away, so it wraps (mode bit 12) before it
// resets and interrupts (bit 11). Mode 0x0018 with its one-shot interrupt taken reads back with
// bit 4 still set, as the console's mode register does, and the request bit 10 set again after
// the pulse.
#include <gtest/gtest.h>

#include "tests/core/guest_program.h"

namespace {

TEST(TimerTargetProgram, CounterWrittenEqualToItsTargetWrapsBeforeItResets) {
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "timer_target", nullptr);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty,
              "below counter-after-write below\n"
              "below irq ok\n"
              "below mode 00000C18 restarted\n"
              "equal counter-after-write above\n"
              "equal irq ok\n"
              "equal mode 00001C18 restarted\n"
              "done\n");
}

}  // namespace
