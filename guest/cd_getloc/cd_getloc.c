/* Where the drive says its head is, as the console's log gives it: GetlocL (the last sector
 * header read) and GetlocP (the subchannel's track, index, relative and absolute times) after
 * the first reset, after a seek, after a read, after a later reset, after seeks to the disc's
 * start and end, and after a seek past the end that fails. Each command waits for the drive's
 * interrupt line; lines are printed in the console log's layout. Needs a disc whose data reach
 * 40:00:14 and whose lead-out starts within 90 seconds before 74:00:00. */
#include "cd_port.h"
#include "psx_guest.h"
#include "psx_regs.h"

#define READ_SECTORS 14 /* from 40:00:00, so that the last header read is 40:00:13 */

static uint8_t s_resp[16];

static void put(const char* s) { guest_puts(s); }


static int next_irq(void) { return cd_line_irq(s_resp); }

static int command(uint8_t cmd, const uint8_t* params, int n) {
    CD_STATUS = 0;
    for (int i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    return next_irq();
}

static void init(void) {
    int ok = command(0x0A, 0, 0) == 3;
    ok = next_irq() == 2 && ok;
    put(ok ? "psxcd: Init Ok!\n" : "psxcd: Init failed\n");
}

static void getstat(void) {
    command(0x01, 0, 0);
    put("> GetStat -> 0x");
    cd_put_hex2(s_resp[0]);
    put("\n");
}

static void put_msf(const uint8_t* msf) {
    put("[");
    cd_put_hex2(msf[0]);
    put(":");
    cd_put_hex2(msf[1]);
    put(":");
    cd_put_hex2(msf[2]);
    put("]");
}

static void put_failed(const char* what, int irq) {
    put("> ");
    put(what);
    put(" failed, IRQ = ");
    guest_put_dec(irq);
    put(", status = 0x");
    cd_put_hex2(s_resp[0]);
    put("\n");
}

static void getloc_l(void) {
    const int t = command(0x10, 0, 0);
    if (t != 3) return put_failed("GetlocL", t);
    put("> GetlocL succeeded - ");
    put_msf(s_resp);
    put(" mode ");
    guest_put_dec(s_resp[3]);
    put("\n");
}

static void getloc_p(void) {
    const int t = command(0x11, 0, 0);
    if (t != 3) return put_failed("GetlocP", t);
    put("> GetlocP succeeded - track ");
    cd_put_hex2(s_resp[0]);
    put(" index ");
    cd_put_hex2(s_resp[1]);
    put(" ");
    put_msf(s_resp + 2);
    put(" absolute ");
    put_msf(s_resp + 5);
    put("\n");
}

static void setloc(const uint8_t* msf) {
    command(0x02, msf, 3);
}

static void seek_logical(uint8_t m, uint8_t s, uint8_t f) {
    const uint8_t msf[3] = {m, s, f};
    put("> Seeking to ");
    put_msf(msf);
    put(" (logical)\n");
    setloc(msf);
    int t = command(0x15, 0, 0);
    if (t == 3) t = next_irq();
    put("> Seek result irq=");
    guest_put_dec(t);
    put(", status=0x");
    cd_put_hex2(s_resp[0]);
    put("\n");
    if (t != 2) {
        put("* Seek failed, irq=");
        guest_put_dec(t);
        put(", status=0x");
        cd_put_hex2(s_resp[0]);
        put("\n");
    }
}

int main(void) {
    cd_line_setup();

    put("cdrom/header-valid-bit\n");
    put("> Initializing CD-ROM controller...\n");
    init();
    put("> Testing state of reading after initial reset\n");
    getstat();
    put("> Testing Getloc after initial reset\n");
    getloc_l();
    getloc_p();

    put("> Testing seek...\n");
    seek_logical(0x00, 0x02, 0x16);
    getstat();
    put("> Testing Getloc after seek\n");
    getloc_l();
    getloc_p();

    put("> Testing read\n");
    static const uint8_t kRead[3] = {0x40, 0x00, 0x00};
    setloc(kRead);
    command(0x06, 0, 0);
    getstat();
    put("> Waiting for read to complete\n");
    for (int n = 0; n < READ_SECTORS;)
        if (next_irq() == 1) n++;
    if (command(0x09, 0, 0) == 3) next_irq();
    getstat();
    put("> Testing GetLoc after reading\n");
    getloc_l();
    getloc_p();

    put("> Testing bits after reset\n");
    init();
    getstat();
    put("> Testing Getloc after reset\n");
    getloc_l();
    getloc_p();

    put("> Testing Getloc after seek to start\n");
    seek_logical(0x00, 0x00, 0x30);
    getloc_l();
    getloc_p();
    put("> Testing Getloc after seek to end\n");
    seek_logical(0x74, 0x00, 0x00);
    getloc_l();
    getloc_p();
    seek_logical(0x74, 0x30, 0x00);
    getloc_l();
    getloc_p();

    put("\nTest passed\n");
    return 0;
}
