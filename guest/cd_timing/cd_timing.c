/* Drive command latencies as the guest sees them: the cycles from a command write to its first
 * interrupt, and from the first interrupt to the second, for GetStat, SeekP, SeekL and ReadTOC.
 * Time is root counter 2 on the system clock / 8, widened past its 16 bits while polling.
 * Prints one "name cycles" line per measurement. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define T2_COUNT REG32(0x1F801120u)
#define T2_MODE REG32(0x1F801124u)
#define I_MASK REG32(0x1F801074u)
#define CD_STATUS (*(volatile uint8_t*)0xBF801800)
#define CD_REG1 (*(volatile uint8_t*)0xBF801801)
#define CD_REG2 (*(volatile uint8_t*)0xBF801802)
#define CD_REG3 (*(volatile uint8_t*)0xBF801803)

static uint32_t s_high, s_last;
static uint32_t s_seen; /* when the last interrupt was seen */

/* Cycles since the counter started, in steps of 8; called at least once per 524,288 cycles. */
static uint32_t now(void) {
    uint32_t v = T2_COUNT & 0xFFFFu;
    if (v < s_last) s_high += 0x10000u;
    s_last = v;
    return (s_high + v) * 8u;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

static int cd_wait(void) {
    int t;
    CD_STATUS = 1;
    while ((t = CD_REG3 & 7) == 0) (void)now();
    s_seen = now();
    return t;
}

static void cd_ack(void) {
    while (CD_STATUS & 0x20) (void)CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
}

static void report(const char* what, uint32_t cycles) {
    guest_puts(what);
    guest_puts(" ");
    guest_put_dec((int32_t)cycles);
    guest_puts("\n");
}

/* Writes the command; `accepted` gets the cycles to its first interrupt, the result is its type. */
static int cd_command(uint8_t cmd, const uint8_t* params, int n, uint32_t* accepted) {
    int i, t;
    uint32_t t0;
    CD_STATUS = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    t0 = now();
    CD_REG1 = cmd;
    t = cd_wait();
    if (accepted) *accepted = s_seen - t0;
    cd_ack();
    return t;
}

/* Cycles from the command's first interrupt to its second, or 0 when either went wrong. */
static uint32_t second_response(uint8_t cmd) {
    uint32_t t0;
    if (cd_command(cmd, 0, 0, 0) != 3) return 0;
    t0 = s_seen;
    if (cd_wait() != 2) return 0;
    cd_ack();
    return s_seen - t0;
}

static void setloc(uint32_t lba) {
    uint8_t loc[3];
    lba += 150;
    loc[0] = bcd(lba / 4500);
    loc[1] = bcd((lba / 75) % 60);
    loc[2] = bcd(lba % 75);
    cd_command(0x02, loc, 3, 0);
}

int main(void) {
    uint32_t r[6];
    I_MASK = 0;
    T2_MODE = 0x0200;
    T2_COUNT = 0;
    s_last = 0;
    cd_command(0x01, 0, 0, &r[0]);
    setloc(0);
    r[1] = second_response(0x16);
    setloc(100);
    r[2] = second_response(0x16);
    setloc(200);
    r[3] = second_response(0x15);
    r[4] = second_response(0x1E);
    cd_command(0x01, 0, 0, &r[5]);
    report("getstat", r[0]);
    report("seekp-paused", r[1]);
    report("seekp-100", r[2]);
    report("seekl-100", r[3]);
    report("readtoc", r[4]);
    report("getstat-after", r[5]);
    return 0;
}
