// Machine assembly (see machine.h): the device tables the core owns, filled with the devices'
// own entry points, and the session's device bring-up. Nothing here keeps state of its own.
#include "machine/machine.h"

#include "cdrom/cdrom.h"
#include "cop/gte_hooks.h"
#include "cop/mdec.h"
#include "cop/pgxp.h"
#include "core/dma.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "exec/dirty_ram_interp.h"
#include "exec/idle_skip.h"
#include "exec/interp_hooks.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_loader.h"
#include "gpu/gpu.h"
#include "gpu/source_gpu_runtime.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "spu/spu.h"

namespace {

// The SPU's registers are 16 bits wide; the core's tables read every device as 32 bits.
uint32_t spu_read_word(uint32_t addr) { return spu_read(addr); }
uint32_t spu_ctrl_word(void) { return spu_ctrl_read(); }
void gpu_vblank_edge(void) { gpu_vblank_tick(); }
void gpu_display_mode(uint32_t* hres1, uint32_t* hres2) {
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, hres1, hres2);
}
void gpu_linked_list_node(uint32_t addr, uint32_t header) { gpu_set_gp0_linked_list_node(addr, (int)header); }
void mdec_transfer(int ch, int end, uint32_t addr, uint32_t words) {
    if (ch == 0) end ? mdec_debug_dma_in_end(addr, words) : mdec_debug_dma_in_start(addr);
    else end ? mdec_debug_dma_out_end(addr, words) : mdec_debug_dma_out_start(addr);
}
void spu_transfer(int to_spu, uint32_t words, uint32_t addr) { spu_trace_event(to_spu ? 8 : 11, words, addr); }
void clock_resync_after_restore(uint64_t cycle) {
    psx_idle_skip_resync_after_restore(cycle);
    dirty_ram_irq_ambient_resync_after_restore();
}

const PsxIoDeviceTable kIoDevices = {
    sio_read,       sio_write,        sio_tick,       sio_card_handoff_on_imask, dma_read,
    dma_write,      dma_write_masked, timers_read,    timers_write,              cdrom_read,
    cdrom_write,    gpu_read_gpuread, gpu_read_gpustat, gpu_write_gp0,           gpu_write_gp1,
    gpu_set_gp0_source, mdec_read,    mdec_write,     spu_read_word,             spu_write,
};

const DmaDeviceOps kDmaDevices = {
    gpu_write_gp0,        gpu_set_gp0_source,  gpu_read_gpuread,     gpu_queue_has_space,
    gpu_queue_cycles_to_event,              spu_dma_read,   spu_dma_write,        mdec_dma_write_ready,
    mdec_dma_read_ready,  mdec_dma_read_word,  mdec_dma_write_word,  mdec_dma_write_words,
    cdrom_dma_ready,      cdrom_dma_read,      cdrom_dma_sector_word_count, cdrom_get_setloc_lba,
    gpu_linked_list_node, mdec_transfer,       spu_transfer,         mdec_source_active,
    mdec_source_advance,  mdec_source_dma_read, gpu_dma_vram_upload_words, gpu_dma_source_ll_ready,
    source_gpu_runtime_dma_write,
};

// Stepped in this order after each other, before the core's own DMA, counters and frame clock.
// A DMA event reaches the drive through the CD-ROM channel, the GPU's clock through the GPU's,
// the serial port through none. The GPU's clock runs only with the reference GPU model.
const PsxClockDevice kClockDevices[] = {
    {sio_advance, sio_cycles_to_irq, 1, PSX_CLOCK_DMA_REACH, nullptr},
    {cdrom_advance, cdrom_cycles_to_irq, 1, PSX_CLOCK_DMA_REACH | PSX_CLOCK_DMA_CHANNEL(3), nullptr},
    {source_gpu_clock_advance, source_gpu_clock_cycles_to_event, 0, PSX_CLOCK_DMA_REACH | PSX_CLOCK_DMA_CHANNEL(2),
     reference_gpu_active_flag()},
};

// Which clock sources a read of each port needs at now: its own device; the SPU is fed CD audio
// by the drive's step.
const PsxIoClockSources kIoClockSources = {PSX_CLOCK_SOURCE_DEVICE(0), PSX_CLOCK_SOURCE_DEVICE(1),
                                           PSX_CLOCK_SOURCE_DEVICE(1), {sio_idle_word(0), sio_idle_word(1)}};

const PsxVideoTimingProbes kVideoProbes = {sio_get_seq,     sio_card_protocol_active, spu_ctrl_word, gpu_vblank_edge,
                                           sio_seq_word(), gpu_display_is_interlaced};

const InterruptsHooks kInterruptsHooks = {irq_delivery_interrupts_init, irq_delivery_resync_after_restore,
                                          gpu_vblank_clear_deferred_present};

const PsxCyclesHooks kCyclesHooks = {clock_resync_after_restore, nullptr, nullptr};

}  // namespace

static void machine_pgxp_attach(int active);

void machine_register_devices(void) {
    io_dispatch_register_devices(&kIoDevices);
    dma_register_device_ops(&kDmaDevices);
    psx_clock_clear_devices();
    for (const PsxClockDevice& d : kClockDevices) psx_clock_register_device(&d);
    io_dispatch_register_clock_sources(&kIoClockSources);
    psx_video_timing_register_probes(&kVideoProbes);
    timers_set_display_mode_probe(gpu_display_mode);
    interrupts_set_hooks(&kInterruptsHooks);
    psx_cycles_set_hooks(&kCyclesHooks);
    pgxp_set_active_listener(machine_pgxp_attach);
    // Field by field: the widescreen layer owns the table's other entries.
    GteHooks gte = *gte_hooks_get();
    gte.shadow_diff_active = psx_overlay_shadow_diff_active;
    gte_set_hooks(&gte);
}

// The precision shadow's CPU hooks ride the interpreter only while it is active.
static void machine_pgxp_attach(int active) {
    static const InterpHooks kPgxp = [] {
        InterpHooks h{};
        h.pgxp_alu = pgxp_hooks_table.alu;
        h.pgxp_load = pgxp_hooks_table.load;
        h.pgxp_store = pgxp_hooks_table.store;
        h.pgxp_muldiv = pgxp_hooks_table.muldiv;
        h.pgxp_cop2 = pgxp_hooks_table.cop2;
        return h;
    }();
    interp_set_pgxp_hooks(active ? &kPgxp : nullptr);
    memory_set_shadow_invalidate(active ? pgxp_invalidate_word : nullptr);
}

void machine_init_memory(const MachineConfig* config) {
    machine_register_devices();
    if (config && config->bios_path && config->bios_path[0]) memory_init(config->bios_path);
    else memory_init_with_image(config ? config->bios_image : nullptr, config ? config->bios_size : 0);
}

void machine_init(const MachineConfig* config) {
    machine_init_memory(config);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    if (source_gpu_runtime_selected()) source_gpu_runtime_init();
    spu_init();
    cdrom_init(config ? config->disc_path : nullptr);
    cdrom_set_exception_probe(psx_get_in_exception);
}
