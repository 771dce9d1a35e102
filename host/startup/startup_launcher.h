// Launcher decision and the handling of the launcher's result. The decision order makes an
// explicit request win over every reason to skip the launcher; the result decides whether the
// run ends (with its exit code) or goes on to the session start. Also the --launcher-disc-check
// option, which judges a disc as the launcher would and ends the run.
#pragma once
#include "host/startup/startup_session.h"

// Whether the launcher runs (`no_launcher_env`: PSX_NO_LAUNCHER present, any value).
bool startup_launcher_wanted(const StartupSession& s, bool no_launcher_env);

// -1 to go on to the session start, else the exit code for the launcher's result. `disc_path`
// is what a relaunch after a build starts with.
int startup_launcher_result(int result, const std::string& disc_path = std::string());

// Decision, run and result; -1 to go on. A signal taken while the launcher showed ends the run.
int startup_launcher_step(StartupSession& s);

// Ends the run for a soft exit that the main thread took before the devices start (`sig`; 0:
// returns at once): the overlay worker is joined, then the orderly shutdown exits with the
// signal's code.
void startup_soft_exit_end(int sig);

// Publishes the game's disc expectations to the launcher's disc callbacks (before any of them runs).
void startup_launcher_publish_expectations(const StartupSession& s);

// --launcher-disc-check: prints the check line for the --disc image (else the default disc) and
// returns the exit code, 0 when the launcher would accept it.
int startup_launcher_disc_check(StartupSession& s);
