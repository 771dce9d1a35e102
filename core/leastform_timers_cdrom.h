// Least form of the CD-ROM drive's DMA entry points.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int cdrom_dma_sector_word_count(void);
int cdrom_get_setloc_lba(void);

#ifdef __cplusplus
}
#endif
