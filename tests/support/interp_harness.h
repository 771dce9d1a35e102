// Test harness that runs a PS-X EXE through the interpreter: loads it into guest RAM with host
// writes, marks RAM as run-time code, calls the entry point with a sentinel return address and
// serves the BIOS vectors (A0h/B0h/C0h, putchar only) until control returns to the sentinel.
// The real BIOS backend replaces it once the execution spine exists.
#pragma once
#include <cstdint>
#include <string>

#include "core/cpu_state.h"

namespace psx_test {

constexpr uint32_t kInterpSentinel = 0x80000F00u;  // kernel area: ends every interpreted run

struct InterpRunResult {
    bool returned = false;   // control came back to the sentinel
    std::string tty;         // text written through putchar
    std::string error;       // why the run stopped otherwise
    uint32_t exit_value = 0; // v0 at return
    uint64_t dispatches = 0;
};

// Fresh CPU record with the memory accessors, cleared RAM and interpreter state.
void interp_machine_reset(CPUState& cpu);
// Loads the EXE image (header + body) into RAM; returns false with a message when malformed.
bool interp_load_exe(CPUState& cpu, const std::string& exe, std::string* error);
// Runs from cpu.pc until the sentinel is reached or `max_dispatches` dispatches have run.
InterpRunResult interp_run(CPUState& cpu, uint64_t max_dispatches = 10'000'000);

}  // namespace psx_test
