// Least form of the SIO port's queries: no progress, never inside a memory-card transaction.
#include "core/leastform_timers_sio.h"

uint32_t sio_get_seq(void) { return 0; }
int sio_card_protocol_active(void) { return 0; }
