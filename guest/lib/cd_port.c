/* CD-ROM port helpers of the device programs (see cd_port.h). */
#include "cd_port.h"
#include "psx_guest.h"
#include "psx_regs.h"

/* Talks to the CD-ROM controller through its indexed registers. cd_command polls the drive's own
   interrupt flags, while cd_line_irq waits on I_STAT bit 2 and expects cd_line_setup to have run
   first. */
#define CD_POLLS 1600000

/* Holds for 0 to 99: 45 gives 4 << 4 | 5 = 0x45. */
uint8_t cd_bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

int cd_wait_irq(void) {
    CD_STATUS = 1;
    for (int n = 0; n < CD_POLLS; n++) {
        int t = CD_REG3 & 7;
        if (t) return t;
    }
    return 0;
}

void cd_ack(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
}

/* Returns the interrupt type, or 0 when the polls run out; the response is drained and
   acknowledged either way. */
int cd_command(uint8_t cmd, const uint8_t* params, int count) {
    CD_STATUS = 0;
    for (int i = 0; i < count; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    int t = cd_wait_irq();
    while (CD_STATUS & 0x20) (void)CD_REG1;
    cd_ack();
    return t;
}

void cd_line_setup(void) {
    I_MASK = 0;
    CD_STATUS = 1;
    CD_REG2 = 0x1F;
    CD_REG3 = 0x1F;
    /* Writing 0 clears an I_STAT bit and 1 leaves it, so only bit 2 is acknowledged. */
    I_STAT = ~4u;
}

/* Blocks until the line rises; resp needs room for 16 bytes. */
int cd_line_irq(uint8_t* resp) {
    while (!(I_STAT & 4u)) {
    }
    CD_STATUS = 1;
    const int t = CD_REG3 & 7;
    int n = 0;
    while ((CD_STATUS & 0x20) && n < 16) resp[n++] = CD_REG1;
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~4u;
    return t;
}

void cd_put_hex2(uint8_t v) {
    static const char kDigits[] = "0123456789abcdef";
    char s[3] = {kDigits[v >> 4], kDigits[v & 15], 0};
    guest_puts(s);
}
