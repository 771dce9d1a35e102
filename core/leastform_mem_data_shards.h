// Least form of the memoised guest calls (never recording here), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ds_recording;
void ds_note_read(uint32_t addr, int width);
void ds_note_write(uint32_t addr, int width);
void ds_note_dma_write(void);

#ifdef __cplusplus
}
#endif
