// Disc-selection test fixtures (see discsel_fixtures.h).
#include "tests/support/discsel_fixtures.h"

#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"

namespace psx_test {

// Builds small disc images and digests for tests: make_ps1_disc feeds a boot line and a 4096-byte
// boot file to make_iso, while the other two helpers need no ISO tool.
std::filesystem::path make_ps1_disc(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& boot_file, const std::string& extra) {
    // make_iso fills dir/tree without emptying it, so each image gets a folder of its own: a.bin
    // is built in a.bin.d, then moved up to dir/a.bin.
    const auto sub = dir / (name + ".d");
    std::filesystem::create_directories(sub);
    std::map<std::string, std::string> files = {
        {"SYSTEM.CNF", "BOOT = cdrom:\\" + boot_file + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"},
        {boot_file, std::string(4096, 'x')},
    };
    if (!extra.empty()) files["EXTRA.DAT"] = extra;
    const auto made = make_iso(sub, name, files, "DISCSEL");
    if (made.empty()) return {};
    const auto out = dir / name;
    std::filesystem::rename(made, out);
    return out;
}

std::filesystem::path make_headerless_image(const std::filesystem::path& dir, const std::string& name, size_t bytes) {
    const auto out = dir / name;
    write_file(out, std::string(bytes, '\0'));
    return out;
}

std::string sha256sum_of(const std::filesystem::path& file) {
    int rc = -1;
    const std::string text = run_capture("sha256sum '" + file.string() + "'", &rc);
    // 256 bits at 4 bits a hex digit make 64 characters; a shorter output cannot hold a digest.
    if (rc != 0 || text.size() < 64) return {};
    return text.substr(0, 64);
}

}  // namespace psx_test
