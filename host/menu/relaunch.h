// Self-relaunch for settings that only apply in a new process: the same executable with the
// same argument vector, started without a shell; the in-game menu's way to apply them, and its
// way back to the launcher. Returns only when the start failed (errno).
#pragma once
#include <stddef.h>
#include <string>
#include <vector>

// The process's argument vector, which the entry keeps for a relaunch.
void psx_relaunch_set_main_args(int argc, char** argv);
int psx_relaunch_main_argc(void);
char** psx_relaunch_main_argv(void);
const struct PsxStateRecord* menu_relaunch_state_records(size_t* count);

extern "C" int psx_relaunch_self(int argc, char** argv);

// Tests: the program started instead of this executable (null restores it).
extern "C" void psx_relaunch_set_program(const char* path);

// The argument vector that opens the launcher again with the session's disc: --launcher added,
// --no-launcher dropped, and --disc `disc` added when the vector names no disc of its own.
std::vector<std::string> psx_relaunch_launcher_args(int argc, char** argv, const std::string& disc);
// Relaunches into the launcher (psx_relaunch_launcher_args of the entry's vector).
int psx_relaunch_to_launcher(void);
// The disc the session plays, which a return to the launcher keeps selected.
void psx_relaunch_set_session_disc(const std::string& disc);
