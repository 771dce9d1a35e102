// The launcher's one-shot SHA-1 and SHA-256 over a memory buffer: game files are identified and
// patched ROMs verified by them. Independent of the guest core's SHA-256; no state, any thread.
#pragma once
#include <stdint.h>

void vantorui_sha256_compute(const void* data, uint64_t len, uint8_t digest[32]);
void vantorui_sha1_compute(const void* data, uint64_t len, uint8_t digest[20]);
// 40 lower-case hexadecimal digits and a terminating zero.
void vantorui_sha1_hex(const uint8_t digest[20], char out[41]);
