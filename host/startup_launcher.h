// Launcher decision and the handling of the launcher's result. The decision order makes an
// explicit request win over every reason to skip the launcher; the result decides whether the
// run ends (with its exit code) or goes on to the session start.
#pragma once
#include "host/startup_session.h"

// Whether the launcher runs (`no_launcher_env`: PSX_NO_LAUNCHER present, any value).
bool startup_launcher_wanted(const StartupSession& s, bool no_launcher_env);

// -1 to go on to the session start, else the exit code for the launcher's result.
int startup_launcher_result(int result);

// Decision, run and result; -1 to go on.
int startup_launcher_step(StartupSession& s);
