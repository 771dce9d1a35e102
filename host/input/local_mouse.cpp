// Local mouse, least form (see the header).
#include "host/input/local_mouse.h"

extern "C" void psx_local_mouse_reset(void) {}
