// The machine's list of module state (see machine.h): each module's reset and records, then the
// layers above the machine that registered theirs. Save states, rewind and the reset tests walk
// the same table.
#include "machine/machine.h"

#include <cstring>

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
    {"cycles", psx_cycles_reset_all, nullptr},
    {"video_timing", psx_video_timing_reset_all, nullptr},
    {"cycle_scale", psx_guest_cycle_scale_reset, nullptr},
    {"memory", memory_reset, nullptr},
    {"gpu", gpu_machine_reset, gpu_state_records},
    {"dma", dma_init, nullptr},
    {"mdec", mdec_init, nullptr},
    // The GTE's settings (field of view, widescreen) come from start-up and stay.
    {"gte", gte_reset_runtime, nullptr},
    {"gte_precision", gte_precision_reset, nullptr},
    {"pgxp", pgxp_reset, nullptr},
    {"ot_hints", psx_nd_ot_reset, nullptr},
    {"timers", timers_init, timers_state_records},
    {"interrupts", interrupts_init, nullptr},
    {"sio", sio_reset, nullptr},
    {"spu", spu_init, nullptr},
    {"cdrom", cdrom_reset, nullptr},
    {"dirty_ram", dirty_ram_reset_for_boot, nullptr},
    {"icache", icache_reset, nullptr},
    {"guest_tty", psx_guest_tty_reset, nullptr},
    {"kernel_bless", psx_kernel_bless_reset_for_boot, nullptr},
    {"load_accel", psx_load_accel_reset_switches, nullptr},
    {"interp", dirty_ram_interp_reset, nullptr},
    {"irq_delivery", irq_delivery_reset, nullptr},
    {"idle_skip", psx_idle_skip_reset_all, nullptr},
    {"vsync_query_hle", psx_vsync_query_hle_reset, nullptr},
    {"scheduler", psx_scheduler_reset, nullptr},
    {"threads", psx_threads_reset, nullptr},
    {"traps", traps_reset, nullptr},
    {"bios_hle", psx_bios_hle_reset, nullptr},
    {"interp_bios", psx_interp_bios_reset, nullptr},
};

constexpr size_t kMachineCount = sizeof kEntries / sizeof kEntries[0];
constexpr size_t kLayerCapacity = 64;

// The machine's entries first, the layers' after them: one array, so callers index it plainly.
struct StateTable {
    MachineStateEntry all[kMachineCount + kLayerCapacity];
    size_t count;
    StateTable() : all{}, count(kMachineCount) {
        for (size_t i = 0; i < kMachineCount; ++i) all[i] = kEntries[i];
    }
};
StateTable& table() {
    static StateTable t;
    return t;
}

}  // namespace

const MachineStateEntry* machine_state_entries(size_t* count) {
    StateTable& t = table();
    if (count) *count = t.count;
    return t.all;
}

int machine_state_register(const MachineStateEntry* entry) {
    if (!entry || !entry->name || !entry->reset) return 0;
    StateTable& t = table();
    for (size_t i = kMachineCount; i < t.count; ++i)
        if (std::strcmp(t.all[i].name, entry->name) == 0) {
            t.all[i] = *entry;
            return 1;
        }
    if (t.count == kMachineCount + kLayerCapacity) return 0;
    t.all[t.count++] = *entry;
    return 1;
}

void machine_reset(void) {
    const StateTable& t = table();
    for (size_t i = 0; i < t.count; ++i) t.all[i].reset();
}
