/* SPU DMA under DPCR: with the channel's enable (bit 19) on a read of sound RAM runs to its end
 * and brings back what was written; with it off the channel never starts, whatever its priority,
 * and the program gives up waiting. DPCR is set first to the value the console's run started from
 * (its loader's), so that the lines that print it read as the console's. */
#include <stdint.h>

#include "pass_list.h"
#include "psx_guest.h"
#include "psx_regs.h"

#define SPUCNT REG16(0xBF801DAAu)
#define SPU_XFER_ADDR REG16(0xBF801DA6u)
#define SPU_DTC REG16(0xBF801DACu)
#define SPUSTAT REG16(0xBF801DAEu)
#define WORDS 64
#define START_DPCR 0x3B3B3B33u

static uint32_t s_out[WORDS], s_in[WORDS];

static int wait_channel(void) {
    for (uint32_t spins = 0; spins < 200000u; ++spins)
        if (!(CHCR(4) & 0x01000000u)) return 1;
    return 0;
}

/* SPUCNT's transfer mode (2 DMA write, 3 DMA read), once the status shows the change. */
static void transfer_mode(uint16_t mode) {
    SPUCNT = (uint16_t)((SPUCNT & ~0x30u) | (mode << 4));
    for (uint32_t spins = 0; (SPUSTAT & 0x30u) != (uint32_t)(mode << 4) && spins < 10000u; ++spins) {
    }
}

static int spu_dma(uint32_t* ram, uint32_t chcr) {
    transfer_mode(0);
    SPU_DTC = 4;
    SPU_XFER_ADDR = 0x1000 / 8;
    transfer_mode((chcr & 1u) ? 2 : 3);
    MADR(4) = (uint32_t)ram & 0x1FFFFCu;
    BCR(4) = ((WORDS / 16) << 16) | 16u;
    CHCR(4) = chcr;
    const int done = wait_channel();
    CHCR(4) = 0;
    transfer_mode(0);
    return done;
}

static void read_case(int enable, uint32_t priority) {
    guest_puts("Testing DMA read with master enable = ");
    guest_puts(enable ? "true" : "false");
    guest_puts(", priority = ");
    guest_put_dec((int32_t)priority);
    guest_puts("\n  DPCR was 0x");
    const uint32_t was = DPCR;
    const uint32_t now = (was & ~0x000F0000u) | ((uint32_t)enable << 19) | (priority << 16);
    guest_put_hex32(was);
    guest_puts(", setting to 0x");
    guest_put_hex32(now);
    bios_putchar('\n');
    for (int i = 0; i < WORDS; ++i) s_in[i] = 0;
    DPCR = now;
    const int done = spu_dma(s_in, 0x01000200u);
    DPCR = was;
    guest_puts(done ? "  ... transfer complete\n" : "  ... transfer timed out\n");
    if (!done) return;
    int same = 1;
    for (int i = 0; i < WORDS; ++i) same &= s_in[i] == s_out[i];
    pl_check("testSPUDMARead", same);
}

int main(void) {
    pl_title("dma/dpcr");
    pl_title("Tests DMA transfer behaviour with various DPCR values.\n");
    const uint32_t dpcr = DPCR;
    DPCR = START_DPCR;
    SPUCNT = 0x8000u;
    for (int i = 0; i < WORDS; ++i) s_out[i] = 0x01020304u * (uint32_t)(i + 1) ^ 0xA5A50000u;
    pl_check("writeToSPURAM", spu_dma(s_out, 0x01000201u));
    read_case(1, 5);
    read_case(0, 5);
    read_case(0, 0);
    DPCR = dpcr;
    return pl_done();
}
