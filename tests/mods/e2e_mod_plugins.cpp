// Plug-in hooks on the real machine: the probe program runs through the interpreter, and an
// instruction hook at the first instruction of its probe_value sends the guest back to the caller
// with its own answer. The run goes on at the PC the hook set (the program prints that answer)
// instead of ending the process. A hook may also call a guest function itself and answer from its
// result, with or without spending guest time.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_guest_services.h"
#include "mods/mod_plugins.h"
#include "mods/mod_plugin_dispatch_internal.h"
#include "tests/mods/plugin_plan.h"
#include "tests/support/demo_disc_run.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

uint32_t g_probe = 0;

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The probe program's image, with probe_value's address in g_probe and its first instruction.
class ModPluginHooksOnTheMachine : public mods_test::ModPluginPlan {
protected:
    void SetUp() override {
        ModPluginPlan::SetUp();
        const fs::path guest = psx_test::binary_dir() / "guest" / "plugin_probe";
        exe = psx_test::read_file_bytes((guest / "plugin_probe.exe").string());
        const std::string sym = psx_test::read_file_bytes((guest / "plugin_probe.sym").string());
        if (exe.size() < 0x800 || sym.empty()) GTEST_SKIP() << "probe program not built (needs the mipsel cross compiler)";
        g_probe = uint32_t(std::stoul(sym, nullptr, 16));
        first_word = le32(exe, 0x800 + (g_probe - le32(exe, 0x18)));
    }
    std::string exe;
    uint32_t first_word = 0;
};

TEST_F(ModPluginHooksOnTheMachine, AnInstructionHookThatMovesThePcContinuesThere) {
    static uint32_t word;
    word = first_word;

    psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    AmbertideV4::mod_register_activation_plugin("p.jump", [] {
        AmbertideV4::mod_register_instruction_plugin("p.jump", g_probe, word, [](CPUState* c, uint32_t) {
            c->gpr[2] = 42;
            c->pc = c->gpr[31];
        });
    });
    ASSERT_NO_FATAL_FAILURE(commit({{"jump", "p.jump"}}));
    ASSERT_EQ(g_psx_mod_instruction_hooks, 1u);
    // Two answers take a second of guest time (one every 30 VBlanks).
    const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 40000000);
    EXPECT_NE(r.tty.find("probe: value 42\nprobe: value 42\n"), std::string::npos) << r.tty << r.stop;
    EXPECT_EQ(r.tty.find("probe: value 7"), std::string::npos) << r.tty;
}

struct GuestCall {
    uint32_t limit;  // 0: an ordinary call
    uint32_t v0 = 0, sp_before = 0, sp_after = 0;
    int charged = -1;
    uint64_t counted = 0;  // not checked: the interpreter settles a nested call's cycles after the hook
    bool inside = false;
};
GuestCall g_call{0};

TEST_F(ModPluginHooksOnTheMachine, AHookCallsAGuestFunctionAndAnswersFromItsResult) {
    static uint32_t word;
    word = first_word;
    struct Case {
        const char* what;
        uint32_t limit;
        int charged;  // -1: an ordinary call reports nothing
    };
    const Case cases[] = {{"ordinary", 0, -1}, {"uncharged within its limit", 1000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_call = GuestCall{c.limit};
        psx_test::TestCpu cpu;
        psx_test::spine_machine_reset(cpu);
        AmbertideV4::mod_clear_plugins_for_tests();
        AmbertideV4::mod_register_activation_plugin("p.call", [] {
            AmbertideV4::mod_register_instruction_plugin("p.call", g_probe, word, [](CPUState* cpu, uint32_t) {
                if (g_call.inside) return;  // the guest's own run of the function
                g_call.inside = true;
                g_call.sp_before = cpu->gpr[29];
                const uint32_t ra = cpu->gpr[31];
                if (g_call.limit == 0)
                    g_call.v0 = psx_mod_call_guest(cpu, g_probe, ra, 1, 0, 0, 0);
                else
                    g_call.v0 = psx_mod_call_guest_uncharged_counted(cpu, g_probe, ra, 1, 0, 0, 0, g_call.limit,
                                                                     &g_call.charged, &g_call.counted);
                g_call.sp_after = cpu->gpr[29];
                g_call.inside = false;
                cpu->gpr[2] = g_call.v0 * 6;
                cpu->pc = cpu->gpr[31];
            });
        });
        ASSERT_NO_FATAL_FAILURE(commit({{"call", "p.call"}}));
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 40000000);
        EXPECT_NE(r.tty.find("probe: value 42\n"), std::string::npos) << r.tty << r.stop;
        EXPECT_EQ(g_call.v0, 7u);
        EXPECT_EQ(g_call.sp_after, g_call.sp_before) << "the call keeps the caller's registers";
        EXPECT_EQ(g_call.charged, c.charged);
    }
}

}  // namespace
