/* A flashing screen: the whole 320 x 240 picture turns white and black on alternate fields, the
 * worst case a flash guard exists for, then holds a steady grey so that the guard's hold can run
 * out. The program ends after FLASH_FIELDS + STEADY_FIELDS fields. */
#include "psx_guest.h"
#include "guest_gpu.h"

#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)

#define FLASH_FIELDS 24
#define STEADY_FIELDS 72

static void next_field(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

static void fill(uint32_t colour) {
    gp0(CMD(0x02, colour));
    gp0(XY(0, 0));
    gp0(XY(320, 240));
}

int main(void) {
    I_MASK = 0;
    GP1 = 0x00000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07042018u;
    GP1 = 0x08000001u; /* 320 x 240, 15-bit, NTSC */
    GP1 = 0x05000000u;
    GP1 = 0x03000000u;
    fill(0x000000u);
    for (int f = 0; f < FLASH_FIELDS + STEADY_FIELDS; ++f) {
        next_field();
        if (f < FLASH_FIELDS) fill((f & 1) ? 0x000000u : 0xFFFFFFu);
        else fill(0x808080u);
    }
    guest_puts("DONE flash_screen\n");
    return 0;
}
