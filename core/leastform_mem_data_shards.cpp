// Least form of the memoised guest calls (never recording here) (see the header).
#include "core/leastform_mem_data_shards.h"

int g_ds_recording = 0;
void ds_note_read(uint32_t, int) {}
void ds_note_write(uint32_t, int) {}
void ds_note_dma_write(void) {}
