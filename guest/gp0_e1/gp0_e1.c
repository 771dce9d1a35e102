/* The draw mode GP0(E1) as GPUSTAT shows it: its bits 0-10 land in GPUSTAT 0-10 and its texture
 * disable (bit 11) in GPUSTAT 15, but only while GP1(09) allows it; dropping the allowance keeps
 * the latched bit until the next draw-mode write. A textured polygon's texture-page attribute
 * replaces the page bits (0-8) and the texture disable, and leaves dither and drawing to the
 * display (9-10) alone. */
#include <stdint.h>

#include "guest_gpu.h"
#include "pass_list.h"

#define STAT_MODE 0x87FFu /* GPUSTAT bits that the draw mode fills */

static uint32_t mode_bits(void) { return GP1 & STAT_MODE; }

/* A small textured triangle whose second texel word carries `page`. */
static void textured_triangle(uint32_t page) {
    gp0(CMD(0x24, 0x808080));
    gp0(XY(600, 300));
    gp0(UV(0, 0, 0));
    gp0(XY(608, 300));
    gp0(UV(8, 0, page));
    gp0(XY(600, 308));
    gp0(UV(0, 8, 0));
}

int main(void) {
    pl_title("gpu/gp0-e1");
    gpu_reset_draw_whole_vram();

    GP1 = 0x09000000u;
    gp0(0xE1000000u);
    pl_expect("testWriteZerosToE1", mode_bits(), 0);
    gp0(0xE1FFFFFFu);
    pl_expect("testWriteOnesToE1", mode_bits(), 0x07FFu);
    GP1 = 0x09000001u;
    gp0(0xE1FFFFFFu);
    pl_expect("testWriteOnesToE1WithTextureDisable", mode_bits(), 0x87FFu);

    GP1 = 0x09000000u;
    gp0(0xE1000000u);
    textured_triangle(0x1FFu);
    pl_expect("testTexturedPolygons", mode_bits(), 0x01FFu);
    GP1 = 0x09000001u;
    gp0(0xE1000000u);
    textured_triangle(0x9FFu);
    pl_expect("testTexturedPolygonsTextureDisable", mode_bits(), 0x81FFu);
    gp0(0xE1000600u);
    textured_triangle(0x0u);
    pl_expect("testTexturedPolygonsDoesNotChangeOtherBits", mode_bits(), 0x0600u);

    GP1 = 0x09000000u;
    gp0(0xE1000800u);
    pl_expect("testTextureDisableBitIsIgnoredWhenNotAllowed", mode_bits(), 0);
    GP1 = 0x09000001u;
    gp0(0xE1000800u);
    pl_expect("testTextureDisableBitIsWrittenWhenAllowed", mode_bits(), 0x8000u);
    GP1 = 0x09000000u;
    pl_expect("testUnsetAllowTextureDisablePreservesBit", mode_bits(), 0x8000u);
    gp0(0xE1000800u);
    pl_expect("testUnsetAllowTextureDisableClearsBitAfterWrite", mode_bits(), 0);

    gp0(0xE1000000u);
    return pl_done();
}
