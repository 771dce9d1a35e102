// Which image sections carry each module of the machine's state list (machine_state_entries).
// The coverage test walks the machine's list against this table, so a module added there
// without a place in the image fails the build's tests instead of being silently dropped.
#include <cstring>

#include "state/boot_state.h"

namespace {

// Each row pairs a module name with either section ids or a reason, not both: a row with ids has a
// null reason, and a row with `{}` says why nothing travels. Ids left out are zero-filled, so `{4,
// 31}` is stored as 4, 31, 0, 0 and the first 0 ends the list. The "spu" row uses all four places
// and has no 0 after it, so a reader must stop at four entries as well as at 0. The numbers are
// those of SectionId in boot_state_internal.h, written as literals, so a change there must be
// repeated here by hand.
const BootStateCoverage kCoverage[] = {
    {"cycles", {6}, nullptr},
    {"video_timing", {4, 31}, nullptr},
    {"cycle_scale", {19}, nullptr},  // written only away from scale 1, its reset state
    {"memory", {2, 3, 26}, nullptr},
    {"gpu", {7, 8}, nullptr},
    // The GPU section's "SGR1" snapshot; while the model runs, sections 27 and 28 carry its wires too.
    {"source_gpu", {7}, nullptr},
    {"dma", {12}, nullptr},
    {"mdec", {15}, nullptr},
    {"gte", {1}, nullptr},
    {"gte_precision", {}, "precision shadows, dropped after every load"},
    {"pgxp", {}, "vertex precision shadows, rebuilt from new geometry"},
    {"ot_hints", {}, "ordering-table hints, rebuilt from new frames"},
    {"timers", {5}, nullptr},
    {"interrupts", {4, 31}, nullptr},
    {"sio", {13, 34}, nullptr},
    {"spu", {9, 10, 21, 34}, nullptr},
    {"spu_shadow", {}, "enhanced-audio shadow mix: judged afresh from the mixed chunks"},
    {"cdrom", {11, 34}, nullptr},
    {"dirty_ram", {14}, nullptr},
    {"icache", {16}, nullptr},
    {"guest_tty", {}, "host-side capture of the guest's text output"},
    {"game_phase", {18}, nullptr},
    {"guest_context", {}, "trace tag of the running function and the registered CPU record"},
    {"trace_hooks", {}, "diagnostics' hooks registered at start-up"},
    {"session_switches", {}, "session probe registered at start-up"},
    {"fatal_stop", {}, "fatal-stop hooks registered at start-up"},
    {"kernel_bless", {}, "derived from RAM; the loader re-notes all of RAM"},
    {"load_accel", {}, "start-up switches read from the environment"},
    {"interp", {1, 23}, nullptr},
    {"overlay_loader", {}, "no compiled-code module is loaded; residency follows from RAM"},
    {"overlay_loader_diag", {}, "loader switches a debug client set"},
    {"lockstep", {}, "comparison traces, the debug client's windows and the verdicts"},
    {"data_shards", {}, "memoised calls: records live in their own files, the recording is dropped"},
    {"precise_slice", {}, "start-up and lazily read switches, and the decision counters"},
    {"overlay_autocapture", {}, "periodic capture gates and counts, relearned from execution"},
    {"interp_debug_logs", {}, "debug client's freeze and watch settings and the interpreter's last-event logs"},
    {"irq_delivery", {31}, nullptr},
    {"irq_service", {}, "hooks registered at start-up; the request flag follows the request queue"},
    {"idle_skip", {}, "idle-loop detector, relearned from execution; no guest-visible effect"},
    {"vsync_query_hle", {}, "start-up configuration and counters"},
    {"scheduler", {24}, nullptr},
    {"threads", {2}, nullptr},  // thread control blocks live in guest RAM
    {"traps", {}, "start-up switches and diagnostics"},
    {"bios_hle", {2}, nullptr},  // kernel tables live in guest RAM; the rest are switches
    {"interp_bios", {2}, nullptr},  // event blocks live in guest RAM; exit flags end the run
    {"exec_hooks", {}, "diagnostics' and debug server's hooks registered at start-up"},
    // The layers above the machine keep no guest state: what they learnt is rebuilt as the game
    // draws and runs, the rest is start-up configuration.
    {"ws_mode", {}, "widescreen activity stamps and scene latch, relearned within frames"},
    {"ws_tables", {}, "cull site tables from game.toml; their memory check is redone"},
    {"ws_nclip", {}, "backface sites the plug-ins list at activation; a rescue count"},
    {"ws_sites", {}, "per-PC cull detector caches, rebuilt from guest code"},
    {"ws_backdrop", {}, "per-PC backdrop detector cache, rebuilt from guest code"},
    {"ws_backdrop_edges", {}, "backdrop sites from game.toml and a diagnostic ring"},
    {"ws_aspect_cone", {}, "aspect cone from game.toml; hysteresis relearned"},
    {"ws_split", {}, "local-viewport configuration from start-up"},
    {"ws_tags", {}, "primitive tags and roles, valid for three frames"},
    {"ws_auto_ui", {}, "HUD prepass groups, rebuilt every frame"},
    {"ws_native_view", {}, "wide view sampled from the camera every frame"},
    {"ws_bg2d", {}, "2D layer steps, redone every frame"},
    {"ws_backdrop_phase", {}, "per-frame backdrop classification"},
    {"ws_census", {}, "diagnostic census ring"},
    {"code_patch_sites", {}, "site tables and mod choices from start-up; memory check redone"},
    {"render_pass_motion", {}, "the guest-memory accessors chosen at start-up"},
    {"hd_textures", {}, "VRAM tracking of a loaded pack; its residency section comes with the pack"},
    {"event_ring", {}, "diagnostic event ring and GPU timeline"},
    {"function_trace", {}, "diagnostic function-entry trace"},
    {"segment_miss", {}, "diagnostic dispatcher rings"},
    {"guest_traces", {}, "diagnostic parity and device traces"},
    {"debug_traces", {}, "debug server's write, read and I/O traces"},
    {"debug_route", {}, "debug client's input route"},
    {"guest_cycle_profile", {}, "diagnostic sampling profile"},
    {"card_trace", {}, "diagnostic card read summary and data-write watch"},
    {"frame_trace", {}, "diagnostic frame stage trace"},
    {"latency_ring", {}, "diagnostic host latency ring"},
    {"interp_report", {}, "diagnostic interpreter counts at game entry"},
    {"audio_trace", {}, "diagnostic sound taps and event ring"},
    {"rewind", {}, "the host's history of raw images and its settings; never inside a save state"},
    {"source_handoff", {}, "diagnostic interrupt hand-off counts of this run"},
    {"mod_runtime", {}, "the session's committed plan; its writes live in guest RAM"},
    {"debug_recorders", {}, "debug server rings, watches and arming: diagnostics of this run only"},
    {"debug_input", {}, "debug client input overrides: a session setting that lasts until cleared"},
    {"debug_display_ring", {}, "the last frames' pictures and the capture mark: diagnostics of this run"},
    {"host_enhancements", {}, "plug-ins' picture and sound requests of the session; host-side look"},
    {"mod_controller_hooks", {}, "a plug-in's controller source and pad transform: armed again by its activation"},
    {"mod_dispatch", {}, "the plug-ins' hook context and VBlank count: the session's, counted from its start"},
    {"bios_backend", {}, "start-up activates the backend; the image record names the BIOS"},
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it. A caller has three outcomes to tell apart: "sio" gives a row with sections 13,
// 34, 0, 0 and a null why_none; "rewind" gives a row whose first section is 0 and whose why_none
// holds the reason; a name without a row gives null. An empty section list therefore counts as a
// placed module, and testing sections[0] alone is not enough to find an unplaced one.
extern "C" const BootStateCoverage* boot_state_module_coverage(const char* module) {
    // The loop variable has to stay a reference: the address returned below is that of the table
    // row, while a by-value copy would be gone once the function returns. Rows are tried in table
    // order and the first match wins, so a second row with the same name would never be reached.
    // The whole name is compared, case included, which keeps "spu" from matching "spu_shadow" and
    // "gte" from matching "gte_precision" wherever the rows stand. `module` is tested before
    // strcmp because strcmp on a null pointer is undefined.
    for (const BootStateCoverage& c : kCoverage)
        if (module && std::strcmp(c.module, module) == 0) return &c;
    // Reached for a name that has no row, such as "SPU" in capitals, and for a null `module`,
    // which fails the test on every row. Both give the same null, so a caller that needs to tell
    // them apart must check its argument first.
    return nullptr;
}
