// game_options.toml reader: the list, its defaults and every refusal message.
#include "config/game_options.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

using AmbertideV4::load_game_options;

namespace {

std::string option(const std::string& body) { return "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\n" + body; }

TEST(GameOptions, ReadsAndRefuses) {
    psx_test::TempDir dir;
    EXPECT_TRUE(load_game_options(dir / "missing.toml").empty());
    EXPECT_TRUE(load_game_options({}).empty());
    auto load = [&](const std::string& text) {
        psx_test::write_file(dir / "game_options.toml", text);
        return load_game_options(dir / "game_options.toml");
    };
    auto error_of = [&](const std::string& text) -> std::string {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_TRUE(load("title = \"x\"\n").empty());
    const auto list = load(option("size = 2\ninit_store_pc = \"80012344\"\nmin = 5\n") +
                           option("size = 1\nmax = 3\n") + option("size = 1\nmin = -4\nmax = 3\n"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].addr, 0x800A0000u);
    EXPECT_EQ(list[0].size, 2);
    EXPECT_EQ(list[0].init_store_pc, 0x80012344u);
    EXPECT_FALSE(list[0].has_range);
    EXPECT_EQ(list[0].min, 0);
    EXPECT_TRUE(list[1].has_range);
    EXPECT_EQ(list[1].min, 0);
    EXPECT_EQ(list[1].max, 3);
    EXPECT_EQ(list[2].min, -4);

    EXPECT_EQ(error_of(option("size = 4\n")), "game_options [[option]] 'speed' size must be 1 or 2: 4");
    EXPECT_EQ(error_of(option("size = 1\nmax = 1\nmin = 2\n")), "game_options 'speed' max (1) < min (2)");
    EXPECT_NE(error_of("[[option]]\nname = \"speed\"\naddr = \"zz\"\nsize = 1\n").find(
                  "config field 'game_options [[option]] 'speed' addr'"),
              std::string::npos);
    EXPECT_NE(error_of(option("size = 1\ninit_store_pc = \"q\"\n")).find("game_options 'speed' init_store_pc"),
              std::string::npos);
    EXPECT_NE(error_of("[[option]]\nname = \"speed\"\nsize = 1\n"), "");  // missing addr
    EXPECT_NE(error_of("[[option]\n"), "");                               // syntax
}

}  // namespace
