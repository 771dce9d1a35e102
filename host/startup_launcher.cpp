// Launcher step of the process entry. Until the launcher window exists its least form answers
// result 2 ("no launcher window") and start-up goes on as without a launcher.
#include "host/startup_launcher.h"

#include "host/leastform_entry_diag.h"
#include "host/leastform_entry_launcher.h"
#include "platform/env_switch.h"

#include <cstdio>

bool startup_launcher_wanted(const StartupSession& s, bool no_launcher_env) {
    if (s.cli.launcher_requested) return true;
    if (no_launcher_env) return false;
    if (s.cli.no_launcher) return false;
    if (s.settings.has_skip_launcher && s.settings.skip_launcher) return false;
    return true;
}

int startup_launcher_result(int result) {
    switch (result) {
    case 1:
        std::printf("ambertide: launcher closed; exiting.\n");
        psx_crash_trace_set_exit_origin("launcher_closed");
        return 0;
    case 3:
        std::printf("ambertide: relaunch after generate/rebuild\n");
        psx_crash_trace_set_exit_origin("setup_relaunch");
        // The relaunch would have ended this process; coming back means it failed, and a
        // failed relaunch is never reported as success.
        return 1;
    case 4:
        // No regional catalog is in this build, so no profile can take the run over.
        return 1;
    default:
        // 0 (play) reads the launcher's record back, which arrives with the launcher window;
        // 2 and every other value start as without a launcher.
        return -1;
    }
}

int startup_launcher_step(StartupSession& s) {
    if (!startup_launcher_wanted(s, psx_env_present("PSX_NO_LAUNCHER"))) return -1;
    return startup_launcher_result(vantor_launcher_run_window());
}
