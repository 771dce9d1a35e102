// Widescreen, least form (see the header).
#include "enhance/widescreen.h"

extern "C" __attribute__((weak)) void refresh_widescreen_projection(void) {}
