// The N64 binding store over input.cfg files of our own: what a file line does, what a write
// lists, that every change (unbinding slot 0 included) survives a restart, and that a write that
// fails is reported and leaves memory as the file is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "launcher/services/launcher_n64_binds.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct N64Binds : ::testing::Test {
    psx_test::TempDir dir;
    std::string cfg = (dir / "input.cfg").string();
    void SetUp() override { vui_n64_binds_forget(); }
    void TearDown() override { vui_n64_binds_forget(); }
    std::pair<int, int> get(int device, int input, int slot) {
        int32_t k = 9, v = 9;
        vui_n64_binds_get(cfg.c_str(), device, input, slot, &k, &v);
        return {k, v};
    }
    void restart() { vui_n64_binds_forget(); }
};

TEST_F(N64Binds, FileLinesOverTheDefaults) {
    psx_test::write_file(cfg,
                         "# comment\n"
                         "kb.A.0=key:4\n"          // A becomes the key A, its slot 1 cleared
                         "kb.A.1=key:44\n"         // then Space added
                         "kb.Z.0=key:6\n"          // Z's default slot 1 (Space) is cleared
                         "KB.B.0=key:5\n"          // device in another case: skipped
                         "kb.b.0=key:5\n"          // input in another case: skipped
                         "kb.B.2=key:5\n"          // slot 2: skipped
                         "kb.B.0=key5\n"           // no colon: skipped
                         "pad.L.0=axis:3\n"        // no such kind word: skipped
                         "pad.R.0=joyaxis-:2\r\n"  // carriage return dropped
                         "pad.START.0=none\n");
    EXPECT_EQ(get(0, 0, 0), std::make_pair(1, 4));
    EXPECT_EQ(get(0, 0, 1), std::make_pair(1, 44));
    EXPECT_EQ(get(0, 2, 1), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 1, 0), std::make_pair(1, 29));
    EXPECT_EQ(get(1, 8, 0), std::make_pair(2, 9));
    EXPECT_EQ(get(1, 9, 0), std::make_pair(7, 2));
    EXPECT_EQ(get(1, 3, 0), std::make_pair(0, -1));
}

TEST_F(N64Binds, ResetWritesEveryBoundSlotAndNoNoneLine) {
    ASSERT_EQ(vui_n64_binds_reset_device(cfg.c_str(), 0), 1);
    ASSERT_EQ(vui_n64_binds_reset_device(cfg.c_str(), 1), 1);
    std::istringstream in(psx_test::read_file(cfg));
    std::string line;
    int header = 0, kb = 0, pad = 0, none = 0;
    while (std::getline(in, line)) {
        header += line.rfind("#", 0) == 0;
        kb += line.rfind("kb.", 0) == 0;
        pad += line.rfind("pad.", 0) == 0;
        none += line.find("=none") != std::string::npos;
    }
    EXPECT_EQ(header, 4);
    EXPECT_EQ(kb, 20);
    EXPECT_EQ(pad, 19);
    EXPECT_EQ(none, 0);
}

TEST_F(N64Binds, EveryChangeSurvivesARestart) {
    struct Case {
        const char* name;
        int device, input, slot, kind, value;
    } cases[] = {
        {"unbind slot 0", 0, 0, 0, 0, -1},         {"unbind a default slot 1", 0, 3, 1, 0, -1},
        {"rebind slot 1", 1, 2, 1, 4, 5},          {"joystick axis", 1, 10, 0, 6, 3},
        {"unbind pad slot 0 with slot 1", 1, 2, 0, 0, -1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(vui_n64_binds_set(cfg.c_str(), c.device, c.input, c.slot, c.kind, c.value), 1) << c.name;
        restart();
        EXPECT_EQ(get(c.device, c.input, c.slot), std::make_pair(c.kind, c.value)) << c.name;
    }
    // The earlier changes held through every later restart too.
    EXPECT_EQ(get(0, 0, 0), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 3, 0), std::make_pair(1, 40));
    EXPECT_EQ(get(0, 3, 1), std::make_pair(0, -1));
}

TEST_F(N64Binds, AFailedWriteIsReportedAndMemoryKeepsTheFile) {
    ASSERT_EQ(vui_n64_binds_set(cfg.c_str(), 0, 1, 0, 1, 5), 1);
    const std::string before = psx_test::read_file(cfg);
    ::chmod(cfg.c_str(), 0444);  // the player made it read-only
    EXPECT_EQ(vui_n64_binds_set(cfg.c_str(), 0, 1, 0, 1, 6), 0);
    EXPECT_STRNE(vui_n64_binds_error(), "");
    EXPECT_EQ(get(0, 1, 0), std::make_pair(1, 5));
    EXPECT_EQ(vui_n64_binds_reset_device(cfg.c_str(), 0), 0);
    EXPECT_EQ(get(0, 1, 0), std::make_pair(1, 5));
    EXPECT_EQ(psx_test::read_file(cfg), before);
    ::chmod(cfg.c_str(), 0644);
    EXPECT_EQ(vui_n64_binds_set(cfg.c_str(), 0, 1, 0, 1, 6), 1);
    EXPECT_STREQ(vui_n64_binds_error(), "");
}

TEST(N64BindsLabel, Texts) {
    struct Case {
        int kind, value;
        const char* text;
    } cases[] = {{3, 4, "LT"}, {2, 15, "Button"}, {0, -1, "\xE2\x80\x94"}, {4, 1, "L-Stick Up"}, {1, 4, "A"},
                 {1, 511, "Key 511"}, {5, 7, "Btn 7"}, {7, 2, "Axis 2-"}, {2, 9, "LB"}};
    for (const Case& c : cases) {
        char out[32];
        vui_n64_binds_label(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.kind << "," << c.value;
    }
    char small[3] = "xx";
    vui_n64_binds_label(2, 11, small, sizeof small);
    EXPECT_STREQ(small, "D-");
}

}  // namespace
