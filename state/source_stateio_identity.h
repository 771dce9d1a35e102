// State identity digests: SHA-256 bindings (64 lower-case hex digits) of the executable, the
// input-route file and the emulation-affecting configuration (the PSX_ environment), which
// states, replays and input-route runs carry and compare when a file is resumed. Main thread at
// start-up, emulation thread later; one caller at a time, so the caches are unguarded.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each returns 1 with the digest in out[65], or 0 with out empty.
int source_stateio_file_sha256(const char* path, char out[65]);
int source_stateio_exe_sha256(char out[65]);
int source_stateio_route_sha256(char out[65]);
// "content:<digest>:<length>" of a file.
int source_stateio_content_binding(const char* path, char* out, size_t out_size);
int source_stateio_config_digest_hex(char out[65]);
int source_stateio_config_digest_legacy_hex(char out[65]);
int source_stateio_config_digest_spu_keyoff_legacy_hex(char out[65], int legacy_clock);
// Whether a stored configuration digest is acceptable now; kind: 0 current, 1 legacy clock,
// 2 SPU key-off legacy, 3 both.
int source_stateio_config_digest_accepts(const char* stored, int* kind);
// Drops the caches (tests).
void source_stateio_identity_reset(void);

#ifdef __cplusplus
}
#endif
