// The dispatch's wiring and access counts as the dispatch and the inline readers and setters of
// io_dispatch.h reach them; other folders use those functions.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IoDispatchScratch {
    uint64_t g_mmio_access_count;
    // Every device register read copies g_mmio_touch_mark here and the interrupt check clears it;
    // the interpreter sets the mark while a skip switch wants the check point after a read.
    uint8_t g_mmio_touched;
    uint8_t g_mmio_touch_mark;
    // Set by the shadow comparison of compiled code while it watches I/O (through
    // io_dispatch_set_shadow_mmio_watch): added to the hit counter at every access (0 when
    // nothing watches).
    int g_shadow_mmio_watch;
#ifdef __cplusplus
    // The mark is on until the interpreter has read the switches.
    IoDispatchScratch() : g_mmio_access_count(0), g_mmio_touched(0), g_mmio_touch_mark(1), g_shadow_mmio_watch(0) {}
#endif
} IoDispatchScratch;
extern IoDispatchScratch g_io_scratch;

// The device entry points the dispatch routes to (io_dispatch.h registers and replaces them).
typedef struct PsxIoDeviceTable {
    uint32_t (*sio_read)(uint32_t addr);
    void (*sio_write)(uint32_t addr, uint32_t value);
    void (*sio_tick)(int cycles);
    void (*sio_card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
    uint32_t (*dma_read)(uint32_t addr);
    void (*dma_write)(uint32_t addr, uint32_t value);
    void (*dma_write_masked)(uint32_t addr, uint32_t value, uint32_t mask);
    uint32_t (*timers_read)(uint32_t addr);
    void (*timers_write)(uint32_t addr, uint32_t value);
    uint32_t (*cdrom_read)(uint32_t addr);
    void (*cdrom_write)(uint32_t addr, uint32_t value);
    uint32_t (*gpu_read_gpuread)(void);
    uint32_t (*gpu_read_gpustat)(void);
    void (*gpu_write_gp0)(uint32_t word);
    void (*gpu_write_gp1)(uint32_t value);
    void (*gpu_set_gp0_source)(uint32_t addr);
    uint32_t (*mdec_read)(uint32_t addr);
    void (*mdec_write)(uint32_t addr, uint32_t value);
    uint32_t (*spu_read)(uint32_t addr);
    void (*spu_write)(uint32_t addr, uint32_t value);
} PsxIoDeviceTable;
// The clock sources (PSX_CLOCK_SOURCE_* bits) a read of each registered port needs at now.
typedef struct PsxIoClockSources {
    uint32_t sio;
    uint32_t cdrom;
    uint32_t spu;
    // Two words of the serial port that are both zero exactly while its step changes nothing and
    // it has no event to come (null: not known). An interrupt status read needs the port at now
    // only for the tick it gives it, so then it syncs nothing.
    const uint32_t* sio_idle[2];
} PsxIoClockSources;

// The device table and clock sources machine_init registers, and the table in use.
typedef struct IoDispatchWiring {
    PsxIoDeviceTable s_registered;
    const PsxIoDeviceTable* dev;
    PsxIoClockSources s_sources;
    // The registered port's idle words while the registered table is in use, else two words
    // that are never zero; the three functions of io_dispatch.h that set the wiring keep them.
    const uint32_t* istat_idle[2];
} IoDispatchWiring;
extern IoDispatchWiring g_io_wiring;

#ifdef __cplusplus
}
#endif
