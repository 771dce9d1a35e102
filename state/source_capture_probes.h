// Reference capture probes: plain-text tables of the machine at every frame return of the
// reference GPU service model (CPU registers and load-use interlock, GPU clock, DMA channels:
// PSX_SOURCE_CPU_RETURN_PROBE), at every instruction boundary inside a cycle window
// (PSX_SOURCE_CPU_BOUNDARY_WINDOW=low,high, at most 1,000,000 cycles wide), and RAM page hashes with optional whole-RAM images (PSX_SOURCE_RAM_PAGE_PROBE), with the DMA,
// CD-ROM and SPU histories between returns (PSX_SOURCE_DEVICE_HISTORY_PROBE), written new into
// PSX_INPUT_ROUTE_CAPTURE_DIR for comparison with the reference core. Each probe reads its switches
// at its first call. A probe that cannot honour its switch ends the process abnormally; what it
// wrote stays on disk. Emulation thread only, inside the CPU boundary.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_state.h"

void source_cpu_return_probe(const CPUState* cpu, uint32_t pc, uint64_t cycle, uint32_t return_number);
void source_ram_page_probe(uint32_t return_number, uint64_t cycle);
// At every instruction boundary: the device history at most once per 4,096 cycles, and a
// "cpu-boundary.tsv" row while the cycle lies in the window.
void source_cpu_boundary_probe(const CPUState* cpu, uint32_t pc, uint64_t cycle);
// The DMA and CD-ROM trace entries since the last call and one SPU row, for `return_number`.
void source_device_history_probe(uint32_t return_number);
// The frame limit of PSX_SOURCE_CPU_MAX_FRAMES / PSX_SOURCE_RAM_MAX_FRAMES: 20,000 unset, 0 when
// the value is not a decimal number 1 .. the cap (1,000,000, or 4,000,000 with
// PSX_SOURCE_OBSERVER_CAPACITY_V1=1).
uint32_t source_probe_frame_limit(const char* variable);
// 64-bit FNV-1a with the published offset basis (each byte XORed in before the multiplication).
uint64_t source_ram_fnv1a64(const uint8_t* data, size_t size);
// Closes the files and forgets the switches (tests).
void source_capture_probes_reset();
