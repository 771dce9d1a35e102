// The launcher's disc callbacks: `ae_disc_verify` judges a picked image for the launcher's disc
// row (also the entry function's --launcher-disc-check mode), `ae_prepare_disc` converts a raw
// 2448-byte-sector dump into a cue/bin image with the install's conversion script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/model/launcher_records.h"

extern "C" {
int ae_disc_verify(const char* image, VantorLauncherCDiscVerify* out);
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size);
}

// Host state of the launcher callbacks, written by the entry function before the launcher runs.
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern bool g_lnch_netplay_available;
extern const char* g_lnch_argv0;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

// The --launcher-disc-check line for a filled record; `accepted` tells the exit code (0 or 1).
std::string launcher_disc_check_line(const std::string& expected, const VantorLauncherCDiscVerify& v, int ret,
                                     const std::string& config_path, bool* accepted);

void launcher_disc_verify_reset_for_tests();
