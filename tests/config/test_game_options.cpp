// game_options.toml reader: the list, its defaults and every refusal message.
#include "config/game_options.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using AmbertideV4::load_game_options;

namespace {

// Starts a new [[option]] entry on each call, so joined results form a list. name and addr are
// fixed, and body supplies size and whatever the case is about.
std::string option(const std::string& body) { return "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\n" + body; }

TEST(GameOptions, ReadsAndRefuses) {
    psx_test::TempDir dir;
    // Options are optional: an absent file and an empty path both give an empty list rather than
    // an exception.
    EXPECT_TRUE(load_game_options(dir / "missing.toml").empty());
    EXPECT_TRUE(load_game_options({}).empty());
    auto load = [&](const std::string& text) {
        psx_test::write_file(dir / "game_options.toml", text);
        return load_game_options(dir / "game_options.toml");
    };
    // Returns an empty string when the load succeeds, so the checks against "" below mean that
    // some fault was raised.
    auto error_of = [&](const std::string& text) -> std::string {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_TRUE(load("title = \"x\"\n").empty());
    // The three entries cover the range rule, which hangs on max. With min = 5 alone there is no
    // range and min reads back as 0; with max = 3 alone the range is 0..3; with both it is -4..3.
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
    // max stands before min in the text, so the comparison has to wait until both have been read.
    EXPECT_EQ(error_of(option("size = 1\nmax = 1\nmin = 2\n")), "game_options 'speed' max (1) < min (2)");
    // Only the field label is looked for, as the rest of the message belongs to the hex parser.
    // The label carries the option's name, which tells entries apart.
    EXPECT_NE(error_of("[[option]]\nname = \"speed\"\naddr = \"zz\"\nsize = 1\n").find(
                  "config field 'game_options [[option]] 'speed' addr'"),
              std::string::npos);
    EXPECT_NE(error_of(option("size = 1\ninit_store_pc = \"q\"\n")).find("game_options 'speed' init_store_pc"),
              std::string::npos);
    EXPECT_NE(error_of("[[option]]\nname = \"speed\"\nsize = 1\n"), "");  // missing addr
    EXPECT_NE(error_of("[[option]\n"), "");                               // syntax
}

}  // namespace

namespace {

// Keys the reader does not take are named, and the list is read as without them.
TEST(GameOptions, UnknownKeysAreNamed) {
    psx_test::TempDir dir;
    // warnings is compared whole, so an extra warning fails a row as much as a missing one. The
    // stray size must come before the first header, since a key after it would belong to that
    // entry.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> warnings;
    } cases[] = {
        {"all known", option("size = 1\nmin = 0\nmax = 3\ninit_store_pc = \"80012344\"\n"), {}},
        {"misspelt option key", option("size = 1\nmaxx = 3\n"), {"unknown key \"maxx\" in [[option]] ignored"}},
        {"option key at the top level", "size = 1\n" + option("size = 1\n"),
         {"key \"size\" at the top level ignored: it belongs in [[option]]"}},
        {"misspelt array", "[[options]]\nname = \"x\"\n", {"unknown key \"options\" at the top level ignored"}},
    };
    for (const Case& c : cases) {
        psx_test::write_file(dir / "game_options.toml", c.text);
        std::vector<std::string> warnings;
        // The second argument collects the warnings and is optional, as the loads in the test
        // above show.
        const auto list = load_game_options(dir / "game_options.toml", &warnings);
        EXPECT_EQ(warnings, c.warnings) << c.what;
        // Each text holds at most one entry. "[[options]]" does not contain "[[option]]", because
        // the s comes before the brackets, so the misspelt array expects an empty list.
        EXPECT_EQ(list.size(), c.text.find("[[option]]") != std::string::npos ? 1u : 0u) << c.what;
    }
}

}  // namespace
