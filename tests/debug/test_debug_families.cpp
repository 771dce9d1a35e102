// The command families added above the debug server: a family added again takes no room and its
// commands are found, and a build with more families than the table holds stops at start-up with
// the count rather than dropping one (whose commands would all answer "unknown command"). Each
// case runs in a child process, so the table this process holds stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "debug/debug_commands.h"
#include "tests/support/test_paths.h"

namespace {

void handle_probe(int, const char*) {}

// One family more than the table holds, each with a command of its own.
const DebugCommand kFamilies[kDebugAddedFamiliesMax + 1][2] = {};
const DebugCommand kProbeFamily[] = {{"family_table_probe", handle_probe}, {nullptr, nullptr}};

TEST(DebugCommandFamilies, AFamilyAddedAgainTakesNoRoomAndAFullTableStopsWithTheCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    psx_test::TempDir work;  // the fatal stop writes its crash file in the working folder
    EXPECT_EXIT(
        {
            for (int i = 0; i < 2 * kDebugAddedFamiliesMax; ++i) debug_command_add_family(kProbeFamily);
            debug_command_add_family(nullptr);
            std::exit(debug_command_find("family_table_probe") ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            if (chdir(work.path().c_str()) != 0) std::exit(2);
            for (const auto& family : kFamilies) debug_command_add_family(family);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "debug command family [0-9]+ of at most 16 \\(assertion");
}

}  // namespace
