// Session teardown: the orderly shutdown of every exit path and the teardown that keeps the
// process for the launcher; a subsystem that gains a release adds it in the order this file
// keeps. Every step tests its resource first, so both sequences are safe twice and when parts
// never started. The in-game menu sits above the host frame: it is detached through the host's
// UI hooks.
#include "host/frame/session_teardown.h"

#include "diag/crash_trace.h"
#include "debug/debug_server.h"
#include "diag/freeze_heartbeat.h"
#include "diag/function_trace.h"
#include "exec/autocompile.h"
#include "exec/overlay_capture.h"
#include "exec/scheduler.h"
#include "host/audio/audio_output.h"
#include "host/input/local_mouse.h"
#include "host/cards/memcard.h"
#include "host/input/netplay_stub.h"
#include "host/input/player_devices.h"
#include "host/osd/host_osd.h"
#include "host/osd/host_ui_slots.h"
#include "host/replay/replay_host.h"
#include "host/video/video_startup.h"
#include "mods/mod_disc.h"
#include "platform/fresh_file.h"
#include "state/replay_session.h"
#include "state/rewind.h"

#include <unistd.h>

#include <cstdio>
#include <string>

void shutdown_runtime(void) {
    // Frames stop from here on while the steps below wait for threads and processes: that is an
    // exit, not a freeze, so the watchdog stands down before it could judge one.
    freeze_heartbeat_stop();
    // The compiler first: its process group ends and nothing it half wrote is taken.
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    debug_server_shutdown();
    // A recording the player quits is finished and kept; a playback gets its "incomplete" verdict.
    psx::replay_session_shutdown();
    replay_overlay_unpin_if_idle();
    host_osd_set_rec(0);
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    std::fflush(stdout);
    // The device is closed before the ring its callback reads is freed.
    audio_session_stop();
    input_player_close();
    video_session_end();
}

void teardown_game_session_keep_lobby(void) {
    // The launcher that follows polls for no soft exit: a signal there ends the run at once.
    psx_crash_trace_soft_exit_unpolled();
    host_ui_menu_detach();
    // The roster's disc callbacks belong to this session.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_netplay_shutdown();
    // The history is this game's: the next session configures its own, or none.
    psx_rewind_shutdown();
    memcard_flush_all();
    audio_session_stop();
    input_player_close();
    video_session_end();
    psx_clear_return_to_lobby();
}

bool host_frame_session_write_exit_trace(const CPUState* cpu, const char* path) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": "
                  "\"0x%08X\",\n  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                  cpu->pc, cpu->gpr[31], cpu->gpr[29], (unsigned long long)function_trace_seq());
    std::string text = line;
    // No function trace ring exists yet, so the tail is empty whatever the count says.
    text += "  ],\n  \"stack\": [\n";
    const uint32_t base = (cpu->gpr[29] - 64u) & ~3u;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + 4u * i;
        const uint32_t val = cpu->read_word ? cpu->read_word(addr) : 0u;
        std::snprintf(line, sizeof line, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                      i + 1 < 40 ? "," : "");
        text += line;
    }
    text += "  ]\n}\n";
    return path && psx_fresh_file_write(path, text.data(), text.size(), 0644) == 0;
}
