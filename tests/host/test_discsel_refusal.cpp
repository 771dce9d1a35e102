// Start refusals: first refusal wins, folder names never reach stored texts, the JSON the
// last-run report embeds, the one-box rule, and the path option reader.
#include "config/runtime_paths.h"
#include "diag/crash_trace.h"
#include "host/startup/path_options.h"
#include "host/disc/start_refusal.h"
#include "platform/env_switch.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Refusal : ::testing::Test {
    void SetUp() override {
        disc_start_refusal_reset_for_tests();
        runtime_paths_set_headless(0);
        runtime_paths_set_hidden_window(0);
    }
    void TearDown() override {
        disc_start_refusal_reset_for_tests();
        runtime_paths_set_headless(0);
    }
};

std::string without_folders(const char* text, size_t cap = 1024) {
    std::string buf(cap, '\x7f');
    psx_start_refusal_without_folders(buf.data(), cap, text);
    return buf.c_str();
}

TEST_F(Refusal, FirstRefusalWinsAndKindIsCut) {
    const std::string kind60(60, 'k');
    psx_start_refusal_set(kind60.c_str(), "T1", "M1");
    psx_start_refusal_set("second", "T2", "M2");
    EXPECT_EQ(std::string(psx_start_refusal_kind()), std::string(47, 'k'));
    EXPECT_STREQ(psx_start_refusal_title(), "T1");
    EXPECT_STREQ(psx_start_refusal_message(), "M1");
    psx_start_note_launcher("disc", "verdict=ok");
    psx_disc_warning_set("mounted /home/user/games/x.cue");
    psx_start_refusal_reset();
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    EXPECT_STREQ(psx_start_launcher_row("disc"), "");
    EXPECT_STREQ(psx_disc_warning(), "mounted x.cue");  // the warning survives the reset
    psx_start_refusal_set("", "T", "M");
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
}

TEST_F(Refusal, FolderRemoval) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Cannot open C:\\Games\\PS1\\Ember Duelists.cue now", "Cannot open Ember Duelists.cue now"},
        {"a D:/x/y.bin and E:/z/w.bin end", "a w.bin end"},
        {"see /home/me/discs/game.bin", "see game.bin"},
        {"either/or is fine", "either/or is fine"},
        {"\\\\server\\share\\disc.iso", "disc.iso"},
        {"folder C:\\games\\", "folder "},
        {"line one /a/b/c\nline two stays", "line one c\nline two stays"},
        {"x:/ab", "ab"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(without_folders(c.in), c.out) << c.in;
    EXPECT_EQ(without_folders(nullptr), "");
    EXPECT_EQ(without_folders("abcdef", 4), "abc");
}

TEST_F(Refusal, JsonStrings) {
    char buf[256];
    size_t pos = 0;
    ASSERT_EQ(put_json_string(buf, sizeof buf, &pos, "q\"b\\\r\tx\xff\xc3\xa9\n"), 1);
    EXPECT_STREQ(buf, "\"q\\\"b\\\\ x\\u00ff\xc3\xa9\\n\"");
    EXPECT_EQ(pos, std::string(buf).size());
    pos = 0;
    EXPECT_EQ(put_json_string(buf, 4, &pos, "abc"), 0);
    // Overlong and surrogate forms are not copied as UTF-8.
    pos = 0;
    ASSERT_EQ(put_json_string(buf, sizeof buf, &pos, "\xe0\x80\x80\xed\xa0\x80"), 1);
    EXPECT_STREQ(buf, "\"\\u00e0\\u0080\\u0080\\u00ed\\u00a0\\u0080\"");
}

TEST_F(Refusal, JsonWriters) {
    char buf[512];
    EXPECT_EQ(psx_start_refusal_json(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "null");
    psx_start_refusal_set("wrong_disc", "Disc verification failed", "This disc is \"X\".");
    const size_t n = psx_start_refusal_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"kind\": \"wrong_disc\", \"title\": \"Disc verification failed\", \"message\": \"This disc is \\\"X\\\".\"}");
    EXPECT_EQ(n, std::string(buf).size());
    EXPECT_EQ(psx_start_refusal_json(buf, 8), 4u);
    EXPECT_STREQ(buf, "null");
    EXPECT_EQ(psx_start_refusal_json(buf, 4), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_start_refusal_json(buf, 30), 4u);  // runs out part-way: null from the start
    EXPECT_EQ(psx_start_refusal_json(nullptr, 30), 0u);

    EXPECT_EQ(psx_start_launcher_status_json(buf, sizeof buf), 4u);
    psx_start_note_launcher("bios", "SCPH1001.BIN (CRC OK).");
    psx_start_note_launcher("other", "ignored");
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"bios\": \"SCPH1001.BIN (CRC OK).\", \"disc\": \"\"}");
    psx_disc_warning_set("Disc changed");
    psx_disc_warning_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "\"Disc changed\"");
}

TEST_F(Refusal, OneBoxPerRefusal) {
    disc_start_set_interactive(true);
    // A refusal after a warning records that warning and shows no second box.
    const uint32_t seq = disc_player_message_seq();
    launcher_warning("Disc Could Not Be Mounted", "The image /x/y/game.cue could not be mounted.");
    EXPECT_EQ(refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", "other", seq), 1);
    EXPECT_EQ(disc_start_refusal_boxes_shown(), 1);
    EXPECT_STREQ(psx_start_refusal_message(), "The image game.cue could not be mounted.");
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "start_refused");

    disc_start_refusal_reset_for_tests();
    disc_start_set_interactive(true);
    EXPECT_EQ(refuse_start("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.",
                           disc_player_message_seq()), 1);
    EXPECT_EQ(disc_start_refusal_boxes_shown(), 1);
    EXPECT_STREQ(psx_start_refusal_title(), "No disc selected");

    // Not interactive: recorded and logged, no box; a warning still shows its box.
    disc_start_refusal_reset_for_tests();
    disc_start_set_interactive(false);
    refuse_start("no_bios", "No PlayStation BIOS selected", "m", disc_player_message_seq());
    EXPECT_EQ(disc_start_refusal_boxes_shown(), 0);
    EXPECT_STREQ(psx_start_refusal_kind(), "no_bios");
    launcher_warning("BIOS Mismatch", "t");
    EXPECT_EQ(disc_start_refusal_boxes_shown(), 1);
    runtime_paths_set_hidden_window(1);
    launcher_warning("BIOS Mismatch", "t");
    EXPECT_EQ(disc_start_refusal_boxes_shown(), 1);
    EXPECT_EQ(disc_player_message_seq(), 2u);
    runtime_paths_set_hidden_window(0);
}

TEST_F(Refusal, InteractiveRule) {
    unsetenv("PSX_NO_LAUNCHER");
    psx_env_reset_cache();
    EXPECT_TRUE(start_is_interactive(false, false, false));
    EXPECT_FALSE(start_is_interactive(false, false, true));
    EXPECT_FALSE(start_is_interactive(false, true, false));
    EXPECT_TRUE(start_is_interactive(true, true, true));
    runtime_paths_set_headless(1);
    EXPECT_FALSE(start_is_interactive(true, false, false));
    runtime_paths_set_headless(0);
    setenv("PSX_NO_LAUNCHER", "0", 1);
    psx_env_reset_cache();
    EXPECT_FALSE(start_is_interactive(false, false, false));
    unsetenv("PSX_NO_LAUNCHER");
    psx_env_reset_cache();
}

TEST(PathOptions, JoinsSplitPathsAndReadsNumbers) {
    psx_test::TempDir dir;
    const std::string half1 = (dir.path() / "Ember").string();
    psx_test::write_file(dir.path() / "Ember Duelists.cue", "x");
    psx_test::write_file(dir.path() / "Ember", "y");
    std::string a0 = "prog", a1 = "--disc", a2 = half1, a3 = "Duelists.cue", a4 = "--headless", a5 = "other";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
    std::list<std::string> storage;
    int i = 1;
    EXPECT_EQ(std::string(path_option_value(5, argv, i, storage)), half1 + " Duelists.cue");
    EXPECT_EQ(i, 3);
    // A single existing argument not extended to an existing path by the next one stays alone.
    char* argv2[] = {a0.data(), a1.data(), a2.data(), a5.data()};
    i = 1;
    EXPECT_EQ(std::string(path_option_value(4, argv2, i, storage)), half1);
    EXPECT_EQ(i, 2);
    std::string missing = "/nonexistent/x";
    char* argv3[] = {a0.data(), a1.data(), missing.data(), a5.data()};
    i = 1;
    EXPECT_EQ(std::string(path_option_value(4, argv3, i, storage)), missing);
    EXPECT_EQ(i, 2);

    setenv("DISCSEL_NUM", "0x10", 1);
    EXPECT_EQ(env_number_or_default("DISCSEL_NUM", 7), 16u);
    setenv("DISCSEL_NUM", "", 1);
    EXPECT_EQ(env_number_or_default("DISCSEL_NUM", 7), 7u);
    unsetenv("DISCSEL_NUM");
    EXPECT_EQ(env_number_or_default("DISCSEL_NUM", 9), 9u);
}

}  // namespace
