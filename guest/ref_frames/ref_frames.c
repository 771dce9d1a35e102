/* Frames for the reference timing runs: the reset display range (which the reference raster
 * blanks at line 256) or the vertical range of the program's variant, and a flat quad drawn after
 * every VBlank, for ever; the route that feeds the run ends it. */
#include "psx_guest.h"
#include "psx_regs.h"

#define GPU0 REG32(0xBF801810u)
#define GPU1 REG32(0xBF801814u)

/* The variant's GP1 vertical display range word, 0 to keep the reset range. */
extern const uint32_t ref_frames_vertical_range;

int main(void) {
    GPU1 = 0x00000000u; /* reset: display lines 16 to 256 */
    if (ref_frames_vertical_range) GPU1 = ref_frames_vertical_range;
    GPU1 = 0x03000000u; /* display on */
    GPU0 = 0xE3000000u;
    GPU0 = 0xE4000000u | 319u | 239u << 10;
    GPU0 = 0xE5000000u;
    guest_puts("ref_frames running\n");
    for (uint32_t frame = 0;; frame++) {
        I_STAT = ~1u;
        while (!(I_STAT & 1u)) {
        }
        GPU0 = 0x28000000u | ((frame * 8u) & 0xFFu);
        GPU0 = 0x00100010u;
        GPU0 = 0x00100040u;
        GPU0 = 0x00400010u;
        GPU0 = 0x00400040u;
    }
}
