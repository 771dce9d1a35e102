// BIOS selection: the host's verdicts become the status line and the gates; a BIOS that must be
// compiled first waits for confirmation outside the wizard and is put in place provisionally
// inside it; a build without the setup back end never keeps such a BIOS.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "launcher/model/launcher_bios.h"
#include "tests/support/test_paths.h"

namespace {

int g_calls = 0;

// "retail" needs preparing, "junk" is refused, anything else is fine; the empty path is OpenBIOS.
int host_bios_check(const char* path, VantorLauncherCBiosVerify* v) {
    ++g_calls;
    const std::string p = path;
    if (p.empty()) v->ok = v->builtin = 1;
    else if (p.find("retail") != std::string::npos) v->needs_prepare = 1;
    else if (p.find("junk") == std::string::npos) v->ok = 1;
    return 1;
}

std::unique_ptr<LauncherModel> bios_model(bool with_check, bool setup) {
    static VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.system_name = "PLAYSTATION";
    g.uses_bios = 1;
    g.skip_setup_sidecars = 1;
    g.bios_verify = with_check ? host_bios_check : nullptr;
    g.setup_available = setup;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

TEST(LauncherBios, VerdictsOfTheHostsCheck) {
    auto m = bios_model(true, false);
    EXPECT_TRUE(m->bios_ok);
    EXPECT_TRUE(m->bios_builtin_in_use);
    launcher_model_request_bios_path(m.get(), "/bios/scph.bin");
    EXPECT_STREQ(m->settings.bios_path, "/bios/scph.bin");
    EXPECT_TRUE(m->bios_ok);
    g_calls = 0;
    launcher_model_request_bios_path(m.get(), "/BIOS/SCPH.BIN");  // the same file in other letters
    EXPECT_EQ(g_calls, 0);

    launcher_model_request_bios_path(m.get(), "/bios/junk.bin");
    EXPECT_TRUE(m->bios_refused);
    EXPECT_STREQ(m->bios_status_text, "That file is not a usable BIOS.");
    EXPECT_STREQ(m->settings.bios_path, "/bios/scph.bin");

    // Outside the wizard a BIOS needing preparation only asks; without the setup back end an
    // accepted one is not kept.
    launcher_model_request_bios_path(m.get(), "/bios/retail.bin");
    EXPECT_TRUE(m->bios_confirm_open);
    EXPECT_STREQ(m->bios_pending_path, "/bios/retail.bin");
    EXPECT_STREQ(m->settings.bios_path, "/bios/scph.bin");
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_FALSE(m->bios_confirm_open);
    EXPECT_STREQ(m->settings.bios_path, "/bios/scph.bin");
    EXPECT_FALSE(m->bios_swap_active);

    // Inside the wizard it is swapped in at once, and undone when nothing can build it.
    auto w = bios_model(true, true);
    w->wizard_open = 1;
    launcher_model_request_bios_path(w.get(), "/bios/retail.bin");
    EXPECT_TRUE(w->bios_swap_active);
    EXPECT_STREQ(w->settings.bios_path, "/bios/retail.bin");
    EXPECT_TRUE(launcher_model_setup_needs_bios_regen(w.get()));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(w.get()), "Generate is unavailable (project/SDK not found)");
    launcher_model_bios_swap_undo(w.get());
    EXPECT_STREQ(w->settings.bios_path, "");

    // Going back to OpenBIOS always works.
    launcher_model_request_bios_path(m.get(), "");
    EXPECT_STREQ(m->settings.bios_path, "");
    EXPECT_TRUE(m->bios_ok);
}

int fake_generate(const char*, char*, size_t, char*, size_t, VantorLauncherProgressFn, void*) { return 1; }
int fake_prepare_disc(const char*, char*, size_t, char*, size_t) { return 1; }

// The wizard's media step only confirms when the setup back end can act and the build needs no
// generating: either hook (generate or the disc conversion) counts.
TEST(LauncherBios, TheMediaStepOnlyConfirmsAGeneratedBuild) {
    struct Case {
        bool setup, generate_required, generate, prepare_disc, confirm_only;
    } const cases[] = {
        {true, false, true, false, true},   {true, false, false, true, true},  {true, false, false, false, false},
        {true, true, true, true, false},    {false, false, true, true, false},
    };
    for (const Case& c : cases) {
        auto m = bios_model(true, c.setup);
        VantorLauncherCGameInfo g = *m->game;
        g.generate = c.generate ? fake_generate : nullptr;
        g.prepare_disc = c.prepare_disc ? fake_prepare_disc : nullptr;
        m->game = &g;
        m->generate_required = c.generate_required;
        EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), c.confirm_only)
            << c.setup << c.generate_required << c.generate << c.prepare_disc;
    }
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(nullptr));
}

TEST(LauncherBios, WithoutAVerifierTheFileDecides) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "bios.bin", "x");
    auto m = bios_model(false, false);
    EXPECT_STREQ(m->bios_status_text, "Using OpenBIOS.");
    launcher_model_request_bios_path(m.get(), (dir / "bios.bin").c_str());
    EXPECT_TRUE(m->bios_ok);
    EXPECT_STREQ(m->bios_status_text, "");
    launcher_model_request_bios_path(m.get(), (dir / "gone.bin").c_str());
    EXPECT_FALSE(m->bios_ok);
    EXPECT_STREQ(m->bios_status_text, "BIOS file not found.");
    EXPECT_TRUE(launcher_model_bios_missing(m.get()));
    // A FIFO or a folder is no BIOS file; opened the ordinary way, the FIFO would stall the launcher.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.bin");
    for (const char* name : {"pipe.bin", "folder.bin"}) {
        SCOPED_TRACE(name);
        launcher_model_request_bios_path(m.get(), (dir / name).c_str());
        EXPECT_FALSE(m->bios_ok);
        EXPECT_STREQ(m->bios_status_text, "BIOS file not found.");
    }
}

// PLAY is held back only by a chosen BIOS that cannot run; the prompt's answers each leave a
// state PLAY can act on, and Generate is open only where a BIOS merely needs compiling in.
TEST(LauncherBios, APlayTheBiosBlocksAsksAndEachAnswerSettlesIt) {
    struct Case {
        const char* bios;
        bool setup, busy, disc, blocks, can_generate;
    };
    const Case cases[] = {
        {"", false, false, true, false, false},                  // OpenBIOS always plays
        {"/bios/scph.bin", false, false, true, false, false},    // an accepted file plays
        {"/bios/junk.bin", false, false, true, true, false},     // unusable: Use OpenBIOS or choose another
        {"/bios/retail.bin", false, false, true, true, false},   // needs compiling, nothing here can
        {"/bios/retail.bin", true, false, true, true, true},     // the setup host can compile it
        {"/bios/junk.bin", false, true, true, false, false},     // a running job speaks for itself
        {"/bios/junk.bin", false, false, false, false, false},   // no disc: the disc gate speaks
    };
    // A disc without a serial or a verdict plays here, so the gate holds for it as well; one whose
    // serial the disc check refused is left to the disc gate.
    {
        auto m = bios_model(true, false);
        m->rom_selected = 1;
        std::strcpy(m->rom_path, "/discs/homebrew.iso");
        std::strcpy(m->settings.bios_path, "/bios/junk.bin");
        launcher_model_refresh_bios_status(m.get());
        EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
        std::strcpy(m->verify.serial, "--");
        EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
        std::strcpy(m->verify.serial, "SLUS-00001");
        m->verify.verdict = 3;
        m->verify.serial_judgement = 2;
        EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bios) + (c.setup ? " setup" : "") + (c.busy ? " busy" : "") + (c.disc ? "" : " no disc"));
        auto m = bios_model(true, c.setup);
        if (c.disc) {
            m->rom_selected = 1;
            std::strcpy(m->rom_path, "/discs/game.cue");
            std::strcpy(m->verify.serial, "SLUS-00001");
            m->verify.verdict = 1;
        }
        std::strcpy(m->settings.bios_path, c.bios);
        launcher_model_refresh_bios_status(m.get());
        m->prep_busy = c.busy;
        EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), c.blocks);
        EXPECT_EQ(launcher_model_bios_play_can_generate(m.get()), c.can_generate);
        if (!c.blocks) continue;
        launcher_model_bios_play_prompt(m.get());
        EXPECT_TRUE(m->bios_play_prompt_open);
        launcher_model_bios_play_cancel(m.get());
        EXPECT_FALSE(m->bios_play_prompt_open);
        EXPECT_STREQ(m->settings.bios_path, c.bios);  // cancel keeps the selection

        launcher_model_bios_play_prompt(m.get());
        launcher_model_bios_play_use_openbios(m.get());
        EXPECT_FALSE(m->bios_play_prompt_open);
        EXPECT_STREQ(m->settings.bios_path, "");
        EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
    }

    // Generate without a disc-preparing hook sends the player to the wizard's media step with the
    // old BIOS back; without the setup back end it only closes the prompt.
    auto g = bios_model(true, true);
    g->rom_selected = 1;
    std::strcpy(g->rom_path, "/discs/game.cue");
    std::strcpy(g->verify.serial, "SLUS-00001");
    std::strcpy(g->settings.bios_path, "/bios/retail.bin");
    launcher_model_refresh_bios_status(g.get());
    launcher_model_bios_play_prompt(g.get());
    launcher_model_bios_play_generate(g.get());
    EXPECT_FALSE(g->bios_play_prompt_open);
    EXPECT_TRUE(g->wizard_open);
    EXPECT_EQ(g->wizard_step, 1);
    auto n = bios_model(true, false);
    launcher_model_bios_play_prompt(n.get());
    launcher_model_bios_play_generate(n.get());
    EXPECT_FALSE(n->bios_play_prompt_open);
    EXPECT_FALSE(n->wizard_open);
}

}  // namespace
