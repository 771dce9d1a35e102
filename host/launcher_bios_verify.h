// The launcher's BIOS callbacks: `ae_bios_verify` judges a chosen BIOS file for the launcher's
// BIOS row, `ae_bios_prepare` builds a BIOS module for a known retail image on the launcher's
// job thread. The launcher never reads BIOS files itself.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
typedef struct VantorLauncherCBiosVerify {
    int32_t ok;
    int32_t wrong_image;
    char status[160];
    int32_t needs_regen;
    int32_t not_applicable;
} VantorLauncherCBiosVerify;

typedef void (*VantorLauncherProgressFn)(void* user, float fraction, const char* stage);

int32_t ae_bios_verify(const char* path, VantorLauncherCBiosVerify* out);
int32_t ae_bios_prepare(const char* path, char* err, size_t err_size, VantorLauncherProgressFn progress, void* user);
void ae_bios_prepare_progress(void* ctx, float fraction, const char* stage);
}

static_assert(sizeof(VantorLauncherCBiosVerify) == 4 + 4 + 160 + 4 + 4, "launcher BIOS record layout");
static_assert(offsetof(VantorLauncherCBiosVerify, needs_regen) == 168, "launcher BIOS record layout");

// Set by the entry function before the launcher runs: this executable can Generate & rebuild.
extern bool g_lnch_can_regen;
