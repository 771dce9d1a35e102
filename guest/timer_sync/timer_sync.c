/* Root-counter synchronisation modes, printed in the layout of the console's own timers log:
 * for each counter, clock source and (for counter 0) display width, each of the four sync modes
 * written with sync enabled, then ten readings of the counter a fixed step apart, the counter
 * never written in between. Counter 0 syncs to HBlank, counter 1 to VBlank; counter 2's modes
 * stop it or let it run.
 *
 * What counter 0 reads depends on where in its scanline the raster stood at the mode write. The
 * console's program left that to the time its printing took; each of its rows places its write
 * (the one place its ten readings agree with), and ours writes each mode where the console's
 * row places it, so that the rows compare how the counter pauses, restarts and counts. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define GP1 REG32(0x1F801814u)
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define T_COUNT_ADDR(i) (0x1F801100u + 16u * (i))
#define T_MODE_ADDR(i) (0x1F801104u + 16u * (i))

void sync_steps(uint32_t counter, uint32_t* out, uint32_t mode_reg, uint32_t mode);
uint32_t raster_wait(uint32_t phase, uint32_t line);

#define T_COUNT(i) REG32(T_COUNT_ADDR(i))
#define T_MODE(i) REG32(T_MODE_ADDR(i))

/* Where each of the console's counter-0 runs wrote its mode: cycles past the start of the HBlank
 * before it, on the console's scanline of 2,172 cycles (its frame rows: about 571,280 cycles a
 * field of 263 lines). Tables in the log's order, modes 0 to 3; a row whose readings allow a
 * span of places (all 0, or no HBlank met) takes one inside it. */
static const uint16_t kConsolePhase[10][4] = {
    {1579, 2066, 700, 1894}, {1377, 400, 1966, 2070}, {97, 1484, 1517, 1598},  {680, 1086, 2011, 1011},
    {900, 400, 2083, 1868},  {1952, 400, 2086, 951},  {1004, 1146, 1474, 400}, {1573, 400, 1387, 2092},
    {250, 907, 1686, 964},   {1221, 1587, 2022, 1620},
};
#define CONSOLE_LINE 2172u
/* Cycles from raster_wait's first reading of counter 0 to sync_steps' mode write, besides the
 * wait; and what raster_wait returns when its wait kept its cycles. */
#define WRITE_AFTER_READ 123u
#define WAIT_KEPT 21u

/* The scanline's length in cycles: counter 0 restarting at each HBlank, timed by counter 2. */
static uint32_t line_cycles(void) {
    uint32_t at[2];
    T_MODE(2) = 0;
    T_MODE(0) = 3;
    uint32_t prev = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t c, t;
        for (;;) {
            c = T_COUNT(0) & 0xFFFFu;
            t = T_COUNT(2) & 0xFFFFu;
            if (c < prev) break;
            prev = c;
        }
        prev = c;
        if (k > 0) at[k - 1] = t - c;
    }
    return (at[1] - at[0]) & 0xFFFFu;
}

/* Counter 0's phase in our scanline of `line` cycles for the console's phase `p`: a write in an
 * HBlank sees it end, a later one the next HBlank begin (our scanline is shorter). */
static uint32_t our_phase(uint32_t p, uint32_t line) {
    uint32_t ours = p < 544u ? p : line - (CONSOLE_LINE - p);
    return (ours + line - WRITE_AFTER_READ) % line;
}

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

static uint32_t g_line;
static uint32_t g_readings[10];

/* One run, its mode write at counter 0's `phase` when `placed`. */
static void __attribute__((noinline)) run(int timer, uint32_t mode, int placed, uint32_t phase) {
    const uint32_t turns = timer == 0 ? 2u : 4u;
    /* A wait that did not keep its cycles (its code not yet cached, or its sled's line filled
     * only from a later entry than this wait's) is done again. */
    if (placed)
        while ((raster_wait(phase, g_line) + 2u * g_line) % g_line != WAIT_KEPT) {
        }
    sync_steps(T_COUNT_ADDR(timer), g_readings, T_MODE_ADDR(timer), (turns << 16) | mode);
}

/* Our raster's scanlines restart at each VBlank (a field is not a whole number of them): a table
 * whose writes are placed starts at a field's start, so that its runs end long before the next. */
static void wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

/* `placed`: the console's table whose runs place counter 0's writes, -1 for none. */
static void table(int timer, uint32_t source, const char* const names[4], int placed) {
    const uint32_t* const readings = g_readings;
    if (placed >= 0) wait_vblank();
    for (uint32_t m = 0; m < 4; ++m) {
        const uint32_t phase = placed >= 0 ? our_phase(kConsolePhase[placed][m], g_line) : 0;
        /* The printing evicts some of the run's code: warm the instruction cache with it first. */
        run(timer, 0, placed >= 0, phase);
        run(timer, 1u | (m << 1) | (source << 8), placed >= 0, phase);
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
    wait_vblank();
    g_line = line_cycles();
    guest_puts("timer sync\n");
    guest_puts("scanline ");
    guest_put_dec((int32_t)g_line);
    guest_puts(" cycles\n");
    for (uint32_t source = 0; source < 2; ++source)
        for (int w = 0; w < 5; ++w) {
            GP1 = kWidths[w].gp1_mode;
            guest_puts("Testing Timer0 sync modes (clock source = ");
            guest_puts(source ? "Dot clock" : "System clock");
            guest_puts(", 100 delay cycles, resolution = ");
            guest_puts(kWidths[w].text);
            guest_puts(", not resetted between runs)\n");
            /* No scanline measured (a counter 0 that never restarts): the writes fall where they may. */
            table(0, source, kBlankNames[0], g_line ? (int)(5u * source) + w : -1);
        }
    GP1 = 0x08000001u;
    for (uint32_t source = 0; source < 2; ++source) {
        guest_puts("Testing Timer1 sync modes (clock source = ");
        guest_puts(source ? "Hblank" : "System clock");
        guest_puts(", 100 delay cycles, not resetted between runs)\n");
        table(1, source, kBlankNames[1], -1);
    }
    for (uint32_t source = 0; source < 2; ++source) {
        guest_puts("Testing Timer2 sync modes (clock source = System clock, 100 delay cycles, not resetted between runs)\n");
        table(2, source, kTimer2Names, -1);
    }
    guest_puts("done\n");
    return 0;
}
