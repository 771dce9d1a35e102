// Cartridge cards of the launcher model: battery-save import and clear with their backup (and
// that a failure leaves the save as it was), and the light gun's switches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_bindings.h"
#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_nes_binds.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

class Cartridge : public ::testing::Test {
protected:
    void start(const char* system) {
        std::memset(&game, 0, sizeof game);
        game.system_name = system;
        game.max_players = 2;
        game.sram_path = save.c_str();
        game.offers_zapper = 1;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
    }
    psx_test::TempDir dir;
    std::string save = (dir.path() / "game.srm").string();
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> model;
};

TEST_F(Cartridge, ImportAndClearKeepABackup) {
    start("SUPER NINTENDO");
    const fs::path chosen = dir.path() / "other.srm";
    write_file(chosen, std::string(8192 * 2 + 5, 'n'));
    std::string err;
    ASSERT_TRUE(launcher_model_import_sram(model.get(), chosen.c_str(), &err)) << err;
    EXPECT_EQ(read_file(save), read_file(chosen));
    EXPECT_FALSE(fs::exists(save + ".bak")) << "nothing to back up the first time";
    write_file(chosen, "second");
    ASSERT_TRUE(launcher_model_import_sram(model.get(), chosen.c_str(), &err)) << err;
    EXPECT_EQ(read_file(save), "second");
    EXPECT_EQ(read_file(save + ".bak"), std::string(8192 * 2 + 5, 'n'));

    struct Bad {
        const char* why;
        std::string path;
    } const bad[] = {{"missing file", (dir.path() / "missing").string()}, {"a folder", dir.path().string()}, {"empty path", ""}};
    for (const Bad& b : bad) {
        err.clear();
        EXPECT_FALSE(launcher_model_import_sram(model.get(), b.path.c_str(), &err)) << b.why;
        EXPECT_NE(err, "") << b.why;
        EXPECT_EQ(read_file(save), "second") << b.why << ": the save is untouched";
    }

    ASSERT_TRUE(launcher_model_clear_sram(model.get(), &err)) << err;
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read_file(save + ".bak"), "second");
    EXPECT_TRUE(launcher_model_clear_sram(model.get(), &err)) << "clearing no save";
    EXPECT_EQ(read_file(save + ".bak"), "second") << "the backup is not replaced by nothing";

    game.sram_path = nullptr;
    EXPECT_FALSE(launcher_model_import_sram(model.get(), chosen.c_str(), &err));
    EXPECT_FALSE(launcher_model_clear_sram(model.get(), &err));
}

TEST_F(Cartridge, BackupThatCannotBeWrittenStopsTheImport) {
    start("SUPER NINTENDO");
    write_file(save, "mine");
    fs::create_directory(save + ".bak");  // the backup cannot replace a folder
    const fs::path chosen = dir.path() / "other.srm";
    write_file(chosen, "theirs");
    std::string err;
    EXPECT_FALSE(launcher_model_import_sram(model.get(), chosen.c_str(), &err));
    EXPECT_NE(err, "");
    EXPECT_EQ(read_file(save), "mine");
    EXPECT_FALSE(launcher_model_clear_sram(model.get(), &err));
    EXPECT_EQ(read_file(save), "mine");
}

TEST_F(Cartridge, ZapperSwitches) {
    start("NINTENDO ENTERTAINMENT SYSTEM");
    const std::string kb = (dir.path() / "keybinds.ini").string();
    LauncherBindings binds;
    std::memset(&binds, 0, sizeof binds);
    vui_nes_binds_forget();
    launcher_binds_load(&binds, model.get(), (dir.path() / "config.ini").c_str(), kb.c_str());
    model->binds = &binds;
    ASSERT_EQ(binds.zapper_mouse, 1);
    launcher_model_toggle_zapper_mouse(model.get());
    launcher_model_toggle_zapper_crosshair(model.get());
    launcher_model_toggle_zapper_crosshair(model.get());
    launcher_model_toggle_zapper_crosshair(model.get());
    EXPECT_EQ(binds.zapper_mouse, 0);
    EXPECT_EQ(binds.zapper_crosshair, 0);
    vui_nes_binds_forget();
    int32_t mouse = 1, crosshair = 1;
    vui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0) << "the store's file took it";
    EXPECT_EQ(crosshair, 0);
    EXPECT_EQ(model->settings.zapper_mouse, 0) << "the host's settings are not used";

    game.offers_host_shortcuts = 1;
    launcher_model_toggle_zapper_mouse(model.get());
    EXPECT_EQ(model->settings.zapper_mouse, 1);
    launcher_model_toggle_zapper_mouse(model.get());
    EXPECT_EQ(model->settings.zapper_mouse, -1);
    game.offers_zapper = 0;
    launcher_model_toggle_zapper_crosshair(model.get());
    EXPECT_EQ(model->settings.zapper_crosshair, 0);
    vui_nes_binds_forget();
}

}  // namespace
