// The NES binding store over keybinds files of our own: the file a first run writes, what each
// line of an existing file does, that changes go in key by key (other lines kept) and survive a
// restart, and that a write that fails is reported and leaves memory as the file is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "launcher/services/launcher_nes_binds.h"
#include "tests/support/test_paths.h"

namespace {

// Drives a binding store that loads its file on the first get or set, answers from memory
// afterwards, and writes the file on each accepted change. That memory is shared by the whole
// process, so the fixture forgets it before and after a test, and restart() forgets it midway to
// make the next call read the disk again. Tests therefore follow one path: prepare or omit the
// file, call the store, then compare both the returned scancodes and the file text. Numbers are
// SDL scancodes, with 0 for an unbound input.
struct NesBinds : ::testing::Test {
    psx_test::TempDir dir;
    std::string ini = (dir / "keybinds.ini").string();
    void SetUp() override { vui_nes_binds_forget(); }
    void TearDown() override { vui_nes_binds_forget(); }
    void restart() { vui_nes_binds_forget(); }
    int32_t key(int player, int input) { return vui_nes_binds_get(ini.c_str(), player, input); }
    // Both outputs start at 9, which is neither on nor off, so a getter that left one unfilled
    // would fail the comparison instead of passing by luck.
    std::pair<int32_t, int32_t> zapper() {
        int32_t m = 9, c = 9;
        vui_nes_zapper_get(ini.c_str(), &m, &c);
        return {m, c};
    }
};

// The first key() call is what creates the file, so the reads have to come before read_file. Input
// numbers do not follow the order of the lines: the file lists a, b, select, start, up, down,
// left, right, while the numbers run up 0, down 1, left 2, a 4, b 5, start 6, select 7.
TEST_F(NesBinds, AFirstRunWritesTheWholeFile) {
    EXPECT_EQ(key(0, 4), 29);  // a = Z
    EXPECT_EQ(key(1, 7), 229);
    EXPECT_EQ(key(2, 0), 0);
    EXPECT_EQ(vui_nes_camera_bind_get(ini.c_str(), 11), 98);
    EXPECT_EQ(zapper(), std::make_pair(1, 1));
    const std::string text = psx_test::read_file(ini);
    EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\n"
                        "left = Left\nright = Right\n\n[player2]\n"),
              std::string::npos);
    EXPECT_NE(text.find("mouse = true\n# Show a crosshair at the aim point (and hide the OS cursor).\n"
                        "crosshair = true\n\n[camera]\n"),
              std::string::npos);
    EXPECT_NE(text.find("look_up = Keypad 8\n"), std::string::npos);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\nb = x,y\n"), std::string::npos);
    // Player 3 has no default keys, as key(2, 0) giving 0 shows, and a player with nothing bound
    // gets no section in a fresh file.
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
    // The expected tail is 16 + 17 + 14 + 1 = 48 characters, so this pins the very end of the
    // file, closing blank line included. Changing a value here means changing the 48 as well.
    EXPECT_EQ(text.substr(text.size() - 48), "right = dpright\ndeadzone = 16000\nanalog = true\n\n");
}

TEST_F(NesBinds, FileLinesOverTheDefaults) {
    psx_test::write_file(ini,
                         "; runtime notes\n"
                         "[player1]\n"
                         "  UP =  W  \n"          // key in another case, spaces around
                         "a = esc\n"              // not an SDL name: the fallback list
                         "b = Nonsense\n"         // known to neither: none
                         "turbo = Q\n"            // not an input: skipped
                         "[player3]\n"
                         "start = lshift\n"
                         "[gamepad1]\n"
                         "a = Q\n"                // the runtime's section: not read here
                         "[Player2]\n"
                         "up = Q\n"               // section names are exact: skipped
                         "[player2]\n"
                         "select\n");             // no "=": skipped
    EXPECT_EQ(key(0, 0), 26);
    EXPECT_EQ(key(0, 4), 41);
    // An unknown key name overrides the default X with nothing, whereas a skipped line would have
    // left X bound.
    EXPECT_EQ(key(0, 5), 0);
    EXPECT_EQ(key(0, 1), 81);  // untouched default
    EXPECT_EQ(key(2, 6), 225);
    // 26 (W) is player 2's default still standing. Had "[Player2]" been matched without regard to
    // case, this would be 20 (Q).
    EXPECT_EQ(key(1, 0), 26);
    EXPECT_EQ(key(1, 7), 229);
    // The missing camera section came in through the key/value editor; the rest stays.
    const std::string text = psx_test::read_file(ini);
    EXPECT_EQ(text.rfind("; runtime notes\n[player1]\n  UP =  W  \na = esc\n", 0), 0u) << text;
    EXPECT_NE(text.find("[gamepad1]\na = Q\n"), std::string::npos);
    for (const char* line : {"look_up = Keypad 8", "zoom_in = Keypad +", "toggle = Keypad 0"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // First and last match at the same place mean one [player1] section: filling in what is
    // missing must not append a second copy of a section the file already has.
    EXPECT_EQ(text.find("[player1]\n"), text.rfind("[player1]\n"));
}

// The default for both switches is on, so the 0 expected for "on" and for an empty value shows
// that an unrecognised word turns the switch off and does not fall back to the default.
TEST_F(NesBinds, ZapperValues) {
    struct Case {
        const char* value;
        int32_t on;
    } cases[] = {{"yes", 1}, {"1", 1}, {"TRUE", 1}, {"on", 0}, {"false", 0}, {"", 0}};
    for (const Case& c : cases) {
        // Without this the store would go on answering from the previous case's values and the
        // newly written file would not be read.
        restart();
        psx_test::write_file(ini, std::string("[zapper]\nmouse = false\ncrosshair = ") + c.value + "\n");
        EXPECT_EQ(zapper(), std::make_pair(0, c.on)) << c.value;
    }
}

TEST_F(NesBinds, ChangesSurviveARestart) {
    psx_test::write_file(ini, "[player3]\nup = Q\n# keep me\n[gamepad1]\na = b\n");
    ASSERT_EQ(key(2, 0), 20);
    ASSERT_EQ(vui_nes_binds_set(ini.c_str(), 0, 4, 44), 1);
    ASSERT_EQ(vui_nes_binds_set(ini.c_str(), 1, 2, 0), 1);
    // Player 3's defaults are all unbound, so resetting it clears the Q read from the file, and
    // the loop below expects eight zeros.
    ASSERT_EQ(vui_nes_binds_reset(ini.c_str(), 2), 1);
    ASSERT_EQ(vui_nes_camera_bind_set(ini.c_str(), 6, 4), 1);
    restart();
    // With nothing in memory, the setter has to load the file before writing, or the changes made
    // before the restart would be lost. The 5 also checks that a nonzero value is stored as plain
    // true: it reads back as 1 and is written as "mouse = true".
    ASSERT_EQ(vui_nes_zapper_set(ini.c_str(), 5, 0), 1);  // before any load
    EXPECT_EQ(zapper(), std::make_pair(1, 0));
    EXPECT_EQ(key(0, 4), 44);
    EXPECT_EQ(key(1, 2), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(key(2, i), 0) << i;
    EXPECT_EQ(vui_nes_camera_bind_get(ini.c_str(), 6), 4);
    const std::string text = psx_test::read_file(ini);
    EXPECT_NE(text.find("mouse = true"), std::string::npos);
    EXPECT_NE(text.find("crosshair = false"), std::string::npos);
    EXPECT_NE(text.find("left = None"), std::string::npos);
    // The comment line sits inside the [player3] section that was just reset, so a reset has to
    // edit the key lines in place and cannot replace the section as a block.
    EXPECT_NE(text.find("# keep me\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[gamepad1]\na = b\n"), std::string::npos);
    ASSERT_EQ(vui_nes_camera_bind_reset(ini.c_str()), 1);
    ASSERT_EQ(vui_nes_binds_reset(ini.c_str(), 0), 1);
    restart();
    EXPECT_EQ(vui_nes_camera_bind_get(ini.c_str(), 6), 87);
    EXPECT_EQ(key(0, 4), 29);
}

// Player 1's up is first moved off its default to 26 (W), so that a failed set (22) and a failed
// reset (the Up key) would each leave a different, visible value in memory.
TEST_F(NesBinds, AFailedWriteIsReportedAndMemoryKeepsTheFile) {
    ASSERT_EQ(vui_nes_binds_set(ini.c_str(), 0, 0, 26), 1);
    const std::string before = psx_test::read_file(ini);
    ::chmod(ini.c_str(), 0444);  // the player made it read-only
    EXPECT_EQ(vui_nes_binds_set(ini.c_str(), 0, 0, 22), 0);
    EXPECT_STRNE(vui_nes_binds_error(), "");
    EXPECT_EQ(vui_nes_binds_reset(ini.c_str(), 0), 0);
    EXPECT_EQ(vui_nes_camera_bind_set(ini.c_str(), 0, 4), 0);
    EXPECT_EQ(vui_nes_zapper_set(ini.c_str(), 0, 0), 0);
    // These reads come after all four refused calls and with no restart between, so they look at
    // memory itself: camera input 0 is still its default 96, not 4, and the zapper is still on for
    // both, not off.
    EXPECT_EQ(key(0, 0), 26);
    EXPECT_EQ(key(0, 4), 29);
    EXPECT_EQ(vui_nes_camera_bind_get(ini.c_str(), 0), 96);
    EXPECT_EQ(zapper(), std::make_pair(1, 1));
    EXPECT_EQ(psx_test::read_file(ini), before);
    ::chmod(ini.c_str(), 0644);
    EXPECT_EQ(vui_nes_binds_set(ini.c_str(), 0, 0, 22), 1);
    EXPECT_STREQ(vui_nes_binds_error(), "");
}

// Valid inputs are 0 to 7 and camera inputs 0 to 11; player 4 and negative indexes are refused. A
// getter's 0 is the same as its answer for an unbound input, so callers cannot tell the two apart.
// The range check has to run before the load, since a load would create the file and break the
// last expectation.
TEST_F(NesBinds, OutOfRangeDoesNothing) {
    EXPECT_EQ(vui_nes_binds_get(ini.c_str(), 4, 0), 0);
    EXPECT_EQ(vui_nes_binds_get(ini.c_str(), 0, 8), 0);
    EXPECT_EQ(vui_nes_binds_get(ini.c_str(), -1, 0), 0);
    EXPECT_EQ(vui_nes_camera_bind_get(ini.c_str(), 12), 0);
    EXPECT_EQ(vui_nes_binds_set(ini.c_str(), 0, 8, 4), 0);
    EXPECT_EQ(vui_nes_binds_reset(ini.c_str(), 4), 0);
    EXPECT_EQ(vui_nes_camera_bind_set(ini.c_str(), -1, 4), 0);
    EXPECT_EQ(psx_test::read_file(ini), "");  // nothing loaded, so no file made
}

}  // namespace
