// Session start and host frame step of the diagnostics (see the header).
#include "diag/diag_session.h"

#include <cstdint>

#include "core/psx_video_timing.h"
#include "core/trace_hooks.h"
#include "diag/card_trace.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders.h"
#include "diag/event_ring.h"
#include "diag/freeze_heartbeat.h"
#include "diag/function_trace.h"
#include "diag/guest_traces.h"
#include "diag/segment_miss.h"
#include "exec/exec_hooks.h"
#include "sio/sio.h"
#include "diag/guest_cycle_profile.h"
#include "diag/host_span_ring.h"
#include "diag/latency_ring.h"
#include "exec/dirty_ram_interp.h"

namespace {
void on_event_aux(uint32_t kind, uint32_t detail, uint32_t aux) { event_ring_append_aux(kind, detail, aux); }
void on_event(uint32_t kind, uint32_t detail) { event_ring_append(kind, detail); }
void on_publish(int site, uint32_t pc, uint32_t value) { psx_publish_record(site, pc, value); }
}  // namespace

void diag_session_start(CPUState* cpu) {
    crash_trace_set_cpu(cpu);
    debug_server_set_cpu(cpu);  // installs the guest cycle profiler too
    // Field by field: the crash trace owns the report entry of this table.
    ExecHooks hooks = *exec_hooks_get();
    hooks.unknown_dispatch = debug_unknown_dispatch_record;
    hooks.game_started_check = fntrace_game_start_check;
    hooks.publish_note = on_publish;
    hooks.parity_record = parity_trace_record;
    exec_set_hooks(&hooks);
    // Field by field as well: the device trace owns its own entry, armed separately.
    CoreTraceHooks trace = *core_trace_hooks_get();
    trace.event_aux = on_event_aux;
    trace.event = on_event;
    trace.gpu_timeline = gpu_timeline_append;
    core_trace_set_hooks(&trace);
    host_span_attach_disc_reads();
    // The port's diagnostics table has no other user in the product. The card-data store watch
    // arms itself only while its switch is on: armed, it sends every guest store down the memory
    // map's slow path.
    card_data_writes_configure_from_env();
    SioHooks sio{};
    sio.card_read_summary = card_read_summary_record;
    sio.card_data_writes_arm = card_data_writes_arm;
    sio.starvation_record = starvation_ring_record;
    sio_set_hooks(&sio);
    freeze_heartbeat_start("psx-runtime");
}

void diag_host_frame(void) {
    psx_crash_trace_soft_exit_poll();
    freeze_heartbeat_frame();
    host_frame_stamp(uint32_t(psx_video_timing_frame_count()), uint32_t(interp_counts().g_dirty_ram_insns_run), 0);
    latency_ring_frame_begin();
}
