// ROM patches applied in memory: IPS, IPS32 and BPS (with its source, target and patch CRC-32
// checks). The launcher model's ROM-patch preparation calls these on the main thread before a
// game is prepared; they keep no state and print nothing, the callers report what failed.
#pragma once
#include <stddef.h>
#include <stdint.h>

// No patched file is larger than this (more than a whole CD's raw sectors): a few bytes of patch
// can name an output of gigabytes, which is refused before any of it is made.
inline constexpr size_t kRomPatchMaxOutput = size_t(1) << 30;

// 0 not a patch, 1 IPS, 2 IPS32, 3 BPS.
int ips_detect_format(const uint8_t* patch, size_t patch_size);

// Each returns true with a new malloc'd block in *out (the caller frees it) and its length in
// *out_size; on false nothing is returned (an output past kRomPatchMaxOutput is refused). The
// source is never changed.
bool ips_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
bool bps_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
// Chooses by the patch's header; anything not a BPS goes to ips_apply.
bool rom_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size);
