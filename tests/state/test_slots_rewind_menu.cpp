// Slot files (names, scopes, atomic writes, thumbnails, the legacy move), rewind's settings and
// strip, and the save-state panel's window and redraw rule.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "menu/savestate_menu.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/state/state_fixture.h"
#include "tests/support/state_records.h"
#include "tests/support/test_paths.h"

using namespace state_test;

namespace {

std::string slot_path(int slot) {
    char p[600];
    return savestate_slot_path(slot, p, sizeof p) ? p : "";
}

TEST(SaveStateSlots, FileNamesCarryBiosDiscAndContentScopes) {
    savestate_reset();
    psx_test::TempDir dir;
    const std::string root = (dir / "saves").string();
    savestate_configure(root.c_str(), kBios, 0x80010000u, "scph1001", 0);
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot_path(3), root + "/scph1001/state_80010000_disc2_slot03.pst");
    EXPECT_EQ(slot_path(12), root + "/scph1001/state_80010000_disc2_quick.pst");
    EXPECT_EQ(slot_path(13), "");
    const std::string digest(64, 'a');
    EXPECT_TRUE(savestate_set_content_scope(digest.c_str()));
    EXPECT_EQ(slot_path(0), root + "/scph1001/state_80010000_disc2_mods_" + digest + "_slot00.pst");
    std::string upper = digest;
    upper[5] = 'A';
    EXPECT_FALSE(savestate_set_content_scope(upper.c_str()));
    EXPECT_EQ(slot_path(0), "");
    EXPECT_FALSE(savestate_request_save(0));
    EXPECT_TRUE(savestate_set_content_scope(nullptr));
    EXPECT_EQ(slot_path(0), root + "/scph1001/state_80010000_disc2_slot00.pst");
    savestate_reset();
}

// The player's slot numbers (panel cards, notices, PSX_LOAD_SLOT) count from 1 while the files
// keep the index, so the file an earlier build wrote for the panel's "SLOT 01" is still the one
// number 1 finds.
TEST(SaveStateSlots, PlayerNumbersCountFromOneOverFilesNamedByIndex) {
    savestate_reset();
    psx_test::TempDir dir;
    const std::string root = (dir / "saves").string();
    savestate_configure(root.c_str(), kBios, 0x80010000u, "scph1001", 0);
    struct Case {
        const char* typed;
        int index;  // -1: not a slot number
    } cases[] = {{"1", 0},   {"01", 0}, {"02", 1},  {"12", 11}, {"0", -1},  {"13", -1}, {"", -1},
                 {"3x", -1}, {"-1", -1},    {" 2", -1}, {"+2", -1}, {"2.0", -1}, {"999999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(savestate_slot_from_number(c.typed), c.index) << "'" << c.typed << "'";
    EXPECT_EQ(savestate_slot_from_number(nullptr), -1);

    psx_test::write_file(root + "/scph1001/state_80010000_slot00.pst", "written by an earlier build");
    EXPECT_TRUE(savestate_slot_exists(savestate_slot_from_number("1")));
    EXPECT_FALSE(savestate_slot_exists(savestate_slot_from_number("2")));
    EXPECT_EQ(slot_path(savestate_slot_from_number("12")), root + "/scph1001/state_80010000_slot11.pst");

    char b[32];
    EXPECT_STREQ(savestate_slot_label(0, b, sizeof b), "slot 1");
    EXPECT_STREQ(savestate_slot_label(11, b, sizeof b), "slot 12");
    EXPECT_STREQ(savestate_slot_label(SAVESTATE_QUICK_SLOT, b, sizeof b), "quick slot");  // never "slot 13"
    savestate_reset();
}

TEST(SaveStateSlots, ASlotOfAnotherRosterDiscReportsTheNewestOne) {
    savestate_reset();
    psx_test::TempDir dir;
    savestate_configure(dir.path().string().c_str(), kBios, kEntry, "t", 0);
    const int roster[] = {1, 2, 3};
    savestate_set_disc_roster(roster, 3);
    const uint8_t byte = 1;
    savestate_set_disc_scope(1);
    ASSERT_TRUE(savestate_write_slot(4, &byte, 1));
    savestate_set_disc_scope(3);
    ASSERT_TRUE(savestate_write_slot(4, &byte, 1));
    savestate_set_disc_scope(2);
    EXPECT_EQ(savestate_slot_disc(5), 0);
    const std::string d1 = (dir / "t").string() + "/state_80010000_disc1_slot04.pst";
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, d1.c_str(), times, 0), 0);
    EXPECT_EQ(savestate_slot_disc(4), 3);  // written last
    savestate_reset();
}

// A full disk makes the write fail before the rename (temporary names are unpredictable, so no
// file can be planted in the way): the previous save stays and no temporary file does. Needs a
// small file system of its own (skipped where it cannot be mounted).
TEST(SaveStateSlots, AFailedWriteKeepsThePreviousSaveAndLeavesNoTemporaryFile) {
    savestate_reset();
    psx_test::SmallFileSystem disk(96 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    savestate_configure(disk.path().string().c_str(), kBios, kEntry, "t", 0);
    const std::string good = "first good save";
    ASSERT_TRUE(savestate_write_slot(1, reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    const std::string huge(256 * 1024, 'x');
    EXPECT_FALSE(savestate_write_slot(1, reinterpret_cast<const uint8_t*>(huge.data()), huge.size()));
    EXPECT_EQ(psx_test::read_file(slot_path(1)), good);
    const std::string second = "second save";
    ASSERT_TRUE(savestate_write_slot(1, reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    EXPECT_EQ(psx_test::read_file(slot_path(1)), second);
    int leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(disk / "t"))
        leftovers += e.path().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(leftovers, 0);
    savestate_reset();
}

TEST(SaveStateSlots, ABlackScreenGivesAnOpaqueBlackThumbnailThatReadsBack) {
    Machine m;
    psx_test::TempDir dir;
    savestate_configure(dir.path().string().c_str(), kBios, kEntry, "t", 0);
    ASSERT_TRUE(savestate_capture_thumb(2));  // the display is off after reset
    std::vector<uint32_t> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, 0);
    ASSERT_TRUE(savestate_read_thumb(2, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H));
    for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u);
    EXPECT_FALSE(savestate_read_thumb(2, px.data(), 64, 48));
    EXPECT_FALSE(savestate_read_thumb(3, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H));
    savestate_reset();
}

TEST(SaveStateSlots, LegacyFilesMoveOnceIntoTheirBiosFolder) {
    savestate_reset();
    psx_test::TempDir dir;
    const auto root = dir / "saves";
    std::filesystem::create_directories(root);
    for (const char* n : {"state_1F_slot00.pst", "state_80010000_quick.pst", "state_80010000_disc1_slot00.pst"})
        psx_test::write_file(root / n, "x");
    savestate_configure(root.string().c_str(), kBios, kEntry, "scph1001", 0);
    EXPECT_TRUE(std::filesystem::exists(root / "scph1001" / "state_1F_slot00.pst"));
    EXPECT_TRUE(std::filesystem::exists(root / "state_80010000_quick.pst"));
    EXPECT_TRUE(std::filesystem::exists(root / "state_80010000_disc1_slot00.pst"));
    EXPECT_NE(psx_test::read_file(root / ".pst_bios_isolated").find("moved=1\n"), std::string::npos);
    psx_test::write_file(root / "state_2A_slot01.pst", "x");
    savestate_configure(root.string().c_str(), kBios, kEntry, "scph1001", 0);
    EXPECT_TRUE(std::filesystem::exists(root / "state_2A_slot01.pst"));  // the marker stops a second move
    savestate_reset();
}

TEST(SaveStateSlots, RestoredPcRule) {
    struct Case { uint32_t pc; int ok; } cases[] = {
        {0, 0}, {0x80010002u, 0}, {0xBFC00180u, 0}, {0x80000000u, 0}, {0x80000080u, 0},
        {0x80000048u, 0}, {0x80000040u, 1}, {0x80010000u, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(savestate_resume_pc_ok(c.pc), c.ok) << std::hex << c.pc;
}

TEST(Rewind, EnvironmentIntervalIsKeptAsGivenAndDepthSnapsToItsSteps) {
    struct Case { const char* interval; int want_interval; const char* depth; int want_depth; } cases[] = {
        {"30", 30, "75", 50}, {"6", 6, "76", 100}, {"0", 1, "2", 50}, {"100", 60, "500", 200}, {"-3", 60, "-1", 50},
    };
    for (const Case& c : cases) {
        psx_rewind_reset();
        setenv("PSX_REWIND_INTERVAL", c.interval, 1);
        setenv("PSX_REWIND_DEPTH", c.depth, 1);
        EXPECT_EQ(psx_rewind_interval(), c.want_interval) << c.interval;
        EXPECT_EQ(psx_rewind_depth(), c.want_depth) << c.depth;
    }
    // A refused depth leaves the player's own choice in place.
    psx_rewind_reset();
    psx_rewind_set_depth(150);
    setenv("PSX_REWIND_DEPTH", "-7", 1);
    EXPECT_EQ(psx_rewind_depth(), 150);
    unsetenv("PSX_REWIND_INTERVAL");
    unsetenv("PSX_REWIND_DEPTH");
    psx_rewind_reset();
    psx_rewind_set_interval(30);
    EXPECT_EQ(psx_rewind_interval(), 30);
    psx_rewind_set_interval(30);  // a second set after resolution keeps it too
    EXPECT_EQ(psx_rewind_interval(), 30);
    psx_rewind_reset();
}

// A switch not taken as given says, in one line, what it was given and what is used instead.
TEST(Rewind, SwitchesOutOfRangeOrNotANumberSayWhatWasUsed) {
    struct Case {
        const char* name;
        const char* value;
        int (*used)(void);
        int want;
        const char* line;  // "" when the value is taken as given
    } cases[] = {
        {"PSX_REWIND_DEPTH", "999999", psx_rewind_depth, 200,
         "ambertide: PSX_REWIND_DEPTH=999999 is not one of 50, 100, 150 or 200; using 200\n"},
        // Refused: the depth stays the one chosen before (here the default), never the deepest.
        {"PSX_REWIND_DEPTH", "-1", psx_rewind_depth, 50, "ambertide: PSX_REWIND_DEPTH=-1 is negative; using 50\n"},
        {"PSX_REWIND_DEPTH", "-99999999999999999999", psx_rewind_depth, 50,
         "ambertide: PSX_REWIND_DEPTH=-99999999999999999999 is negative; using 50\n"},
        {"PSX_REWIND_DEPTH", "120", psx_rewind_depth, 100,
         "ambertide: PSX_REWIND_DEPTH=120 is not one of 50, 100, 150 or 200; using 100\n"},
        {"PSX_REWIND_DEPTH", "lots", psx_rewind_depth, 50,
         "ambertide: PSX_REWIND_DEPTH=lots is not a number; using 50\n"},
        {"PSX_REWIND_DEPTH", "150", psx_rewind_depth, 150, ""},
        {"PSX_REWIND_INTERVAL", "0", psx_rewind_interval, 1,
         "ambertide: PSX_REWIND_INTERVAL=0 is outside 1 to 60; using 1\n"},
        {"PSX_REWIND_INTERVAL", "99999999999999999999", psx_rewind_interval, 60,
         "ambertide: PSX_REWIND_INTERVAL=99999999999999999999 is outside 1 to 60; using 60\n"},
        {"PSX_REWIND_INTERVAL", "12x", psx_rewind_interval, 15,
         "ambertide: PSX_REWIND_INTERVAL=12x is not a number; using 15\n"},
        {"PSX_REWIND_INTERVAL", "60", psx_rewind_interval, 60, ""},
        {"PSX_REWIND_FMV_INTERVAL", "17", psx_rewind_fmv_interval, 16,
         "ambertide: PSX_REWIND_FMV_INTERVAL=17 is outside 1 to 16; using 16\n"},
    };
    for (const Case& c : cases) {
        psx_rewind_reset();
        setenv(c.name, c.value, 1);
        ::testing::internal::CaptureStderr();
        const int used = c.used();
        c.used();  // resolved once: asking again says nothing more
        const std::string err = ::testing::internal::GetCapturedStderr();
        unsetenv(c.name);
        EXPECT_EQ(used, c.want) << c.name << "=" << c.value;
        EXPECT_EQ(err, c.line) << c.name << "=" << c.value;
    }
    psx_rewind_reset();
}

// Rewind's memory follows the snapshots taken, not the depth: nothing is held before the first
// capture, and after n captures about n images are (each buffer is rounded up to 64 KiB and
// each snapshot keeps a 48 KiB thumbnail, together far less than one more image).
TEST(Rewind, HistoryMemoryGrowsWithTheSnapshotsTakenWhateverTheDepth) {
    Machine m;
    const size_t image = m.image(true).size();
    ASSERT_GT(image, 1000000u);
    size_t held_at_three[2] = {};
    const int depths[2] = {50, 200};
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(depths[d]);
        psx_rewind_reset();
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(1);
        psx_rewind_set_depth(depths[d]);
        psx_rewind_configure(kBios, kEntry);
        ASSERT_EQ(psx_rewind_depth(), depths[d]);
        EXPECT_LT(psx_rewind_held_bytes(), 65536u) << "memory taken before any snapshot";
        for (int n = 1; n <= 3; ++n) {
            psx_rewind_note_frame();
            psx_rewind_poll(&m.cpu, kEntry);
            ASSERT_EQ(psx_rewind_snap_count(), n);
            EXPECT_GE(psx_rewind_held_bytes(), n * image) << n;
            EXPECT_LT(psx_rewind_held_bytes(), (n + 1) * image) << n;
        }
        held_at_three[d] = psx_rewind_held_bytes();
    }
    EXPECT_EQ(held_at_three[0], held_at_three[1]);
    psx_rewind_reset();
}

// A machine reset empties the history (its images are given back) and leaves the run state as
// the first reset did; the configured game and the player's settings stay, so rewind goes on.
TEST(Rewind, MachineResetEmptiesTheHistoryAndKeepsTheConfiguredGame) {
    Machine m;
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(4);
    psx_rewind_configure(kBios, kEntry);
    auto capture = [&] {
        for (int i = 0; i < 4; ++i) psx_rewind_note_frame();
        psx_rewind_poll(&m.cpu, kEntry);
    };
    capture();  // the heap blocks exist from here on; a reset keeps them
    psx_test::spine_machine_reset(m.cpu);
    size_t n = 0;
    const PsxStateRecord* records = psx_rewind_state_records(&n);
    const auto fresh = psx_test::take_records(records, n);
    for (int i = 0; i < 3; ++i) capture();
    ASSERT_EQ(psx_rewind_snap_count(), 3);
    ASSERT_TRUE(psx_rewind_toggle());
    psx_rewind_move(-1);
    ASSERT_TRUE(psx_rewind_accept());
    EXPECT_NE(psx_test::records_differing(fresh), "");
    psx_test::spine_machine_reset(m.cpu);
    EXPECT_EQ(psx_test::records_differing(fresh), "");
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    EXPECT_EQ(psx_rewind_frame(), 0u);
    EXPECT_FALSE(psx_rewind_wants_poll());
    EXPECT_LT(psx_rewind_held_bytes(), m.image(true).size());
    EXPECT_TRUE(psx_rewind_enabled());
    EXPECT_EQ(psx_rewind_interval(), 4);
    capture();
    EXPECT_EQ(psx_rewind_snap_count(), 1);
    psx_rewind_reset();
}

TEST(Rewind, StripWithoutSnapshotsSaysSoAndAcceptDoesNothing) {
    Machine m;
    psx_rewind_set_enabled(1);
    psx_rewind_configure(kBios, kEntry);
    ASSERT_TRUE(psx_rewind_enabled());
    ASSERT_TRUE(psx_rewind_toggle());
    EXPECT_TRUE(psx_rewind_is_open());
    EXPECT_FALSE(psx_rewind_accept());
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_rewind_overlay_image(&px, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    // "NO SNAPSHOTS YET" is drawn in grey from x = 120 on the top line.
    int grey = 0;
    for (int y = 8; y < 16; ++y)
        for (int x = 120; x < 120 + 16 * 8; ++x) grey += px[y * 640 + x] == 0xFF888888u;
    EXPECT_GT(grey, 100);
    psx_rewind_reset();
}

TEST(Rewind, HeldRightStepsAtOnceThenAfter280msThenEvery70ms) {
    Machine m;
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_configure(kBios, kEntry);
    // Five snapshots through the poll, with the CPU parked at a dispatchable PC.
    for (int i = 0; i < 5; ++i) {
        psx_rewind_note_frame();
        psx_rewind_poll(&m.cpu, kEntry);
    }
    ASSERT_EQ(psx_rewind_snap_count(), 5);
    ASSERT_TRUE(psx_rewind_toggle());
    psx_rewind_move(-4);
    ASSERT_EQ(psx_rewind_selected(), 0);
    psx_rewind_nav_held(0, 0, 0, 0, 0);
    struct Step { uint32_t t; int sel; } steps[] = {{1000, 1}, {1279, 1}, {1280, 2}, {1349, 2}, {1350, 3}, {1420, 4}};
    for (const Step& s : steps) {
        psx_rewind_nav_held(0, 1, 0, 0, s.t);
        EXPECT_EQ(psx_rewind_selected(), s.sel) << s.t;
    }
    psx_rewind_reset();
}

TEST(SaveStateMenu, WindowFollowsTheSelectionAndAnUnchangedPanelIsNotRedrawn) {
    psx_savestate_menu_reset();
    psx_savestate_menu_set_state(1, 40);
    int open = 0, slot = 0, unavailable = 1;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(slot, 11);
    EXPECT_EQ(unavailable, 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_savestate_menu_overlay_image(&px, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const uint32_t redraws = psx_savestate_menu_redraws();
    psx_savestate_menu_set_notice("Saved slot 1");
    psx_savestate_menu_overlay_image(&px, &w, &h);
    psx_savestate_menu_set_notice("Saved slot 1");
    psx_savestate_menu_overlay_image(&px, &w, &h);
    EXPECT_EQ(psx_savestate_menu_redraws(), redraws + 1);
    psx_savestate_menu_set_state(0, 0);
    EXPECT_FALSE(psx_savestate_menu_overlay_image(&px, &w, &h));
    EXPECT_EQ(px, nullptr);
    psx_savestate_menu_reset();
}

// A replay's name on its card: 36 characters fit whole, a longer one is cut to 34 and "..";
// the middle dot reads "-", any other non-ASCII character one "?".
TEST(SaveStateMenu, ReplayNamesFitTheirCard) {
    const std::string n36(36, 'a'), n40(40, 'b');
    struct Case {
        std::string name, shown;
    } cases[] = {
        {n36, n36},
        {n40, std::string(34, 'b') + ".."},
        {"Toy \xC2\xB7 0:02 \xC2\xB7 2026", "Toy - 0:02 - 2026"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80!", "caf? ?!"},
        {std::string(35, 'c') + "\xC3\xA9\xC3\xA9", std::string(34, 'c') + ".."},
    };
    for (const Case& c : cases) EXPECT_EQ(savestate_menu_shown_name(c.name.c_str()), c.shown) << c.name;
}

}  // namespace

// F8 with rewind off points the player at the settings that turn it on.
TEST(Rewind, OffSaysHowToTurnItOn) {
    static std::string shown;
    static int shown_ms;
    shown.clear(), shown_ms = 0;
    const RewindHostHooks hooks{[](const char* text, int ms) { shown = text, shown_ms = ms; }, nullptr, nullptr};
    psx_rewind_reset();
    psx_rewind_set_host_hooks(&hooks);
    psx_rewind_set_enabled(0);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(shown, "Rewind is off \u2014 enable it in Settings");
    EXPECT_EQ(shown_ms, 1800);
    psx_rewind_set_host_hooks(nullptr);
    psx_rewind_reset();
}
