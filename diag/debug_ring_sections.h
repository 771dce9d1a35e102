// Debug rings written into files other parts produce (the freeze dumps, the instruction
// histogram's per-frame context files, the accepted-update verifier's failure report): each
// writer takes an open file and a maximum count, writes one JSON array (oldest first) or JSON
// lines, and works whether or not the server runs; a ring that does not exist or holds nothing
// gives "[]". A null file writes nothing. Any thread: the rings are read as they are.
#pragma once
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The last min(total, capacity, max) entries of the all-writes trace and of the write trace.
void debug_server_freeze_dump_wtrace_all_json(FILE* f, int max);
void debug_server_freeze_dump_wtrace_json(FILE* f, int max);
// The frame history from max(oldest held, count - max) to the newest, each frame only while its
// record still carries that frame number.
void debug_server_freeze_dump_frame_history_json(FILE* f, int max);
// The last min(total, 65,536, max) records of the thread and restore traces.
void debug_server_freeze_dump_thread_trace_json(FILE* f, int max);
void debug_server_freeze_dump_restore_trace_json(FILE* f, int max);
// The function-entry ring is not kept by this program: "[]".
void debug_server_freeze_dump_fn_entry_json(FILE* f, int max);
// The dirty-RAM block log's one record, when it is the latest.
void debug_server_freeze_dump_dirty_block_json(FILE* f, int max);
// {"total":..,"oldest":..,"entries":[..],"emitted":..} of the last `max` DMA trace records held.
void debug_server_freeze_dump_dma_trace_json(FILE* f, int max);
// The SIO PC trace, which this program does not keep: always "[]".
void debug_server_freeze_dump_sio_pc_json(FILE* f, int max);
// JSON lines of the all-writes trace around the watched half-words (at most 32 addresses;
// returns 1 without writing for a missing or longer list).
int debug_server_dump_watched_writes(FILE* f, const uint32_t* addresses, int count);

#ifdef __cplusplus
}
#endif
