// The Genesis binding store over settings files of our own: what a line of a player section does,
// how a write edits only that player's lines (inserting missing ones at the section's end), that
// changes survive a restart, and that a failed write is reported and leaves memory as the file is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "launcher/services/launcher_genesis_binds.h"
#include "tests/support/test_paths.h"

namespace {

// The store keeps its bindings in memory between calls, shared by the whole process, so it is told
// to forget before and after each test; otherwise one test's keys would show up in the next. The
// ini path lies in a fresh folder and names no file until a test or the store writes one.
struct GenesisBinds : ::testing::Test {
    psx_test::TempDir dir;
    std::string ini = (dir / "settings.ini").string();
    void SetUp() override { vui_genesis_binds_forget(); }
    void TearDown() override { vui_genesis_binds_forget(); }
    // Stands in for a new launch: the next call has to read the file again, so only what was
    // really written can come back.
    void restart() { vui_genesis_binds_forget(); }
    int32_t key(int player, int input) { return vui_genesis_binds_get_key(ini.c_str(), player, input); }
    // Gives kind, index and direction: {1, 11, 0} is button 11, {2, 2, -1} is axis 2 towards minus
    // and {0, 0, 0} is unbound. The nines are no expected result, so a call that leaves an output
    // alone is noticed.
    std::array<int32_t, 3> pad(int player, int input) {
        std::array<int32_t, 3> v{9, 9, 9};
        vui_genesis_binds_get_pad(ini.c_str(), player, input, &v[0], &v[1], &v[2]);
        return v;
    }
};

using P = std::array<int32_t, 3>;

// Inputs are numbered in the order the lines are written, from 0 for Up to 11 for Mode; players
// count from 0, so player 1 here is [input.p2].
TEST_F(GenesisBinds, NoFileTheFirstChangeWritesOnlyThatPlayer) {
    EXPECT_EQ(key(0, 11), 42);
    EXPECT_EQ(key(1, 6), 54);
    EXPECT_EQ(key(3, 0), 0);
    // Player 4 has pad defaults although it has no keys. The parentheses around P{...} keep the
    // macro from splitting its argument at the commas.
    EXPECT_EQ(pad(3, 4), (P{1, 1, 0}));
    EXPECT_EQ(psx_test::read_file(ini), "");  // loading writes nothing
    ASSERT_EQ(vui_genesis_binds_set_key(ini.c_str(), 1, 0, 4), 1);
    // One changed key writes all 24 lines of that player, the other 23 with their defaults, and no
    // section for anyone else.
    EXPECT_EQ(psx_test::read_file(ini),
              "[input.p2]\nkey.Up = 4\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\n"
              "key.C = 54\nkey.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
              "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
              "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
              "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n");
}

TEST_F(GenesisBinds, FileLinesOverTheDefaults) {
    psx_test::write_file(ini,
                         "video.scale = 3\n"
                         "key.Up = 5\n"               // outside a player section
                         "[input.p1]\n"
                         "  key.Up=26\n"              // no blanks around "="
                         "key.up = 27\n"              // input in another case: skipped
                         "key.Down = abc\n"           // not a number: 0
                         "pad.A = axis:2:-\r\n"
                         "pad.B = axis:3\n"
                         "pad.C = none\n"
                         "pad.X = trigger:1\n"
                         "pad.Y = button:7\n"
                         "[input.p2\n"                // no "]": still player 1
                         "key.Left = 9\n"
                         "[input.p5]\n"
                         "key.Up = 8\n"
                         "key.Start = 8\n"
                         "[input.p1]\n"
                         "key.Right = 10\n");         // a repeated header is read too
    // Of the four lines that resemble key.Up only the 26 counts: the 5 stands before any section,
    // the 27 has the wrong case and the 8 belongs to a player that does not exist.
    EXPECT_EQ(key(0, 0), 26);
    EXPECT_EQ(key(0, 1), 0);
    EXPECT_EQ(key(0, 2), 9);
    EXPECT_EQ(key(0, 3), 10);
    // Still the default: key.Start = 8 under [input.p5] is dropped, not credited to the section
    // before it.
    EXPECT_EQ(key(0, 7), 40);
    EXPECT_EQ(pad(0, 4), (P{2, 2, -1}));
    // The three outputs may be null; the call still returns -1, equal to the direction of this
    // axis.
    EXPECT_EQ(vui_genesis_binds_get_pad(ini.c_str(), 0, 4, nullptr, nullptr, nullptr), -1);
    // An axis without a sign counts as the plus direction.
    EXPECT_EQ(pad(0, 5), (P{2, 3, 1}));
    EXPECT_EQ(pad(0, 6), (P{0, 0, 0}));
    // An unknown kind unbinds the input instead of leaving its default, button 3.
    EXPECT_EQ(pad(0, 8), (P{0, 0, 0}));
    EXPECT_EQ(pad(0, 9), (P{1, 7, 0}));
    // The header without "]" opened no section, so player 2 keeps its defaults.
    EXPECT_EQ(key(1, 0), 12);
    EXPECT_EQ(pad(0, 12), (P{0, 0, 0}));
}

TEST_F(GenesisBinds, AWriteEditsOnlyThatPlayersLines) {
    psx_test::write_file(ini,
                         "# settings\r\n"
                         "audio.rate = 48000\n"
                         "[input.p1]\n"
                         "key.Up = 26\n"
                         "  pad.A  = axis:2:-\n"
                         "key.Upper = 1\n"            // another key sharing the prefix
                         "\n"
                         "\n"
                         "[input.p2]\n"
                         "key.Up = 12\n"
                         "[input.p1]\n"
                         "key.Up = 99\n");
    // A direction is reduced to its sign: -3 is written as "axis:4:-".
    ASSERT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 0, 5, 2, 4, -3), 1);
    const std::string text = psx_test::read_file(ini);
    // Both [input.p1] sections are read and the later key.Up wins, so memory holds 99 and the
    // write puts 99 over the 26 in the first section. Line ends become plain newlines and the
    // spacing of pad.A is made regular, while key.Upper stays as it was.
    std::string want = "# settings\naudio.rate = 48000\n[input.p1]\nkey.Up = 99\npad.A = axis:2:-\nkey.Upper = 1\n";
    // Missing lines go before the section's trailing empty lines, in order.
    for (const char* l : {"key.Down = 81", "key.Left = 80", "key.Right = 79", "key.A = 29", "key.B = 27",
                          "key.C = 6", "key.Start = 40", "key.X = 4", "key.Y = 22", "key.Z = 7", "key.Mode = 42",
                          "pad.Up = button:11", "pad.Down = button:12", "pad.Left = button:13",
                          "pad.Right = button:14", "pad.B = axis:4:-", "pad.C = button:2", "pad.Start = button:6",
                          "pad.X = button:3", "pad.Y = button:9", "pad.Z = button:10", "pad.Mode = button:4"})
        want += std::string(l) + "\n";
    // The missing lines went into the first section only; the repeated one gains nothing, and both
    // empty lines still stand before the next header.
    want += "\n\n[input.p2]\nkey.Up = 12\n[input.p1]\nkey.Up = 99\n";
    EXPECT_EQ(text, want);
    // Kind 0 makes the index 5 and direction 1 meaningless, so the line becomes plain "none",
    // edited in its old place.
    ASSERT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 0, 4, 0, 5, 1), 1);
    EXPECT_NE(psx_test::read_file(ini).find("\npad.A = none\nkey.Upper = 1\n"), std::string::npos);
}

TEST_F(GenesisBinds, ChangesSurviveARestart) {
    psx_test::write_file(ini, "[input.p4]\n");
    ASSERT_EQ(vui_genesis_binds_set_key(ini.c_str(), 3, 7, 44), 1);
    ASSERT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 2, 0, 2, 1, 1), 1);
    // A button has no direction: the -1 given here reads back as 0.
    ASSERT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 2, 1, 1, 15, -1), 1);
    // Key 0 is written out as "= 0". Without a line, the default 29 would return after the
    // restart.
    ASSERT_EQ(vui_genesis_binds_set_key(ini.c_str(), 0, 4, 0), 1);
    restart();
    EXPECT_EQ(key(3, 7), 44);
    EXPECT_EQ(pad(2, 0), (P{2, 1, 1}));
    EXPECT_EQ(pad(2, 1), (P{1, 15, 0}));
    EXPECT_EQ(key(0, 4), 0);
    // The existing empty header stays first and is filled in place; the sections of players 3 and
    // 1 have to come after it.
    EXPECT_EQ(psx_test::read_file(ini).rfind("[input.p4]\nkey.Up = 0\n", 0), 0u);
    // Both resets are checked only after another restart, which shows that the defaults reached
    // the file too.
    ASSERT_EQ(vui_genesis_binds_reset(ini.c_str(), 0), 1);
    ASSERT_EQ(vui_genesis_binds_reset(ini.c_str(), 3), 1);
    restart();
    EXPECT_EQ(key(0, 4), 29);
    EXPECT_EQ(key(3, 7), 0);
    EXPECT_EQ(pad(3, 7), (P{1, 6, 0}));
}

TEST_F(GenesisBinds, AFailedWriteIsReportedAndMemoryKeepsTheFile) {
    ASSERT_EQ(vui_genesis_binds_set_key(ini.c_str(), 0, 0, 26), 1);
    const std::string before = psx_test::read_file(ini);
    ::chmod(ini.c_str(), 0444);  // the player made it read-only
    // The refused 22 must not stay in memory, or the screen would show a key that is gone at the
    // next start. The check below therefore expects 26, the value in the file.
    EXPECT_EQ(vui_genesis_binds_set_key(ini.c_str(), 0, 0, 22), 0);
    EXPECT_STRNE(vui_genesis_binds_error(), "");
    EXPECT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(vui_genesis_binds_reset(ini.c_str(), 0), 0);
    EXPECT_EQ(key(0, 0), 26);
    EXPECT_EQ(pad(0, 0), (P{1, 11, 0}));
    EXPECT_EQ(psx_test::read_file(ini), before);
    ::chmod(ini.c_str(), 0644);
    // The same change works once the file is writable, and success clears the earlier error text.
    EXPECT_EQ(vui_genesis_binds_set_key(ini.c_str(), 0, 0, 22), 1);
    EXPECT_STREQ(vui_genesis_binds_error(), "");
}

// Players run from 0 to 3 and inputs from 0 to 11; the calls try values just outside. A getter
// answers 0, the same as for an unbound key, while a setter answers 0 for failure and writes no
// file.
TEST_F(GenesisBinds, OutOfRangeDoesNothing) {
    EXPECT_EQ(key(4, 0), 0);
    EXPECT_EQ(key(0, 12), 0);
    EXPECT_EQ(pad(-1, 0), (P{0, 0, 0}));
    EXPECT_EQ(vui_genesis_binds_set_key(ini.c_str(), 0, 12, 4), 0);
    EXPECT_EQ(vui_genesis_binds_set_pad(ini.c_str(), 4, 0, 1, 1, 0), 0);
    EXPECT_EQ(vui_genesis_binds_reset(ini.c_str(), -1), 0);
    EXPECT_EQ(psx_test::read_file(ini), "");
}

}  // namespace
