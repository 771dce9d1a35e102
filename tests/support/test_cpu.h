// A CPU record that lives for one test. The core keeps pointers into the running record (Cause
// for the interrupt wire, SR for the store path, the debug record); when the record dies with its
// test they go with it, or a later test in the same process writes through them.
#pragma once
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"

namespace psx_test {

struct TestCpu : CPUState {
    TestCpu() : CPUState{} {}
    TestCpu(const TestCpu&) = delete;
    TestCpu& operator=(const TestCpu&) = delete;
    ~TestCpu() {
        // Only one record is installed at a time in a test, so the Cause wire is ours to cut.
        psx_irq_set_cause_ptr(nullptr);
        if (memory_sr_ptr() == &cop0[PSX_COP0_SR]) memory_set_sr_ptr(nullptr);
        if (psx_debug_cpu() == this) psx_set_debug_cpu(nullptr);
    }
};

// A reset record whose loads and stores go through the guest bus, its SR where the store path
// reads the cache-isolation bit.
inline void cpu_reset_on_bus(CPUState& cpu) {
    cpu_state_reset(&cpu);
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    cpu.read_half = psx_read_half;
    cpu.write_half = psx_write_half;
    cpu.read_byte = psx_read_byte;
    cpu.write_byte = psx_write_byte;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
}

}  // namespace psx_test
