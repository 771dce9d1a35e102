// Least form of the SIO port's progress and memory-card queries used by the VBlank hold-off.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);

#ifdef __cplusplus
}
#endif
