// Test machine for the execution spine: a clean core (memory with or without a ROM image, clock,
// DMA, timers, interrupt state, the GPU on the software rasteriser), the spine's modules reset,
// and a run of a PS-X EXE through the interpreter BIOS backend and the scheduler, capturing the
// guest TTY.
#pragma once
#include <cstdint>
#include <string>

#include "core/cpu_state.h"

namespace psx_test {

struct SpineRun {
    int scheduler_result = -1;
    bool exited = false;       // the program returned or called exit
    uint32_t exit_code = 0;
    std::string tty;           // every character written through putchar
    std::string stop;          // why the run stopped otherwise
};

// rom: the ROM image bytes, or null for a machine without a BIOS image.
void spine_machine_reset(CPUState& cpu, const std::string* rom = nullptr);
// Boots `exe` (empty: the ROM alone) with the interpreter backend active and runs the scheduler.
SpineRun spine_run(CPUState& cpu, const std::string& exe);
// The guest TTY text written since the last reset.
std::string spine_tty_text();

}  // namespace psx_test
