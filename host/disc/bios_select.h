// BIOS resolution and validation at session start: the requested BIOS file (command line,
// settings, launcher or "bios.cfg"), identified by size and CRC-32, its registered backend made
// active, the built-in image where allowed, else the picker. Main thread, before any device
// is initialised; the launcher's BIOS checks reuse the path and identification functions.
#pragma once
#include "exec/psx_bios_backend.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Whether the game lets the built-in image (OpenBIOS) stand in for a retail BIOS.
bool disc_bios_select_openbios_allowed();
void disc_bios_select_set_openbios_allowed(bool allowed);

std::filesystem::path disc_resolve_bios_path(const char* requested, const char* argv0);
std::filesystem::path disc_discover_retail_bios_near(const char* argv0);
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out, uint64_t* size_out);
std::string disc_bios_accepted_images();
bool validate_bios_for_launch(const std::filesystem::path& path);
// Some registered backend was compiled from one particular image; false when only the
// interpreter, which runs any image as it is, serves.
bool bios_backend_image_specific(void);
// The notice a setup host gives in place of a game it has not built yet.
const char* disc_bios_setup_host_title(void);
const char* disc_bios_setup_host_text(void);
std::filesystem::path disc_resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_request);
const char* psx_expected_bios_label();

void disc_bios_select_reset_for_tests();
