/* Shows a uniform mid-grey picture (every byte 0x80) in the 24-bit display mode that movies use,
 * 320 x 240 from VRAM (0, 0), and keeps it there: for the product test of HD movie folders, whose
 * index of our own matches this picture and whose frame is shown in its place. */
#include "guest_gpu.h"
#include "psx_guest.h"

int main(void) {
    gpu_show_320x240();
    GP1 = 0x08000011u; /* the same, 24-bit */
    gp0(0xE3000000u);
    gp0(0xE4000000u | 1023u | (511u << 10));
    gp0(0xE5000000u);
    /* 320 pixels of 3 bytes are 480 halfwords a row. */
    gp0(0xA0000000u);
    gp0(XY(0, 0));
    gp0(XY(480, 240));
    for (int i = 0; i < 480 * 240 / 2; i++) gp0(0x80808080u);
    guest_puts("grey shown\n");
    for (;;) {
    }
}
