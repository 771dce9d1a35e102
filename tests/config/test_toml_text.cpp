// TOML files are bounded before the parser sees them (its recursion overflows the stack on deep
// nesting, its key reading is quadratic in a dotted key's parts), a damaged settings.toml line
// costs only its own settings, and a settings.toml with nothing readable is set aside without
// losing an earlier copy.
#include "config/config_read.h"
#include "config/user_settings.h"
#include "tests/config/config_test_util.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using namespace AmbertideV4;

namespace {

std::string repeated(const std::string& piece, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += piece;
    return s;
}

// A dotted key's tail of n more parts.
std::string dotted(int n) { return repeated(".a", unsigned(n)); }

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
        // Keys and table names: parts and length, wherever a key stands.
        {"a" + dotted(31) + " = 1\n[b" + dotted(31) + "]\n[[c" + dotted(31) + "]]\nd = {e" + dotted(31) + " = 1}\n", ""},
        {"x = 1\na" + dotted(32) + " = 1\n", "has a key or table name of more than 32 dotted parts (line 2)"},
        {"a" + dotted(20000) + " = 1\n", "has a key or table name of more than 32 dotted parts (line 1)"},
        {"[a" + dotted(20000) + "]\n", "has a key or table name of more than 32 dotted parts (line 1)"},
        {"[[a" + dotted(20000) + "]]\n", "has a key or table name of more than 32 dotted parts (line 1)"},
        {"t = {x = 1, a" + dotted(40) + " = 2}\n", "has a key or table name of more than 32 dotted parts"},
        {std::string(1024, 'k') + " = 1\n", ""},
        {std::string(1025, 'k') + " = 1\n", "has a key or table name longer than 1024 bytes (line 1)"},
        {"\"" + std::string(2000, 'k') + "\" = 1\n", "has a key or table name longer than 1024 bytes"},
        {"[" + std::string(2000, 'k') + "]\n", "has a key or table name longer than 1024 bytes"},
        // Dots that are no key parts: values, quoted parts, strings and comments.
        {"a = 1.5\nb = \"" + dotted(100) + "\"\n\"" + dotted(100) + "\" = 2\n# " + dotted(100) + "\n", ""},
        {"a = [\n" + std::string(40, '.') + "\n]\n", ""},
        {"a = \"\"\"\n" + dotted(100) + "\n\"\"\"\n", ""},
        // The whole document's key parts: 2,048 keys of 32 parts fill the bound, one part more
        // is refused where it passed it; so is a table header.
        {repeated("a" + dotted(31) + " = 1\n", 2048), ""},
        {repeated("a" + dotted(31) + " = 1\n", 2048) + "b = 1\n", "has more than 65536 key and table name parts in all (line 2049)"},
        {repeated("a" + dotted(31) + " = 1\n", 2048) + "[t]\n", "has more than 65536 key and table name parts in all (line 2049)"},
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

// The 20,000-line file of 32-part keys that cost a minute and a gigabyte is refused by the scan,
// before the parser builds a table of it; the refusal is the whole file's (no line is dropped).
TEST(TomlText, ADocumentOfManyLongKeysIsRefusedWholeBeforeParsing) {
    const std::string text = repeated("a" + dotted(31) + " = 1\n", 20000);
    try {
        (void)parse_toml_text(text, "manifest.toml");
        FAIL() << "parsed";
    } catch (const TomlTextRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "manifest.toml has more than 65536 key and table name parts in all (line 2049): refused before parsing");
        EXPECT_EQ(e.line, 0u);
    }
}

TEST(TomlText, UnreadableSettingsAreReportedAndSetAsideKeepingEarlierCopies) {
    psx_test::TempDir dir;
    const fs::path file = dir / "settings.toml";
    struct Case {
        std::string text;
        std::string problem_has;
    } cases[] = {
        {std::string(20000, '['), "nests arrays"},
        {"[video\nrenderer = 1\n", "line 1: "},
        {"renderer = \"\xff\"\n", "line 1: "},
        {"[video]\nrenderer = \"opengl\"\n" + repeated("=\n", kSettingsMaxRefusedLines + 1),
         "line "},  // more damaged lines than are ever dropped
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
    EXPECT_NE(s.parse_problem.find("is a folder, not a file"), std::string::npos) << s.parse_problem;
    EXPECT_EQ(set_aside_settings_file(file), fs::path());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(dir / "settings.toml.bad"));
}

// A damaged line drops only its own statement (a damaged table header its table, whose keys
// would otherwise land in the table before it) and is named; every other setting is read.
TEST(TomlText, DamagedSettingsLinesCostOnlyTheirOwnSettings) {
    psx_test::TempDir dir;
    const fs::path file = dir / "settings.toml";
    const std::string tail = "[launcher]\nskip_launcher = true\n";
    struct Case {
        const char* what;
        std::string text;
        bool renderer, skip_launcher, bios;      // which settings were read
        std::vector<std::string> refused_start;  // each refused line starts so
    } cases[] = {
        {"a damaged byte in a value", "[video]\nrenderer = \"soft\xffware\"\n" + tail, false, true, false,
         {"line 2: "}},
        {"a damaged table header",
         "[video]\nrenderer = \"software\"\n[launcher\nskip_launcher = true\n[bios]\npath = \"x.bin\"\n", true,
         false, true, {"line 3: "}},
        {"a dotted key of 20000 parts", "a" + dotted(20000) + " = 1\n" + tail, false, true, false,
         {"line 1: has a key or table name of more than 32 dotted parts (line 1): refused before parsing"}},
        {"nesting too deep", "[video]\nrenderer = \"software\"\nx = " + std::string(20000, '[') + "\n" + tail, true,
         true, false, {"line 3: nests arrays or inline tables more than 64 deep (line 3)"}},
        {"a damaged line inside a multi-line array",
         tail + "[video]\nx = [\n  1,\n  \xff,\n]\nrenderer = \"software\"\n", true, true, false, {"line 6: "}},
        {"two damaged lines", "renderer = = 1\n[video]\nrenderer = \"software\"\n[bios]\npath = \n" + tail, true,
         true, false, {"line 1: ", "line 5: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::write_file(file, c.text);
        const UserSettings s = load_user_settings(file);
        EXPECT_FALSE(s.parse_failed) << s.parse_problem;
        EXPECT_EQ(s.has_renderer, c.renderer);
        if (c.renderer) { EXPECT_EQ(s.renderer, 0); }
        EXPECT_EQ(s.has_skip_launcher && s.skip_launcher, c.skip_launcher);
        EXPECT_EQ(s.has_bios_path, c.bios);
        ASSERT_EQ(s.refused_lines.size(), c.refused_start.size()) << ::testing::PrintToString(s.refused_lines);
        for (size_t i = 0; i < c.refused_start.size(); ++i)
            EXPECT_EQ(s.refused_lines[i].rfind(c.refused_start[i], 0), 0u) << s.refused_lines[i];
        // The file itself is the player's: nothing is moved or rewritten by reading it.
        EXPECT_EQ(psx_test::read_file(file), c.text);
    }
}
