// Least form of the DMA controller's transfer query: no channel-3 transfer ever runs.
#include "cdrom/leastform_cdrom_dma.h"

int dma_cdrom_transfer_active(void) { return 0; }
