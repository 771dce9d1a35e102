// The execution subsystems' counters as they stand, read together where a diagnostic line needs a
// picture of the interrupt checks and the compiled-code state at one moment (the rollback
// self-check prints them before each of its loads). Emulation thread.
#pragma once
#include <stdint.h>

struct ExecAmbient {
    uint32_t dirty_resume = 0;  // the interpreter's safe resume PC
    uint32_t irq_resume = 0;    // compiled delivery's armed resume PC
    uint32_t irq_check_pc = 0;
    uint64_t irq_check_cycle = 0;  // all ones before the first check
    uint64_t total_checks = 0;
    uint32_t fast_maintenance = 0;
    uint64_t deliveries = 0;  // the delivery record ring's sequence
    uint32_t code_gen = 0;    // moves whenever the pages holding code in RAM change
    int idle_skip = 0;
    uint64_t bless_clean = 0, bless_mismatch = 0;
};

void exec_ambient_read(ExecAmbient* out);
