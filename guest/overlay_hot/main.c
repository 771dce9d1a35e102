/* The compiled-code test program. It reads OVERLAY.BIN from its disc into 0x80100000 (the
 * directory sectors through the byte port, the file's sectors by CD-ROM DMA, as games load
 * overlays), then runs the overlay's round function forever, printing every 64th round's value:
 * "round <n> <value>". The values depend only on the round, native or interpreted. */
#include "psx_guest.h"
#include "psx_regs.h"
#include "cd_port.h"

#define OVERLAY ((uint32_t*)0x80100000u)
#define BUSY 0x01000000u

static uint8_t sector[2048];
static uint32_t table[64];

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static int cd_seek_read(uint32_t lba) {
    uint32_t a = lba + 150;
    uint8_t loc[3] = {cd_bcd(a / 4500), cd_bcd((a / 75) % 60), cd_bcd(a % 75)};
    uint8_t mode = 0x80;
    return cd_command(0x0E, &mode, 1) == 3 && cd_command(0x02, loc, 3) == 3 && cd_command(0x06, 0, 0) == 3;
}

static void cd_pause(void) {
    cd_command(0x09, 0, 0);
    cd_wait_irq();
    cd_ack();
}

/* Sector `lba` through the byte port. */
static int read_port(uint32_t lba) {
    if (!cd_seek_read(lba) || cd_wait_irq() != 1) return 0;
    cd_ack();
    CD_STATUS = 0;
    CD_REG3 = 0x80;
    for (int i = 0; i < 2048; i++) sector[i] = CD_REG2;
    CD_REG3 = 0;
    cd_pause();
    return 1;
}

/* `count` sectors from `lba` by DMA, one 512-word block each, to dst. */
static int read_dma(uint32_t lba, uint32_t count, uint32_t* dst) {
    DPCR |= 0x8000u;
    if (!cd_seek_read(lba)) return 0;
    for (uint32_t s = 0; s < count; s++) {
        if (cd_wait_irq() != 1) return 0;
        cd_ack();
        CD_STATUS = 0;
        CD_REG3 = 0x80;
        MADR(3) = (uint32_t)(dst + 512 * s) & 0x00FFFFFFu;
        BCR(3) = (1u << 16) | 512u;
        CHCR(3) = 0x11000000u;
        for (int n = 0; CHCR(3) & BUSY; n++)
            if (n > 4000000) return 0;
        CD_REG3 = 0;
    }
    cd_pause();
    return 1;
}

static int load_overlay(void) {
    if (!read_port(16)) return 0;
    uint32_t root = le32(sector + 156 + 2);
    if (!read_port(root)) return 0;
    for (uint32_t off = 0; off < 2048 && sector[off] != 0; off += sector[off]) {
        const uint8_t* rec = sector + off;
        if (rec[32] == 13 && memcmp(rec + 33, "OVERLAY.BIN;1", 13) == 0) {
            uint32_t lba = le32(rec + 2), size = le32(rec + 10);
            return read_dma(lba, (size + 2047) / 2048, OVERLAY);
        }
    }
    return 0;
}

int main(void) {
    if (!load_overlay()) {
        guest_puts("overlay_hot: no overlay\n");
        return 1;
    }
    guest_puts("overlay_hot: overlay loaded\n");
    uint32_t (*round_fn)(uint32_t*, uint32_t) = (uint32_t (*)(uint32_t*, uint32_t))OVERLAY;
    for (uint32_t r = 0;; r++) {
        uint32_t v = round_fn(table, r);
#ifdef RELOAD_AFTER_ROUND
        if (r == RELOAD_AFTER_ROUND) guest_puts(load_overlay() ? "overlay_hot: overlay reloaded\n" : "overlay_hot: reload failed\n");
#endif
        if ((r & 63) == 0) {
            guest_puts("round ");
            guest_put_dec((int32_t)r);
            guest_puts(" ");
            guest_put_hex32(v);
            guest_puts("\n");
        }
    }
}
