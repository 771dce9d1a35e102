// Least form of the SIO port: an idle port that never interrupts.
#include "core/leastform_clock_sio.h"

void sio_advance(uint32_t) {}
