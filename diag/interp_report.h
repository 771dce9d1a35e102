// Interpreter report: the MIPS interpreter's work for the last-run report: the text guard, the
// interpreter counters (also since game entry), the per-address PC table by place (kernel, game
// text, overlay), the snapshot taken at game entry, the 32 hottest addresses and the code loader's
// miss reasons. Built into a caller buffer by the report writer (inside a crash: no heap).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "exec/dirty_ram_interp.h"

enum { INTERP_MISS_REASONS = 11, INTERP_PLACES = 3 };

struct InterpPreload {
    uint32_t closed;
    uint64_t frame;
    uint32_t addresses[INTERP_PLACES];
    uint64_t hits[INTERP_PLACES], entries[INTERP_PLACES];
    uint64_t counters[5];  // blocks, instructions, aborts, guard yields, native hand-offs
    uint64_t misses[2 * INTERP_MISS_REASONS];  // above the kernel, then in the kernel
};

struct InterpReportDetail {
    int32_t guard_armed;
    uint32_t image_lo, image_hi, foreign_pages;
    uint64_t native_blocked;
    uint32_t diverged_pages;
    uint64_t exact_mismatches;
    uint32_t mm_range, mm_len, mm_at, mm_live, mm_image;
    uint32_t kernel_end, text_start, text_end;
    uint64_t counters[5];
    const DirtyRamPcEntry* table;
    uint32_t table_size;
    uint64_t misses[2 * INTERP_MISS_REASONS];
    InterpPreload preload;
};

// The report's object; its length, or -1 (buffer emptied) when it does not fit or an input is bad.
int psx_interp_report_json(char* buf, int size, const InterpReportDetail* d);
uint64_t psx_interp_after_entry(uint64_t current, uint64_t at_entry, int game_started);
void psx_interp_preload_counters(InterpPreload* p, const uint64_t counters[5], const uint64_t misses[22]);
void psx_interp_preload_close(DirtyRamPcEntry* entries, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, InterpPreload* p);
const char* psx_interp_miss_reason_name(uint32_t reason);
// Fills the detail record from the interpreter and the memory map as they are now.
void psx_interp_report_fill(InterpReportDetail* d);
// At game entry (the interpreter's hook): the counters then, and the entry points by place, whose
// counts restart from there.
void psx_interp_game_load(DirtyRamPcEntry* table, uint32_t count);
void psx_interp_report_reset();
const struct PsxStateRecord* psx_interp_report_state_records(size_t* count);
