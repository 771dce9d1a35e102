// Least form of the GPU core's VBlank tick (raises line 0), deferred present, linked-list node
// note and FIFO space (always some).
#include "core/leastform_timers_gpu.h"

#include "core/interrupts.h"

void gpu_vblank_tick(void) { psx_irq_raise(0, 0); }
void gpu_vblank_clear_deferred_present(void) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
int gpu_queue_has_space(void) { return 1; }
