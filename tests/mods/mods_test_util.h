// Shared by the mod package suites: a scratch folder per test and file helpers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_paths.h"

namespace mods_test {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "psx-mods-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// The mods folder a test leaves the runtime on: empty, and kept until the process ends, since a
// later save of the runtime's state writes there after the test's own folder is gone.
inline std::string no_mods_folder() {
    static const psx_test::TempDir folder;
    return (folder / "none").string();
}

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below `top`, relative to it, sorted: what a call wrote, when compared with before.
inline std::vector<std::string> tree(const fs::path& top) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(fs::relative(it->path(), top).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A feature-style package: a widescreen feature with an integer option and a quick flag, and a
// debug overlay feature that needs it.
inline std::string harbor_manifest(const std::string& version = "1.0.0") {
    return R"(format_version = 4
id = "harbor-tweaks"
version = ")" + version + R"("
name = "Harbor Tweaks"
author = "Ambertide"

[[target]]
game_id = "SLUS-00001"

[[feature]]
id = "widescreen"
name = "Widescreen"
quick = true

[[feature]]
id = "hud"
name = "Compact HUD"

[[option]]
feature = "widescreen"
id = "ratio"
label = "Screen ratio"
type = "integer"
min = 0
max = 2
default = 1

[[constraint]]
feature = "hud"
kind = "requires_feature"
requires_feature = "widescreen"

[[patch]]
feature = "widescreen"
target = "main_exe"
address = 0x80010000
expected = "00 00 00 00"
replace = "01 00 00 00"
)";
}

}  // namespace mods_test

namespace mods_test {

// A manifest of package `id` at `version`: the header, one target, then `body`.
inline std::string package_manifest(const std::string& id, const std::string& version, const std::string& body,
                                    int format_version = 7) {
    return "format_version = " + std::to_string(format_version) + "\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"" + id + "\"\n[[target]]\ngame_id = \"G\"\n" + body;
}

// Writes a package version into <root>/<origin>/<id>/<version>/manifest.toml.
inline void place(const fs::path& root, const char* origin, const std::string& id, const std::string& version,
                  const std::string& body, int format_version = 7) {
    write_text(root / origin / id / version / "manifest.toml", package_manifest(id, version, body, format_version));
}

}  // namespace mods_test
