// Debug rings written into files other parts produce (the instruction histogram's per-frame
// context files, the accepted-update verifier's failure report): each writer takes an open file
// and a maximum count, writes one JSON array or JSON lines, and works whether or not the server
// runs. A null file writes nothing.
#pragma once
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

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
