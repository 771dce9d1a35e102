// Least form of the scheduler; the execution spine replaces it.
#include "host/leastform_entry_scheduler.h"

int psx_leastform_entry_scheduler = 1;
void psx_scheduler_run(CPUState*) {}
int psx_return_to_lobby_requested(void) { return 0; }
