// Setup back end: code generation of a game's build, which the entry forwards to when a
// code-generation record is linked and which relaunches the rebuilt product. Least form: no
// record is linked, so nothing is forwarded and a relaunch has no target.
#pragma once

// Answers --setup-selfcheck and --collect-diagnostics (ending the process) as a build without a
// code-generation record does; otherwise returns, and this build runs itself.
void psx_game_codegen_forward_if_built(int argc, char** argv);

// Would start the rebuilt product; with no relaunch target it prints why and returns, and the
// caller ends the run with code 1.
void psx_game_codegen_relaunch_or_exit(const char* disc_path);
