// Timed exit (see frame_timed_exit.h). The variable is read on the first frame only; no
// shutdown sequence runs before the exit, exit handlers (memory-card flush) do.
#include "host/frame/frame_timed_exit.h"

#include <cstdio>
#include <cstdlib>

#include "diag/crash_trace.h"
#include "diag/freeze_heartbeat.h"
#include "host/frame/frame_state.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "platform/host_time.h"

namespace {
int64_t s_limit_ms = -1;
uint64_t s_first_ms = 0;
}  // namespace

int host_frame_timed_exit_due(const char* value, uint64_t now_ms) {
    if (s_limit_ms < 0) {
        launcher_boot_timing_mark("host:first_frame");
        long long v = value && *value ? std::atoll(value) : 0;
        s_limit_ms = v > 0 ? v : 0;
        s_first_ms = now_ms;
        if (s_limit_ms > 0)
            std::printf("ambertide: will exit after %lld ms (PSX_EXIT_AFTER_MS)\n", (long long)s_limit_ms);
    }
    return s_limit_ms > 0 && now_ms - s_first_ms >= static_cast<uint64_t>(s_limit_ms);
}

void host_frame_timed_exit_tick(void) {
    if (!host_frame_timed_exit_due(std::getenv("PSX_EXIT_AFTER_MS"), psx_host_mono_ms())) return;
    std::printf("ambertide: PSX_EXIT_AFTER_MS reached, exiting\n");
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin("exit_after_ms");
    // The exit handlers join threads with the frames stopped: no freeze for the watchdog to judge.
    freeze_heartbeat_stop();
    std::exit(0);
}

int64_t host_frame_timed_exit_limit_ms(void) { return s_limit_ms; }

void host_frame_timed_exit_reset(void) {
    s_limit_ms = -1;
    s_first_ms = 0;
}

const PsxStateRecord* host_frame_timed_exit_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("frame_timed_exit.limit", s_limit_ms, PSX_STATE_CACHE),  // read on the first frame
        PSX_STATE_RECORD("frame_timed_exit.first", s_first_ms, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
