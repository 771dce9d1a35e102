// Least form of the diagnostics hooks the port feeds (card data probe, read summary, event ring).
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void card_data_writes_arm(uint8_t byte, int state, int data_index, int slot);
void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              int data_index, const uint8_t* data);
void starvation_ring_record(int kind, uint8_t byte, uint16_t ctrl, uint16_t stat,
                            const uint32_t* pace, int pace_count);

#ifdef __cplusplus
}
#endif
