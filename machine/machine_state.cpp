// The machine's list of module state (see machine.h): each module's reset and records, then the
// layers above the machine that registered theirs. Save states, rewind and the reset tests walk
// the same table.
#include "machine/machine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "cop/ordering_table_hints.h"
#include "cop/pgxp.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/fatal_stop.h"
#include "core/game_phase.h"
#include "core/guest_context.h"
#include "core/guest_tty.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/kernel_patch_ranges.h"
#include "core/load_accel.h"
#include "core/psx_assert.h"
#include "core/memory.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/netplay_probe.h"
#include "core/timers.h"
#include "core/trace_hooks.h"
#include "exec/autocompile.h"
#include "exec/bios_hle.h"
#include "exec/data_shards.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/idle_skip.h"
#include "exec/interp_bios_backend.h"
#include "exec/interp_debug_logs.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/lockstep.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader_diag.h"
#include "exec/precise_slice.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler.h"
#include "exec/traps.h"
#include "exec/vsync_query_hle.h"
#include "gpu/gpu.h"
#include "gpu/source_gpu_runtime.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "spu/spu_shadow.h"

namespace {

void memory_reset() {
    machine_register_devices();
    memory_machine_reset();
}
void sio_reset() { sio_init(); }
// Contents cleared and the switch unread again, as a fresh process has it (start-up reads it).
void icache_reset() {
    psx_icache_reset();
    psx_icache_reset_switch();
}
// Start-up's hooks and probes only: a reset keeps them.
void keep_settings() {}

const MachineStateEntry kEntries[] = {
    {"cycles", psx_cycles_reset_all, psx_cycles_state_records},
    {"video_timing", psx_video_timing_reset_all, psx_video_timing_state_records},
    {"cycle_scale", psx_guest_cycle_scale_reset, psx_guest_cycle_scale_state_records},
    {"memory", memory_reset, memory_state_records},
    {"gpu", gpu_machine_reset, gpu_state_records},
    {"source_gpu", source_gpu_runtime_reset, source_gpu_state_records},
    {"dma", dma_init, dma_state_records},
    {"mdec", mdec_init, mdec_state_records},
    // The GTE's settings (field of view, widescreen) come from start-up and stay.
    {"gte", gte_reset_runtime, gte_state_records},
    {"gte_precision", gte_precision_reset, gte_precision_state_records},
    {"pgxp", pgxp_reset, pgxp_state_records},
    {"ot_hints", psx_nd_ot_reset, psx_nd_ot_state_records},
    {"timers", timers_init, timers_state_records},
    {"interrupts", interrupts_init, interrupts_state_records},
    {"sio", sio_reset, sio_state_records},
    {"spu", spu_init, spu_state_records},
    {"spu_shadow", spu_shadow_reset, spu_shadow_state_records},
    {"cdrom", cdrom_power_on, cdrom_state_records},
    {"dirty_ram", dirty_ram_machine_reset, dirty_ram_state_records},
    {"icache", icache_reset, psx_icache_state_records},
    {"guest_tty", psx_guest_tty_reset, psx_guest_tty_state_records},
    {"game_phase", psx_game_phase_reset, psx_game_phase_state_records},
    {"guest_context", psx_guest_context_reset, psx_guest_context_state_records},
    {"trace_hooks", keep_settings, core_trace_state_records},
    {"session_switches", keep_settings, psx_session_state_records},
    {"fatal_stop", keep_settings, psx_fatal_state_records},
    {"kernel_bless", psx_kernel_bless_reset_for_boot, psx_kernel_bless_state_records},
    {"load_accel", psx_load_accel_reset_switches, psx_load_accel_state_records},
    {"interp", dirty_ram_interp_reset, dirty_ram_interp_state_records},
    {"interp_debug_logs", interp_debug_logs_reset, interp_debug_logs_state_records},
    {"overlay_loader", overlay_loader_reset, overlay_loader_state_records},
    {"overlay_loader_diag", overlay_loader_diag_reset, overlay_loader_diag_state_records},
    {"lockstep", ls_machine_reset, ls_state_records},
    {"data_shards", ds_machine_reset, ds_state_records},
    {"precise_slice", psx_precise_slice_reset, psx_precise_slice_state_records},
    {"overlay_autocapture", overlay_autocapture_machine_reset, overlay_autocapture_state_records},
    {"irq_delivery", irq_delivery_reset, irq_delivery_state_records},
    {"irq_service", keep_settings, irq_service_state_records},
    {"idle_skip", psx_idle_skip_reset_all, psx_idle_skip_state_records},
    {"vsync_query_hle", psx_vsync_query_hle_reset, psx_vsync_query_hle_state_records},
    {"scheduler", psx_scheduler_reset, psx_scheduler_state_records},
    {"threads", psx_threads_reset, psx_threads_state_records},
    {"traps", traps_reset, traps_state_records},
    {"bios_hle", psx_bios_hle_reset, psx_bios_hle_state_records},
    {"interp_bios", psx_interp_bios_reset, psx_interp_bios_state_records},
    {"bios_backend", psx_bios_backend_reset, psx_bios_backend_state_records},
    {"exec_hooks", keep_settings, exec_hooks_state_records},
};

constexpr size_t kMachineCount = sizeof kEntries / sizeof kEntries[0];
constexpr size_t kLayerCapacity = 64;
constexpr size_t kHostCapacity = 192;

void check_records();
void check_added(const MachineStateEntry& added, bool host, const MachineStateEntry* replaced);

// The machine's entries first, the layers' after them: one array, so callers index it plainly.
struct StateTable {
    MachineStateEntry all[kMachineCount + kLayerCapacity];
    size_t count;
    StateTable() : all{}, count(kMachineCount) {
        for (size_t i = 0; i < kMachineCount; ++i) all[i] = kEntries[i];
    }
};
StateTable& raw_table() {
    static StateTable t;
    return t;
}
StateTable& table() {
    static const bool checked = (check_records(), true);
    (void)checked;
    return raw_table();
}
// What the layers below the machine keep for the host process rather than the guest: it heads
// the host-side list.
const MachineStateEntry kHostEntries[] = {
    {"autocompile", keep_settings, autocompile_state_records},
    {"spu_banks", keep_settings, spu_bank_epoch_state_records},
};
constexpr size_t kHostBuiltIn = sizeof kHostEntries / sizeof kHostEntries[0];

struct HostTable {
    MachineStateEntry all[kHostCapacity];
    size_t count;
    HostTable() : all{}, count(kHostBuiltIn) {
        for (size_t i = 0; i < kHostBuiltIn; ++i) all[i] = kHostEntries[i];
    }
};
HostTable& host_table() {
    static HostTable t;
    return t;
}

// Registers into entries [first, capacity) of a table: a name already there is replaced.
int register_entry(MachineStateEntry* all, size_t* count, size_t first, size_t capacity, const MachineStateEntry* entry,
                   bool host) {
    if (!entry || !entry->name || !entry->reset) return 0;
    for (size_t i = first; i < *count; ++i)
        if (std::strcmp(all[i].name, entry->name) == 0) {
            const MachineStateEntry old = all[i];
            all[i] = *entry;
            check_added(all[i], host, &old);
            return 1;
        }
    if (*count == capacity) return 0;
    all[(*count)++] = *entry;
    check_added(all[*count - 1], host, nullptr);
    return 1;
}

// What save states, digests and the reset rely on: every entry named once with a reset, and every
// record its own object, of its own size, that no other record overlaps (one listed twice would be
// saved and compared twice, and a reset of one would clear part of another), over both lists.
// Checked whole when the table is made; each change after it is checked against the records and
// names that check left in order (the records' addresses are fixed, so a table checked once stays
// sound). Start-up makes some 150 changes: a whole check at each was most of the start's own work.
struct Span {
    uintptr_t at;
    size_t size;
    const char* name;
};
struct CheckedIndex {
    std::vector<Span> spans;         // by address
    std::vector<const char*> names;  // in strcmp order
};
CheckedIndex& checked() {
    static CheckedIndex c;
    return c;
}
bool name_before(const char* a, const char* b) { return std::strcmp(a, b) < 0; }
// Two records, the one at the lower address (or listed first) first.
void apart(const Span& lower, const Span& upper) {
    const Span spans[2] = {lower, upper};
    const size_t k = 1;
    PSX_ASSERT(spans[k - 1].at + spans[k - 1].size <= spans[k].at, "state records \"%s\" and \"%s\" overlap",
               spans[k - 1].name, spans[k].name);
}
Span span_of(const PsxStateRecord& r) { return {reinterpret_cast<uintptr_t>(r.record), r.size, r.name}; }
// Record k of entry e, whole and of its list's kinds.
Span checked_span(const MachineStateEntry& e, const PsxStateRecord* r, size_t k, bool host) {
    PSX_ASSERT(r[k].name && r[k].record && r[k].size > 0, "state entry \"%s\" lists record %zu without %s", e.name, k,
               !r[k].name ? "a name" : !r[k].record ? "an object" : "a size");
    PSX_ASSERT(host || r[k].kind != PSX_STATE_SESSION, "machine state record \"%s\" of the host's session", r[k].name);
    return span_of(r[k]);
}

void check_records() {
    std::vector<Span> spans;
    std::vector<const char*> names;
    auto walk = [&](const MachineStateEntry* all, size_t count, bool host) {
        for (size_t i = 0; i < count; ++i) {
            const MachineStateEntry& e = all[i];
            PSX_ASSERT(e.name && e.reset, "state entry %zu without %s", i, e.name ? "a reset" : "a name");
            names.push_back(e.name);
            size_t n = 0;
            const PsxStateRecord* r = e.records ? e.records(&n) : nullptr;
            for (size_t k = 0; k < n; ++k) spans.push_back(checked_span(e, r, k, host));
        }
    };
    const StateTable& t = raw_table();
    walk(t.all, t.count, false);
    const HostTable& h = host_table();
    walk(h.all, h.count, true);
    std::sort(names.begin(), names.end(), name_before);
    for (size_t k = 1; k < names.size(); ++k)
        PSX_ASSERT(std::strcmp(names[k - 1], names[k]) != 0, "state entry \"%s\" listed twice", names[k]);
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    for (size_t k = 1; k < spans.size(); ++k) apart(spans[k - 1], spans[k]);
    checked() = {std::move(spans), std::move(names)};
}

// The same rules for one entry just placed in a checked table (in place of `replaced`, whose
// records leave the index): its name against the others, each record against its neighbours in
// address order, which among disjoint records are the only ones it can overlap.
void check_added(const MachineStateEntry& added, bool host, const MachineStateEntry* replaced) {
    CheckedIndex& c = checked();
    PSX_ASSERT(added.name && added.reset, "state entry without %s", added.name ? "a reset" : "a name");
    if (replaced) {
        size_t n = 0;
        const PsxStateRecord* r = replaced->records ? replaced->records(&n) : nullptr;
        for (size_t k = 0; k < n; ++k) {
            const Span old = span_of(r[k]);
            auto at = std::lower_bound(c.spans.begin(), c.spans.end(), old.at,
                                       [](const Span& x, uintptr_t a) { return x.at < a; });
            while (at != c.spans.end() && at->at == old.at && (at->size != old.size || at->name != old.name)) ++at;
            if (at != c.spans.end() && at->at == old.at) c.spans.erase(at);
        }
    } else {
        const auto at = std::lower_bound(c.names.begin(), c.names.end(), added.name, name_before);
        if (at != c.names.end())
            PSX_ASSERT(std::strcmp(*at, added.name) != 0, "state entry \"%s\" listed twice", added.name);
        c.names.insert(at, added.name);
    }
    size_t n = 0;
    const PsxStateRecord* r = added.records ? added.records(&n) : nullptr;
    for (size_t k = 0; k < n; ++k) {
        const Span mine = checked_span(added, r, k, host);
        // After every record at the same address: a record listed before comes first.
        const auto at = std::upper_bound(c.spans.begin(), c.spans.end(), mine.at,
                                         [](uintptr_t a, const Span& x) { return a < x.at; });
        if (at != c.spans.begin()) apart(*(at - 1), mine);
        if (at != c.spans.end()) apart(mine, *at);
        c.spans.insert(at, mine);
    }
}

}  // namespace

const MachineStateEntry* machine_state_entries(size_t* count) {
    StateTable& t = table();
    if (count) *count = t.count;
    return t.all;
}

int machine_state_register(const MachineStateEntry* entry) {
    StateTable& t = table();
    const int listed = register_entry(t.all, &t.count, kMachineCount, kMachineCount + kLayerCapacity, entry, false);
    // As the host-side list: no caller looks at the answer, so a full list stops the run.
    PSX_ASSERT(listed || !entry || !entry->name || !entry->reset,
               "the layers' state list is full (%zu entries): \"%s\" has no room", kMachineCount + kLayerCapacity,
               entry->name);
    return listed;
}

const MachineStateEntry* machine_host_state_entries(size_t* count) {
    HostTable& h = host_table();
    if (count) *count = h.count;
    return h.all;
}

int machine_host_state_register(const MachineStateEntry* entry) {
    table();  // the machine's list exists first: the check walks it
    HostTable& h = host_table();
    const int listed = register_entry(h.all, &h.count, kHostBuiltIn, kHostCapacity, entry, true);
    // Start-up registers every host module and none looks at the answer: a module left out
    // would go unreset without a word, so a full list stops the run there.
    PSX_ASSERT(listed || !entry || !entry->name || !entry->reset,
               "the host-side state list is full (%zu entries): \"%s\" has no room", kHostCapacity, entry->name);
    return listed;
}

void machine_host_reset(void) {
    const HostTable& h = host_table();
    for (size_t i = 0; i < h.count; ++i) h.all[i].reset();
}

void machine_reset(void) {
    const StateTable& t = table();
    for (size_t i = 0; i < t.count; ++i) t.all[i].reset();
}
