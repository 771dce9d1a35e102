// Self-relaunch for settings that only apply in a new process: the same executable with the
// same argument vector, started without a shell; the in-game menu's way to apply them. Returns
// only when the start failed (errno).
#pragma once

// The process's argument vector, which the entry keeps for a relaunch.
extern int g_main_argc;
extern char** g_main_argv;

extern "C" int psx_relaunch_self(int argc, char** argv);

// Tests: the program started instead of this executable (null restores it).
extern "C" void psx_relaunch_set_program(const char* path);
