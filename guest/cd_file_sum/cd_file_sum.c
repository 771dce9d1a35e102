/* Reads DATA.BIN from the disc's root directory through the drive's ports alone (Setmode, Setloc,
 * ReadN, the data FIFO, Pause), the file in one run of sectors, and prints its size and FNV-1a
 * checksum: the mod tests compare them with the bytes a mod put on the disc. Then it waits for
 * VBlanks for ever. */
#include "cd_port.h"
#include "psx_guest.h"

#define I_STAT (*(volatile uint32_t*)0x1F801070u)

static uint8_t sector[2048];

/* The program stays on (VBlank after VBlank) so the host can be asked about the run. */
static int idle(int code) {
    for (;;) {
        I_STAT = ~1u;
        while (!(I_STAT & 1)) {
        }
    }
    return code;
}

/* Starts a run of reads at lba: Setloc, then ReadN. */
static int start_read(uint32_t lba) {
    uint32_t a = lba + 150;
    uint8_t loc[3] = {cd_bcd(a / 4500), cd_bcd((a / 75) % 60), cd_bcd(a % 75)};
    return cd_command(0x02, loc, 3) == 3 && cd_command(0x06, 0, 0) == 3;
}

/* The run's next sector into `sector`. */
static int next_sector(void) {
    if (cd_wait_irq() != 1) return 0;
    CD_STATUS = 0;
    CD_REG3 = 0x80;
    for (int i = 0; i < 2048; i++) sector[i] = CD_REG2;
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    cd_ack();
    return 1;
}

static int stop_read(void) {
    if (cd_command(0x09, 0, 0) != 3 || cd_wait_irq() != 2) return 0;
    cd_ack();
    return 1;
}

static int read_sector(uint32_t lba) { return start_read(lba) && next_sector() && stop_read(); }

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int main(void) {
    static const uint8_t double_speed = 0x80;
    if (cd_command(0x0E, &double_speed, 1) != 3 || !read_sector(16)) {
        guest_puts("cd_file_sum: no volume descriptor\n");
        return idle(1);
    }
    uint32_t root = le32(sector + 158);
    if (!read_sector(root)) return idle(1);
    for (uint32_t off = 0; off < 2048 && sector[off] != 0; off += sector[off]) {
        const uint8_t* rec = sector + off;
        if (rec[32] != 10 || memcmp(rec + 33, "DATA.BIN;1", 10) != 0) continue;
        uint32_t lba = le32(rec + 2), size = le32(rec + 10), hash = 2166136261u;
        /* The file's sectors in one run of reads, as a game loads a file. */
        if (size && !start_read(lba)) return idle(1);
        for (uint32_t at = 0; at < size; at += 2048) {
            if (!next_sector()) {
                guest_puts("cd_file_sum: unreadable sector\n");
                return idle(1);
            }
            for (uint32_t i = 0; i < 2048 && at + i < size; i++) hash = (hash ^ sector[i]) * 16777619u;
        }
        if (size && !stop_read()) return idle(1);
        guest_puts("cd_file_sum: DATA.BIN ");
        guest_put_dec((int32_t)size);
        guest_puts(" bytes fnv ");
        guest_put_hex32(hash);
        guest_puts("\n");
        return idle(0);
    }
    guest_puts("cd_file_sum: DATA.BIN not found\n");
    return idle(1);
}
