// Native-wide backface tables: guest branches that decide from an NCLIP result whether a primitive
// faces the camera. In native-wide space a primitive the 4:3 test calls a backface may face the
// camera; these sites ask the GTE for the sign computed again there. Plug-ins fill the tables at
// activation (checked on every call); the interpreter's site hooks call psx_ws_nclip_branch.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each returns 1 when the table was replaced, 0 when the call broke the contract (reported on
// standard error with the calling plug-in; the table is left as it was).
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int count);
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, int count);
// The listed site (address and word) tests the previous primitive's NCLIP, not the current one's.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t addr, uint32_t word);
// Backface decisions the native-wide test changed since the site table was last filled.
uint64_t gpu_ws_native_wide_nclip_rescues(void);

// Session start: both tables empty, the counter 0.
void ws_nclip_reset(void);
const PsxStateRecord* ws_nclip_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
