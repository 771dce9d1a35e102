// Key bindings file: default write and reload, parsing (second controls, aliases, sections),
// binding edits, suppression, pad word and stick bytes, path derivation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "host/input/psx_keybinds.h"

namespace fs = std::filesystem;

namespace {

uint32_t g_mouse = 0;
uint32_t fake_mouse() { return g_mouse; }

class Keybinds : public ::testing::Test {
protected:
    fs::path dir;
    uint8_t keys[512] = {};
    void SetUp() override {
        char tmpl[] = "/tmp/input_kb_XXXXXX";
        dir = mkdtemp(tmpl);
        psx_keybinds_reset();
        psx_keybinds_set_mouse_source(fake_mouse);
        g_mouse = 0;
    }
    void TearDown() override {
        psx_keybinds_set_mouse_source(nullptr);
        psx_keybinds_reset();
        fs::remove_all(dir);
    }
    void load(const std::string& text) {
        std::ofstream(dir / "keybinds.ini") << text;
        psx_keybinds_init((dir / "input.ini").c_str());
    }
    std::string read_file() {
        std::ifstream in(dir / "keybinds.ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(Keybinds, MissingFileIsWrittenWithDefaultsAndReloadsToSameTables) {
    psx_keybinds_init((dir / "input.ini").c_str());
    ASSERT_TRUE(fs::exists(dir / "keybinds.ini"));
    std::string text = read_file();
    EXPECT_EQ(text.rfind("# Ambertide Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("rs_up     = None\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos);
    EXPECT_NE(text.find("a              = Mouse3, A\n"), std::string::npos);
    EXPECT_NE(text.find("offscreen_shot = W\n"), std::string::npos);

    uint32_t before[5][24];
    memcpy(before, psx_keybinds_get(), sizeof(before));
    psx_keybinds_reset();
    psx_keybinds_set_button(1, 4, 0);  // would otherwise stay reset-equal trivially
    psx_keybinds_init((dir / "input.ini").c_str());
    EXPECT_EQ(memcmp(before, psx_keybinds_get(), sizeof(before)), 0);
    const uint32_t expect_p1[24] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21,
                                    23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
    for (int i = 0; i < 24; i++) EXPECT_EQ(psx_keybinds_get_button(1, i), expect_p1[i]) << i;
    EXPECT_EQ(psx_keybinds_guncon_get(2, 1), 7u);  // b: Mouse2, second control D
}

// Only a missing file gets the defaults. A file the player wrote stays byte for byte as it is,
// whatever it holds, and so does one that is there but cannot be read now: writing the defaults
// over it would lose the player's keys.
TEST_F(Keybinds, AFileThatExistsIsNeverWrittenOver) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t cross;  // player 1's cross afterwards (keys of a file not read stay as they were)
    } cases[] = {
        {"edited", "# mine\n[player1]\ncross   =   q  ,Mouse1\n\n[unknown]\nx=y\n", 20},
        {"no key line at all", "; nothing here\n", 27},
        {"empty", "", 27},
    };
    for (const Case& c : cases) {
        psx_keybinds_reset();
        load(c.text);
        psx_keybinds_init((dir / "input.ini").c_str());  // a second start-up, or a menu reload
        EXPECT_EQ(read_file(), c.text) << c.name;
        EXPECT_EQ(psx_keybinds_get_button(1, 4), c.cross) << c.name;
    }
    // Write-only for its owner: it opens for writing but not for reading. The superuser reads
    // anything, so it looks at the file as another user.
    const std::string mine = "[player1]\ncross = Q\n";
    std::ofstream(dir / "keybinds.ini") << mine;
    fs::permissions(dir / "keybinds.ini", fs::perms::owner_write);
    const bool root = geteuid() == 0;
    const uid_t other = 65534;
    if (root) {
        ASSERT_EQ(chown((dir / "keybinds.ini").c_str(), other, (gid_t)-1), 0);
        fs::permissions(dir, fs::perms::all);
        ASSERT_EQ(seteuid(other), 0);
    }
    psx_keybinds_reset();
    psx_keybinds_set_button(1, 4, 22);
    psx_keybinds_init((dir / "input.ini").c_str());
    if (root) { ASSERT_EQ(seteuid(0), 0); }
    fs::permissions(dir / "keybinds.ini", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(), mine);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 22u);  // the keys in force stay
    // A FIFO at the name is passed over at once (opening it would wait for a writer) and kept.
    fs::remove(dir / "keybinds.ini");
    ASSERT_EQ(::mkfifo((dir / "keybinds.ini").c_str(), 0600), 0);
    psx_keybinds_init((dir / "input.ini").c_str());
    EXPECT_TRUE(fs::is_fifo(dir / "keybinds.ini"));
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 22u);
}

// Under a folder deeper than any fixed buffer the file still goes beside input.ini, under its
// own name, and reads back.
TEST_F(Keybinds, AFileUnderADeepFolderKeepsItsName) {
    fs::path deep = dir;
    while (deep.string().size() < 2000) deep /= std::string(120, 'd');
    fs::create_directories(deep);
    psx_keybinds_init((deep / "input.ini").c_str());
    EXPECT_EQ(std::string(psx_keybinds_path()), (deep / "keybinds.ini").string());
    ASSERT_TRUE(fs::is_regular_file(deep / "keybinds.ini"));
    psx_keybinds_set_button(1, 4, 20);
    psx_keybinds_save();
    psx_keybinds_reset();
    psx_keybinds_init((deep / "input.ini").c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 20u);
}

TEST_F(Keybinds, SecondControlAndAliasesBind) {
    load("[player1]\ncross = X, Mouse1\nCROSS2 = Q\n[player2]\nCROSS = return\ncircle = Enter\n"
         "square = lmb\ntriangle = Mouse Right , esc\nl1 = nonsense\n[other]\nup = A\n");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27u);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513u);
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 40u);
    EXPECT_EQ(psx_keybinds_get_button(2, 5), 40u);
    EXPECT_EQ(psx_keybinds_get_button(2, 6), 513u);
    EXPECT_EQ(psx_keybinds_get_button(2, 7), 515u);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 7), 41u);
    EXPECT_EQ(psx_keybinds_get_button(2, 8), 0u);  // unknown name unbinds
    EXPECT_EQ(psx_keybinds_get_button(1, 0), 82u);  // [other] ignored

    keys[27] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, 0xBFFF);
    keys[27] = 0;
    g_mouse = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, 0xBFFF);
    g_mouse = 0;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 6), -1);
}

TEST_F(Keybinds, EmptyPlayerSectionKeepsDefaultMap) {
    load("[player2]\nup = None\ndown = None\nleft=None\nright=None\ncross=None\ncircle=None\n"
         "square=None\ntriangle=None\nl1=None\nr1=None\nl2=None\nr2=None\nl3=None\nr3=None\n"
         "start=None\nselect=None\nls_up=None\nls_down=None\nls_left=None\nls_right=None\n");
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 82u);
    EXPECT_EQ(psx_keybinds_get_button(2, 15), 229u);
}

TEST_F(Keybinds, SetButtonRemovesDuplicates) {
    psx_keybinds_set_button_alt(1, 6, 20);  // Q as second control of square... removes l1's Q
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0u);
    psx_keybinds_reset_player(1);
    psx_keybinds_set_button_alt(1, 6, 7);
    psx_keybinds_set_button(1, 5, 20);  // Q to circle
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 20u);
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0u);
    psx_keybinds_set_button(1, 5, 7);  // D: taken from square's second control
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 6), 0u);
    EXPECT_EQ(psx_keybinds_get_button(2, 8), 20u);  // other players untouched
}

TEST_F(Keybinds, SuppressedKeyReadsReleasedUntilLetGo) {
    keys[27] = 1;  // X held
    psx_keybinds_suppress_control(1, 27);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 1);
    keys[27] = 0;
    psx_keybinds_pad_word(keys, 1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 0);
    keys[27] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, 0xBFFF);

    psx_keybinds_suppress_control(1, 40);
    uint8_t out[512];
    keys[40] = 1;
    psx_keybinds_host_keys(keys, out);
    EXPECT_EQ(out[40], 0);
    EXPECT_EQ(out[27], 1);
    psx_keybinds_host_keys(nullptr, out);
    EXPECT_EQ(out[27], 0);
}

TEST_F(Keybinds, SticksRightAndDownWin) {
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    keys[80] = keys[79] = 1;  // left and right
    keys[82] = 1;             // up
    psx_keybinds_sticks(keys, 1, s);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 0x80);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    uint32_t seat[24] = {};
    seat[4] = 44;  // space as cross on the shared seat
    ASSERT_EQ(psx_keybinds_set_session_player(1, seat), 1);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);
    keys[44] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1) & 0xFFFF, 0xBFFF);
    psx_keybinds_clear_session_players();
    EXPECT_EQ(psx_keybinds_set_session_player(0, seat), 0);
}

TEST_F(Keybinds, PathDerivation) {
    struct Case {
        std::string arg, want;
    } cases[] = {
        {dir.string(), dir.string() + "/keybinds.ini"},
        {(dir / "input.ini").string(), dir.string() + "/keybinds.ini"},
        {dir.string() + "/", dir.string() + "/keybinds.ini"},
        {"input.ini", "keybinds.ini"},
        {"", "keybinds.ini"},
    };
    auto cwd = fs::current_path();
    fs::current_path(dir);
    for (auto& c : cases) {
        psx_keybinds_init(c.arg.c_str());
        EXPECT_EQ(std::string(psx_keybinds_path()), c.want) << c.arg;
    }
    fs::current_path(cwd);
}

TEST_F(Keybinds, NamesAndRanges) {
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_guncon_name(4), "offscreen_shot");
    EXPECT_STREQ(psx_keybinds_guncon_name(5), "?");
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0u);
    EXPECT_EQ(psx_keybinds_code_from_name("Mouse X2"), 517u);
    EXPECT_EQ(psx_keybinds_code_from_name("backslash"), 49u);
    g_mouse = 1u << 3;
    EXPECT_EQ(psx_keybinds_guncon_held(keys, 3), 1);
}

}  // namespace
