/* Reads SYSTEM.CNF from the disc through the drive registers alone (Setloc, ReadN, the data
 * FIFO, Pause; interrupts polled in the flag register) and prints it through the BIOS putchar.
 * The host-side drive test issues the same register sequence. */
#include "psx_guest.h"

#define CD_STATUS (*(volatile uint8_t*)0xBF801800)
#define CD_REG1 (*(volatile uint8_t*)0xBF801801)
#define CD_REG2 (*(volatile uint8_t*)0xBF801802)
#define CD_REG3 (*(volatile uint8_t*)0xBF801803)

static uint8_t sector[2048];

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); }

/* Spins until an interrupt type shows and leaves it pending, so a caller can empty the data FIFO
   before cd_ack. */
static int cd_wait(void) {
    int t;
    CD_STATUS = 1;
    while ((t = CD_REG3 & 7) == 0) {
    }
    return t;
}

static void cd_ack(void) {
    while (CD_STATUS & 0x20) (void)CD_REG1;
    /* With index 1 selected, the write of 0x1F reaches the interrupt flags, where set bits clear. */
    CD_STATUS = 1;
    CD_REG3 = 0x1F;
}

static int cd_command(uint8_t cmd, const uint8_t* params, int n) {
    int i, t;
    /* Index 0 maps the parameter FIFO and command port; parameters go first because the command
       write starts execution. */
    CD_STATUS = 0;
    for (i = 0; i < n; i++) CD_REG2 = params[i];
    CD_REG1 = cmd;
    t = cd_wait();
    cd_ack();
    return t;
}

static int cd_read_sector(uint32_t lba, uint8_t* buf) {
    /* Disc time runs 150 sectors ahead of the LBA: sector 16 becomes 166, sent as BCD 00:02:16. */
    uint32_t a = lba + 150;
    uint8_t loc[3];
    int i;
    loc[0] = bcd(a / 4500);
    loc[1] = bcd((a / 75) % 60);
    loc[2] = bcd(a % 75);
    if (cd_command(0x02, loc, 3) != 3) return 0;
    if (cd_command(0x06, 0, 0) != 3) return 0;
    if (cd_wait() != 1) return 0;
    CD_STATUS = 0;
    CD_REG3 = 0x80;
    for (i = 0; i < 2048; i++) buf[i] = CD_REG2;
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    cd_ack();
    /* ReadN keeps delivering sectors until Pause, which answers twice: 3 on acceptance, 2 on
       completion. */
    if (cd_command(0x09, 0, 0) != 3) return 0;
    if (cd_wait() != 2) return 0;
    cd_ack();
    return 1;
}

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int main(void) {
    uint32_t root, size, off, i;
    if (!cd_read_sector(16, sector)) {
        guest_puts("cd_read: no volume descriptor\n");
        return 1;
    }
    root = le32(sector + 156 + 2);
    if (!cd_read_sector(root, sector)) return 1;
    /* Each directory record begins with its own length; a zero length ends the search. */
    for (off = 0; off < 2048 && sector[off] != 0; off += sector[off]) {
        const uint8_t* rec = sector + off;
        if (rec[32] == 12 && memcmp(rec + 33, "SYSTEM.CNF;1", 12) == 0) {
            uint32_t lba = le32(rec + 2);
            size = le32(rec + 10);
            /* One sector is loaded, so a longer file prints just its first 2048 bytes. */
            if (size > 2048) size = 2048;
            /* This overwrites the directory rec points into, so lba and size are taken out
               beforehand. */
            if (!cd_read_sector(lba, sector)) return 1;
            for (i = 0; i < size; i++) bios_putchar(sector[i]);
            return 0;
        }
    }
    guest_puts("cd_read: SYSTEM.CNF not found\n");
    return 1;
}
