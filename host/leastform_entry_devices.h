// Least form of the devices the entry brings up that have not landed: DMA, root counters,
// interrupt controller reset, SIO port, memory cards and the CD-ROM drive.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void dma_init(void);
void timers_init(void);
void interrupts_init(void);
void sio_init(void);
void cdrom_init(const char* disc_path);
int cdrom_has_disc(void);
void cdrom_set_exception_probe(int (*probe)(void));

typedef struct MemcardSlotConfig {
    const char* card1_path;
    int card1_inserted;
    const char* card2_path;
    int card2_inserted;
} MemcardSlotConfig;
void memcard_init_slots(const char* folder, const MemcardSlotConfig* slots);
void memcard_flush_all(void);

#ifdef __cplusplus
}
#endif
