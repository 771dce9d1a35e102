// The Game Boy binding store over preference files of our own: which place keeps a key bound
// twice, that binding a key takes it from every other place, the sixteen lines a write leaves
// among the runtime's other preferences, restarts, and a failed write reported with memory kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "launcher/services/launcher_gb_binds.h"
#include "tests/support/test_paths.h"

namespace {

struct GbBinds : ::testing::Test {
    psx_test::TempDir dir;
    std::string ini = (dir / "runtime_prefs.ini").string();
    void SetUp() override { vui_gb_binds_forget(); }
    void TearDown() override { vui_gb_binds_forget(); }
    void restart() { vui_gb_binds_forget(); }
    int32_t at(int input, int slot) { return vui_gb_binds_get_slot(ini.c_str(), input, slot); }
};

TEST_F(GbBinds, AKeyBoundTwiceInTheFileIsKeptAtOnePlace) {
    struct Case {
        const char* file;
        int keep_input, keep_slot, cleared_input, cleared_slot;
        int32_t code;
    } cases[] = {
        // Z is a's default: the place where it is not the default wins.
        {"keyboard.up.0=key:29\n", 0, 0, 4, 0, 29},
        // Both not defaults, both slot 1: the lower input wins.
        {"keyboard.start.1=key:10\nkeyboard.up.1=key:10\n", 0, 1, 6, 1, 10},
        // Slot 0 before slot 1, whatever the input.
        {"keyboard.up.1=key:10\nkeyboard.start.0 = key:10\n", 6, 0, 0, 1, 10},
    };
    for (const Case& c : cases) {
        restart();
        psx_test::write_file(ini, c.file);
        EXPECT_EQ(at(c.keep_input, c.keep_slot), c.code) << c.file;
        EXPECT_EQ(at(c.cleared_input, c.cleared_slot), 0) << c.file;
    }
    EXPECT_EQ(psx_test::read_file(ini), cases[2].file);  // loading writes nothing
}

TEST_F(GbBinds, FileLines) {
    psx_test::write_file(ini,
                         "  keyboard.down.0 =  key:5  \n"
                         "keyboard.left.0=none\n"
                         "keyboard.right.0=key\n"       // neither "key:" nor "none": unchanged
                         "Keyboard.a.0=key:6\n"         // name in another case: ignored
                         "#keyboard.b.0=key:6\n"
                         "keyboard.b.0\n");
    EXPECT_EQ(at(1, 0), 5);
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(3, 0), 79);
    EXPECT_EQ(at(4, 0), 29);
    EXPECT_EQ(vui_gb_binds_get(ini.c_str(), 5), 27);
}

TEST_F(GbBinds, BindingTakesTheKeyFromEveryOtherPlace) {
    ASSERT_EQ(vui_gb_binds_set_slot(ini.c_str(), 2, 0, 229), 1);  // Right Shift, select's slot 1
    EXPECT_EQ(at(2, 0), 229);
    EXPECT_EQ(at(7, 1), 0);
    ASSERT_EQ(vui_gb_binds_set_slot(ini.c_str(), 6, 1, 40), 1);  // Return, start's own slot 0
    EXPECT_EQ(at(6, 1), 40);
    EXPECT_EQ(at(6, 0), 0);
    ASSERT_EQ(vui_gb_binds_set(ini.c_str(), 0, 0), 1);  // 0 clears only that place
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(0, 1), 26);
    EXPECT_EQ(vui_gb_binds_set_slot(ini.c_str(), 1, 0, 512), 0);
    EXPECT_EQ(at(1, 0), 81);
}

TEST_F(GbBinds, WritesSixteenLinesAmongTheOthers) {
    ASSERT_EQ(vui_gb_binds_reset(ini.c_str()), 1);
    const std::string fresh = psx_test::read_file(ini);
    EXPECT_EQ(fresh.rfind("keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\n", 0), 0u);
    EXPECT_NE(fresh.find("\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n"),
              std::string::npos);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 16);

    restart();
    psx_test::write_file(ini, "audio.volume=80\r\n  keyboard.b.1 \t= key:14\nvideo.palette=green");
    ASSERT_EQ(vui_gb_binds_set_slot(ini.c_str(), 5, 1, 44), 1);
    const std::string text = psx_test::read_file(ini);
    EXPECT_EQ(text.rfind("audio.volume=80\nkeyboard.b.1=key:44\nvideo.palette=green\nkeyboard.up.0=key:82\n", 0), 0u)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 18);
    restart();
    EXPECT_EQ(at(5, 1), 44);
}

TEST_F(GbBinds, AFailedWriteIsReportedAndMemoryKeepsTheFile) {
    ASSERT_EQ(vui_gb_binds_set(ini.c_str(), 0, 10), 1);
    const std::string before = psx_test::read_file(ini);
    ::chmod(ini.c_str(), 0444);  // the player made it read-only
    EXPECT_EQ(vui_gb_binds_set(ini.c_str(), 1, 10), 0);
    EXPECT_STRNE(vui_gb_binds_error(), "");
    EXPECT_EQ(vui_gb_binds_reset(ini.c_str()), 0);
    EXPECT_EQ(at(0, 0), 10);
    EXPECT_EQ(at(1, 0), 81);
    EXPECT_EQ(psx_test::read_file(ini), before);
    ::chmod(ini.c_str(), 0644);
    EXPECT_EQ(vui_gb_binds_set(ini.c_str(), 1, 10), 1);
    EXPECT_STREQ(vui_gb_binds_error(), "");
}

TEST(GbBindsNoPath, KeptInMemoryOnly) {
    vui_gb_binds_forget();
    EXPECT_EQ(vui_gb_binds_set(nullptr, 3, 20), 1);
    EXPECT_EQ(vui_gb_binds_get(nullptr, 3), 20);
    EXPECT_EQ(vui_gb_binds_get_slot(nullptr, 8, 0), 0);
    EXPECT_EQ(vui_gb_binds_get_slot(nullptr, 0, 2), 0);
    vui_gb_binds_forget();
}

}  // namespace
