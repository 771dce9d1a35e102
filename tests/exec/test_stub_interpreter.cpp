// The stepping-interpreter debug interface this build links: it steps nothing and refuses
// breakpoints, so a debugger asking it gets a clear "no" rather than a silent success.
#include "exec/stub_interpreter.h"

#include <gtest/gtest.h>

namespace {

TEST(StubInterpreter, StepsNothingAndRefusesBreakpoints) {
    EXPECT_EQ(interp_break_add(0x80010000), -1);
    EXPECT_EQ(interp_step(), 0);
}

} // namespace
