// The registered CPU record and current guest function (see the header).
// Written from the layers above; read by the I/O dispatch, DMA and SIO traces.
#include "core/guest_context.h"

struct CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;
