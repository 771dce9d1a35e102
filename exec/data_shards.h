/* Memoised guest calls (data shards): a call recorded once (the bytes it read first, the bytes
 * it left written, its returned registers and cycles) is later replayed instead of run, when the
 * function key, the argument registers, the stack pointer and every input byte match. Records
 * persist as ".dss" files. Code that owns a memoisable function calls psx_datashard_enter and
 * psx_datashard_ret; the memory accessors report accesses while a recording is armed.
 * Emulation thread only. */
#ifndef PSX_EXEC_DATA_SHARDS_H
#define PSX_EXEC_DATA_SHARDS_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

void ds_init(const char* cache_dir, const char* game_id);
void ds_set_enabled(int on);
int psx_datashard_enter(CPUState* cpu, uint32_t key);
void psx_datashard_ret(CPUState* cpu);
void ds_note_read(uint32_t addr, uint32_t size);
void ds_note_write(uint32_t addr, uint32_t size);
void ds_note_dma_write(void);
void ds_note_mmio(void);
/* JSON members (no braces) of the statistics; the length written. */
int ds_stats_json(char* buf, size_t size);
/* Back to a fresh process's state (tests). */
void ds_reset(void);
/* The machine reset: the recording, the records in memory and the counters dropped; the folder
 * and the switch kept. Records on disk stay and are read again when their key is next entered. */
void ds_machine_reset(void);
/* The recording (scratch), the records in memory (cache), folder and switch (settings), counters. */
const PsxStateRecord* ds_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
