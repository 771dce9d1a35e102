// Interrupt state: start-up initialisation, the resync after a state load, and the records that
// carry the frame clock and the interrupt timing in save states and comparison runs (raster wire,
// "ISR1" source record, timing wire), with their negative controls and the diagnostic hash.
// Start-up, the save-state loader and self-checks call it; emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The records behind the inline readers below; other folders name only the readers.
#include "core/interrupt_state_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The raster clock's record, in wire order (80 bytes little-endian).
typedef struct PsxRasterState {
    uint64_t cycle;
    uint64_t rise_cycle;
    uint32_t fraction;
    uint32_t remaining;
    uint32_t in_tail;
    uint32_t parity;
    uint32_t line;
    uint32_t lines;
    uint32_t field;
    uint32_t display_mode;
    uint32_t vdisp_start;
    uint32_t vdisp_end;
    uint32_t in_vblank;
    uint32_t rises;
    uint32_t display_y;
    uint32_t line_counter;
    uint32_t display_line;
    uint32_t odd_field;
} PsxRasterState;

// Interrupt delivery's own fields (cooldown, branch-delay slot record, deferred thread switch),
// kept here so that the timing wire carries them: delivery (exec) reads them through the const
// view and writes them through the setters; nothing else touches them. Every check point reads
// them, hence in line.
static inline const PsxIrqTimingFields* interrupt_state_delivery_fields(void) { return &g_irq_timing; }
static inline void interrupt_state_set_cooldown_end(uint64_t cycle) { g_irq_timing.cooldown_end = cycle; }
// The branch-delay slot record; a slot PC of 0 disarms it.
static inline void interrupt_state_set_slot(uint32_t pc, uint32_t cop0_6, uint32_t cause) {
    g_irq_timing.slot_pc = pc;
    g_irq_timing.slot_cop0_6 = cop0_6;
    g_irq_timing.slot_cause = cause;
}
// The deferred thread switch: from and to which thread control block, and whether it is pending.
static inline void interrupt_state_set_switch(uint32_t from, uint32_t target, uint32_t pending) {
    g_irq_timing.switch_from = from;
    g_irq_timing.switch_target = target;
    g_irq_timing.switch_pending = pending;
}
static inline void interrupt_state_set_switch_pending(uint32_t pending) { g_irq_timing.switch_pending = pending; }
// Delivery's last check cycle (all ones: the next check evaluates from scratch).
uint64_t interrupt_state_last_check_cycle(void);
void interrupt_state_set_last_check_cycle(uint64_t cycle);
// This file's records (timing fields, raster record, check cycle, hooks); the interrupts entry
// lists them after the controller's.
const struct PsxStateRecord* interrupt_state_records(size_t* count);

// The delivery side above the core (exec's interrupt delivery) and the display's deferred present;
// machine_init fills it, unset entries do nothing.
typedef struct InterruptsHooks {
    void (*delivery_init)(void);                  // part of interrupts_init
    void (*delivery_resync_after_restore)(void);  // part of interrupts_resync_after_restore
    void (*display_resync_after_restore)(void);   // drops a present the GPU deferred to VBlank
} InterruptsHooks;
// Null clears the hooks.
void interrupts_set_hooks(const InterruptsHooks* hooks);

void interrupts_init(void);
void interrupts_resync_after_restore(void);
void interrupts_note_state_load(int raster_present);
// What the last state load said about its raster section.
int interrupts_loaded_raster_present(void);
int interrupts_raster_comparison_active(void);

uint32_t interrupts_raster_wire_bytes(void);
uint8_t* interrupts_raster_wire_write(uint8_t* out);
int interrupts_raster_wire_read(const uint8_t* in, size_t size);
// Whether a raster record passes the validity rules the read applies; keeps nothing (a loader
// checks every section before it applies any).
int interrupts_raster_wire_valid(const uint8_t* in, size_t size);
uint32_t interrupts_timing_wire_bytes(void);
uint8_t* interrupts_timing_wire_write(uint8_t* out);
int interrupts_timing_wire_read(const uint8_t* in, size_t size);
uint32_t interrupts_source_snapshot_bytes(void);
uint8_t* interrupts_source_snapshot_write(uint8_t* out);
int interrupts_source_snapshot_read(const uint8_t* in, size_t size, int apply);
int interrupts_source_irq_slot_live(void);

int interrupts_raster_perturb(const char* name);
int interrupts_timing_perturb(const char* name);
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint32_t* in_exception);

// The raster record as last read (tests).
const PsxRasterState* interrupts_raster_state(void);

#ifdef __cplusplus
}
#endif
