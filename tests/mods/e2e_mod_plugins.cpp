// Plug-in hooks on the real machine: the probe program runs through the interpreter, and an
// instruction hook at the first instruction of its probe_value sends the guest back to the caller
// with its own answer. The run goes on at the PC the hook set (the program prints that answer)
// instead of ending the process.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_plugins.h"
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

class ModPluginHooksOnTheMachine : public mods_test::ModPluginPlan {};

TEST_F(ModPluginHooksOnTheMachine, AnInstructionHookThatMovesThePcContinuesThere) {
    const fs::path guest = psx_test::binary_dir() / "guest" / "plugin_probe";
    const std::string exe = psx_test::read_file_bytes((guest / "plugin_probe.exe").string());
    const std::string sym = psx_test::read_file_bytes((guest / "plugin_probe.sym").string());
    if (exe.size() < 0x800 || sym.empty()) GTEST_SKIP() << "probe program not built (needs the mipsel cross compiler)";
    g_probe = uint32_t(std::stoul(sym, nullptr, 16));
    const uint32_t load = le32(exe, 0x18);
    const uint32_t first_word = le32(exe, 0x800 + (g_probe - load));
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

}  // namespace
