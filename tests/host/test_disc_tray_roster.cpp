// The disc tray and the runtime disc menu over a real two-disc roster on the drive: swaps, the
// host hook on a change, refusals, automatic insertion once, and the menu's insert path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/disc/disc_tray.h"
#include "tests/cdrom/test_drive_common.h"

namespace {

std::vector<int> s_hooked;
void hook(void*, int disc, const char*, int) { s_hooked.push_back(disc); }

class DiscTrayRoster : public cdrom_test::DriveTest {
protected:
    void SetUp() override {
        mount(30);
        disc2_ = cdrom_test::write_disc(dir.path(), "disc2", cdrom_test::pattern_sectors(40), {});
        missing_ = (dir.path() / "missing.cue").string();
        const std::string a = cue.string(), b = disc2_.string();
        paths_ = {a, b, missing_};
        CdromDiscRoster r{};
        for (size_t i = 0; i < paths_.size(); i++) r.paths[i] = paths_[i].c_str();
        cdrom_disc_roster_set(&r, 3, 1);
        s_hooked.clear();
        psx_disc_tray_set_host_hook(hook, nullptr);
        psx_disc_tray_reset_session();
    }
    void TearDown() override {
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
    }
    const PsxDiscTrayEvent& last() {
        const PsxDiscTrayEvent* log = nullptr;
        const uint64_t n = psx_disc_tray_log(&log);
        return log[(n - 1) % 32];
    }
    std::filesystem::path disc2_;
    std::string missing_;
    std::vector<std::string> paths_;
};

TEST_F(DiscTrayRoster, SwapsRefusalsAndTheHook) {
    EXPECT_EQ(psx_disc_tray_disc_count(), 3);
    EXPECT_EQ(psx_disc_tray_cycle(2, 1), PSX_DISC_TRAY_OK);
    EXPECT_EQ(s_hooked, (std::vector<int>{2}));
    EXPECT_EQ(last().before, 1);
    EXPECT_EQ(last().after, 2);
    EXPECT_EQ(psx_disc_tray_cycle(2, 1), PSX_DISC_TRAY_OK);  // already mounted: no hook
    EXPECT_EQ(s_hooked.size(), 1u);
    EXPECT_EQ(psx_disc_tray_cycle(4, 3), PSX_DISC_TRAY_OUT_OF_RANGE);
    EXPECT_EQ(psx_disc_tray_cycle(-1, 3), PSX_DISC_TRAY_OUT_OF_RANGE);
    EXPECT_EQ(psx_disc_tray_cycle(3, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);  // the failed open kept the mounted disc
    // Automatic insertion acts once per request.
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), PSX_DISC_TRAY_OK);
    EXPECT_EQ(last().origin, 6);
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), PSX_DISC_TRAY_OPEN_FAILED);
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), -1);  // a failure is not retried
}

TEST_F(DiscTrayRoster, RuntimeMenuInsertsTheChosenDisc) {
    psx_runtime_menu_init();
    ASSERT_TRUE(psx_runtime_menu_open());
    VantorRuntimeUi* ui = psx_runtime_menu_model();
    EXPECT_STREQ(ui->desc.subtitle, "Mounted: Disc 1");
    psx_runtime_menu_input(VANTOR_RUNTIME_UI_INPUT_ACCEPT, 0);  // into the Disc section
    psx_runtime_menu_input(VANTOR_RUNTIME_UI_INPUT_RIGHT, 0);
    psx_runtime_menu_input(VANTOR_RUNTIME_UI_INPUT_RIGHT, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 3);
    EXPECT_FALSE(psx_runtime_menu_select_disc(4));
    EXPECT_FALSE(psx_runtime_menu_insert());  // disc 3 cannot be opened: the menu stays
    EXPECT_TRUE(psx_runtime_menu_is_open());
    EXPECT_STREQ(psx_runtime_menu_message(), "Could not open that disc. Check its image files and try again.");
    ASSERT_TRUE(psx_runtime_menu_select_disc(2));
    psx_runtime_menu_input(VANTOR_RUNTIME_UI_INPUT_DOWN, 0);
    psx_runtime_menu_input(VANTOR_RUNTIME_UI_INPUT_ACCEPT, 0);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    EXPECT_EQ(last().origin, 1);
}

}  // namespace
