// BIOS selection: the host's verdict on the chosen BIOS (or the built-in one), the status line,
// the confirmation of a BIOS that must first be compiled into the build, the provisional swap
// that a regeneration or BIOS-preparation job settles, and the gates that keep Play and Generate
// from a BIOS that cannot run. Main thread; the jobs run through launcher_prepare.
#pragma once
#include "launcher/model/launcher_model.h"

void launcher_model_refresh_bios_status(LauncherModel* m);
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
bool launcher_model_bios_applies(const LauncherModel* m);
// The build's own OpenBIOS can be chosen instead of a retail image.
bool launcher_model_bundled_bios_offered(const LauncherModel* m);
bool launcher_model_bios_missing(const LauncherModel* m);
bool launcher_model_setup_bios_blocks_generate(const LauncherModel* m);
bool launcher_model_bios_blocks_play(const LauncherModel* m);
// The "BIOS not ready to Play" prompt: opened by a PLAY the BIOS blocks; Use OpenBIOS goes back to
// the built-in kernel, Generate compiles the chosen BIOS in (setup host only).
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_use_openbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
// Only a BIOS that needs compiling in, on a host that can compile it, is mended by Generate; a
// missing or unusable file is not.
bool launcher_model_bios_play_can_generate(const LauncherModel* m);
// The build is generated already, so the wizard's media step only confirms the BIOS and the disc.
bool launcher_model_setup_media_confirm_only(const LauncherModel* m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
bool launcher_model_can_start_bios_regen(const LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
bool launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
// Settling the provisional swap when a job ends: final keeps the new BIOS, undo puts the old one back.
void launcher_model_bios_swap_final(LauncherModel* m);
void launcher_model_bios_swap_undo(LauncherModel* m);
