/* Display lines 16 to 200: VBlank begins well before line 256, where the reference core returns
 * from its frame. */
#include "psx_guest.h"

const uint32_t ref_frames_vertical_range = 0x07000000u | 200u << 10 | 16u;
