// Death tests of the invariant asserts: a breach planted in a module must end the process through
// the fatal stop (exit code 1), with "<message> (assertion `<condition>' at <file>:<line>)" on
// stderr and in the crash file. The breach runs in a forked child that shares the test's scratch
// folder as its working folder, so the parent reads the crash file the child left.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/test_paths.h"

namespace psx_test {

class InvariantHalt {
public:
    InvariantHalt();
    ~InvariantHalt();
    InvariantHalt(const InvariantHalt&) = delete;
    InvariantHalt& operator=(const InvariantHalt&) = delete;
    // The line the last halted child left in the crash file ("" without one); the file is removed,
    // so each case reads its own.
    std::string take_crash_line();

private:
    TempDir dir_;
    std::filesystem::path home_;
};

}  // namespace psx_test

// `statement` must halt with a message matching the regular expression `message`, reporting a
// condition that begins with the text `condition` and the source file and line that checked it;
// `halt` is the test's InvariantHalt.
#define PSX_EXPECT_INVARIANT_HALT(halt, statement, message, condition)                            \
    do {                                                                                         \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), message);                           \
        const std::string crash_line_ = (halt).take_crash_line();                                \
        EXPECT_TRUE(std::regex_search(crash_line_, std::regex(message, std::regex::extended)))   \
            << crash_line_;                                                                      \
        EXPECT_NE(crash_line_.find(std::string(" (assertion `") + (condition)), std::string::npos) \
            << crash_line_;                                                                      \
        EXPECT_TRUE(std::regex_search(crash_line_, std::regex("' at [a-z_0-9]+\\.(cpp|h):[0-9]+\\)$", \
                                                              std::regex::extended)))            \
            << crash_line_;                                                                      \
    } while (0)
