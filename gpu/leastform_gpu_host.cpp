// Least form of the host side the VBlank tick meets: the mod runtime's VBlank hooks (none), the
// MDEC activity query (never active), netplay (off) and the memory-card present hold (never).
#include "gpu/leastform_gpu_host.h"

void mod_runtime_on_vblank(void) {}
