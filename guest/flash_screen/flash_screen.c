/* A flashing screen: the whole 320 x 240 picture turns white and black on alternate fields, the
 * worst case a flash guard exists for, then holds a steady grey so that the guard's hold can run
 * out. The program ends after FLASH_FIELDS + STEADY_FIELDS fields. */
#include "psx_guest.h"
#include "guest_gpu.h"

#define I_MASK REG32(0x1F801074u)

#define FLASH_FIELDS 24
#define STEADY_FIELDS 72

int main(void) {
    I_MASK = 0;
    gpu_show_320x240();
    gpu_fill(0x000000u, 0, 0, 320, 240);
    for (int f = 0; f < FLASH_FIELDS + STEADY_FIELDS; ++f) {
        gpu_next_field();
        gpu_fill(f >= FLASH_FIELDS ? 0x808080u : (f & 1) ? 0x000000u : 0xFFFFFFu, 0, 0, 320, 240);
    }
    guest_puts("DONE flash_screen\n");
    return 0;
}
