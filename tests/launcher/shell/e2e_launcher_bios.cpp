// The BIOS choice in the real product under an X server of the test's own: a BIOS file picked on
// Settings > General is the one the game starts with and is remembered in settings.toml; one named
// in settings.toml that has since gone holds PLAY back with "BIOS not ready to Play", where Use
// OpenBIOS clears it and the next PLAY starts on the built-in kernel, and Cancel keeps it and
// starts nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 window: the prompt's buttons (the prompt centred on the window) and
// the BIOS row's Browse on Settings > General.
constexpr const char* kUseOpenBios = "click:420,516";
constexpr const char* kCancel = "click:544,516";
constexpr const char* kBrowseBios = "click:483,189";

psx_test::ProductRunResult play(psx_test::ProductRun& run, const psx_test::XServer& x, const std::string& script,
                                const std::string& path = "") {
    std::vector<std::string> env = {"VIZ_SCRIPT=" + script, "PSX_EXIT_AFTER_MS=1"};
    if (!path.empty()) env.push_back("PATH=" + path);
    return run.run({"--launcher", "--disc", psx_test::ProductRun::demo_disc().string()}, env, &x);
}

TEST(LauncherBiosChoice, AGoneBiosAsksAtPlayAndEachAnswerDoesWhatItSays) {
    struct Case {
        const char* answer;
        const char* click;
        bool plays;
    };
    const Case cases[] = {{"Use OpenBIOS", kUseOpenBios, true}, {"Cancel", kCancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        psx_test::XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        psx_test::ProductRun run;
        run.write_settings("[bios]\npath = \"bios/SCPH1001.BIN\"\n");
        // The first PLAY only asks; the second starts the game where the answer cleared the way.
        const psx_test::ProductRunResult r = play(run, x, std::string("wait:4;") + kPlay + ";wait:4;" + c.click +
                                                              ";wait:4;" + kPlay + ";wait:60" + (c.plays ? "" : ";quit"));
        const std::string settings = run.text("settings.toml");
        if (c.plays) {
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_NE(r.out.find("the built-in minimal kernel serves"), std::string::npos) << r.out;
            EXPECT_EQ(settings.find("SCPH1001.BIN"), std::string::npos) << settings;
        } else {
            EXPECT_EQ(r.out.find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("does not exist, so the game cannot start"), std::string::npos) << r.out;
            EXPECT_NE(settings.find("SCPH1001.BIN"), std::string::npos) << settings;
        }
    }
}

// A BIOS-sized file of erased flash passed the check with a CRC warning; PLAY then started and
// the start refused it. Now PLAY asks at once, with the start's reason, and nothing starts.
TEST(LauncherBiosChoice, AFileThatIsNoBiosIsRefusedAtPlayWithTheStartsReason) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    psx_test::write_file(run.dir() / "erased.bin", std::string(512 * 1024, '\xFF'));
    run.write_settings("[bios]\npath = \"" + (run.dir() / "erased.bin").string() + "\"\n");
    const psx_test::ProductRunResult r =
        play(run, x, std::string("wait:4;") + kPlay + ";wait:4;" + kCancel + ";wait:4;quit");
    EXPECT_EQ(r.out.find("not a PlayStation BIOS: its code at the reset address cannot run (unsupported"),
              std::string::npos)
        << "the game started: " << r.out;
    EXPECT_EQ(r.out.find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << r.out;
    const std::string report = run.text("psx_last_run_report.json");
    EXPECT_NE(report.find("This file is not a PlayStation BIOS: its code at the reset address cannot run (unsupported "
                          "instruction FFFFFFFF at BFC00000)."),
              std::string::npos)
        << report;
}

// Before, the pick showed in the row and the game still started on the built-in kernel.
TEST(LauncherBiosChoice, APickedBiosIsTheOneTheGameStartsWithAndIsRemembered) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    const fs::path bios = run.dir() / "my bios.bin";
    psx_test::write_file(bios, std::string(512 * 1024, '\0'));
    const std::string path = picker_answering(run.dir(), {bios.string()});
    const psx_test::ProductRunResult r =
        play(run, x, std::string("wait:4;") + kSettings + ";wait:4;" + kBrowseBios + ";wait:6;" + kPlay + ";wait:60",
             path);
    EXPECT_NE(r.out.find("loading BIOS from " + bios.string()), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("no BIOS file; the built-in minimal kernel serves"), std::string::npos) << r.out;
    EXPECT_NE(run.text("settings.toml").find("my bios.bin"), std::string::npos) << run.text("settings.toml");
}

}  // namespace
