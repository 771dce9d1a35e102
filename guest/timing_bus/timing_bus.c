/* Bus, unit and video timing as the guest sees it: each line is one interval measured with root
 * counter 2 on the system clock (a sequence run twice, the second run printed so that the
 * instruction cache holds it), a DMA transfer's duration, the cycles of twenty scanlines, or the
 * value an 8- or 16-bit store leaves in an I/O register. The host test compares every line with
 * the figures of the system's timing model. */
#include "psx_guest.h"

/* Times short instruction sequences, DMA transfers and scanlines by differences of root counter 2,
   and prints each as a labelled decimal line; the narrow stores print a register's word in hex
   instead. main must first mask interrupts, enable coprocessor 2 and start counter 2, because
   every later figure depends on them. measure hands each sequence the counter's address, the
   shared buffer and an optional I/O address, and reports what it returns. The DMA part then
   borrows the same buffer, and the register tests come last because they overwrite timer,
   interrupt and bus settings. */
#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))
#define I_MASK REG32(0x1F801074u)
/* The three root counters lie 16 bytes apart, so T_COUNT(2) is 0x1F801120. */
#define T_COUNT(i) REG32(0x1F801100u + 16u * (i))
#define T_MODE(i) REG32(0x1F801104u + 16u * (i))
#define T_TARGET(i) REG32(0x1F801108u + 16u * (i))
#define DPCR REG32(0x1F8010F0u)
/* DMA channels are 16 bytes apart as well: channel 6 has its MADR at 0x1F8010E0. */
#define MADR(c) REG32(0x1F801080u + 16u * (c))
#define BCR(c) REG32(0x1F801084u + 16u * (c))
#define CHCR(c) REG32(0x1F801088u + 16u * (c))
#define GP1 REG32(0x1F801814u)

/* One signature for every sequence, so that measure can take any of them; io is null in the calls
   whose sequence gets no device address. */
typedef uint32_t (*seq_fn)(volatile uint32_t* counter, uint32_t* ram, volatile uint32_t* io);
uint32_t seq_nop0(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_nop1(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_nop9(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_nop20(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_sw4(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_sw8(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lw_lw(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_rtps_mfc2_nop9(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lw_use(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_mult_mflo(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_div_mflo(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_rtps_mfc2(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_nclip_mfc2(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_rtpt_mfc2(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_io_sw(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_io_lw(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lh_lb(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lwl_lwr(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lwc2_ram(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_lwc2_io(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_rtps_mtc2(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_nclip_nclip_mfc2(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_mult_nop5_mfhi(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_mult_nop7_mfhi(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_io_lb(volatile uint32_t*, uint32_t*, volatile uint32_t*);
uint32_t seq_io_lh(volatile uint32_t*, uint32_t*, volatile uint32_t*);

/* Shared by the sequences as their RAM operand and by the DMA runs as target and source, which use
   its first 128 words. */
static uint32_t buf[256];

static void report(const char* what, uint32_t value) {
    guest_puts(what);
    guest_puts(": ");
    guest_put_dec((int32_t)value);
    guest_puts("\n");
}

static void report_hex(const char* what, uint32_t value) {
    guest_puts(what);
    guest_puts(": ");
    guest_put_hex32(value);
    guest_puts("\n");
}

static void measure(const char* what, seq_fn f, volatile uint32_t* io) {
    volatile uint32_t* c2 = &T_COUNT(2);
    f(c2, buf, io);
    report(what, f(c2, buf, io));
}

/* The same sequence fetched through the uncached segment: every fetch misses. */
static void measure_uncached(const char* what, seq_fn f) {
    /* Dropping the top three bits gives the physical address, and 0xA0000000 selects the uncached
       view of it: 0x80010000 becomes 0xA0010000. One call is enough here, as there is no cache to
       warm. */
    seq_fn u = (seq_fn)(((uint32_t)f & 0x1FFFFFFFu) | 0xA0000000u);
    report(what, u(&T_COUNT(2), buf, 0));
}

/* Cycles from the CHCR store that starts channel `ch` to the read that finds it idle. One copy of
 * the code, run twice and the second run kept, so that the polling loop is cached. */
static __attribute__((noinline)) uint32_t dma_run(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    MADR(ch) = madr;
    BCR(ch) = bcr;
    /* Read after MADR and BCR are written, so that their stores are not part of the interval. */
    uint32_t t0 = T_COUNT(2);
    CHCR(ch) = chcr;
    /* Bit 24 is the channel's start/busy bit, which the hardware clears when the transfer ends. */
    while (CHCR(ch) & 0x01000000u) {
    }
    /* The counter has 16 bits, so the mask makes a wrap harmless: from 0xFFF0 to 0x0010 gives
       0x20. A transfer of 65536 cycles or more would come out too short. */
    return (T_COUNT(2) - t0) & 0xFFFFu;
}

static uint32_t dma_cycles(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_run(ch, madr, bcr, chcr);
    return dma_run(ch, madr, bcr, chcr);
}

/* System-clock cycles over twenty scanlines counted by root counter 1. */
static uint32_t scanline_cycles(void) {
    /* Clock source 1 makes counter 1 count horizontal blanks. */
    T_MODE(1) = 0x0100;
    uint32_t c = T_COUNT(1) & 0xFFFFu;
    /* Waits for the count to change, so that the interval starts at a line boundary and not
       somewhere within a line. */
    while ((T_COUNT(1) & 0xFFFFu) == c) {
    }
    uint32_t t0 = T_COUNT(2);
    c = (c + 1) & 0xFFFFu;
    /* The difference is taken modulo 0x10000: with c at 0xFFF8 the loop ends when the counter
       reads 0x000C. */
    while (((T_COUNT(1) - c) & 0xFFFFu) < 20u) {
    }
    /* Twenty lines of roughly 2150 cycles make about 43000, which still fits the 16-bit counter;
       above 30 lines it would wrap. */
    return (T_COUNT(2) - t0) & 0xFFFFu;
}

static void narrow_stores(void) {
    /* The full word stays in the register that sb and sh store from, so the printed value shows
       which of its bits reach the I/O register. Inline assembly fixes the width of the store and
       keeps the compiler from narrowing the value first. */
    const uint32_t v = 0x12345678u;
    T_TARGET(0) = 0xFFFFu;
    __asm__ volatile("sb %0, 0(%1)" ::"r"(v), "r"(0x1F801108u) : "memory");
    report_hex("sb t0_target", T_TARGET(0));
    T_TARGET(0) = 0xFFFFu;
    __asm__ volatile("sh %0, 0(%1)" ::"r"(v), "r"(0x1F801108u) : "memory");
    report_hex("sh t0_target", T_TARGET(0));
    I_MASK = 0;
    __asm__ volatile("sb %0, 0(%1)" ::"r"(v), "r"(0x1F801075u) : "memory");
    report_hex("sb i_mask+1", I_MASK);
    I_MASK = 0;
    __asm__ volatile("sh %0, 0(%1)" ::"r"(v), "r"(0x1F801074u) : "memory");
    report_hex("sh i_mask", I_MASK);
    /* Clears the mask again, since the halfword store may have left interrupts enabled in it. */
    I_MASK = 0;
    REG32(0x1F801008u) = 0x0013243Fu;
    __asm__ volatile("sb %0, 0(%1)" ::"r"(v), "r"(0x1F80100Au) : "memory");
    report_hex("sb exp1_delay+2", REG32(0x1F801008u));
    /* Puts the whole delay word back after the byte store has touched part of it. */
    REG32(0x1F801008u) = 0x0013243Fu;
}

int main(void) {
    I_MASK = 0;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    /* Bit 30 of the status register enables coprocessor 2; without it the first GTE instruction
       would raise an exception. */
    __asm__ volatile("mtc0 %0, $12" ::"r"(sr | 0x40000000u));
    /* Mode 0 lets counter 2 run freely on the system clock over its full 16 bits. */
    T_MODE(2) = 0;
    guest_puts("timing bus\n");

    measure("nop0", seq_nop0, 0);
    measure("nop1", seq_nop1, 0);
    measure("nop9", seq_nop9, 0);
    measure("nop20", seq_nop20, 0);
    measure_uncached("nop9 uncached", seq_nop9);
    measure("sw4 ram", seq_sw4, 0);
    measure("sw8 ram", seq_sw8, 0);
    measure("lw lw ram", seq_lw_lw, 0);
    measure("lw ram use", seq_lw_use, 0);
    measure("lh lb ram", seq_lh_lb, 0);
    measure("lwl lwr ram", seq_lwl_lwr, 0);
    measure("lw scratch", seq_io_lw, &REG32(0x1F800000u));
    measure("mult mflo", seq_mult_mflo, 0);
    measure("div mflo", seq_div_mflo, 0);
    measure("mult nop5 mfhi", seq_mult_nop5_mfhi, 0);
    measure("mult nop7 mfhi", seq_mult_nop7_mfhi, 0);
    measure("rtps mfc2", seq_rtps_mfc2, 0);
    measure("rtps mfc2 nop9", seq_rtps_mfc2_nop9, 0);
    measure("nclip mfc2", seq_nclip_mfc2, 0);
    measure("rtps mtc2", seq_rtps_mtc2, 0);
    measure("nclip nclip mfc2", seq_nclip_nclip_mfc2, 0);
    measure("lwc2 ram", seq_lwc2_ram, 0);
    measure("lwc2 t0_target", seq_lwc2_io, &T_TARGET(0));
    measure("rtpt mfc2", seq_rtpt_mfc2, 0);
    measure("sw t0_target", seq_io_sw, &T_TARGET(0));
    measure("lw t0_target", seq_io_lw, &T_TARGET(0));
    /* The address that takes GP1 commands returns the GPU status word when read. */
    measure("lw gpustat", seq_io_lw, &GP1);
    measure("lb t0_target", seq_io_lb, &T_TARGET(0));
    measure("lh t0_target", seq_io_lh, &T_TARGET(0));
    measure("lw spucnt", seq_io_lw, &REG32(0x1F801DA8u));
    measure("lw exp1", seq_io_lw, &REG32(0x1F000000u));
    measure("lw bios", seq_io_lw, &REG32(0xBFC00000u));
    /* Expansion 1 with its delay/size word at its slowest. */
    uint32_t exp1_delay = REG32(0x1F801008u);
    REG32(0x1F801008u) = 0x001F2FFFu;
    measure("lw exp1 slow", seq_io_lw, &REG32(0x1F000000u));
    /* Restores the saved word, so that the slow setting affects that one line only. */
    REG32(0x1F801008u) = exp1_delay;

    /* Channel n is enabled by bit 4n+3 of DPCR: bit 11 for the GPU and bit 27 for the ordering
       table. */
    DPCR = DPCR | 0x08000800u;
    /* Sets the GPU's DMA direction to CPU-to-GP0 for the block transfers below. */
    GP1 = 0x04000002u;
    /* This channel writes downwards from MADR, so it starts at the last entry: 16 words from
       buf[15] end at buf[0]. */
    report("otc 16", dma_cycles(6, (uint32_t)&buf[15], 16, 0x11000002u));
    report("otc 128", dma_cycles(6, (uint32_t)&buf[127], 128, 0x11000002u));
    /* Zero words are no-ops to GP0, so the block runs time the transfer and draw nothing. */
    for (int i = 0; i < 128; ++i) buf[i] = 0;
    /* BCR holds the block count above the block size: 0x00010010 is one block of 16 words,
       0x00010080 one of 128. */
    report("gpu block 16", dma_cycles(2, (uint32_t)buf, 0x00010010u, 0x01000201u));
    report("gpu block 128", dma_cycles(2, (uint32_t)buf, 0x00010080u, 0x01000201u));
    GP1 = 0x04000000u;

    report("scanlines 20", scanline_cycles());
    narrow_stores();
    guest_puts("done\n");
    return 0;
}
