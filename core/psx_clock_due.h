// The catch-up for a caller that only moves the clock on to the next event of its own (the DMA's
// hold of the CPU over a linked list): like psx_devices_service_to_now, but the core's counters,
// frame clock and sample event stay behind while nothing of theirs is due, as they do after a read
// that does not name them. Every later access or whole sync brings them up first. Core only.
#pragma once

void psx_devices_service_due(void);
