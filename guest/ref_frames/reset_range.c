/* The reset display range: VBlank begins at line 256, where the reference core returns. */
#include "psx_guest.h"

const uint32_t ref_frames_vertical_range = 0;
