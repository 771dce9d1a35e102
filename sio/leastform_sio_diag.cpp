// Least form of the diagnostics hooks the port feeds: each records nothing.
#include "sio/leastform_sio_diag.h"

void card_data_writes_arm(uint8_t, int, int, int) {}
void card_read_summary_record(int, uint8_t, uint16_t, uint8_t, int, const uint8_t*) {}
void starvation_ring_record(int, uint8_t, uint16_t, uint16_t, const uint32_t*, int) {}
