// SHA-256 (FIPS 180-4) on a caller-owned context, a one-shot routine, and a file hasher that
// streams a file in 1 MiB reads. Used for file, disc-layout, state and mod-resource identities.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <filesystem>
extern "C" {
#endif

typedef struct PsxSha256Ctx {
    uint32_t state[8];
    uint64_t byte_count;
    uint8_t pending[64];
    uint64_t pending_len;  // 0..63 between calls
} PsxSha256Ctx;

typedef enum PsxFileHashResult {
    PSX_FILE_HASH_OK = 0,
    PSX_FILE_HASH_OPEN_FAILED = 1,
    PSX_FILE_HASH_READ_FAILED = 2,
} PsxFileHashResult;

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len);
// Writes the 32-byte digest; the context is spent afterwards until the next init.
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]);

#ifdef __cplusplus
}

// SHA-256 of a whole file. `out` is written only when the result is PSX_FILE_HASH_OK.
PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]);
#endif
