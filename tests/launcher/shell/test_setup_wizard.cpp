// The setup wizard's decisions without a window: the platform class from the platform name, the
// media step's heading for each state, the finish button's reason, and the progress modal's
// status line (warning style and the two-line cut that never splits a UTF-8 character).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_setup_wizard.h"

namespace {

TEST(SetupWizard, PlatformClassFoldsOnlyAsciiLetters) {
    const struct {
        const char* name;
        SetupPlatformClass cls;
    } cases[] = {{"PlayStation", SETUP_PLAT_PSX},        {"my pSx box", SETUP_PLAT_PSX},  {"Ps1", SETUP_PLAT_PSX},
                 {"Game Boy Advance", SETUP_PLAT_GBA},   {"gba", SETUP_PLAT_GBA},         {"Super Nintendo", SETUP_PLAT_SNES},
                 {"sNeS", SETUP_PLAT_SNES},              {"Mega Drive", SETUP_PLAT_OTHER}, {"", SETUP_PLAT_OTHER},
                 {nullptr, SETUP_PLAT_OTHER},            {"PS\xC3\x97", SETUP_PLAT_OTHER}};
    for (const auto& c : cases) EXPECT_EQ(setup_platform_class(c.name), c.cls) << (c.name ? c.name : "(null)");
    EXPECT_TRUE(setup_plat_contains_ci("abc", ""));
    EXPECT_FALSE(setup_plat_contains_ci("", ""));
    EXPECT_FALSE(setup_plat_contains_ci("\xC3\xA9", "\xC3\x89"));  // é and É are not folded
}

struct WizardModel : ::testing::Test {
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    static int generate(const char*, char*, size_t, char*, size_t, VantorLauncherProgressFn, void*) { return 0; }
    void SetUp() override {
        game.title = "Gale Harbor";
        game.system_name = "PlayStation";
        game.system_id = "psx";
        game.media_noun = "disc";
        game.setup_host_attached = 1;
    }
    void init() { launcher_model_init(m.get(), nullptr, &game, nullptr); }
};

TEST_F(WizardModel, MediaHeadingFollowsTheBuildState) {
    game.uses_bios = 1;
    game.setup_available = 1;
    game.generate = generate;
    game.generate_required = 1;
    init();
    SetupHeading h = setup_media_heading(m.get());
    EXPECT_EQ(h.heading, "Setup required");
    EXPECT_EQ(h.text, "Gale Harbor needs a disc to launch. You must legally own the dumps.");

    // Generated already: the media are only confirmed.
    game.generate_required = 0;
    init();
    h = setup_media_heading(m.get());
    EXPECT_EQ(h.heading, "Confirm BIOS and disc");
    EXPECT_NE(h.text.find("so Gale Harbor can launch"), std::string::npos) << h.text;

    game.uses_bios = 0;
    game.system_name = "Mega Drive";
    game.media_noun = nullptr;
    game.setup_available = 0;
    init();
    h = setup_media_heading(m.get());
    EXPECT_EQ(h.heading, "Setup required");
    EXPECT_EQ(h.text, "Gale Harbor needs a playable ROM before you can launch. Pick your file below (you must legally own "
                      "this dump).");
}

TEST_F(WizardModel, FinishButtonSaysWhatIsMissingFirst) {
    game.uses_bios = 1;
    init();
    EXPECT_EQ(setup_finish_blocker(m.get()), "Select a disc first");
    m->rom_selected = 1;
    std::strcpy(m->rom_path, "/games/gale.cue");
    m->prep_busy = 1;
    EXPECT_EQ(setup_finish_blocker(m.get()), "Wait for the current job to finish");
    m->prep_busy = 0;
    m->bios_needs_prepare = 1;
    m->builtin_bios_offered = 1;
    EXPECT_EQ(setup_finish_blocker(m.get()), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    m->builtin_bios_offered = 0;
    EXPECT_EQ(setup_finish_blocker(m.get()), "Generate & rebuild with this BIOS first");
    m->bios_needs_prepare = 0;
    m->bios_ok = 0;
    EXPECT_EQ(setup_finish_blocker(m.get()), "BIOS check required");
    m->bios_ok = 1;
    // The console needs a verified disc: unchecked and refused block, a warning does not.
    ASSERT_TRUE(m->profile->requires_verified_media);
    for (const int verdict : {0, 3}) {
        m->verify.verdict = verdict;
        EXPECT_EQ(setup_finish_blocker(m.get()), "Disc mount / track layout not accepted") << verdict;
    }
    for (const int verdict : {1, 2}) {
        m->verify.verdict = verdict;
        EXPECT_EQ(setup_finish_blocker(m.get()), "") << verdict;
    }
}

TEST(SetupProgress, WarningStyleIsCaseSensitive) {
    const struct {
        const char* text;
        bool warn;
    } cases[] = {{"WARNING: disk nearly full", true}, {"Warning: slow", false},  {"Please, Do not close it", true},
                 {"DO NOT unplug", true},             {"do not close", false},   {"", false}};
    for (const auto& c : cases) EXPECT_EQ(setup_status_is_warning(c.text), c.warn) << c.text;
}

// A line "fits" when it has at most `limit` bytes: stands in for the two-line measure.
bool fits_bytes(const char* line, void* user) { return std::strlen(line) <= *static_cast<size_t*>(user); }

TEST(SetupProgress, StatusLineIsCutToTheLongestFittingPrefix) {
    const std::string ell = "\xE2\x80\xA6";
    const struct {
        const char* text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"Building", 20, "Building"},
        {"Generating BIOS sources", 13, "Generating" + ell},
        // "é" is two bytes: a cut that would end between them steps back before it.
        {"abc\xC3\xA9xyzw", 7, "abc" + ell},
        {"abc\xC3\xA9xyzw", 8, "abc\xC3\xA9" + ell},
        {"long text", 2, ell},
    };
    for (const auto& c : cases) {
        size_t limit = c.limit;
        EXPECT_EQ(setup_status_fit(c.text, fits_bytes, &limit), c.shown) << c.text << " in " << c.limit;
    }
}

}  // namespace
