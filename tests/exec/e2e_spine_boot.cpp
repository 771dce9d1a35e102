// Guest programs booted through the interpreter BIOS backend and the scheduler: on the minimal
// kernel (no BIOS image) and through our own ROM image entered at the reset vector.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exec/irq_delivery_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_bios_backend.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// Boots guest programs through the whole execution path and checks what comes back: exit code, TTY
// text and stop reason. Tests that run a guest reset the machine first, with or without a ROM
// image, and then hand the program's bytes to spine_run, which collects those results. Interrupt
// counts and the interpreter's give-up record are globals that are read or planted beside the run.
// The last test needs no machine and checks the SYSTEM.CNF parser alone.
std::string guest_file(const std::string& name, const std::string& ext) {
    return psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ext);
}

TEST(SpineBoot, HelloPrintsItsLineOnTheMinimalKernel) {
    const std::string exe = guest_file("hello", ".exe");
    // Ends the test here if the file gave no bytes; otherwise an empty program would be booted and
    // the failure would look like a boot problem.
    ASSERT_FALSE(exe.empty());
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    testing::internal::CaptureStderr();
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    // The capture ends before the first assertion: a failing ASSERT_TRUE returns from the test and
    // would leave stderr captured for the tests after it.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.exited) << r.stop;
    EXPECT_EQ(r.scheduler_result, 0);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(psx_interp_minimal_kernel_active());
    EXPECT_EQ(r.tty, "Hello from the guest\n");
    EXPECT_NE(err.find("tty: Hello from the guest"), std::string::npos) << err;
}

TEST(SpineBoot, OwnHandlerReceivesVBlankInterrupts) {
    const std::string exe = guest_file("irq_vblank", ".exe");
    ASSERT_FALSE(exe.empty());
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.exit_code, 0u) << r.tty;
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix; the rest of the line is left open.
    EXPECT_EQ(r.tty.rfind("PASS vblank handler ran ", 0), 0u) << r.tty;
    EXPECT_GE(g_irq_delivery_counts.g_vblank_deliver_count, 3u);
    EXPECT_EQ(psx_get_in_exception(), 0) << "every handler was left";
}

TEST(SpineBoot, RomImageAtTheResetVectorEntersTheLoadedProgram) {
    const std::string rom = guest_file("test_rom", ".bin");
    const std::string exe = guest_file("hello", ".exe");
    ASSERT_FALSE(rom.empty());
    ASSERT_FALSE(exe.empty());
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, &rom);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_FALSE(psx_interp_minimal_kernel_active());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.tty, "Hello from the guest\n");
    // The ROM wrote the kernel call vectors itself.
    EXPECT_EQ(cpu.read_word(0x800000A8u), 0x01000008u) << "JR t0 at the A0h vector";
}

TEST(SpineBoot, RomAloneWithoutProgramRunsAndAMissingProgramIsRefusedWithoutOne) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, "");
    EXPECT_EQ(r.scheduler_result, -1);
    EXPECT_EQ(r.stop, "no BIOS image and no program to run");
    psx_test::spine_machine_reset(cpu);
    // As long as a whole PS-X EXE header (2048 bytes) but without the magic at its start.
    r = psx_test::spine_run(cpu, std::string(2048, 'x'));
    EXPECT_EQ(r.stop, "not a PS-X EXE");
}

// A run that ends at PC 0 says why in plain words: a bare jump to address 0 (the ROM's first word
// is JR $zero), or the instruction the interpreter gave up on just before.
TEST(SpineBoot, AStopAtPcZeroSaysWhatHappened) {
    // Builds a one-instruction program: a 2048-byte header and a 0x800-byte body. Entry and load
    // address are equal, so first_word is the first instruction to run.
    auto program = [](uint32_t first_word) {
        std::string exe(2048 + 0x800, '\0');
        const uint32_t words[] = {0x80010000u, 0, 0x80010000u, 0x800u};  // entry, gp, load address, size
        std::memcpy(exe.data(), "PS-X EXE", 8);
        // The four words land at 0x10, 0x14, 0x18 and 0x1C of the header; the size word, 0x800,
        // has to agree with the body allocated above.
        std::memcpy(exe.data() + 0x10, words, sizeof words);
        std::memcpy(exe.data() + 2048, &first_word, 4);
        return exe;
    };
    std::string jump0_rom(524288, '\0');
    jump0_rom[0] = 0x08;  // JR $zero
    struct Case {
        const char* name;
        const std::string* rom;
        std::string exe;
        const char* stop;
        const char* gave_up_on = nullptr;
    } cases[] = {
        {"ROM jumping to 0", &jump0_rom, "", "guest code ended with PC 0: it jumped to address 0, where there is no code"},
        {"program jumping to 0", nullptr, program(0x00000008u),
         "guest code ended with PC 0: it jumped to address 0, where there is no code"},
        // What the RAM dispatcher leaves when it gives up on an instruction and ends at PC 0.
        {"after an instruction the interpreter gave up on", &jump0_rom, "",
         "guest code ended with PC 0 after an instruction it could not run (COP2 op at 80012340)", "COP2 op"},
    };
    for (const Case& c : cases) {
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu, c.rom);
        // Planted between reset and run. The ROM is the same as in the first case, so only this
        // record can make the stop text differ.
        if (c.gave_up_on) {
            g_interp_counts.g_dirty_ram_last_unsupported_reason = c.gave_up_on;
            g_interp_counts.g_dirty_ram_last_unsupported_pc = 0x80012340u;
        }
        psx_test::SpineRun r = psx_test::spine_run(cpu, c.exe, 33868800u);
        EXPECT_FALSE(r.exited) << c.name;
        EXPECT_EQ(r.stop, c.stop) << c.name;
        // A message built around an empty reason would read "( at ...", so this catches the
        // give-up wording being used with no reason to show.
        EXPECT_EQ(r.stop.find("( at"), std::string::npos) << c.name;
    }
    // The record is global and outlives this test; emptying it keeps a later stop at PC 0 from
    // being blamed on the planted reason.
    g_interp_counts.g_dirty_ram_last_unsupported_reason = "";
}

TEST(SpineBoot, SystemCnfBootLineNamesTheProgram) {
    struct Case {
        const char* text;
        const char* path;  // null: no boot line
    };
    // The path loses its "cdrom:\" prefix and ";1" version but keeps inner folders. Blanks around
    // "=" and either line ending are accepted.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n", "SLUS_000.01"},
        {"TCB=4\nBOOT=cdrom:\\GAME\\MAIN.EXE;1\n", "GAME\\MAIN.EXE"},
        {"EVENT = 10\n", nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = "";
        int ok = psx_interp_system_cnf_boot_path(c.text, std::strlen(c.text), out, sizeof out);
        EXPECT_EQ(ok, c.path ? 1 : 0) << c.text;
        if (c.path) {
            EXPECT_STREQ(out, c.path);
        }
    }
}

}  // namespace
