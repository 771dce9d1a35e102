/* Root-counter synchronisation modes, printed in the layout of the console's own timers log:
 * for each counter, clock source and (for counter 0) display width, each of the four sync modes
 * written with sync enabled, then ten readings of the counter a fixed step apart, the counter
 * never written in between. Counter 0 syncs to HBlank, counter 1 to VBlank; counter 2's modes
 * stop it or let it run. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP1 REG32(0x1F801814u)
#define I_MASK REG32(0x1F801074u)
#define T_COUNT_ADDR(i) (0x1F801100u + 16u * (i))
#define T_MODE_ADDR(i) (0x1F801104u + 16u * (i))

void sync_steps(uint32_t counter, uint32_t* out, uint32_t mode_reg, uint32_t mode);

static const char* const kBlankNames[2][4] = {
    {"0 = Pause counter during Hblanks                             ",
     "1 = Reset counter to 0 at Hblanks                            ",
     "2 = Reset counter to 0 at Hblanks and pause outside of Hblank",
     "3 = Pause until Hblank occurs once, then switch to Free Run  "},
    {"0 = Pause counter during Vblanks                             ",
     "1 = Reset counter to 0 at Vblanks                            ",
     "2 = Reset counter to 0 at Vblanks and pause outside of Vblank",
     "3 = Pause until Vblank occurs once, then switch to Free Run  "},
};
static const char* const kTimer2Names[4] = {
    "0 = Stop counter at current value                            ",
    "1 = Free Run                                                 ",
    "2 = Free Run                                                 ",
    "3 = Stop counter at current value                            ",
};

static void put_cell(uint32_t v) {
    uint32_t width = v >= 1000u ? 4u : v >= 100u ? 3u : v >= 10u ? 2u : 1u;
    for (uint32_t i = width; i < 6u; ++i) guest_puts(" ");
    guest_put_dec((int32_t)v);
    guest_puts(", ");
}

static void table(int timer, uint32_t source, const char* const names[4]) {
    static uint32_t readings[10];
    /* Warm the instruction cache with the routine before the first timed run. */
    sync_steps(T_COUNT_ADDR(timer), readings, T_MODE_ADDR(timer), 0);
    for (uint32_t m = 0; m < 4; ++m) {
        sync_steps(T_COUNT_ADDR(timer), readings, T_MODE_ADDR(timer), 1u | (m << 1) | (source << 8));
        guest_puts(names[m]);
        guest_puts(" ");
        for (int i = 0; i < 10; ++i) put_cell(readings[i]);
        guest_puts("\n");
    }
    REG32(T_MODE_ADDR(timer)) = 0;
    guest_puts("\n");
}

int main(void) {
    static const struct {
        uint32_t gp1_mode;
        const char* text;
    } kWidths[5] = {
        {0x08000000u, "256x240, dotclock @ 5.32224 MHz"},  {0x08000001u, "320x240, dotclock @ 6.65280 MHz"},
        {0x08000040u, "368x240, dotclock @ 7.60320 MHz"},  {0x08000002u, "512x240, dotclock @ 10.64448 MHz"},
        {0x08000003u, "640x240, dotclock @ 13.30560 MHz"},
    };
    I_MASK = 0;
    guest_puts("timer sync\n");
    for (uint32_t source = 0; source < 2; ++source)
        for (int w = 0; w < 5; ++w) {
            GP1 = kWidths[w].gp1_mode;
            guest_puts("Testing Timer0 sync modes (clock source = ");
            guest_puts(source ? "Dot clock" : "System clock");
            guest_puts(", 100 delay cycles, resolution = ");
            guest_puts(kWidths[w].text);
            guest_puts(", not resetted between runs)\n");
            table(0, source, kBlankNames[0]);
        }
    GP1 = 0x08000001u;
    for (uint32_t source = 0; source < 2; ++source) {
        guest_puts("Testing Timer1 sync modes (clock source = ");
        guest_puts(source ? "Hblank" : "System clock");
        guest_puts(", 100 delay cycles, not resetted between runs)\n");
        table(1, source, kBlankNames[1]);
    }
    for (uint32_t source = 0; source < 2; ++source) {
        guest_puts("Testing Timer2 sync modes (clock source = System clock, 100 delay cycles, not resetted between runs)\n");
        table(2, source, kTimer2Names);
    }
    guest_puts("done\n");
    return 0;
}
