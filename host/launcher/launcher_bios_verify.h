// The launcher's BIOS callbacks: `ae_bios_verify` judges a chosen BIOS file for the launcher's
// BIOS row, `ae_bios_prepare` builds a BIOS module for a known retail image on the launcher's
// job thread. The launcher never reads BIOS files itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_records.h"

extern "C" {
int32_t ae_bios_verify(const char* path, VantorLauncherCBiosVerify* out);
int32_t ae_bios_prepare(const char* path, char* err, size_t err_size, VantorLauncherProgressFn progress, void* user);
void ae_bios_prepare_progress(void* ctx, float fraction, const char* stage);
}

// The launcher offers a BIOS choice: a backend of this build can be selected, or the interpreter
// runs the image the player names (as --bios does); never in the setup host, which runs nothing.
bool ae_bios_selectable(bool setup_host);

// Set by the entry function before the launcher runs: this executable can Generate & rebuild.
bool launcher_can_regen();
void launcher_set_can_regen(bool can);
const struct PsxStateRecord* launcher_bios_verify_state_records(size_t* count);
