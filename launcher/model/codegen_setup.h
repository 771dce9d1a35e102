// The per-build binding of the setup back end: this build's code-generation record and the three
// calls process start-up makes. The record is bound only by the setup host's entry (the product
// binds none, so it answers the service options as a build without a record and never forwards).
#pragma once

// Kept to declarations so the host's entry files need not see the launcher's records.
struct CodegenHostConfig;
struct VantorLauncherCGameInfo;

// This build's record ("Gale Harbor").
const CodegenHostConfig* psx_game_codegen_config();
// Binds `cfg` (null: none) for the three calls below; the setup host's entry binds the record.
void psx_game_codegen_bind(const CodegenHostConfig* cfg);

// Answers --setup-selfcheck and --collect-diagnostics (ending the process), or forwards the start
// to the built product (ending the process); returns when this executable must run itself.
void psx_game_codegen_forward_if_built(int argc, char** argv);
// Installs the setup back end's hooks into the launcher's game description.
void psx_game_codegen_setup_apply(VantorLauncherCGameInfo* info);
// After the launcher asked for a relaunch: starts the executable its build job named (see
// vantor_launcher_relaunch_exe) with the player's disc and BIOS beside the product and ends the
// process (0 started, 1 the start failed). Without a relaunch target or a bound record it says so
// and returns; the caller then ends the run with code 1.
void psx_game_codegen_relaunch_or_exit(const char* disc_path);
