/* Device polls written the way SDK-style programs write them: a CD-ROM sector fetched by DMA once
 * data are ready (the request bit set before or after the channel start, in halves, by block
 * mode, with the sector's own word count), the same sector through the byte port, MDEC input and
 * output with the command word from the CPU and 32-word blocks, a GPU ordering table walked by
 * DMA, and the SPU's transfer status; each wait ends on the busy bit, the DICR flag or I_STAT.
 * Every wait is bounded; each case prints "<case> ok" or "<case> timeout", then what it read. */
#include "psx_guest.h"
#include "psx_regs.h"
#include "cd_port.h"

#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)
#define MDEC0 REG32(0xBF801820u)
#define MDEC1 REG32(0xBF801824u)
#define SPU_XFER_ADDR REG16(0xBF801DA6u)
#define SPU_XFER_DATA REG16(0xBF801DA8u)
#define SPU_CNT REG16(0xBF801DAAu)
#define SPU_XFER_CTRL REG16(0xBF801DACu)
#define SPU_STAT REG16(0xBF801DAEu)

#define LIMIT 400000
#define BUSY 0x01000000u

static uint32_t sector[512];
static uint32_t other[512];
static uint32_t words[1024];

static void say(const char* name, int ok) {
    guest_puts(name);
    guest_puts(ok ? " ok\n" : " timeout\n");
}

static void say_hex(const char* name, uint32_t v) {
    guest_puts(name);
    guest_puts(" ");
    guest_put_hex32(v);
    guest_puts("\n");
}

static int until_clear(volatile uint32_t* reg, uint32_t bits) {
    for (int n = 0; n < LIMIT; n++)
        if (!(*reg & bits)) return 1;
    return 0;
}

static int until_set(volatile uint32_t* reg, uint32_t bits) {
    for (int n = 0; n < LIMIT; n++)
        if ((*reg & bits) == bits) return 1;
    return 0;
}

/* The first index where two buffers differ, or FFFFFFFF. */
static uint32_t first_diff(const uint32_t* a, const uint32_t* b, int n) {
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) return (uint32_t)i;
    return 0xFFFFFFFFu;
}

/* ---- CD-ROM ------------------------------------------------------------------------------- */

static void cd_request(uint8_t v) {
    CD_STATUS = 0;
    CD_REG3 = v;
}

static void cd_dma(uint32_t* dst, uint32_t bcr, uint32_t chcr) {
    MADR(3) = (uint32_t)dst & 0x00FFFFFFu;
    BCR(3) = bcr;
    CHCR(3) = chcr;
}

/* Seeks to LBA 16 and reads until the first sector is announced; INT1 is left unacknowledged. */
static int cd_first_sector(void) {
    uint8_t loc[3] = {cd_bcd(0), cd_bcd(2), cd_bcd(16)};
    uint8_t mode = 0x80;
    if (cd_command(0x0E, &mode, 1) != 3 || cd_command(0x02, loc, 3) != 3 || cd_command(0x06, 0, 0) != 3) return 0;
    return cd_wait_irq() == 1;
}

static void cd_pause(void) {
    cd_ack();
    cd_command(0x09, 0, 0);
    cd_wait_irq();
    cd_ack();
}

static void case_cd(void) {
    if (!cd_first_sector()) {
        guest_puts("cd no sector\n");
        return;
    }
    cd_ack();
    /* The channel starts first and the request bit follows. */
    cd_request(0x00);
    cd_dma(sector, (1u << 16) | 512u, 0x11000000u);
    cd_request(0x80);
    say("cd-dma-request-after", until_clear(&CHCR(3), BUSY));
    say_hex("cd-dma-word0", sector[0]);

    /* The same sector again (the request bit off and on reloads it), in two halves. */
    cd_request(0x00);
    cd_request(0x80);
    cd_dma(other, (1u << 16) | 256u, 0x11000000u);
    int a = until_clear(&CHCR(3), BUSY);
    cd_dma(other + 256, (1u << 16) | 256u, 0x11000000u);
    say("cd-dma-halves", a && until_clear(&CHCR(3), BUSY));
    say_hex("cd-dma-halves-first-diff", first_diff(sector, other, 512));

    /* Block mode, 16 blocks of 32 words, waited for on the channel's DICR flag. */
    cd_request(0x00);
    cd_request(0x80);
    DICR = 0x00880000u | 0x7F000000u;
    cd_dma(other, (16u << 16) | 32u, 0x11000200u);
    say("cd-dma-blocks-dicr", until_set(&DICR, 0x08000000u));
    say_hex("cd-dma-blocks-first-diff", first_diff(sector, other, 512));
    DICR = 0x7F000000u;

    /* The sector's own word count (BCR 0), waited for on I_STAT bit 3. */
    cd_request(0x00);
    cd_request(0x80);
    I_STAT = ~0x08u;
    DICR = 0x00880000u | 0x7F000000u;
    cd_dma(other, 0, 0x11000000u);
    say("cd-dma-count0-istat", until_set(&I_STAT, 0x08u));
    say_hex("cd-dma-count0-first-diff", first_diff(sector, other, 512));
    DICR = 0x7F000000u;
    I_STAT = ~0x08u;

    /* The byte port, polled on the status register's data bit. */
    cd_request(0x00);
    cd_request(0x80);
    uint8_t* bytes = (uint8_t*)other;
    int n = 0;
    for (int spins = 0; spins < LIMIT && n < 2048; spins++)
        if (CD_STATUS & 0x40) bytes[n++] = CD_REG2;
    say("cd-byte-port", n == 2048);
    say_hex("cd-byte-port-first-diff", first_diff(sector, other, 512));
    say_hex("cd-byte-port-after", (uint32_t)(CD_STATUS & 0x40));
    cd_request(0x00);
    cd_pause();
}

/* ---- MDEC ---------------------------------------------------------------------------------- */

/* Flat tables; one monochrome 8-bit block per 2 halfwords (DC then end code). */
static void mdec_tables(void) {
    MDEC1 = 0x80000000u;
    MDEC1 = 0x60000000u;
    MDEC0 = 0x40000000u;
    for (int i = 0; i < 16; i++) MDEC0 = 0x01010101u;
    MDEC0 = 0x60000000u;
    for (int i = 0; i < 32; i++) MDEC0 = i < 4 ? 0x5A825A82u : 0;
}

static void case_mdec(void) {
    mdec_tables();
    /* 16 blocks: the command word from the CPU, the 16 data words in 32-word blocks after it
     * (half of the last block is padding the decoder sees as further command words of no
     * operation), the output by channel 1 in blocks of 16 words, one decoded block each. */
    for (int i = 0; i < 32; i++) words[i] = i < 16 ? (0xFE000000u | (uint32_t)(0x10 + i)) : 0;
    MDEC0 = 0x28000000u | 16u;
    MADR(0) = (uint32_t)words & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 32u;
    CHCR(0) = 0x01000201u;
    MADR(1) = (uint32_t)other & 0x00FFFFFFu;
    BCR(1) = (16u << 16) | 16u;
    CHCR(1) = 0x01000200u;
    say("mdec-out-blocks", until_clear(&CHCR(1), BUSY));
    say("mdec-in-blocks", until_clear(&CHCR(0), BUSY));
    say_hex("mdec-out-block0", other[0]);
    say_hex("mdec-out-block15", other[15 * 16]);
    say_hex("mdec-status", MDEC1);

    /* Output started first and waited for on its DICR flag; the input follows by DMA. */
    DICR = 0x00820000u | 0x7F000000u;
    MADR(1) = (uint32_t)other & 0x00FFFFFFu;
    BCR(1) = (8u << 16) | 16u;
    CHCR(1) = 0x01000200u;
    words[0] = 0x28000000u | 8u;
    for (int i = 1; i <= 8; i++) words[i] = 0xFE000000u | 0x20u;
    MADR(0) = (uint32_t)words & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 9u;
    CHCR(0) = 0x01000201u;
    say("mdec-out-dicr", until_set(&DICR, 0x02000000u));
    say_hex("mdec-out-dicr-word", other[127]);
    DICR = 0x7F000000u;

    /* Output read by the CPU while the status word shows data. */
    MDEC0 = 0x28000000u | 1u;
    MDEC0 = 0xFE000000u | 0x30u;
    int n = 0;
    for (int spins = 0; spins < LIMIT && n < 16; spins++)
        if (!(MDEC1 & 0x80000000u)) other[n++] = MDEC0;
    say("mdec-out-cpu", n == 16 && until_clear(&MDEC1, 0x20000000u));
    say_hex("mdec-out-cpu-word", other[0]);
    say_hex("mdec-out-cpu-status", MDEC1);
}

/* ---- GPU linked list ------------------------------------------------------------------------ */

static void case_gpu(void) {
    GP1 = 0x00000000u;
    GP1 = 0x04000002u;
    /* An 8-entry ordering table cleared by channel 6, two fills linked into it. */
    MADR(6) = (uint32_t)(words + 7) & 0x00FFFFFFu;
    BCR(6) = 8;
    CHCR(6) = 0x11000002u;
    int otc = until_clear(&CHCR(6), BUSY);
    say("gpu-otc", otc);
    static uint32_t fills[2][4];
    for (int i = 0; i < 2; i++) {
        fills[i][1] = 0x02000000u | (0xFFu << (i * 8));
        fills[i][2] = (uint32_t)(300 + 2 * i) << 16;
        fills[i][3] = 16u | (2u << 16);
        uint32_t* slot = &words[2 + 3 * i];
        fills[i][0] = (3u << 24) | (*slot & 0x00FFFFFFu);
        *slot = (*slot & 0xFF000000u) | ((uint32_t)fills[i] & 0x00FFFFFFu);
    }
    say_hex("gpu-ot-end", words[0]);
    DICR = 0x00840000u | 0x7F000000u;
    MADR(2) = (uint32_t)(words + 7) & 0x00FFFFFFu;
    BCR(2) = 0;
    CHCR(2) = 0x01000401u;
    say("gpu-ll", until_clear(&CHCR(2), BUSY));
    say("gpu-ll-dicr", until_set(&DICR, 0x04000000u));
    say("gpu-ready", until_set(&GP1, 0x14000000u));
    say_hex("gpu-ll-madr", MADR(2));
    DICR = 0x7F000000u;
    /* What the fills left, read back by a VRAM-to-CPU copy. */
    until_set(&GP1, 0x04000000u);
    GP0 = 0xC0000000u;
    GP0 = 301u << 16;
    GP0 = 2u | (2u << 16);
    say("gpu-read-ready", until_set(&GP1, 0x08000000u));
    uint32_t a = REG32(0xBF801810u), b = REG32(0xBF801810u);
    say_hex("gpu-vram-301", a);
    say_hex("gpu-vram-302", b);
}

/* ---- SPU transfer status --------------------------------------------------------------------- */

static int spu_mode(uint16_t cnt) {
    SPU_CNT = cnt;
    for (int n = 0; n < LIMIT; n++)
        if ((SPU_STAT & 0x3Fu) == (cnt & 0x3Fu)) return 1;
    return 0;
}

static int spu_idle(void) {
    for (int n = 0; n < LIMIT; n++)
        if (!(SPU_STAT & 0x0400u)) return 1;
    return 0;
}

static void case_spu(void) {
    SPU_XFER_CTRL = 4;
    spu_mode(0x8000u);
    /* DMA write: mode 2, the request bit it shows, the channel, then the busy bit. */
    for (int i = 0; i < 256; i++) words[i] = 0x01020304u * (uint32_t)(i + 1);
    SPU_XFER_ADDR = 0x1000u >> 3;
    say("spu-mode-dma-write", spu_mode(0x8020u));
    say_hex("spu-stat-request", SPU_STAT & 0x0380u);
    MADR(4) = (uint32_t)words & 0x00FFFFFFu;
    BCR(4) = (16u << 16) | 16u;
    CHCR(4) = 0x01000201u;
    say("spu-dma-write", until_clear(&CHCR(4), BUSY));
    say("spu-busy-after-write", spu_idle());
    say("spu-mode-stop", spu_mode(0x8000u));
    /* DMA read back, waited for on the channel's DICR flag. */
    SPU_XFER_ADDR = 0x1000u >> 3;
    say("spu-mode-dma-read", spu_mode(0x8030u));
    DICR = 0x00900000u | 0x7F000000u;
    MADR(4) = (uint32_t)other & 0x00FFFFFFu;
    BCR(4) = (16u << 16) | 16u;
    CHCR(4) = 0x01000200u;
    say("spu-dma-read-dicr", until_set(&DICR, 0x10000000u));
    say("spu-busy-after-read", spu_idle());
    say_hex("spu-read-first-diff", first_diff(words, other, 256));
    DICR = 0x7F000000u;
    spu_mode(0x8000u);
    /* Manual write through the data port: mode 1, sixteen halfwords, then idle. */
    SPU_XFER_ADDR = 0x2000u >> 3;
    for (int i = 0; i < 16; i++) SPU_XFER_DATA = (uint16_t)(0x0101u * i);
    say("spu-mode-manual", spu_mode(0x8010u));
    say("spu-busy-after-manual", spu_idle());
    /* The same status with the SPU switched off, as a reset sequence leaves it. */
    say("spu-mode-off-dma-write", spu_mode(0x0020u));
    say("spu-mode-off", spu_mode(0x0000u));
    spu_mode(0x8000u);
}

int main(void) {
    I_MASK = 0;
    DPCR = 0x0BBBBBBBu;
    DICR = 0x7F000000u;
    guest_puts("dev poll\n");
    case_cd();
    case_mdec();
    case_gpu();
    case_spu();
    guest_puts("done\n");
    return 0;
}
