// Interrupt state: start-up initialisation, the resync after a state load, and the records that
// carry the frame clock and the interrupt timing in save states and comparison runs (raster wire,
// "ISR1" source record, timing wire), with their negative controls and the diagnostic hash.
// Start-up, the save-state loader and self-checks call it; emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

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

// Interrupt-timing fields carried by the timing wire: interrupt delivery keeps its cooldown, its
// branch-delay slot record and its deferred thread switch here, and its last check cycle below.
typedef struct PsxIrqTimingFields {
    uint64_t cooldown_end;
    uint32_t slot_pc;
    uint32_t slot_cop0_6;
    uint32_t slot_cause;
    uint32_t switch_from;
    uint32_t switch_target;
    uint32_t switch_pending;
} PsxIrqTimingFields;
extern PsxIrqTimingFields g_irq_timing;
// Delivery's last check cycle (all ones: the next check evaluates from scratch); a load's resync
// sets it so, hence not guest state.
typedef struct IrqCheckState {
    uint64_t last_check_cycle;
} IrqCheckState;
// Interrupt delivery's own fields, kept here so that the timing wire carries them: delivery
// (exec) reads and writes them through these, and nothing else touches them.
static inline PsxIrqTimingFields* interrupt_state_delivery_fields(void) { return &g_irq_timing; }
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
