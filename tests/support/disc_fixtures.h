// Disc test fixtures: ISO 9660 images made at test time with genisoimage from a folder of files,
// and small byte helpers shared by the disc suites.
#pragma once
#include "tests/support/test_paths.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace psx_test {

// Writes `files` (relative path -> content) under dir/"tree" and builds dir/name with
// genisoimage (volume id `volume`). Returns the image path, or an empty path when the tool is
// missing or failed.
std::filesystem::path make_iso(const std::filesystem::path& dir, const std::string& name,
                               const std::map<std::string, std::string>& files, const std::string& volume);


}  // namespace psx_test
