/* Drive command timing as the console's own log gives it: the cycles from a command's write to
 * the drive's interrupt line (its acknowledge) for Init and 100 runs each of Nop, Mute, Demute,
 * Setloc and Setmode (minimum, maximum, average), then five reads at single and five at double
 * speed: Setloc and ReadN acknowledges, the first sector after ReadN's acknowledge, the period of
 * the following sectors, Pause's acknowledge and its completion after that acknowledge. Time is
 * root counter 2 on the system clock / 8; the line is seen in I_STAT with the CPU's interrupts
 * off. Lines are printed in the console log's layout. Needs a disc of at least 4,000 sectors. */
#include "psx_guest.h"
#include "psx_regs.h"

#define CD_STATUS REG8(0xBF801800u)
#define CD_REG1 REG8(0xBF801801u)
#define CD_REG2 REG8(0xBF801802u)
#define CD_REG3 REG8(0xBF801803u)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)

#define SECTORS 8 /* periods timed per read */

static uint32_t s_high, s_last;

/* Cycles since the counter started, in steps of 8; called at least once per 524,288 cycles. */
static uint32_t now(void) {
    const uint32_t v = T2_COUNT & 0xFFFFu;
    if (v < s_last) s_high += 0x10000u;
    s_last = v;
    return (s_high + v) * 8u;
}

/* Waits for the drive's interrupt line, then gives the interrupt's type (1-5) and its time. */
static int wait_irq(uint32_t* at) {
    while (!(I_STAT & 4u)) (void)now();
    *at = now();
    CD_STATUS = 1;
    return CD_REG3 & 7;
}

static void ack(void) {
    while (CD_STATUS & 0x20) (void)CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~4u;
}

/* Writes the command; gives its first interrupt's type and the cycles to it, and that time. */
static uint32_t s_seen;
static int command(uint8_t cmd, const uint8_t* params, int n, uint32_t* cycles) {
    CD_STATUS = 0;
    for (int i = 0; i < n; i++) CD_REG2 = params[i];
    const uint32_t t0 = now();
    CD_REG1 = cmd;
    const int t = wait_irq(&s_seen);
    *cycles = s_seen - t0;
    ack();
    return t;
}

/* The next interrupt after the last one seen: its type, and the cycles since in `cycles`. */
static int next_irq(uint32_t* cycles) {
    const uint32_t t0 = s_seen;
    const int t = wait_irq(&s_seen);
    *cycles = s_seen - t0;
    ack();
    return t;
}

struct Spread {
    uint32_t min, max, sum, n;
};
static void add(struct Spread* s, uint32_t v) {
    if (!s->n || v < s->min) s->min = v;
    if (!s->n || v > s->max) s->max = v;
    s->sum += v;
    s->n++;
}

static void put(const char* s) { guest_puts(s); }
static void put_num(uint32_t v) { guest_put_dec((int32_t)v); }

static void spread_line(const char* what, const struct Spread* s, int runs) {
    put(what);
    put(": min ");
    put_num(s->min);
    put(", max ");
    put_num(s->max);
    put(", average ");
    put_num(s->n ? s->sum / s->n : 0);
    if (runs) {
        put(" over ");
        put_num(s->n);
        put(" runs");
    }
    put("\n");
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }
static void msf(uint32_t lba, uint8_t* loc) {
    lba += 150;
    loc[0] = bcd(lba / 4500);
    loc[1] = bcd((lba / 75) % 60);
    loc[2] = bcd(lba % 75);
}

static void timed_command(const char* name, uint8_t cmd, const uint8_t* params, int n) {
    struct Spread s = {0, 0, 0, 0};
    for (int i = 0; i < 100; i++) {
        uint32_t c;
        command(cmd, params, n, &c);
        add(&s, c);
    }
    spread_line(name, &s, 1);
}

static void read_run(int dbl, uint32_t lba) {
    uint8_t loc[3], mode = dbl ? 0x80 : 0x00;
    uint32_t setloc_ack, readn_ack, first, pause_ack, pause_done, c;
    struct Spread period = {0, 0, 0, 0};
    command(0x0E, &mode, 1, &c);
    msf(lba, loc);
    command(0x02, loc, 3, &setloc_ack);
    command(0x06, 0, 0, &readn_ack);
    next_irq(&first);
    for (int i = 0; i < SECTORS; i++) {
        next_irq(&c);
        add(&period, c);
    }
    command(0x09, 0, 0, &pause_ack);
    next_irq(&pause_done);
    put(dbl ? "double-speed timing: Setloc ACK = " : "single-speed timing: Setloc ACK = ");
    put_num(setloc_ack);
    put(" ticks, ReadN ACK = ");
    put_num(readn_ack);
    put(" ticks, First Sector = ");
    put_num(first);
    put(", Remaining Sectors = min ");
    put_num(period.min);
    put(" max ");
    put_num(period.max);
    put(" avg ");
    put_num(period.sum / period.n);
    put(" ticks, Pause ACK = ");
    put_num(pause_ack);
    put(" ticks, Pause Complete = ");
    put_num(pause_done);
    put(" ticks\n");
}

int main(void) {
    I_MASK = 0;
    T2_MODE = 0x0200u;
    s_last = T2_COUNT & 0xFFFFu;
    CD_STATUS = 1;
    CD_REG2 = 0x1F; /* every drive interrupt on the line */
    CD_REG3 = 0x1F;
    I_STAT = ~4u;

    put("cdrom/timing\n");
    struct Spread init_ack = {0, 0, 0, 0}, init_done = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        uint32_t a, d;
        command(0x0A, 0, 0, &a);
        next_irq(&d);
        add(&init_ack, a);
        add(&init_done, d);
    }
    spread_line("init ack", &init_ack, 0);
    spread_line("init complete", &init_done, 0);
    static const uint8_t kLoc[3] = {0x00, 0x02, 0x16}, kMode = 0x00;
    timed_command("CdlNop", 0x01, 0, 0);
    timed_command("CdlMute", 0x0B, 0, 0);
    timed_command("CdlDemute", 0x0C, 0, 0);
    timed_command("CdlSetloc", 0x02, kLoc, 3);
    timed_command("CdlSetmode", 0x0E, &kMode, 1);
    for (int dbl = 0; dbl < 2; dbl++)
        for (uint32_t run = 0; run < 5; run++) read_run(dbl, 1000u + 600u * run);
    put("Done\n");
    return 0;
}
