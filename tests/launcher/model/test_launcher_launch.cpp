// Launch sequence: PLAY is carried out one drawn frame after the request, a pending exit action
// holds it, a failed PLAY returns to idle; the PLAY gate; start-from choices and their hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_launch.h"
#include "tests/support/test_paths.h"

namespace {

// Answers for whatever path it is given without opening the file: verdict 1, and a return of 1
// meaning an answer was given. A fixture's model therefore starts out launchable.
int accept_disc(const char*, VantorLauncherCDiscVerify* v) {
    v->verdict = 1;
    return 1;
}

// The model goes on reading the game info through the pointer given to init, so game is declared
// before m and is destroyed after it.
struct Fixture {
    psx_test::TempDir dir;
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    Fixture() {
        std::memset(&game, 0, sizeof game);
        game.system_name = "PLAYSTATION";
        game.disc_verify = accept_disc;
        // The disc must exist before init, since an unreadable path closes the PLAY gate. Its
        // content is irrelevant to accept_disc.
        psx_test::write_file(dir / "game.cue", "x");
        launcher_model_init(m.get(), nullptr, &game, (dir / "game.cue").c_str());
    }
};

TEST(LauncherLaunch, StateMachine) {
    Fixture f;
    LauncherModel* m = f.m.get();
    ASSERT_TRUE(launcher_model_can_launch(m));
    launcher_model_launch_request(m);
    launcher_model_launch_request(m);  // a second press in the same frame changes nothing
    EXPECT_EQ(m->launch_state, 1);
    EXPECT_TRUE(launcher_model_launch_announced(m));
    // Asking moves the sequence on, so this is called once per drawn frame: the same call answers
    // false, then true.
    EXPECT_FALSE(launcher_model_launch_due(m));  // frame N+1: announced
    EXPECT_TRUE(launcher_model_launch_due(m));   // frame N+2: carried out
    launcher_model_launch_finish(m, false);
    EXPECT_EQ(m->launch_state, 0);
    // The request is still taken with an exit pending, but the launch stays at state 2 and never
    // comes due, even after more polls than the usual two.
    m->exit_action = LAUNCHER_EXIT_QUIT;
    launcher_model_launch_request(m);
    for (int frame = 0; frame < 4; ++frame) EXPECT_FALSE(launcher_model_launch_due(m));
    EXPECT_EQ(m->launch_state, 2);
}

TEST(LauncherLaunch, PlayGate) {
    Fixture f;
    LauncherModel* m = f.m.get();
    struct Case {
        const char* what;
        void (*change)(LauncherModel*);
    } cases[] = {
        {"no file", [](LauncherModel* x) { launcher_model_set_rom(x, nullptr); }},
        {"unreadable", [](LauncherModel* x) { launcher_model_set_rom(x, "/no/such/disc.cue"); }},
        {"refused", [](LauncherModel* x) { x->verify.verdict = 3; }},
        {"busy", [](LauncherModel* x) { x->prep_busy = 1; }},
        {"BIOS refused", [](LauncherModel* x) {
             x->uses_bios = 1;
             // The comma expression stores 0 in ok and returns 1: the check did answer, and its
             // answer is no.
             x->bios_verify = [](const char*, VantorLauncherCBiosVerify* v) { return v->ok = 0, 1; };
             launcher_model_refresh_bios_status(x);
         }},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so that one blocked gate can't hide another.
        Fixture g;
        ASSERT_TRUE(launcher_model_can_launch(g.m.get()));
        c.change(g.m.get());
        EXPECT_FALSE(launcher_model_can_launch(g.m.get())) << c.what;
    }
    EXPECT_TRUE(launcher_model_can_finish_setup(m));
    m->generate_required = 1;
    EXPECT_FALSE(launcher_model_can_finish_setup(m));
}

TEST(LauncherLaunch, StartFromChoices) {
    Fixture f;
    LauncherModel* m = f.m.get();
    std::vector<LauncherStartEntry> entries(60);
    for (int i = 0; i < 60; ++i) {
        entries[i] = LauncherStartEntry{};
        entries[i].kind = 1;
        // Slots run 0 to 11. Entry 50 would have the valid slot 2, so its refusal below comes from
        // lying past the 48 entries kept.
        entries[i].slot = i % 12;
    }
    entries[1].slot = -1;
    entries[2].kind = 2;
    std::snprintf(entries[2].path, sizeof entries[2].path, "%s", "run.rpl");
    m->settings.record_replay = 1;
    launcher_model_set_start_entries(m, entries.data(), 60, nullptr);
    EXPECT_EQ(launcher_model_start_count(m), 48);
    EXPECT_EQ(launcher_model_start_selected(m), -1);
    struct Case {
        int index, answer, slot;
        const char* path;
    } cases[] = {{0, 1, 0, nullptr}, {1, 0, -1, nullptr}, {2, 2, -1, "run.rpl"}, {50, 0, -1, nullptr}};
    for (const Case& c : cases) {
        launcher_model_select_start(m, c.index);
        // Values no case expects, to show that the hand-over writes both outputs even when it
        // answers 0.
        int slot = 7;
        const char* path = "x";
        EXPECT_EQ(launcher_model_start_handover(m, &slot, &path), c.answer) << c.index;
        EXPECT_EQ(slot, c.slot) << c.index;
        EXPECT_STREQ(path ? path : "(null)", c.path ? c.path : "(null)") << c.index;
    }
    EXPECT_EQ(m->settings.record_replay, 0);
}

}  // namespace
