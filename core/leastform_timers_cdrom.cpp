// Least form of the CD-ROM drive's DMA entry points: a drive that never has data ready.
#include "core/leastform_timers_cdrom.h"

int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_dma_sector_word_count(void) { return 512; }
int cdrom_get_setloc_lba(void) { return -1; }
