// The machine's list of module state (see machine.h): each module's reset, and its exported
// record where it has one. Later save-state work walks the same table.
#include "machine/machine.h"

#include "cdrom/cdrom.h"
#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "cop/ordering_table_hints.h"
#include "cop/pgxp.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/guest_tty.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/kernel_patch_ranges.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/idle_skip.h"
#include "exec/interp_bios_backend.h"
#include "exec/irq_delivery.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler.h"
#include "exec/traps.h"
#include "exec/vsync_query_hle.h"
#include "gpu/gpu.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

void memory_reset() {
    machine_register_devices();
    memory_init_with_image(nullptr, 0);
}
void sio_reset() { sio_init(); }
// Contents cleared and the switch unread again, as a fresh process has it (start-up reads it).
void icache_reset() {
    psx_icache_reset();
    psx_icache_reset_switch();
}
// A path that cannot open unmounts any disc (a null path keeps the drive's image).
void cdrom_reset() { cdrom_init("/nonexistent/no-disc.cue"); }

const MachineStateEntry kEntries[] = {
    {"cycles", psx_cycles_reset_all, nullptr, 0},
    {"video_timing", psx_video_timing_reset_all, nullptr, 0},
    {"cycle_scale", psx_guest_cycle_scale_reset, nullptr, 0},
    {"memory", memory_reset, nullptr, 0},
    {"gpu", gpu_init, nullptr, 0},
    {"dma", dma_init, nullptr, 0},
    {"mdec", mdec_init, nullptr, 0},
    // The GTE's settings (field of view, widescreen) come from start-up and stay.
    {"gte", gte_reset_runtime, nullptr, 0},
    {"gte_precision", gte_precision_reset, nullptr, 0},
    {"pgxp", pgxp_reset, nullptr, 0},
    {"ot_hints", psx_nd_ot_reset, nullptr, 0},
    {"timers", timers_init, timers, sizeof timers},
    {"interrupts", interrupts_init, nullptr, 0},
    {"sio", sio_reset, nullptr, 0},
    {"spu", spu_init, nullptr, 0},
    {"cdrom", cdrom_reset, nullptr, 0},
    {"dirty_ram", dirty_ram_reset_for_boot, nullptr, 0},
    {"icache", icache_reset, nullptr, 0},
    {"guest_tty", psx_guest_tty_reset, nullptr, 0},
    {"kernel_bless", psx_kernel_bless_reset_for_boot, nullptr, 0},
    {"load_accel", psx_load_accel_reset_switches, nullptr, 0},
    {"interp", dirty_ram_interp_reset, nullptr, 0},
    {"irq_delivery", irq_delivery_reset, nullptr, 0},
    {"idle_skip", psx_idle_skip_reset_all, nullptr, 0},
    {"vsync_query_hle", psx_vsync_query_hle_reset, nullptr, 0},
    {"scheduler", psx_scheduler_reset, nullptr, 0},
    {"threads", psx_threads_reset, nullptr, 0},
    {"traps", traps_reset, nullptr, 0},
    {"bios_hle", psx_bios_hle_reset, nullptr, 0},
    {"interp_bios", psx_interp_bios_reset, nullptr, 0},
};

}  // namespace

const MachineStateEntry* machine_state_entries(size_t* count) {
    if (count) *count = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}

void machine_reset(void) {
    for (const MachineStateEntry& e : kEntries) e.reset();
}
