// Disc test fixtures (see disc_fixtures.h).
#include "tests/support/disc_fixtures.h"

#include <fstream>
#include <iterator>

#include "tests/support/test_paths.h"

namespace psx_test {

// Writes a map of paths and contents out as a folder tree, then has genisoimage pack that tree
// into a single image.
std::filesystem::path make_iso(const std::filesystem::path& dir, const std::string& name,
                               const std::map<std::string, std::string>& files, const std::string& volume) {
    const auto tree = dir / "tree";
    std::filesystem::create_directories(tree);
    for (const auto& [rel, content] : files) {
        const auto p = tree / rel;
        std::filesystem::create_directories(p.parent_path());
        write_file(p, content);
    }
    const auto out = dir / name;
    // Starts at -1, so it reads as failure until run_capture stores a zero; even then the image
    // file must exist.
    int rc = -1;
    run_capture("genisoimage -quiet -V '" + volume + "' -o '" + out.string() + "' '" + tree.string() + "' 2>&1", &rc);
    if (rc != 0 || !std::filesystem::exists(out)) return {};
    return out;
}



}  // namespace psx_test
