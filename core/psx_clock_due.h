// The catch-up for a caller that only moves the clock on to the next event of its own (the DMA's
// hold of the CPU over a linked list): like psx_devices_service_to_now, but the core's counters,
// frame clock and sample event stay behind while nothing of theirs is due, as they do after a read
// that does not name them. Every later access or whole sync brings them up first. Core and the
// wait-loop skip only.
#pragma once

void psx_devices_service_due(void);
// The I/O sync with the same rule, for a reader of none of those sources (a wait-loop run that
// reads I_STAT, a DMA channel or RAM): the count settled, every other source stepped to it.
void psx_devices_mmio_sync_due(void);
