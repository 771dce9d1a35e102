// Disc image digests for replay and route identity. Hashing a CD image of hundreds of megabytes
// on every start would be slow, so whole-file SHA-256 values are remembered in a text cache
// ("disc_digests.tsv") keyed by size, modification time, a quick key of the first and last 64 KiB
// and the path. A cancel flag lets start-up stop running work from another thread.
#pragma once
#include <cstdint>
#include <string>

namespace psx {

// Empty or null: no cache, every digest is computed in full.
void disc_digest_cache_set_path(const char* path);
// Non-zero asks every running computation to stop; zero clears the request. Returns the flag.
int disc_digest_cache_cancel(int flag);
// SHA-256 of the whole file in 1 MiB reads, testing the cancel flag before each read.
bool disc_digest_full_sha256(const char* path, uint8_t out[32]);
// The same through the cache: a line is trusted only when size, time, quick key and path match.
bool disc_digest_cache_sha256(const char* path, uint8_t out[32]);
// The 16-hex-digit quick key; false on a read error.
bool disc_digest_quick_key(const char* path, std::string* key);

// The disc digest of an image: kind 2 the file's SHA-256; kind 1 for a ".cue" sheet, the SHA-256
// of the sheet's digest in hex followed by "\n" and each BINARY track's digest in hex. Null on
// success, else a reason such as "cannot read a cue track".
const char* disc_digest_path(const std::string& path, int* kind, uint8_t digest[32], bool use_cache);

std::string sha256_hex(const uint8_t digest[32]);

}  // namespace psx
