/* A program with one function for mod plug-ins to take over: twice a second it prints what
 * probe_value answers ("probe: value 7" as built). Bare metal; VBlank polled in I_STAT. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP1 REG32(0x1F801814)
#define I_STAT REG32(0x1F801070)

/* Kept out of line and out of reach of constant folding, so a call reaches it at run time. */
__attribute__((noinline)) int probe_value(int tick) {
    __asm__ volatile("" : "+r"(tick));
    return 7 + (tick & 0);
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000001; /* 320 x 240, NTSC */
    GP1 = 0x03000000; /* display on */
    guest_puts("probe: running\n");
    for (int frame = 0, tick = 0;; frame++) {
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
        if (frame % 30) continue;
        guest_puts("probe: value ");
        guest_put_dec(probe_value(tick++));
        bios_putchar('\n');
    }
    return 0;
}
