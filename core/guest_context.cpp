// The registered CPU record and current guest function (see the header).
// Written from the layers above; read by the I/O dispatch, DMA and SIO traces.
#include "core/guest_context.h"
#include "core/guest_context_internal.h"

#include "core/state_record.h"

struct CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;

void psx_guest_context_reset(void) { g_debug_current_func_addr = 0; }

const PsxStateRecord* psx_guest_context_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("guest_context", g_debug_current_func_addr, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("guest_context.cpu", debug_cpu_ptr, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void psx_set_debug_cpu(struct CPUState* cpu) { debug_cpu_ptr = cpu; }
uint32_t psx_current_function(void) { return g_debug_current_func_addr; }
void psx_set_current_function(uint32_t addr) { g_debug_current_func_addr = addr; }
uint32_t* psx_current_function_word(void) { return &g_debug_current_func_addr; }
struct CPUState* psx_debug_cpu(void) { return debug_cpu_ptr; }
