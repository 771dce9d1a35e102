// What activation does besides calling plug-ins: it tells the layers above the mod runtime to drop
// what an earlier session's plug-ins set there (and brackets the callbacks for them), it clears the
// disc-request provider, whose request the host frame polls only offline once the game runs, and
// a plug-in whose pacing forces vsync off is noted for the launcher and said once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_phase.h"
#include "exec/overlay_loader.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "tests/mods/plugin_plan.h"

using namespace AmbertideV4;

namespace {

std::vector<std::string> g_steps;
int g_wanted = 0;

int want_disc(int* armed) {
    g_steps.push_back("provider");
    *armed = 1;
    return g_wanted;
}

class ModActivationSteps : public mods_test::ModPluginPlan {
protected:
    void SetUp() override {
        mods_test::ModPluginPlan::SetUp();
        static const ModActivationHooks hooks = {[] { g_steps.push_back("clear hud"); },
                                                 [] { g_steps.push_back("reset"); },
                                                 [] { g_steps.push_back("begin"); },
                                                 [] { g_steps.push_back("end"); }};
        mod_set_activation_hooks(&hooks);
        g_steps.clear();
        fntrace_restore_game_started(1);
    }
    void TearDown() override {
        mod_set_activation_hooks(nullptr);
        fntrace_restore_game_started(0);
        mods_test::ModPluginPlan::TearDown();
    }
    static int request(int* armed) { return mod_runtime_disc_request(armed); }
};

TEST_F(ModActivationSteps, OtherLayersResetEverySessionAndHearTheCallbacksBracketed) {
    mod_register_activation_plugin("act.one", [] { g_steps.push_back("activate"); });
    ASSERT_NO_FATAL_FAILURE(commit({{"one", "act.one"}}));
    EXPECT_EQ(g_steps, (std::vector<std::string>{"clear hud", "reset", "begin", "activate", "end"}));
    // Without a plan the resets still happen; no callback runs, so nothing is bracketed.
    g_steps.clear();
    std::string e;
    ASSERT_TRUE(mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e)) << e;
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"clear hud", "reset"}));
}

// Compiled code reaches the same plug-in hooks through its callback table once the runtime
// activates.
TEST_F(ModActivationSteps, ActivationHandsCompiledCodeThePluginHooks) {
    std::string e;
    ASSERT_TRUE(mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e)) << e;
    mod_runtime_activate_plugins();
    const OverlayCallbacks* t = overlay_loader_callbacks();
    EXPECT_EQ(t->slot[45], reinterpret_cast<void*>(&psx_mod_function_entry));
    EXPECT_EQ(t->slot[51], reinterpret_cast<void*>(&psx_mod_instruction));
    EXPECT_EQ(t->slot[52], reinterpret_cast<void*>(&psx_mod_memory_address));
    EXPECT_EQ(t->slot[54], reinterpret_cast<void*>(&psx_mod_try_function_replacement));
}

// A replacement a plug-in left from the last session stops taking over the guest as soon as the
// runtime starts again, before any activation: the next game must not run the old plug-in's code.
TEST_F(ModActivationSteps, ANewSessionDropsTheLastSessionsFunctionReplacements) {
    auto seven = [](CPUState* c, uint32_t) { return c->gpr[2] = 7, 1; };
    CPUState cpu{};
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000, seven), 1);
    std::string e;
    ASSERT_TRUE(mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e)) << e;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000), 0) << "kept over a new start";
    ASSERT_EQ(psx_mod_set_function_replacement(0x80010000, seven), 1);
    mod_runtime_activate_plugins();
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80010000), 0) << "kept over an activation";
}

TEST_F(ModActivationSteps, TheDiscRequestIsTheActivatingPluginsUntilTheNextSession) {
    mod_register_activation_plugin("act.disc", [] { psx_mod_set_disc_request_provider(want_disc); });
    ASSERT_NO_FATAL_FAILURE(commit({{"disc", "act.disc"}}));
    g_steps.clear();
    g_wanted = 2;
    int armed = 5;
    EXPECT_EQ(request(&armed), 2);
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(g_steps, std::vector<std::string>{"provider"});
    EXPECT_EQ(request(nullptr), 0);

    fntrace_restore_game_started(0);
    armed = 5;
    EXPECT_EQ(request(&armed), 0) << "before the game's code runs nothing is asked";
    EXPECT_EQ(armed, 0);
    fntrace_restore_game_started(1);

    // Outside activation a provider is refused; null clears at any time.
    psx_mod_set_disc_request_provider(nullptr);
    EXPECT_EQ(request(&armed), 0);
    psx_mod_set_disc_request_provider(want_disc);
    EXPECT_EQ(request(&armed), 0) << "installed outside activation";

    // The next session's activation starts without the earlier provider.
    mod_clear_plugins_for_tests();
    mod_register_activation_plugin("act.disc", [] {});
    ASSERT_NO_FATAL_FAILURE(commit({{"disc", "act.disc"}}));
    g_steps.clear();
    EXPECT_EQ(request(&armed), 0);
    EXPECT_TRUE(g_steps.empty());
}

TEST_F(ModActivationSteps, AFeatureForcingVsyncOffIsNotedOnceAndSaidWhenItsManifestIsSilent) {
    static int notes;
    notes = 0;
    mod_register_activation_plugin("act.pace", [] {
        mod_runtime_note_vsync_forced_off();
        mod_runtime_note_vsync_forced_off();
        ++notes;
    });
    testing::internal::CaptureStdout();
    ASSERT_NO_FATAL_FAILURE(commit({{"pace", "act.pace"}}));
    mod_runtime_activate_plugins();  // a second session of the same process
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(notes, 2);
    const std::string line = "ambertide: mod pkg/pace forces vsync off but its manifest does not declare";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << "said more than once: " << said;
    EXPECT_TRUE(mod_runtime_vsync_forced("pkg", "pace"));
    EXPECT_FALSE(mod_runtime_vsync_forced("pkg", "other"));
    mod_runtime_note_vsync_forced_off();  // no current plug-in: nothing to note
}

}  // namespace
