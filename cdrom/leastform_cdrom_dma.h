// Least form of the DMA controller's transfer query, as far as the drive calls it.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
int dma_cdrom_transfer_active(void);
#ifdef __cplusplus
}
#endif
