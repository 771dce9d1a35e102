// Least form of the host frame; the host frame loop replaces it.
#include "host/leastform_entry_host_frame.h"

int sdl_vblank_present(void) { return 0; }
