// The product's headless session on the bundled demo disc, in-process: the disc mounted in the
// drive, its SYSTEM.CNF program booted through the built-in BIOS backend, the host frame registered
// at VBlank, and guest execution left after `frames` host frames. Guest time alone decides what is
// drawn, so the picture of a given frame is the same on every run.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/spine_machine.h"

namespace psx_test {

std::string demo_disc_path();
std::string read_file_bytes(const std::string& path);

struct HeadlessDemoRun {
    int boot = 0;              // startup_boot_program's result: -1 booted
    uint64_t host_frames = 0;  // VBlanks (host frames) when the scheduler returned
    std::string tty;
};
// `configure` runs after the host's session state is reset and before the program boots; `disc`
// empty boots the demo disc itself.
HeadlessDemoRun run_demo_headless(TestCpu& cpu, uint64_t frames, const std::function<void()>& configure = {},
                                  const std::string& disc = {});

// The displayed picture as the software present shows it at 4:3, RGB.
std::vector<uint8_t> displayed_rgb(int* w, int* h);

// Exact comparison of an RGB picture with a reference PNG; on any difference (or no reference)
// the actual picture is written to `actual_path` and the failure names it.
::testing::AssertionResult picture_matches(const std::filesystem::path& ref_path,
                                           const std::filesystem::path& actual_path, const std::vector<uint8_t>& rgb,
                                           int w, int h);

}  // namespace psx_test
