// The stored form of the whole controller port (save-state section 13): registers, pad machine,
// live and saved card machines, pacing, ACK and interrupt state, rumble map and the reference
// models' extras. Little-endian, packed; card images live in their own files, outside it. The
// save-state writer and reader call the quartet; replay digests ask for the section ends.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* out);
int sio_snapshot_shape_ok(uint32_t length);
int sio_snapshot_validate(const uint8_t* data, uint32_t length);
int sio_snapshot_read(const uint8_t* data, uint32_t length);
uint32_t sio_replay_snapshot_bytes(void);
void sio_replay_snapshot_write(uint8_t* out);
int sio_replay_snapshot_shape_ok(uint32_t length);
int sio_replay_snapshot_validate(const uint8_t* data, uint32_t length);
int sio_replay_snapshot_read(const uint8_t* data, uint32_t length);
uint32_t sio_snapshot_section_ends(uint32_t out[5]);
uint32_t sio_source_survey_sizes(uint32_t out[5]);
int sio_source_fsm_live(int* pad, int* card);
// The port's record beside section 13 (SIO1, device choice and its inputs, the card's
// present-hold); `apply` 0 only checks.
uint32_t sio_extra_snapshot_bytes(void);
void sio_extra_snapshot_write(uint8_t* out);
int sio_extra_snapshot_read(const uint8_t* data, uint32_t length, int apply);
// Port 2's pad machine, its own record beside them; `apply` 0 only checks.
uint32_t sio_pad2_snapshot_bytes(void);
void sio_pad2_snapshot_write(uint8_t* out);
int sio_pad2_snapshot_read(const uint8_t* data, uint32_t length, int apply);

#ifdef __cplusplus
}
#endif
