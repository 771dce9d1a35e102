// Least form of the GPU core's CPU port, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t value);
void gpu_set_gp0_source(uint32_t addr);

#ifdef __cplusplus
}
#endif
