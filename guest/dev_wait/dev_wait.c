/* Device waits: each case starts something a program then waits on (a DMA channel's busy bit, a
 * status bit, the pad port's byte and ACK interrupt), polls with a bound, and prints one line:
 * "<case> ok <polls>" or "<case> timeout" plus what it read. Run with a disc holding an ISO 9660
 * volume in the drive, so the CD-ROM case can read the volume descriptor by DMA. */
#include "psx_guest.h"
#include "psx_regs.h"
#include "cd_port.h"

#define SPU_XFER_ADDR REG16(0xBF801DA6u)
#define SPU_XFER_DATA REG16(0xBF801DA8u)
#define SPU_CNT REG16(0xBF801DAAu)
#define SPU_XFER_CTRL REG16(0xBF801DACu)
#define SPU_STAT REG16(0xBF801DAEu)
#define MDEC_DATA REG32(0xBF801820u)
#define MDEC_CTRL REG32(0xBF801824u)
#define SIO_DATA REG8(0xBF801040u)
#define SIO_STAT REG16(0xBF801044u)
#define SIO_MODE REG16(0xBF801048u)
#define SIO_CTRL REG16(0xBF80104Au)
#define SIO_BAUD REG16(0xBF80104Eu)

#define LIMIT 200000

static uint32_t buf[512];
static uint32_t back[512];

static void report(const char* name, int polls) {
    guest_puts(name);
    if (polls < 0) guest_puts(" timeout\n");
    else {
        guest_puts(" ok ");
        guest_put_dec(polls);
        guest_puts("\n");
    }
}

static void report_hex(const char* name, uint32_t v) {
    guest_puts(name);
    guest_puts(" ");
    guest_put_hex32(v);
    guest_puts("\n");
}

/* Polls until the channel's CHCR bit 24 is clear; the poll count, or -1. */
static int wait_dma(int ch) {
    for (int n = 0; n < LIMIT; n++)
        if (!(CHCR(ch) & 0x01000000u)) return n;
    return -1;
}

static int spu_mode(uint16_t cnt) {
    SPU_CNT = cnt;
    for (int n = 0; n < LIMIT; n++)
        if ((SPU_STAT & 0x3Fu) == (cnt & 0x3Fu)) return n;
    return -1;
}

static void spu_dma(uint32_t* words, int count, int to_spu) {
    SPU_XFER_ADDR = 0x1000u / 8;
    spu_mode(to_spu ? 0x8020u : 0x8030u);
    MADR(4) = (uint32_t)words & 0x00FFFFFFu;
    BCR(4) = ((uint32_t)(count / 16) << 16) | 16u;
    CHCR(4) = to_spu ? 0x01000201u : 0x01000200u;
}

/* Sound upload started before its DPCR enable, then read back the ordinary way. */
static void case_spu_order(void) {
    for (int i = 0; i < 64; i++) buf[i] = 0x5A000000u + (uint32_t)i * 0x10203u;
    DPCR &= ~0x00080000u;
    spu_dma(buf, 64, 1);
    DPCR |= 0x000B0000u;
    report("spu-order-upload", wait_dma(4));
    spu_mode(0x8000u);
    spu_dma(back, 64, 0);
    wait_dma(4);
    spu_mode(0x8000u);
    int bad = -1;
    for (int i = 0; i < 64 && bad < 0; i++)
        if (back[i] != buf[i]) bad = i;
    report_hex("spu-order-first-bad", (uint32_t)bad);
}

/* Manual writes through the data port, then the status bits while a DMA write runs. */
static void case_spu_stat(void) {
    SPU_XFER_CTRL = 4;
    SPU_XFER_ADDR = 0x2000u / 8;
    spu_mode(0x8010u);
    for (int i = 0; i < 32; i++) SPU_XFER_DATA = (uint16_t)(0x1111u * i);
    int n;
    for (n = 0; n < LIMIT && (SPU_STAT & 0x400u); n++) {
    }
    report("spu-manual-busy", n < LIMIT ? n : -1);
    spu_mode(0x8000u);
    report_hex("spu-stat-idle", SPU_STAT & 0x7BFu);
    SPU_XFER_ADDR = 0x1000u / 8;
    spu_mode(0x8020u);
    report_hex("spu-stat-dma-write", SPU_STAT & 0x7BFu);
    MADR(4) = (uint32_t)buf & 0x00FFFFFFu;
    BCR(4) = (4u << 16) | 16u;
    CHCR(4) = 0x01000201u;
    report("spu-dma-write", wait_dma(4));
    for (n = 0; n < LIMIT && (SPU_STAT & 0x400u); n++) {
    }
    report("spu-dma-busy", n < LIMIT ? n : -1);
    spu_mode(0x8030u);
    report_hex("spu-stat-dma-read", SPU_STAT & 0x7BFu);
    spu_mode(0x8000u);
}

/* One 8-bit monochrome block: flat tables, a DC-only block, read back by DMA channel 1 started
 * before the input, both before their DPCR enables. */
static void case_mdec_out(void) {
    static uint32_t in[64 + 1];
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    in[0] = 0x40000000u; /* luminance table */
    for (int i = 1; i <= 16; i++) in[i] = 0x01010101u;
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 17u;
    CHCR(0) = 0x01000201u;
    report("mdec-in-quant", wait_dma(0));
    in[0] = 0x60000000u; /* scale table: row 0 flat, the rest 0 */
    for (int i = 1; i <= 32; i++) in[i] = i <= 4 ? 0x5A825A82u : 0;
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 33u;
    CHCR(0) = 0x01000201u;
    report("mdec-in-scale", wait_dma(0));
    in[0] = 0x28000002u; /* decode, 8-bit, 2 words */
    in[1] = 0xFE000000u | 0x0010u;
    in[2] = 0xFE00FE00u;
    DPCR &= ~0x00000088u;
    MADR(1) = (uint32_t)back & 0x00FFFFFFu;
    BCR(1) = (1u << 16) | 16u;
    CHCR(1) = 0x01000200u;
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 3u;
    CHCR(0) = 0x01000201u;
    DPCR |= 0x00000088u; /* both started before their enables */
    report("mdec-in-decode", wait_dma(0));
    report("mdec-out", wait_dma(1));
    report_hex("mdec-out-word0", back[0]);
    report_hex("mdec-status", MDEC_CTRL);

    /* The same block fed by the CPU through the data register, read out by DMA. */
    MADR(1) = (uint32_t)back & 0x00FFFFFFu;
    BCR(1) = (1u << 16) | 16u;
    CHCR(1) = 0x01000200u;
    for (int i = 0; i < 3; i++) MDEC_DATA = in[i];
    report("mdec-out-cpu-fed", wait_dma(1));
    /* One 15-bit macroblock of flat blocks, read in 32-word blocks. */
    in[0] = 0x38000006u;
    for (int i = 1; i <= 6; i++) in[i] = 0xFE000000u | 0x0010u;
    MADR(1) = (uint32_t)back & 0x00FFFFFFu;
    BCR(1) = (4u << 16) | 32u;
    CHCR(1) = 0x01000200u;
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = (1u << 16) | 7u;
    CHCR(0) = 0x01000201u;
    report("mdec-out-15bit", wait_dma(1));
    report_hex("mdec-out-15bit-word0", back[0]);
}

static int sio_wait_rx(void) {
    for (int n = 0; n < LIMIT; n++)
        if (SIO_STAT & 2u) return n;
    return -1;
}

/* Pad poll, byte by byte, with the ACK interrupt enabled. */
static void case_sio(void) {
    SIO_CTRL = 0x40;
    SIO_MODE = 0x0D;
    SIO_BAUD = 0x88;
    SIO_CTRL = 0x1003u;
    I_STAT = ~0x80u;
    SIO_DATA = 0x01;
    report("sio-byte1", sio_wait_rx());
    (void)SIO_DATA;
    int n;
    for (n = 0; n < LIMIT && !(I_STAT & 0x80u); n++) {
    }
    report("sio-ack-irq", n < LIMIT ? n : -1);
    SIO_CTRL = 0x1013u;
    I_STAT = ~0x80u;
    SIO_DATA = 0x42;
    report("sio-byte2", sio_wait_rx());
    report_hex("sio-id", SIO_DATA);
    SIO_CTRL = 0;
}

/* Sector 16 (the volume descriptor) read by DMA channel 3 in one 512-word block. */
static void case_cd_dma(void) {
    uint8_t loc[3] = {cd_bcd(0), cd_bcd(2), cd_bcd(16)};
    if (cd_command(0x02, loc, 3) != 3 || cd_command(0x06, 0, 0) != 3 || cd_wait_irq() != 1) {
        guest_puts("cd-dma no sector\n");
        return;
    }
    CD_STATUS = 0;
    CD_REG3 = 0x80;
    DPCR &= ~0x0000F000u;
    MADR(3) = (uint32_t)buf & 0x00FFFFFFu;
    BCR(3) = (1u << 16) | 512u;
    CHCR(3) = 0x11000000u;
    DPCR |= 0x0000B000u; /* started before its enable */
    report("cd-dma", wait_dma(3));
    report_hex("cd-dma-word0", buf[0]);
    report_hex("cd-dma-word511", buf[511]);
    CD_STATUS = 0;
    CD_REG3 = 0x00;
    cd_ack();
    cd_command(0x09, 0, 0);
    cd_wait_irq();
    cd_ack();
}

int main(void) {
    I_MASK = 0;
    DPCR = 0x0BBBBBBBu;
    guest_puts("dev wait\n");
    case_spu_order();
    case_spu_stat();
    case_mdec_out();
    case_sio();
    case_cd_dma();
    guest_puts("done\n");
    return 0;
}
