// Local mouse, least form (see the header).
#include "host/local_mouse.h"

extern "C" void psx_local_mouse_reset(void) {}
