// Least form of the GPU core: the VBlank tick raises line 0, GP0 swallows every word, GPUREAD
// reads 0 and the FIFO always has space.
#include "core/leastform_timers_gpu.h"

#include "core/interrupts.h"

void gpu_vblank_tick(void) { psx_irq_raise(0, 0); }
void gpu_vblank_clear_deferred_present(void) {}
void gpu_write_gp0(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
uint32_t gpu_read_gpuread(void) { return 0; }
int gpu_queue_has_space(void) { return 1; }
