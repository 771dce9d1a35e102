// CRC-32 (ISO-HDLC / IEEE 802.3 / zlib / PNG: reflected polynomial 0xEDB88320, preset all ones,
// result inverted). The core routine is slicing-by-8 for the hot paths (RAM and VRAM digests,
// code-range validation, whole-disc checks); the launcher keeps a byte-at-a-time copy.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Continues a running CRC register over `len` bytes. Neither presets nor inverts: start from
// 0xFFFFFFFF and invert the final value for a standard CRC. Any alignment; no allocation.
uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len);
// Standard CRC-32 of one buffer (0 for an empty one).
uint32_t crc32_compute(const void* data, uint64_t len);
// The launcher's copy: same result as crc32_compute for every input, one byte per step.
uint32_t vantorui_crc32_compute(const void* data, uint64_t len);

#ifdef __cplusplus
}
#endif
