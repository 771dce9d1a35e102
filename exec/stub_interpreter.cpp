// Stepping-interpreter debug interface: fixed answers, no state.
#include "exec/stub_interpreter.h"

// Answers each call with a constant and keeps nothing: interp_break_add gives -1, the other int
// functions 0, and interp_trace_get leaves its output unwritten.
void interp_init(void) {}
int interp_step(void) { return 0; }
int interp_run(void) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(uint32_t) { return -1; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
int interp_trace_count(void) { return 0; }
int interp_trace_get(int, uint32_t*) { return 0; }
