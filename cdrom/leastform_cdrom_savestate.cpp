// Least form of the save-state module's disc scope: states are not kept per disc yet.
#include "cdrom/leastform_cdrom_savestate.h"

void savestate_set_disc_scope(int) {}
