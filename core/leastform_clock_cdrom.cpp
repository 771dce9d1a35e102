// Least form of the CD-ROM drive controller: an idle drive that never interrupts.
#include "core/leastform_clock_cdrom.h"

void cdrom_advance(uint32_t) {}
int cdrom_load_in_progress(void) { return 0; }
