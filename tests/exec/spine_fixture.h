// Shared fixture of the execution spine's tests: a machine on the scripted backend, each test in a
// folder of its own, fatal stops thrown as Halt, and the BIOS thread tables a test can lay out.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "core/fatal_stop.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "tests/support/spine_fake_backend.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace spine_test {

struct Halt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Spine : public ::testing::Test {
protected:
    psx_test::TestCpu cpu{};
    // The fatal stop writes psx_crash.txt into the working folder, which other test processes
    // running beside this one share: each test works in its own folder.
    psx_test::TempDir work_;
    std::filesystem::path home_;
    void SetUp() override {
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(work_.path());
        psx_test::spine_machine_reset(cpu);
        psx_test::fake_backend_activate();
        psx_fatal_set_halt_hook([](const char* r) { throw Halt(r); });
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        psx_fatal_set_halt_hook(nullptr);
        psx_test::g_fake_dispatch = nullptr;
        psx_test::g_fake_call = nullptr;
        psx_bios_registry_reset_for_tests(nullptr, 0);
    }
    void w(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }
    uint32_t r(uint32_t a) { return cpu.read_word(a); }
    // BIOS thread tables: PCB at 0x1000, TCB array of four at 0x2000, current = TCB 0.
    static constexpr uint32_t kTcb0 = 0x80002000u, kTcb1 = kTcb0 + PSX_TCB_SIZE;
    void thread_tables() {
        w(0x80000108u, 0x80001000u);
        w(0x80000110u, kTcb0);
        w(0x80000114u, 4 * PSX_TCB_SIZE);
        w(0x80001000u, kTcb0);
        w(kTcb0, 0x4000);
        w(kTcb1, 0x4000);
    }
    void pend_vblank() {
        interrupts_set_stat(1);
        interrupts_set_mask(1);
    }
};

}  // namespace spine_test
