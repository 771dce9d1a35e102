// The stepping-interpreter debug interface. This build has no stepping interpreter (guest code in
// RAM runs through the MIPS interpreter of the execution layer); these least forms, which no
// product code calls yet, answer "nothing stepped, no breakpoint, no trace".
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void interp_init(void);
int interp_step(void);
int interp_run(void);
int interp_hit_breakpoint(void);
int interp_break_add(uint32_t pc);
int interp_break_remove(uint32_t pc);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index, uint32_t* pc_out);

#ifdef __cplusplus
}
#endif
