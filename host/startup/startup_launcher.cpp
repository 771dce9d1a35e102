// Launcher step of the process entry: the launcher window before the session, skipped by a
// headless run (there is no window to show it in). Every result that ends the run joins the
// overlay-toolchain worker first.
#include "host/startup/startup_launcher.h"

#include "host/disc/disc_select.h"
#include "host/launcher/launcher_disc_verify.h"
#include "diag/crash_trace.h"
#include "launcher/model/codegen_setup.h"
#include "launcher/model/launcher_records.h"
#include "host/disc/regional_build.h"
#include "host/startup/startup_launcher_window.h"
#include "host/startup/startup_overlay_worker.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstring>

bool startup_launcher_wanted(const StartupSession& s, bool no_launcher_env) {
    if (s.cli.launcher_requested) return true;
    if (no_launcher_env) return false;
    if (s.cli.no_launcher) return false;
    if (s.settings.has_skip_launcher && s.settings.skip_launcher) return false;
    return true;
}

int startup_launcher_result(int result, const std::string& disc_path) {
    std::string ignored;
    switch (result) {
    case LAUNCHER_RUN_QUIT:
        std::printf("ambertide: launcher closed; exiting.\n");
        psx_crash_trace_set_exit_origin("launcher_closed");
        startup_overlay_worker_join(ignored);
        return 0;
    case LAUNCHER_RUN_RELAUNCH:
        std::printf("ambertide: relaunch after generate/rebuild\n");
        psx_crash_trace_set_exit_origin("setup_relaunch");
        startup_overlay_worker_join(ignored);
        psx_game_codegen_relaunch_or_exit(disc_path.c_str());
        // The relaunch would have ended this process; coming back means it failed, and a
        // failed relaunch is never reported as success.
        return 1;
    case LAUNCHER_RUN_HANDOVER:
        startup_overlay_worker_join(ignored);
        // The other build's exit code, or 1 when no profile was chosen or it did not start.
        return AmbertideV4::regional::handoff();
    default:
        // Play has already taken the chosen disc; no window and every other value start as
        // without a launcher.
        return -1;
    }
}

int startup_launcher_step(StartupSession& s) {
    if (!startup_launcher_wanted(s, psx_env_present("PSX_NO_LAUNCHER"))) return -1;
    if (s.cli.headless) return -1;
    startup_launcher_publish_expectations(s);
    std::string chosen;
    // Play has already taken the chosen disc (normalised) into the session.
    const int result = startup_run_launcher_window(s, &chosen);
    startup_soft_exit_end(startup_launcher_signal());
    return startup_launcher_result(result, result == LAUNCHER_RUN_RELAUNCH && !chosen.empty() ? chosen : s.disc_path);
}

void startup_soft_exit_end(int sig) {
    if (!sig) return;
    std::string ignored;
    startup_overlay_worker_join(ignored);
    psx_crash_trace_soft_exit_end(sig);
}

void startup_launcher_publish_expectations(const StartupSession& s) {
    launcher_disc_set_expected_serial(s.game ? s.game->id : std::string());
    launcher_disc_set_expected_crc(s.game ? s.game->disc_crc : 0);
    launcher_disc_set_has_crc(s.game && s.game->has_disc_crc);
    launcher_disc_set_argv0(s.argv0);
}

int startup_launcher_disc_check(StartupSession& s) {
    std::string ignored;
    startup_overlay_worker_join(ignored);
    startup_launcher_publish_expectations(s);
    const std::string disc =
        s.cli.has_disc ? normalize_disc_path_for_launch(s.cli.disc_path).string() : s.disc_path;
    VantorLauncherCDiscVerify v;
    std::memset(&v, 0, sizeof v);
    const int ret = ae_disc_verify(disc.c_str(), &v);
    bool accepted = false;
    const std::string line =
        launcher_disc_check_line(launcher_disc_check().expected_serial, v, ret, s.game_toml.string(), &accepted);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return accepted ? 0 : 1;
}
