// Session start of the process entry: after the launcher (or without it) the disc is resolved
// and validated, the session's mods are committed, the BIOS is resolved, the program-set lock is
// taken, the required original disc is checked and the BIOS made active. Every failure is a
// start refusal; the entry ends the run with the code returned. Main thread, once per process.
#pragma once
#include "host/startup/startup_session.h"

// -1 to go on to device initialisation, else the exit code.
int startup_session_start(StartupSession& s);

// The per-session set-up of enhancements (given whether netplay is configured): resets what a
// mod may have forced for the previous start. False after printing its reason.
bool session_enhancement_setup(bool netplay);

// Whether a registered BIOS backend was made from one exact image (identified by size and
// CRC-32). The interpreter backend is not: it runs whatever image the ROM holds.
bool startup_bios_image_specific(void);
