// Death tests of the invariant asserts (see the header).
#include "tests/support/invariant_halt.h"

#include <fstream>

#include "core/fatal_stop.h"

namespace psx_test {

// Forked children ("fast" death tests) run the statement where the parent stands; a re-executed
// child would make a scratch folder of its own and leave it behind.
InvariantHalt::InvariantHalt() : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    GTEST_FLAG_SET(death_test_style, "fast");
    psx_fatal_set_halt_hook(nullptr);
}

InvariantHalt::~InvariantHalt() { std::filesystem::current_path(home_); }

std::string InvariantHalt::take_crash_line() {
    const std::filesystem::path file = dir_ / "psx_crash.txt";
    std::string line;
    std::ifstream in(file);
    std::getline(in, line);
    in.close();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return line;
}

}  // namespace psx_test
