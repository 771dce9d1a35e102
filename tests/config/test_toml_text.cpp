// TOML files are bounded before the parser sees them (its recursion overflows the stack on deep
// nesting), and an unreadable settings.toml is set aside without losing an earlier copy.
#include "config/config_read.h"
#include "config/user_settings.h"
#include "tests/config/config_test_util.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using namespace AmbertideV4;

namespace {

std::string nested(const std::string& open, const std::string& close, int n) {
    std::string s = "a = ";
    for (int i = 0; i < n; ++i) s += open;
    s += "1";
    for (int i = 0; i < n; ++i) s += close;
    return s + "\n";
}

}  // namespace

TEST(TomlText, NestingAndSizeAreBoundedOutsideStringsAndComments) {
    const int deep = int(kTomlMaxNesting) + 1;
    struct Case {
        std::string text;
        std::string refusal_starts;  // empty: accepted
    } cases[] = {
        {nested("[", "]", int(kTomlMaxNesting)), ""},
        {nested("[", "]", deep), "nests arrays or inline tables more than 64 deep (line 1)"},
        {nested("{b = ", "}", deep), "nests arrays or inline tables more than 64 deep"},
        {"x = 1\n" + std::string(20000, '['), "nests arrays or inline tables more than 64 deep (line 2)"},
        {"[[a.b]]\n[c]\nd = [[1, 2], {e = [3]}]\n", ""},
        // Brackets that are text, not structure.
        {"a = \"" + std::string(100, '[') + "\"\n", ""},
        {"a = '" + std::string(100, '{') + "'\n", ""},
        {"# " + std::string(100, '[') + "\n", ""},
        {"a = \"\"\"\n" + std::string(100, '[') + "\n\"\"\"\n", ""},
        {"a = '''\n" + std::string(100, '[') + "'''\n", ""},
        {"a = \"\\\"" + std::string(100, '[') + "\"\n", ""},  // an escaped quote keeps the string open
        {"a = \"x\"\n" + std::string(deep, '['), "nests"},     // the string ended at its quote
        {std::string(kTomlMaxBytes, '#'), ""},
        {std::string(kTomlMaxBytes + 1, '#'), "is 4194305 bytes; a TOML file may hold at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string why = toml_text_refusal(c.text);
        if (c.refusal_starts.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(c.refusal_starts, 0), 0u) << why;
    }
}

TEST(TomlText, DeeplyNestedGameTomlIsRefusedWithAMessage) {
    config_test::GameProject p;
    EXPECT_EQ(p.error_of("x = " + std::string(20000, '[')),
              "{path} nests arrays or inline tables more than 64 deep (line 12): refused before "
              "parsing");
    // Within the bound the file reads; its made-up table is only warned about.
    EXPECT_EQ(p.load_unchecked("[extra]\n" + nested("{z = ", "}", 40)).warnings,
              std::vector<std::string>{"unknown key \"a\" in [extra] ignored"});
}

TEST(TomlText, UnreadableSettingsAreReportedAndSetAsideKeepingEarlierCopies) {
    psx_test::TempDir dir;
    const fs::path file = dir / "settings.toml";
    struct Case {
        std::string text;
        std::string problem_has;
    } cases[] = {
        {"[video]\nrenderer = \"opengl\"\n" + std::string(20000, '['), "nests arrays"},
        {"[video\nrenderer = 1\n", "[error]"},
        {"[video]\nrenderer = \"\xff\"\n", "[error]"},
    };
    psx_test::write_file(dir / "settings.toml.bad", "oldest copy");
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        psx_test::write_file(file, c.text);
        const UserSettings s = load_user_settings(file);
        EXPECT_TRUE(s.parse_failed);
        EXPECT_FALSE(s.not_a_file);
        EXPECT_FALSE(s.has_renderer);
        EXPECT_NE(s.parse_problem.find(c.problem_has), std::string::npos) << s.parse_problem;
        const fs::path bad = set_aside_settings_file(file);
        EXPECT_EQ(bad, dir / ("settings.toml.bad." + std::to_string(++n)));
        EXPECT_EQ(psx_test::read_file(bad), c.text);
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(psx_test::read_file(dir / "settings.toml.bad"), "oldest copy");
}

TEST(TomlText, SettingsNameHoldingAFolderIsNeverMoved) {
    psx_test::TempDir dir;
    const fs::path file = dir / "settings.toml";
    fs::create_directory(file);
    const UserSettings s = load_user_settings(file);
    EXPECT_TRUE(s.parse_failed && s.not_a_file);
    EXPECT_NE(s.parse_problem.find("is not a file"), std::string::npos) << s.parse_problem;
    EXPECT_EQ(set_aside_settings_file(file), fs::path());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(dir / "settings.toml.bad"));
}
