/* A disc change as the console's log gives it: Init, then a prompt to open the lid and the
 * drive's interrupt when it opens, then a prompt to close it and each new GetStat answer until
 * the shell-open bit clears. Each command waits for the drive's interrupt line; lines are
 * printed in the console log's layout. The lid is the player's: the program only waits. */
#include "psx_guest.h"
#include "psx_regs.h"

#define CD_STATUS REG8(0xBF801800u)
#define CD_REG1 REG8(0xBF801801u)
#define CD_REG2 REG8(0xBF801802u)
#define CD_REG3 REG8(0xBF801803u)

static uint8_t s_resp[16];

static void put(const char* s) { guest_puts(s); }

static void put_hex2(uint8_t v) {
    static const char kDigits[] = "0123456789abcdef";
    char s[3] = {kDigits[v >> 4], kDigits[v & 15], 0};
    put(s);
}

/* The next interrupt: its type, with the first response byte in s_resp; acknowledged. */
static int next_irq(void) {
    while (!(I_STAT & 4u)) {
    }
    CD_STATUS = 1;
    const int t = CD_REG3 & 7;
    int n = 0;
    while ((CD_STATUS & 0x20) && n < 16) s_resp[n++] = CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~4u;
    return t;
}

static int command(uint8_t cmd) {
    CD_STATUS = 0;
    CD_REG1 = cmd;
    return next_irq();
}

int main(void) {
    I_MASK = 0;
    CD_STATUS = 1;
    CD_REG2 = 0x1F; /* every drive interrupt on the line */
    CD_REG3 = 0x1F;
    I_STAT = ~4u;

    put("cdrom/disc-swap\n");
    put("> Init CD\n");
    if (command(0x0A) == 3) {
        const int t = next_irq();
        put("psxcd: Init Ok!\n");
        put("> CD IRQ=");
        guest_put_dec(t);
        put(", status=0x");
        put_hex2(s_resp[0]);
        put("\n");
    } else {
        put("psxcd: Init failed\n");
    }

    put("*** Open the shell now ***\n");
    const int t = next_irq();
    put("> Got IRQ ");
    guest_put_dec(t);
    put(" (expected 5), status 0x");
    put_hex2(s_resp[0]);
    put("\n");

    put("*** Close the shell now ***\n");
    int last = -1;
    for (;;) {
        command(0x01);
        const int stat = s_resp[0];
        if (stat != last) {
            put("> Getstat: 0x");
            put_hex2((uint8_t)stat);
            put("\n");
            last = stat;
        }
        if (!(stat & 0x10)) break;
    }
    put("> Disc inserted?\n");
    return 0;
}
