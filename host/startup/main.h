// The process entry: the whole life of one run, from the command line to the exit code. The
// product executable and the setup host both call it from their own `main`; the setup host has
// no BIOS backend and refuses to start a game.
#pragma once

#include "host/menu/relaunch.h"  // the argument vector, kept for a relaunch

int startup_main(int argc, char** argv, bool setup_host);
