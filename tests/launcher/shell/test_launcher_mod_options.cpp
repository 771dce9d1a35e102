// The integer option's commit rules: the stored text read as a number (anything that is not a
// whole number reads as the minimum) and a typed or stepped value clamped to the range and
// snapped down onto the step grid that starts at the minimum.
#include <gtest/gtest.h>

#include "launcher/shell/launcher_mod_options.h"

namespace {

TEST(ModIntegerOption, StoredTextThatIsNoWholeNumberReadsAsTheMinimum) {
    struct Case {
        const char* text;
        long long want;
    } cases[] = {{"42", 42},  {"-7", -7}, {"", 0},      {"12 ", 3},  {"abc", 3},
                 {"4x", 3},   {"99999999999999999999", 3}, {"9223372036854775807", 9223372036854775807LL}};
    for (const Case& c : cases) EXPECT_EQ(mod_integer_parse(c.text, 3), c.want) << '"' << c.text << '"';
}

TEST(ModIntegerOption, ValuesAreClampedAndSnappedDownOntoTheGridFromTheMinimum) {
    struct Case {
        long long v, min, max, step, want;
    } cases[] = {
        {12, 0, 100, 5, 10}, {250, 0, 100, 5, 100}, {-7, 0, 100, 5, 0},  // typed values
        {10, 3, 100, 4, 7},                                              // the grid starts at 3
        {6, 0, 10, 0, 6},    {6, 0, 10, -2, 6},                          // no step: every whole number
        {-9, -10, 10, 4, -10},                                           // below the minimum's grid point
        {98, 3, 97, 4, 95},                                              // the maximum off the grid
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_snap(c.v, c.min, c.max, c.step), c.want) << c.v << " in " << c.min << ".." << c.max
                                                                       << " step " << c.step;
}

}  // namespace
