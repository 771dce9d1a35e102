// The reference model's CPU boundary: installed as the CPU step-boundary callback while the
// reference GPU service model runs, it takes the model's frame returns at exactly the
// instruction boundary the reference core would (counting them, copying the model's state and
// running the capture probes and the TAS state save), ends the run at the input-route observer's
// terminal frame, holds the CPU one cycle per pass while a reference DMA burst owns the bus, and
// counts the exit survey (PSX_E_SURVEY=1) of what the reference models had in flight.
// Registered by start-up before the model initialises; emulation thread only.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"

// The step-boundary callback (the CPU passes its record, the PC about to run and the cycle).
void cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle);
// 0 for the instruction to run, 18 when a bus-holding DMA halts the CPU at a GTE instruction.
int cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t cycle);
// Registers the boundary with the model (start-up, before the model initialises).
void source_cpu_boundary_register();
