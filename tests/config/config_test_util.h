// Shared by the configuration suites: a project folder holding one game.toml built from a
// minimal valid base plus the tables a case is about, and MIPS words from the cross assembler.
#pragma once
#include "config/config_loader.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace config_test {

namespace fs = std::filesystem;

inline const std::string kBaseGame = R"([game]
name = "Test"
exe = "game.exe"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"

[recompiler]
seeds = "seeds.toml"
)";

struct GameProject {
    psx_test::TempDir tmp;
    fs::path file = tmp.path() / "game.toml";
    GameProject() { fs::create_directories(tmp.path() / ".git"); }
    std::string path_text() const { return file.string(); }
    // Every game.toml a case writes must be one the readers know whole: a key that warns is a
    // key the one list of known keys is missing, or a mistake in the case.
    AmbertideV4::GameConfig load(const std::string& tables) {
        AmbertideV4::GameConfig gc = load_unchecked(tables);
        EXPECT_EQ(gc.warnings, std::vector<std::string>{}) << tables;
        return gc;
    }
    AmbertideV4::GameConfig load_unchecked(const std::string& tables) {
        psx_test::write_file(file, kBaseGame + "\n" + tables);
        return AmbertideV4::load_game_config(file);
    }
    // "" when the file loads, else the message with the file's path replaced by "{path}".
    std::string error_of(const std::string& tables) {
        try {
            load(tables);
        } catch (const std::exception& e) {
            std::string m = e.what();
            const std::string p = path_text();
            for (size_t at; (at = m.find(p)) != std::string::npos;) m.replace(at, p.size(), "{path}");
            return m;
        }
        return "";
    }
};

// Skips a case that needs the cross assembler on a machine configured without it (the guest
// toolchain is optional, as for the guest programs).
#ifdef PSX_MIPS_AS
#define CONFIG_TEST_REQUIRE_ASSEMBLER() (void)0
#else
#define CONFIG_TEST_REQUIRE_ASSEMBLER() GTEST_SKIP() << "mipsel-linux-gnu-as not found at configure time"
#endif

// Assembles `source` (GNU as syntax, noreorder, noat) and returns the .text words; fails the
// test when the cross assembler is missing or refuses the source.
inline std::vector<uint32_t> assemble(const std::string& source) {
#ifndef PSX_MIPS_AS
    ADD_FAILURE() << "mipsel-linux-gnu-as not found at configure time";
    return {};
#else
    psx_test::TempDir dir;
    psx_test::write_file(dir / "a.s", ".set noreorder\n.set noat\n.text\n" + source + "\n");
    int rc = 0;
    const std::string d = dir.path().string();
    psx_test::run_capture(std::string(PSX_MIPS_AS) + " -EL -march=r3000 -mabi=32 -o " + d + "/a.o " + d +
                              "/a.s 2>&1",
                          &rc);
    if (rc != 0) {
        ADD_FAILURE() << "assembler refused: " << source;
        return {};
    }
    psx_test::run_capture(std::string(PSX_MIPS_OBJCOPY) + " -O binary -j .text " + d + "/a.o " + d + "/a.bin",
                          &rc);
    const std::string bin = psx_test::read_file(dir / "a.bin");
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bin.size(); i += 4) {
        uint32_t w = 0;
        for (int b = 3; b >= 0; b--) w = (w << 8) | static_cast<unsigned char>(bin[i + b]);
        words.push_back(w);
    }
    // The section is padded to 16 bytes with zero words; the sources here hold no nop.
    while (!words.empty() && words.back() == 0) words.pop_back();
    return words;
#endif
}

inline std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%08X\"", v);
    return buf;
}

}  // namespace config_test
