// The registered CPU record and current guest function (see the header).
#include "core/guest_context.h"

struct CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;
