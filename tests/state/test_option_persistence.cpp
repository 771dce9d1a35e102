// Persistent game options: what a saved file hands back to the game's option stores, what exit
// writes, and the diagnostics text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "core/memory.h"
#include "machine/machine.h"
#include "state/option_persistence.h"

namespace {
namespace fs = std::filesystem;

class OptionPersistence : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "psx-options-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        file = dir / "game.options";
        machine_init_memory(nullptr);
        std::fill_n(memory_get_ram_ptr(), 0x100, 0);
    }
    void TearDown() override {
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void configure(const std::string& text) {
        if (!text.empty()) std::ofstream(file) << text;
        static const char* names[] = {"volume", "vib\"ration"};
        static const uint32_t addrs[] = {0x80000010, 0x80000020};
        static const int32_t sizes[] = {1, 2}, mins[] = {0, 0}, maxs[] = {20, 1000};
        game_options_configure(file.c_str(), names, addrs, sizes, mins, maxs, 2);
    }
    std::string read() {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir, file;
};

TEST_F(OptionPersistence, SavedValuesReachTheGamesStores) {
    struct Case {
        const char* file;
        uint32_t volume;  // what the game's store of 7 into volume becomes
    } cases[] = {
        {"format_version=1\nvolume=0x10\n", 16},
        {"volume=010\n", 8},
        {"volume = 3\n", 7},                      // the name is exact: no trimming
        {"format_version=2\nvolume=3\n", 7},      // a newer file is ignored whole
        {"format_version=0\nvolume=3\n", 3},
        {"volume=21\n", 7},                       // out of range: dropped
        {"# volume=3\n\nvolume\n", 7},
    };
    for (const Case& c : cases) {
        configure(c.file);
        EXPECT_EQ(psx_game_option_store(0x00000010, 7), c.volume) << c.file;  // matched by physical address
        EXPECT_EQ(psx_game_option_store(0x80000030, 5), 5u);
    }
    // A FIFO under the file's name holds no options, and is not waited on.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    configure("");
    EXPECT_EQ(psx_game_option_store(0x00000010, 7), 7u);
}

TEST_F(OptionPersistence, ExitWritesOnlyWhatTheGameTouched) {
    configure("");
    game_options_save_now();
    EXPECT_FALSE(fs::exists(file)) << "an untouched game left a file";
    memory_get_ram_ptr()[0x10] = 5;
    memory_get_ram_ptr()[0x20] = 0x34;
    memory_get_ram_ptr()[0x21] = 0x02;
    game_options_save_now();
    const std::string text = read();
    EXPECT_EQ(text,
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nvolume=5\nvib\"ration=564\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file was left";
    configure("");  // the file just written reads back
    EXPECT_EQ(psx_game_option_store(0x80000010, 0), 5u);
    EXPECT_EQ(psx_game_option_store(0x80000020, 0), 564u);
}

TEST_F(OptionPersistence, DiagnosticsAreValidJsonForAnyName) {
    configure("volume=4\nvolume=99\n");
    char buf[1024];
    const int n = game_options_debug_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string j(buf);
    EXPECT_NE(j.find("\"matched\":1,\"rejected\":1"), std::string::npos) << j;
    EXPECT_NE(j.find("\"name\":\"vib\\\"ration\""), std::string::npos) << j;
    EXPECT_EQ(j.back(), '}');
}

}  // namespace
