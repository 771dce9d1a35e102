// The debug server's service tables filled from the host (see the header). The mod runtime
// answers the counter, plug-in command and function-override slots; the translation layer
// answers `xlate`.
#include "host/startup/debug_services.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "content/text_xlate.h"
#include "debug/debug_game.h"
#include "debug/debug_gpu.h"
#include "debug/debug_picture.h"
#include "debug/debug_profile.h"
#include "debug/debug_session.h"
#include "debug/debug_spu.h"
#include "diag/freeze_heartbeat.h"
#include "enhance/widescreen_debug.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_split.h"
#include "host/audio/audio_output.h"
#include "host/debug/debug_host_commands.h"
#include "host/disc/disc_tray.h"
#include "host/frame/fast_forward.h"
#include "host/video/frame_pacing.h"
#include "host/frame/mod_host_hooks.h"
#include "host/osd/host_osd.h"
#include "host/video/display_timing.h"
#include "host/video/dynamic_resolution_host.h"
#include "host/video/present_sdl.h"
#include "menu/savestate_menu.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_host_api.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_resident.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_screenshot.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/input_route_debug.h"
#include "state/option_persistence.h"
#include "state/rewind.h"
#include "state/savestate.h"

namespace {

// Copies 32 entries in the order the log's array holds them, which need not be by age, so a reader
// orders them by sequence. The result is the log's running total and can exceed 32. With no ring
// it returns 0 and leaves last32 untouched.
uint64_t tray_log(DebugTrayEvent* last32) {
    const PsxDiscTrayEvent* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    for (int i = 0; ring && i < 32; ++i) {
        const PsxDiscTrayEvent& e = ring[i];
        last32[i] = DebugTrayEvent{e.sequence, e.cycle, e.origin, e.requested, e.before, e.after, e.result, e.history_discarded};
    }
    return ring ? total : 0;
}

// Returns 0 without touching `out` when no record is found for `seq`, so the caller must test the
// result before reading it.
int load_transition(uint64_t seq, DebugLoadTransition* out) {
    LoadTransitionRecord r{};
    if (!load_transition_get(seq, &r)) return 0;
    *out = DebugLoadTransition{r.frame, r.ticks, r.read_active, r.load_busy, r.turbo, r.reads};
    return 1;
}

// The launch-timing ring copied into the debug server's own record, field by field.
unsigned launch_timings(DebugLaunchTiming* out, unsigned max, uint64_t* total) {
    // The snapshot lands here first because the two record types differ. Its 256 entries also cap
    // the request: a `max` of 300 asks for 256, while `total` is filled by the snapshot itself and
    // can tell the caller that more were recorded.
    AmbertideV4::HostLaunchTimingEntry rec[256];
    uint64_t overwritten = 0;
    const unsigned n = host_launch_timing_snapshot(rec, max < 256 ? max : 256, total, &overwritten);
    for (unsigned i = 0; i < n; ++i) {
        const AmbertideV4::HostLaunchTimingEntry& r = rec[i];
        DebugLaunchTiming& d = out[i];
        d = DebugLaunchTiming{r.seq, r.scope_id, r.parent_id, r.start_us, r.duration_us, r.stage, r.ok, r.labels_truncated, {}, {}};
        // The copy length is the destination's size, so the source label arrays must be at least
        // that long. If either array changes size, check both.
        std::memcpy(d.package, r.package, sizeof d.package);
        std::memcpy(d.feature, r.feature, sizeof d.feature);
        // A label that fills its array arrives without a terminator, so the last byte is forced to
        // zero at the cost of one character.
        d.package[sizeof d.package - 1] = d.feature[sizeof d.feature - 1] = 0;
    }
    return n;
}

// Either presenter's blocked swaps: the software presenter counts them, the OpenGL one reports
// only that it turned vsync off.
void present_probe(uint32_t* slow, int* vsync_disabled) {
    *slow = present_slow_count();
    *vsync_disabled = frame_pacing().present_vsync_disabled || gl_renderer_vsync_disabled();
}

// The resident texts in the debug server's form: the length written, or the buffer's size
// when the text did not fit (the server then asks with a larger buffer).
size_t resident_status(char* buf, size_t size) {
    // The size is capped before narrowing to 32 bits; a plain cast would turn a 4 GiB buffer into
    // size 0. A successful text is always shorter than the buffer, since its terminator has to
    // fit, so a result equal to `size` can only mean failure.
    return psx_resident_status_json(buf, uint32_t(std::min<size_t>(size, UINT32_MAX))) ? std::strlen(buf) : size;
}
size_t resident_events(int frame_lo, int frame_hi, int count, char* buf, size_t size) {
    // A negative frame_hi means no upper limit: -1 becomes UINT64_MAX, so events from frame_lo
    // onward qualify.
    const uint64_t hi = frame_hi < 0 ? UINT64_MAX : uint64_t(frame_hi);
    return psx_resident_events_json(buf, uint32_t(std::min<size_t>(size, UINT32_MAX)), uint64_t(frame_lo), hi,
                                    uint32_t(count))
               ? std::strlen(buf)
               : size;
}

// The mod counters in the debug server's records (names cut to fit, always terminated).
size_t mod_counters(DebugModCounter* out, size_t max, uint64_t* overflow) {
    // Three parallel arrays: index i in each describes the same counter. The names are only
    // borrowed pointers, so their text is copied into the caller's records before returning.
    const char* names[128];
    uint64_t values[128], stamps[128];
    const int32_t total = psx_mod_counters_snapshot(names, values, stamps, 128, overflow);
    // The snapshot's count is held to both the caller's room and the local arrays: a total of 200
    // with a `max` of 64 lists 64, and with a `max` of 500 lists 128. Reading past 128 would run
    // off the arrays.
    const size_t listed = std::min<size_t>({size_t(total), max, 128});
    for (size_t i = 0; i < listed; ++i) {
        std::snprintf(out[i].name, sizeof out[i].name, "%s", names[i]);
        out[i].count = values[i];
        out[i].last_frame = stamps[i];
    }
    return listed;
}

int mod_command(const char* name, const char* args, char* reply, size_t size) {
    // The reply size is capped because the mod runtime takes a signed 32-bit length; a larger
    // value would turn negative in the cast.
    return psx_mod_run_command(name, args, reply, int32_t(std::min<size_t>(size, INT32_MAX)));
}

// Clears the record first, then lets the lookup write name, address and counts straight into it.
// Guards and cycles go through locals because the record keeps them in another form: a guard value
// of 3 becomes guarded = true, and cycles become the credit. These two are set only when the
// lookup succeeds.
int func_override(int index, DebugFuncOverride* out) {
    uint32_t guards = 0;
    int32_t cycles = 0;
    *out = DebugFuncOverride{};
    if (!func_override_get_ex(index, out->name, int(sizeof out->name), &out->addr, &out->calls, &out->guard_misses, &guards,
                              &cycles))
        return 0;
    out->guarded = guards != 0;
    out->credit = cycles;
    return 1;
}

}  // namespace

// Hands each debug module its table of host functions. The tables are static, so the pointers
// given away stay valid after this returns. They are filled by position: an entry must stand where
// its field stands in the struct, and exchanging two entries with the same signature would still
// compile. The small lambdas capture nothing, which lets them convert to plain function pointers,
// and they read the pacing and audio state at each call, not once at install.
void startup_debug_services_install(void) {
    input_route_debug_install();
    debug_host_commands_install();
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
        mod_counters,
        mod_command,
        resident_status,
        resident_events,
        func_override_count,
        func_override,
        game_options_debug_json,
        text_xlate_debug_json,
        [] { return frame_pacing().turbo_loads_enabled; },
        [](int on) { frame_pacing_set_turbo_loads_enabled(on); },
        [] { return turbo_loads_frame_count(); },
        [] { return audio_output().turbo_sink_enabled; },
        [](int on) { audio_output_set_turbo_sink_enabled(on); },
        [] { return audio_output().turbo_sink_active; },
        [] { return audio_output().turbo_sink_frames; },
        load_transition_total,
        load_transition,
    };
    debug_game_set_services(&kServices);

    // The null entries hold their places in the struct; removing one would shift every later
    // function into the wrong slot.
    static const DebugSessionServices kSession = {
        savestate_request_save,
        savestate_request_load,
        savestate_status_json,
        nullptr,  // no netplay in this build: no host and no netplay requests
        nullptr,
        nullptr,
        psx_rewind_enabled,
        psx_rewind_is_open,
        psx_rewind_title_blocked,
        psx_rewind_snap_count,
        psx_savestate_menu_get_state,
        psx_savestate_menu_overlay_image,
        psx_rewind_overlay_image,
        host_osd_image,
        psx_debug_menu_host_json,
        psx_display_timing_json,
        psx_dynres_status_json,
    };
    debug_session_set_services(&kSession);

    // Either hardware renderer brings the emulation side's VRAM up to date (the idle one does nothing).
    static const DebugPictureServices kPicture = {
        [] {
            gl_renderer_sync_cpu();
            vk_renderer_sync_cpu();
        },
        nullptr,
        gl_renderer_read_display_hires,
        ws_nw_extra,
        ws_nw_present_width,
        gpu_ws_netplay_local_viewport_width,
        gpu_ws_netplay_local_viewport_base_x,
        // The non-truncating request: a path cut short would be written somewhere else.
        psx_video_telemetry_capture,
        present_shot_seq,
        present_shot_ok,
    };
    debug_picture_set_services(&kPicture);

    static const DebugGpuServices kGpu = {
        gl_renderer_render_thread_sync,
        gl_renderer_fbo_peek_deferred,
        gpu_vertical_split_debug,
        gpu_ws_debug_json,
        gpu_ws_precise_nclip_enabled,
    };
    debug_gpu_set_services(&kGpu);
    // This module takes a single function instead of a table.
    debug_spu_set_audio_out(psx_audio_out_stats);
    static const DebugProfileServices kProfile = {stack_profile_json, launch_timings, host_launch_timing_stage_name};
    debug_profile_set_services(&kProfile);
    // The probe is handed over as a function, so the heartbeat can sample the slow-swap count and
    // vsync state whenever it calls it.
    freeze_heartbeat_set_present_probe(present_probe);
}
