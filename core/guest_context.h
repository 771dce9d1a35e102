// Where the guest is: the game's CPU record (registered by start-up) and the guest function now
// executing (kept by the code running it). Devices read them to tag traces and to peek guest registers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct CPUState* psx_debug_cpu(void);
void psx_set_debug_cpu(struct CPUState* cpu);
uint32_t psx_current_function(void);
void psx_set_current_function(uint32_t addr);
// The word itself, for the table generated code writes it through.
uint32_t* psx_current_function_word(void);
// Forgets the current function (the CPU record stays registered).
void psx_guest_context_reset(void);
const struct PsxStateRecord* psx_guest_context_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
