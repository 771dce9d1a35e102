// The generic keybinds store (keybinds.ini for two players of a SNES-like pad): what it reads and
// writes, that edits survive a restart, and that an unreadable or read-only file is reported and
// never rewritten, with the record showing what the file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/services/launcher_keybinds.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

// Key codes as the store returns them and as indexes into the held-keys array; they agree with the
// USB keyboard usage numbers. Code 0 is left out because it means unbound.
enum : uint32_t { kA = 4, kX = 27, kZ = 29, kReturn = 40, kSpace = 44, kRShift = 229, kF1 = 58 };

// The store is one per process, so each test starts and ends by making it forget. Tests put their
// content in file() and pass hint() to init, which has to find the former from the latter. Players
// are numbered 1 and 2, buttons 0 to 15.
class Keybinds : public ::testing::Test {
protected:
    void SetUp() override { vantorui_keybinds_forget(); }
    void TearDown() override { vantorui_keybinds_forget(); }
    // The store's path rule keeps the folder of the hint and names the file itself.
    std::string hint() const { return (dir.path() / "anything.cfg").string(); }
    fs::path file() const { return dir.path() / "keybinds.ini"; }
    psx_test::TempDir dir;
};

TEST_F(Keybinds, MissingFileIsWrittenWithTheDefaults) {
    vantorui_keybinds_init(hint().c_str());
    EXPECT_EQ(vantorui_keybinds_path(), file().string());
    const std::string text = read_file(file());
    // Searching backwards from position 0 can match only at the start, so this checks what the
    // file begins with.
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\na       = X\n"),
              std::string::npos);
    // Keys are written with their full name, spaces included, though the reader also takes short
    // forms such as "rshift".
    EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos);
    // Unbound buttons get a line as well, with None; l3 and r3 are the last two, 14 and 15.
    EXPECT_NE(text.find("l3      = None\nr3      = None\n\n[player2]\n"), std::string::npos);
    EXPECT_EQ(vantorui_keybinds_get_button(1, 8), 82u);  // up on the Up arrow
    EXPECT_STREQ(vantorui_keybinds_error(), "");
}

TEST_F(Keybinds, ReadingKeepsWhatTheFileDoesNotName) {
    struct Case {
        const char* name;
        const char* file;
        int player, button;
        uint32_t want;
    };
    // Each file names one button at most, so a result shows either that line at work or a default
    // left alone. A misspelt key ends as 0, just like None, and does not fall back to the default
    // X.
    const Case cases[] = {
        {"only player 2 a named", "[player2]\na = Space\n", 2, 0, kSpace},
        {"player 1 untouched by it", "[player2]\na = Space\n", 1, 0, kX},
        {"other buttons keep defaults", "[player2]\na = Space\n", 2, 1, kZ},
        {"None unbinds", "[player1]\na = None\n", 1, 0, 0},
        {"unknown name unbinds", "[player1]\na = NoSuchKey\n", 1, 0, 0},
        {"alias and key case", "[player1]\n  START = rshift\n", 1, 6, kRShift},
        {"header must be exact", "[player1 ]\na = Space\n", 1, 0, kX},
        {"comment lines skipped", "[player1]\n# a = Space\n; a = F1\n", 1, 0, kX},
        {"player 0 reads player 1", "[player1]\nb = F1\n", 0, 1, kF1},
        {"player 3 reads player 1", "[player1]\nb = F1\n", 3, 1, kF1},
    };
    for (const Case& c : cases) {
        // Init must start from an empty store here, or bindings of the previous case could pass
        // for defaults.
        vantorui_keybinds_forget();
        write_file(file(), c.file);
        vantorui_keybinds_init(hint().c_str());
        EXPECT_EQ(vantorui_keybinds_get_button(c.player, c.button), c.want) << c.name;
        // A file that exists is left as it is even when it lacks most lines; only a missing one is
        // filled in by init.
        EXPECT_EQ(read_file(file()), c.file) << c.name << ": loading rewrote the file";
    }
}

TEST_F(Keybinds, EditsSurviveARestartAndForeignLinesAreKept) {
    // The file has no [player2] section, a button name the store does not know, and a section that
    // is not its own.
    write_file(file(),
               "[player1]\na = Space\ntriangle = W\n\n[guncon]\n; aim with the mouse\ntrigger = Mouse1\n");
    vantorui_keybinds_init(hint().c_str());
    // Edits change memory only; the file follows at the save below.
    vantorui_keybinds_set_button(2, 15, kF1);
    vantorui_keybinds_set_button(1, 16, kF1);  // out of range: nothing
    vantorui_keybinds_reset_player(1);
    ASSERT_TRUE(vantorui_keybinds_save()) << vantorui_keybinds_error();
    const std::string text = read_file(file());
    EXPECT_NE(text.find("triangle = W\n"), std::string::npos);
    EXPECT_NE(text.find("[guncon]\n; aim with the mouse\ntrigger = Mouse1\n"), std::string::npos);
    // Player 1 was reset and its r3 is None, so this line can only come from player 2, whose
    // section the save had to add.
    EXPECT_NE(text.find("r3      = F1\n"), std::string::npos);

    vantorui_keybinds_forget();
    vantorui_keybinds_init(hint().c_str());
    EXPECT_EQ(vantorui_keybinds_get_button(2, 15), kF1);
    // The file said Space before, so X here proves that the save replaced the old line.
    EXPECT_EQ(vantorui_keybinds_get_button(1, 0), kX);  // the reset reached the file
    ASSERT_TRUE(vantorui_keybinds_save());
    EXPECT_EQ(read_file(file()), text) << "a second write changes nothing";
}

TEST_F(Keybinds, UnreadableOrReadOnlyFileIsReportedAndNeverRewritten) {
    struct Case {
        const char* name;
        bool folder;  // a folder or FIFO where the file should be: it cannot be read
        bool fifo;    // opening it would wait for a writer
    };
    // The FIFO case sets both flags: "folder" selects the checks for something unreadable, "fifo"
    // only tells what is put in its place.
    const Case cases[] = {{"read-only file", false, false}, {"unreadable", true, false}, {"FIFO", true, true}};
    for (const Case& c : cases) {
        vantorui_keybinds_forget();
        std::error_code ec;
        // Clears what the previous case left, be it a file or a folder; the form with an error
        // code does not throw.
        fs::remove_all(file(), ec);
        const std::string before = "[player1]\na = Space\n";
        // Must be asked before the folder flag, which is true for the FIFO as well.
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else if (c.folder) {
            fs::create_directory(file());
        } else {
            write_file(file(), before);
            chmod(file().c_str(), 0444);
        }
        vantorui_keybinds_init(hint().c_str());
        // A read-only file can still be loaded, so only the unreadable cases must report an error
        // this early; the read-only one is checked after the save.
        if (c.folder) {
            EXPECT_STRNE(vantorui_keybinds_error(), "") << c.name;
        }
        // A differs from both the default X and the file's Space, so the edit cannot be mistaken
        // for either afterwards.
        vantorui_keybinds_set_button(1, 0, kA);
        EXPECT_FALSE(vantorui_keybinds_save()) << c.name;
        EXPECT_STRNE(vantorui_keybinds_error(), "") << c.name;
        // The record shows what the file holds, not the edit that did not reach it.
        EXPECT_EQ(vantorui_keybinds_get_button(1, 0), c.folder ? kX : kSpace) << c.name;
        if (c.folder) {
            // What stood there is still of the same kind: the failed save did not replace it with
            // a regular file.
            EXPECT_EQ(fs::is_fifo(file()), c.fifo) << c.name;
            EXPECT_EQ(fs::is_directory(file()), !c.fifo) << c.name;
        } else {
            EXPECT_EQ(read_file(file()), before) << c.name;
            chmod(file().c_str(), 0644);
        }
    }
}

// The word has the order in which a SNES pad shifts out its buttons, the first in the highest of
// 12 bits: b and y give 0xC00, start and select 0x300, a gives 0x008. Nothing calls init, so the
// built-in defaults apply.
TEST_F(Keybinds, PadWordFollowsTheSerialOrder) {
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> held;
        int player;
        uint16_t want;
    };
    const Case cases[] = {
        {"a on X", {kX}, 1, 0x008},
        {"start and select", {kReturn, kRShift}, 1, 0x300},
        {"b and y", {kZ, kA}, 2, 0xC00},
        {"l2 on Q is not read", {20}, 1, 0},
        {"nothing held", {}, 1, 0},
    };
    for (const Case& c : cases) {
        // One entry per key code, cleared for each case so that no key stays held from the one
        // before.
        uint8_t keys[512] = {};
        for (uint32_t k : c.held) keys[k] = 1;
        EXPECT_EQ(vantorui_keybinds_read_player(keys, c.player), c.want) << c.name;
    }
    vantorui_keybinds_set_button(1, 0, 0);
    uint8_t keys[512] = {};
    // With a unbound, its code is 0; a reader that looked it up without a check would find this
    // entry held and report a as pressed.
    keys[0] = 1;
    EXPECT_EQ(vantorui_keybinds_read_player(keys, 1), 0) << "an unbound button is never held";
    EXPECT_EQ(vantorui_keybinds_read_player(nullptr, 1), 0);
    EXPECT_STREQ(vantorui_keybinds_button_name(14), "l3");
    // A number past the last button gives a printable "?", not a null pointer.
    EXPECT_STREQ(vantorui_keybinds_button_name(16), "?");
}

}  // namespace
