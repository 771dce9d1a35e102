// Least form of the GPU core's CPU port (see the header).
#include "core/leastform_mem_gpu.h"

uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0; }
void gpu_write_gp0(uint32_t) {}
void gpu_write_gp1(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
