// Least form of the diagnostics entries of the execution spine (see leastform_spine_diag.h).
#include "exec/leastform_spine_diag.h"

// Each entry ignores its arguments and returns at once, so a call changes no state; the wait entry
// does not block even if a pause was asked for.
void psx_publish_note(int, uint32_t, uint32_t) {}
void fntrace_maybe_mark_game_started(CPUState*, uint32_t) {}
void debug_server_poll(void) {}
void debug_server_wait_if_paused(void) {}
void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(int, uint32_t, uint32_t) {}
// Zero stands for both the sequence and whatever ring index is read.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint16_t) { return 0; }
void psx_crash_trace_dump(const char*, const void*) {}
