// The registered CPU record and current guest function (see the header).
// Written from the layers above; read by the I/O dispatch, DMA and SIO traces.
#include "core/guest_context.h"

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
