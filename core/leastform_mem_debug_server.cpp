// Least form of the debug server's registrations (see the header).
#include "core/leastform_mem_debug_server.h"

struct CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;
