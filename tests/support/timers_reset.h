// Puts the guest clock, video timing, root counters, interrupt state, DMA and idle skip back into
// their start-of-process state, with the real devices behind the clock.
#pragma once

namespace timers_test {
void reset_machine();
// Charges `n` cycles and catches every device up to the new count.
void run_cycles(unsigned long long n);
} // namespace timers_test
