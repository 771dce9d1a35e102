// The root counters' invariant tests: each case plants a state the counters never keep and
// runs what must stop on it.
#pragma once
#include <stddef.h>

#include "tests/support/invariant_halt.h"

namespace timers_test {

struct Breach {
    void (*breach)();
    const char* message;  // extended regular expression
    const char* condition;
};

template <size_t N>
void expect_halts(const Breach (&cases)[N]) {
    psx_test::InvariantHalt halt;
    for (const Breach& c : cases) PSX_EXPECT_INVARIANT_HALT(halt, c.breach(), c.message, c.condition);
}

}  // namespace timers_test
