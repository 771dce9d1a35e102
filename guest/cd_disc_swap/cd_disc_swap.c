/* A disc change as the console's log gives it: Init, then a prompt to open the lid and the
 * drive's interrupt when it opens, then a prompt to close it and each new GetStat answer until
 * the shell-open bit clears. Each command waits for the drive's interrupt line; lines are
 * printed in the console log's layout. The lid is the player's: the program only waits. */
#include "cd_port.h"
#include "psx_guest.h"
#include "psx_regs.h"

static uint8_t s_resp[16];

static void put(const char* s) { guest_puts(s); }


static int next_irq(void) { return cd_line_irq(s_resp); }

static int command(uint8_t cmd) {
    CD_STATUS = 0;
    CD_REG1 = cmd;
    return next_irq();
}

int main(void) {
    cd_line_setup();

    put("cdrom/disc-swap\n");
    put("> Init CD\n");
    if (command(0x0A) == 3) {
        const int t = next_irq();
        put("psxcd: Init Ok!\n");
        put("> CD IRQ=");
        guest_put_dec(t);
        put(", status=0x");
        cd_put_hex2(s_resp[0]);
        put("\n");
    } else {
        put("psxcd: Init failed\n");
    }

    put("*** Open the shell now ***\n");
    const int t = next_irq();
    put("> Got IRQ ");
    guest_put_dec(t);
    put(" (expected 5), status 0x");
    cd_put_hex2(s_resp[0]);
    put("\n");

    put("*** Close the shell now ***\n");
    int last = -1;
    for (;;) {
        command(0x01);
        const int stat = s_resp[0];
        if (stat != last) {
            put("> Getstat: 0x");
            cd_put_hex2((uint8_t)stat);
            put("\n");
            last = stat;
        }
        if (!(stat & 0x10)) break;
    }
    put("> Disc inserted?\n");
    return 0;
}
