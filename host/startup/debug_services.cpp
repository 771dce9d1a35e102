// The debug server's service tables filled from the host (see the header). The mod runtime
// offers no counters, plug-in commands, resident packs or function overrides yet, and there is
// no translation layer: those slots stay empty and the commands answer as for none.
#include "host/startup/debug_services.h"

#include "diag/debug_game.h"
#include "host/audio/audio_output.h"
#include "host/disc/disc_tray.h"
#include "host/frame/fast_forward.h"
#include "state/input_route_debug.h"
#include "state/option_persistence.h"

namespace {

uint64_t tray_log(DebugTrayEvent* last32) {
    const PsxDiscTrayEvent* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    for (int i = 0; ring && i < 32; ++i) {
        const PsxDiscTrayEvent& e = ring[i];
        last32[i] = DebugTrayEvent{e.sequence, e.cycle, e.origin, e.requested, e.before, e.after, e.result, e.history_discarded};
    }
    return ring ? total : 0;
}

int load_transition(uint64_t seq, DebugLoadTransition* out) {
    LoadTransitionRecord r{};
    if (!load_transition_get(seq, &r)) return 0;
    *out = DebugLoadTransition{r.frame, r.ticks, r.read_active, r.load_busy, r.turbo, r.reads};
    return 1;
}

}  // namespace

void startup_debug_services_install(void) {
    input_route_debug_install();
    static const DebugGameServices kServices = {
        psx_disc_tray_cycle,
        tray_log,
        psx_disc_tray_mounted_disc,
        psx_disc_tray_origin_name,
        psx_disc_tray_result_name,
        psx_runtime_menu_open,
        psx_runtime_menu_close,
        psx_runtime_menu_select_disc,
        psx_runtime_menu_insert,
        psx_runtime_menu_input,
        psx_runtime_menu_is_open,
        psx_runtime_menu_selected_disc,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        game_options_debug_json,
        nullptr,
        [] { return g_turbo_loads_enabled; },
        [](int on) { g_turbo_loads_enabled = on; },
        [] { return g_turbo_loads_frames; },
        [] { return g_turbo_audio_sink_enabled; },
        [](int on) { g_turbo_audio_sink_enabled = on; },
        [] { return g_turbo_audio_sink_active; },
        [] { return g_turbo_audio_sink_frames; },
        load_transition_total,
        load_transition,
    };
    debug_game_set_services(&kServices);
}
