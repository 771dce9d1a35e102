// The BIOS gate at PLAY in a scripted launcher window under the X server of the test run: a
// chosen BIOS file that has since gone holds PLAY back with "BIOS not ready to Play", which says
// why and what to do; Use OpenBIOS clears the choice so that the next PLAY starts the disc, and
// Cancel keeps the choice and starts nothing. The prompt's capture is compared with its reference.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/entry/launcher_window.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The prompt's buttons in the 1100 x 880 window, the prompt centred on it.
constexpr const char* kUseOpenBios = "click:420,516";
constexpr const char* kCancel = "click:544,516";

// As the host answers: the built-in kernel always serves; a named file must be there.
int host_like_bios_check(const char* path, VantorLauncherCBiosVerify* v) {
    if (!*path || fs::is_regular_file(path)) v->ok = 1;
    else std::snprintf(v->text, sizeof v->text, "%s", "BIOS file not found.");
    return 1;
}

TEST(LauncherBiosGate, AGoneBiosAsksAtPlayAndEachAnswerDoesWhatItSays) {
    struct Case {
        const char* answer;
        const char* click;
        bool plays;
    };
    const Case cases[] = {{"Use OpenBIOS", kUseOpenBios, true}, {"Cancel", kCancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        psx_test::TempDir dir;
        const fs::path cwd = fs::current_path();
        fs::copy_file(psx_test::demo_disc_path(), dir / "demo.iso");
        fs::current_path(dir.path());
        // The second PLAY starts the disc only where the answer cleared the way; the script's end
        // closes the launcher otherwise.
        ScopedEnv env("VIZ_SCRIPT", std::string("wait:4;") + kPlay + ";wait:4;shot:prompt.png;" + c.click + ";wait:4;" +
                                        kPlay + ";wait:30");
        VantorLauncherCGameInfo game{};
        game.title = "Gale Harbor";
        game.system_id = "psx";
        game.system_name = "PlayStation";
        game.media_noun = "disc";
        game.uses_bios = 1;
        game.skip_setup_sidecars = 1;
        game.bios_verify = host_like_bios_check;
        VantorLauncherCSettings settings{};
        // Relative to the scratch folder, so that the prompt reads the same on every run.
        const std::string gone = "bios/SCPH1001.BIN";
        std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", gone.c_str());
        char out[1024] = "";
        const int r = vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "demo.iso", out, sizeof out);
        EXPECT_TRUE(looks_like("bios_not_ready", dir / "prompt.png"));
        if (c.plays) {
            EXPECT_EQ(r, 0) << "the second PLAY did not start the disc";
            EXPECT_STREQ(settings.bios_path, "");
        } else {
            EXPECT_NE(r, 0) << "PLAY started past a BIOS that is gone";
            EXPECT_STREQ(settings.bios_path, gone.c_str());
        }
        fs::current_path(cwd);
    }
}

}  // namespace
