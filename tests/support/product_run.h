// Runs of the real product executable for tests: a copy of the built program in a scratch
// folder (settings.toml, game.toml and the memory cards are found beside the executable), run
// through the shell with standard output and standard error captured together.
#pragma once

#include "tests/support/test_paths.h"

#include <filesystem>
#include <string>

namespace psx_test {

struct ProductRunResult {
    int code = -1;
    std::string out;  // standard output and standard error together
};

struct ProductRun {
    TempDir dir;
    std::filesystem::path exe;

    // Copies host/app/<name> of the build into the scratch folder; false when it is not built.
    bool install(const char* name);
    // Runs the copy from the scratch folder with `args` (shell words) and `env` (NAME=value words);
    // PSX_NO_LAUNCHER and PSX_VERBOSE are removed from the environment first.
    ProductRunResult run(const std::string& args, const std::string& env = "") const;
    // An ISO 9660 image of the folder dir/<from>, written to dir/<name>; false without genisoimage.
    bool make_iso(const std::string& from, const std::string& name) const;
    // A BIOS-sized file of zeros (it holds no code) as dir/bios.bin; its path.
    std::string make_bios() const;
};

}  // namespace psx_test
