// The reference model's CPU boundary: installed as the CPU step-boundary callback while the
// reference GPU service model runs, it takes the model's frame returns at exactly the
// instruction boundary the reference core would (counting them, copying the model's state and
// running the capture probes and the TAS state save), ends the run at the input-route observer's
// terminal frame, holds the CPU one cycle per pass while a reference DMA burst owns the bus, and
// counts the exit survey (PSX_E_SURVEY=1) of what the reference models had in flight. With the
// slice switches' interrupt hand-off on, a pending interrupt is delivered at the boundary itself,
// also inside a branch delay slot when PSX_SLICE_SLOT_TAKE allows it.
// Registered by start-up before the model initialises; emulation thread only.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/state_record.h"

// The step-boundary callback (the CPU passes its record, the PC about to run and the cycle).
void cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle);
// 0 for the instruction to run, 18 when a bus-holding DMA halts the CPU at a GTE instruction.
int cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t cycle);
// Delivers a pending interrupt before the instruction at `pc`; in a branch delay slot (the word
// before `pc` a branch) the interrupt resumes at the branch, whose re-run is then accounted.
void compiled_irq_handoff(CPUState* cpu, uint32_t pc);
// What the hand-off did: plain deliveries, deliveries in delay slots, slots it left alone, and
// the PC of the first plain delivery.
struct SourceHandoffCounts {
    uint64_t taken, slot_taken, slot_skipped;
    uint32_t first_pc;
};
// Registers the boundary with the model (start-up, before the model initialises). A frame return
// is a frame of the reference core, the unit input routes count in: `route_frame`, when given, runs
// the route's frame for return `returns` after the probes and the TAS save, before the terminal check.
void source_cpu_boundary_register(void (*route_frame)(uint32_t returns) = nullptr);
// The hand-off counts' record and their reset to 0, in the machine's list (rewind_state.h).
const PsxStateRecord* source_handoff_state_records(size_t* count);
void source_handoff_state_reset(void);
