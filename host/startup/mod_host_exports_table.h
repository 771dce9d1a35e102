// The host functions plug-ins may call, by name (the list is mods/mod_host_exports.h): the lookup
// behind PsxModHostApi::host_symbol, and the names in list order for checks.
#pragma once
#include <stdint.h>

extern "C" void* psx_mod_host_symbol(const char* name);
uint32_t psx_mod_host_export_count();
const char* psx_mod_host_export_name(uint32_t index);
