// Interrupt controller: I_STAT/I_MASK, the eleven lines devices raise, and the single wire into
// the CPU, Cause bit 10 (IP2) of the running CPU record. The guest's register writes arrive
// through io_dispatch; delivery at check points lives elsewhere. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
// The records behind the inline readers below; other folders name only the readers.
#include "core/interrupts_internal.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

// I_STAT and I_MASK as the controller holds them; a plain write leaves Cause bit 10 to the
// caller (psx_irq_refresh_cause_ip2), as a register write path does.
static inline uint32_t interrupts_stat(void) { return g_interrupts.i_stat; }
static inline uint32_t interrupts_mask(void) { return g_interrupts.i_mask; }
static inline uint32_t interrupts_pending(void) { return g_interrupts.i_stat & g_interrupts.i_mask; }
static inline void interrupts_set_stat(uint32_t v) { g_interrupts.i_stat = v; }
static inline void interrupts_set_mask(uint32_t v) { g_interrupts.i_mask = v; }
// Delivery's mark (psx_get_in_exception reads it too); exec's delivery sets and clears it.
static inline uint32_t interrupts_in_exception(void) { return g_interrupts_scratch.in_exception; }
static inline void interrupts_set_in_exception(uint32_t v) { g_interrupts_scratch.in_exception = v; }
// The registers, the delivery mark, and the Cause word start-up registered.
const struct PsxStateRecord* interrupts_state_records(size_t* count);
extern const uint32_t timer_irq[3]; // line of each root counter
static inline uint32_t timer_irq_line(int counter) { return timer_irq[counter]; }

// Invariant kept by every operation here and by the register writes: Cause bit 10 equals
// ((I_STAT & I_MASK & 0x7FF) != 0); no other Cause bit is touched.
void psx_irq_raise(int line, int source);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
// Least cycles until a device can raise a line I_MASK enables; 0xFFFFFFFF for none.
uint32_t cycles_to_next_event(void);
// Non-zero while the guest runs inside a handler entered by interrupt delivery (exec's delivery
// sets the flag; the core's memory map and I/O traces read it).
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif
