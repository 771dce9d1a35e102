// Disc test fixtures (see disc_fixtures.h).
#include "tests/support/disc_fixtures.h"

#include <fstream>
#include <iterator>

#include "tests/support/test_paths.h"

namespace psx_test {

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
    int rc = -1;
    run_capture("genisoimage -quiet -V '" + volume + "' -o '" + out.string() + "' '" + tree.string() + "' 2>&1", &rc);
    if (rc != 0 || !std::filesystem::exists(out)) return {};
    return out;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace psx_test
