// Test machine for the execution spine: a clean core (memory with or without a ROM image, clock,
// GPU on the software rasteriser, DMA, MDEC, timers, interrupt state, controller port, SPU, CD-ROM drive), the spine's modules
// reset, and a run of a PS-X EXE through the interpreter BIOS backend and the scheduler, capturing
// the guest TTY.
#pragma once
#include <cstdint>
#include <string>

#include "core/cpu_state.h"
#include "tests/support/test_cpu.h"

namespace psx_test {

struct SpineRun {
    int scheduler_result = -1;
    bool exited = false;       // the program returned or called exit
    uint32_t exit_code = 0;
    std::string tty;           // every character written through putchar
    std::string stop;          // why the run stopped otherwise
    bool cycle_bound_hit = false;  // the run was cut off at its guest-cycle bound
};

// rom: the ROM image bytes, or null for a machine without a BIOS image. disc: the disc image the
// drive starts with, or null for an empty drive. The core is wired to `cpu` until it dies.
void spine_machine_reset(TestCpu& cpu, const std::string* rom = nullptr, const char* disc = nullptr);
// Boots `exe` (empty: the ROM alone) with the interpreter backend active and runs the scheduler.
// max_cycles (0: none) ends the run once guest time passes that many cycles, so a program that
// never returns fails instead of hanging.
SpineRun spine_run(CPUState& cpu, const std::string& exe, uint64_t max_cycles = 0);
// The guest TTY text written since the last reset.
std::string spine_tty_text();

}  // namespace psx_test
