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

// What the launcher's disc and BIOS checks compare with, set by the entry function before the
// launcher runs: the game's serial, its disc CRC and whether it has one, whether netplay is on
// offer, and the executable's path (the install folder is beside it).
struct LauncherDiscCheck {
    std::string expected_serial;
    uint32_t expected_crc = 0;
    bool has_crc = false;
    bool netplay_available = false;
    const char* argv0 = nullptr;
};
const LauncherDiscCheck& launcher_disc_check();
void launcher_disc_set_expected_serial(std::string serial);
void launcher_disc_set_expected_crc(uint32_t crc);
void launcher_disc_set_has_crc(bool has);
void launcher_disc_set_netplay_available(bool available);
void launcher_disc_set_argv0(const char* argv0);

// The --launcher-disc-check line for a filled record; `accepted` tells the exit code (0 or 1).
std::string launcher_disc_check_line(const std::string& expected, const VantorLauncherCDiscVerify& v, int ret,
                                     const std::string& config_path, bool* accepted);

void launcher_disc_verify_reset_for_tests();

const struct PsxStateRecord* launcher_disc_verify_state_records(size_t* count);
