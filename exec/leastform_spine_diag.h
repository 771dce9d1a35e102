/* Least form of the diagnostics and debug-server entries the execution spine calls (notes,
 * function trace, debug-server pause, restore and thread events, the crash trace's dispatch ring
 * and dump): they record nothing and the dispatch ring is empty. Replaced when diagnostics land. */
#ifndef PSX_EXEC_LEASTFORM_SPINE_DIAG_H
#define PSX_EXEC_LEASTFORM_SPINE_DIAG_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_publish_note(int kind, uint32_t a, uint32_t b);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target);
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t a, uint32_t b, uint32_t c);
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint16_t index);
void psx_crash_trace_dump(const char* reason, const void* extra);

#ifdef __cplusplus
}
#endif

#endif
