// BIOS-phase report: one console line that tells where the boot ended, with the interpreter's
// hits split over the BIOS kernel, the boot shell, the shell's tail and other code. Printed at game
// entry (through the function trace's game-entry hook) or, when the game was never entered, at
// exit; at most one line a run. Emulation thread (or the exiting thread).
#pragma once
#include <stdint.h>

#include "exec/dirty_ram_interp.h"

struct BiosPhaseCount {
    uint64_t hits[4];
    uint32_t addresses[4], lo[4], hi[4];
};

// 0 kernel (below 0x10000), 1 shell (0x30000..0x5AFFF), 2 shell tail (0x5B000..0x97FEF), 3 other.
int bios_phase_place(uint32_t phys);
void bios_phase_count_table(const DirtyRamPcEntry* entries, uint32_t count, BiosPhaseCount* out);
// The line (with counts when `count` is given) into buf; its length, or -1 (buf emptied) when it
// does not fit.
int bios_phase_format(char* buf, int size, const char* end, uint64_t frame, const BiosPhaseCount* count);
int bios_phase_report_lines(void);
// The game-entry reaction (the hook the function trace calls once).
void bios_phase_on_game_entry(void);
