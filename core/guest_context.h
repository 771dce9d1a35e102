// Where the guest is: the game's CPU record (registered by start-up) and the guest function now
// executing (kept by the code running it). Devices read them to tag traces and to peek guest registers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
extern struct CPUState* debug_cpu_ptr;       // null until start-up registers the CPU record
extern uint32_t g_debug_current_func_addr;   // 0 when unknown
static inline struct CPUState* psx_debug_cpu(void) { return debug_cpu_ptr; }
static inline void psx_set_debug_cpu(struct CPUState* cpu) { debug_cpu_ptr = cpu; }
static inline uint32_t psx_current_function(void) { return g_debug_current_func_addr; }
static inline void psx_set_current_function(uint32_t addr) { g_debug_current_func_addr = addr; }
// The word itself, for the table generated code writes it through.
static inline uint32_t* psx_current_function_word(void) { return &g_debug_current_func_addr; }
// Forgets the current function (the CPU record stays registered).
void psx_guest_context_reset(void);
const struct PsxStateRecord* psx_guest_context_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
