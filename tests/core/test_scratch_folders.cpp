// The suites' scratch folders go with the process that made them, however it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_paths.h"

namespace {

// The death-test child makes a folder and leaves through exit(), as the product's fatal stops do,
// past the folder's destructor. It is a fork: the parent's folder, which it shares, must stay.
TEST(ScratchFolders, GoWithTheProcessThatMadeThemEvenPastItsDestructors) {
    GTEST_FLAG_SET(death_test_style, "fast");
    psx_test::TempDir outer;
    const std::filesystem::path note = outer / "inner";
    EXPECT_EXIT(
        {
            psx_test::TempDir inner;
            psx_test::write_file(note, inner.path().string());
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const std::string inner = psx_test::read_file(note);
    ASSERT_FALSE(inner.empty());
    EXPECT_FALSE(std::filesystem::exists(inner)) << inner;
    EXPECT_TRUE(std::filesystem::exists(note));
}

}  // namespace
