// In-place [controller] switch edit of game.toml: a table of file texts before and after,
// plus the write-only-on-change and failure rules.
#include "config/game_toml_edit.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using AmbertideV4::upsert_game_toml_controller_bool;

namespace {

TEST(GameTomlEdit, UpsertCases) {
    // after is the whole file, so the rows also fix what happens around the key. A replaced line
    // is rewritten in plain form and loses its indent and trailing comment. A commented-out key
    // does not count as present. A new key goes after the last line with content in the table,
    // ahead of the blank lines that separate it from [audio]. CRLF line ends come out as LF, and a
    // missing final newline is added.
    struct Case {
        const char* before;
        // The name must match as a whole: multitap is a prefix of multitap_analog, and the rows
        // with both keys check that editing one leaves the other alone.
        const char* key;
        bool value;
        const char* after;
    } cases[] = {
        {"[game]\nname = \"x\"", "multitap_analog", true,
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog  \t= false\n", "multitap_analog", true, "[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog=false\nmultitap = true\n", "multitap_analog", true,
         "[controller]\nmultitap_analog = true\nmultitap = true\n"},
        {"[controller]\nmultitap_analog = false\nmultitap = false\n", "multitap", true,
         "[controller]\nmultitap_analog = false\nmultitap = true\n"},
        {"[controller]\n  multitap_analog = false # old\n[audio]\n", "multitap_analog", true,
         "[controller]\nmultitap_analog = true\n[audio]\n"},
        {"[controller]\n# multitap_analog = false\nmultitap = true\n", "multitap_analog", false,
         "[controller]\n# multitap_analog = false\nmultitap = true\nmultitap_analog = false\n"},
        {"[controller]\nmultitap = true\n\n\n[audio]\nx = 1\n", "multitap_analog", true,
         "[controller]\nmultitap = true\nmultitap_analog = true\n\n\n[audio]\nx = 1\n"},
        {"[controller] # pads\n\n[audio]\n", "multitap_analog", true,
         "[controller] # pads\nmultitap_analog = true\n\n[audio]\n"},
        {"[ controller ]\nmultitap = true\n", "multitap_analog", true,
         "[ controller ]\nmultitap = true\n\n[controller]\nmultitap_analog = true\n"},
        {"[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap = true\r\n", "multitap_analog", true,
         "[game]\nname = \"x\"\n[controller]\nmultitap = true\nmultitap_analog = true\n"},
        {"", "multitap_analog", true, "\n[controller]\nmultitap_analog = true\n"},
    };
    psx_test::TempDir dir;
    const fs::path file = dir / "game.toml";
    for (const Case& c : cases) {
        // Each row starts from its own text in the same file, so nothing carries over from the row
        // before.
        psx_test::write_file(file, c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(file, c.key, c.value)) << c.before;
        EXPECT_EQ(psx_test::read_file(file), c.after) << c.before;
    }
}

TEST(GameTomlEdit, WritesOnlyOnChangeAndRefusesBadInput) {
    psx_test::TempDir dir;
    const fs::path file = dir / "game.toml";
    // A file that does not exist is treated as an empty one and created, with the same leading
    // blank line as in the empty row above.
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "new.toml", "multitap_analog", false));
    EXPECT_EQ(psx_test::read_file(dir / "new.toml"), "\n[controller]\nmultitap_analog = false\n");

    psx_test::write_file(file, "[controller]\nmultitap_analog = true\n");
    // The inode number identifies the file itself, so it reveals a replacement that the contents,
    // equal either way, would not show.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // Having nothing to change still counts as success; false is kept for refusals.
    EXPECT_TRUE(upsert_game_toml_controller_bool(file, "multitap_analog", true));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // untouched: not replaced by a new file

    // A null key and an empty one are both turned down before the file is touched; the contents
    // are checked once after the two calls.
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(file, "", true));
    EXPECT_EQ(psx_test::read_file(file), "[controller]\nmultitap_analog = true\n");
    // An unreadable "file" (a folder) is refused and left alone.
    fs::create_directories(dir / "folder.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "folder.toml", "multitap_analog", true));
    // The return value alone is not enough: a replacement moved over the path could have removed
    // what stood there.
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));
    // So is a FIFO, at once: reading it would wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.toml").c_str(), 0600), 0);
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "pipe.toml", "multitap_analog", true));
    // The pipe must still be a pipe, not a regular file holding a new [controller] table. No
    // writer is ever opened in this test, so a blocking read would hang it rather than fail an
    // assertion.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.toml"));
}

}  // namespace
