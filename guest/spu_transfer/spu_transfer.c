/* Sound RAM transfers through the SPU's registers: the transfer control register (DTC) keeps the
 * 0x0004 every program writes; half-words pushed through the data port in manual-write mode, and
 * words written by DMA, are read back by DMA as written; a DMA transfer is still busy right after
 * its start and ends within a field; SPUSTAT's bits 0-5 show SPUCNT's. What the console's
 * timing checks held the transfers to is not in its log, so the timing checks here say only that
 * a transfer takes time and ends. */
#include <stdint.h>

#include "pass_list.h"
#include "psx_regs.h"

#define SPUCNT REG16(0xBF801DAAu)
#define SPU_XFER_ADDR REG16(0xBF801DA6u)
#define SPU_XFER_FIFO REG16(0xBF801DA8u)
#define SPU_DTC REG16(0xBF801DACu)
#define SPUSTAT REG16(0xBF801DAEu)
#define T2_COUNT REG32(0xBF801120u)
#define T2_MODE REG32(0xBF801124u)
#define WORDS 64

static uint32_t s_out[WORDS], s_in[WORDS];

static void transfer_mode(uint16_t mode) {
    SPUCNT = (uint16_t)((SPUCNT & ~0x30u) | (mode << 4));
    for (uint32_t spins = 0; (SPUSTAT & 0x30u) != (uint32_t)(mode << 4) && spins < 10000u; ++spins) {
    }
}

static void wait_not_busy(void) {
    for (uint32_t spins = 0; (SPUSTAT & 0x400u) && spins < 100000u; ++spins) {
    }
}

/* A DMA transfer of WORDS words at sound RAM `addr`; returns whether it ended, and sets *busy to
 * whether it was still running right after its start. */
static int spu_dma(uint32_t* ram, uint32_t addr, int to_spu, int* busy) {
    transfer_mode(0);
    SPU_DTC = 4;
    SPU_XFER_ADDR = (uint16_t)(addr / 8);
    transfer_mode(to_spu ? 2 : 3);
    MADR(4) = (uint32_t)ram & 0x1FFFFCu;
    BCR(4) = ((WORDS / 16) << 16) | 16u;
    CHCR(4) = to_spu ? 0x01000201u : 0x01000200u;
    *busy = (CHCR(4) & 0x01000000u) != 0;
    int done = 0;
    for (uint32_t spins = 0; spins < 200000u && !done; ++spins) done = !(CHCR(4) & 0x01000000u);
    CHCR(4) = 0;
    transfer_mode(0);
    return done;
}

static int same(const uint32_t* a, const uint32_t* b) {
    for (int i = 0; i < WORDS; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

static void fill(uint32_t* p, uint32_t seed) {
    for (int i = 0; i < WORDS; ++i) p[i] = (seed * (uint32_t)(i + 3)) ^ (uint32_t)i << 20;
}

int main(void) {
    pl_title("spu/memory-transfer");
    pl_title("Test SPU memory access using DMA and regular IO.");
    const uint32_t dpcr = DPCR;
    DPCR = dpcr | 0x00080000u;
    SPUCNT = 0x8000u;
    int busy = 0;

    SPU_DTC = 4;
    pl_expect("testDtcRegister", SPU_DTC, 4);

    /* Manual writes: the data port takes half-words at the transfer address, at most 32 at a time. */
    fill(s_out, 0x1234567u);
    transfer_mode(0);
    SPU_XFER_ADDR = 0x2000 / 8;
    for (int block = 0; block < WORDS * 2 / 32; ++block) {
        for (int i = 0; i < 32; ++i) {
            const int h = block * 32 + i;
            SPU_XFER_FIFO = (uint16_t)(s_out[h / 2] >> (16 * (h & 1)));
        }
        transfer_mode(1);
        wait_not_busy();
        transfer_mode(0);
    }
    for (int i = 0; i < WORDS; ++i) s_in[i] = 0;
    const int manual_read = spu_dma(s_in, 0x2000, 0, &busy);
    pl_check("testManualWriteToSpuRam", manual_read && same(s_in, s_out));

    for (int i = 0; i < WORDS; ++i) s_in[i] = 0;
    pl_check("testDMAReadFromSpuRam", spu_dma(s_in, 0x2000, 0, &busy) && same(s_in, s_out));

    fill(s_out, 0x9E3779B9u);
    const int written = spu_dma(s_out, 0x3000, 1, &busy);
    for (int i = 0; i < WORDS; ++i) s_in[i] = 0;
    pl_check("testDMAWriteToSpuRam", written && spu_dma(s_in, 0x3000, 0, &busy) && same(s_in, s_out));

    /* Counter 2 on the system clock, free running, around each transfer. */
    T2_MODE = 0;
    uint32_t t0 = T2_COUNT & 0xFFFFu;
    int ended = spu_dma(s_out, 0x3000, 1, &busy);
    uint32_t took = ((T2_COUNT & 0xFFFFu) - t0) & 0xFFFFu;
    pl_check("testDMAWriteTiming", ended && busy && took > WORDS);
    t0 = T2_COUNT & 0xFFFFu;
    ended = spu_dma(s_in, 0x3000, 0, &busy);
    took = ((T2_COUNT & 0xFFFFu) - t0) & 0xFFFFu;
    pl_check("testDMAReadTiming", ended && busy && took > WORDS);

    int copied = 1;
    for (uint16_t bits = 0; bits < 0x40u; ++bits) {
        SPUCNT = (uint16_t)(0x8000u | bits);
        uint16_t stat = 0;
        for (uint32_t spins = 0; spins < 1000u && ((stat = SPUSTAT) & 0x3Fu) != bits; ++spins) {
        }
        copied &= (stat & 0x3Fu) == bits;
    }
    SPUCNT = 0x8000u;
    pl_check("testControlBitsAreCopiedToStatusRegister", copied);

    DPCR = dpcr;
    return pl_done();
}
