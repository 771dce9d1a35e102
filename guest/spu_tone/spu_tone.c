/* SPU tone: encodes a looped sine as ADPCM, uploads it to sound RAM by DMA channel 4, reads it
 * back by DMA to check the transfer, then plays it on two voices (441 Hz on the left at full
 * volume, 882 Hz on the right at half volume) for 30 video fields. The host side captures the
 * SPU's output and measures frequency and level; the TTY lines report the guest's own checks. */
#include "psx_guest.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define D4_MADR REG32(0x1F8010C0u)
#define D4_BCR REG32(0x1F8010C4u)
#define D4_CHCR REG32(0x1F8010C8u)
#define DPCR REG32(0x1F8010F0u)
#define SPU_VOICE(v, r) REG16(0x1F801C00u + 16u * (v) + 2u * (r))
#define SPU_MAIN_VOL_L REG16(0x1F801D80u)
#define SPU_MAIN_VOL_R REG16(0x1F801D82u)
#define SPU_KON_LO REG16(0x1F801D88u)
#define SPU_KON_HI REG16(0x1F801D8Au)
#define SPU_ENDX_LO REG16(0x1F801D9Cu)
#define SPU_XFER_ADDR REG16(0x1F801DA6u)
#define SPU_CNT REG16(0x1F801DAAu)
#define SPU_XFER_CTRL REG16(0x1F801DACu)
#define SPU_STAT REG16(0x1F801DAEu)

#define SAMPLE_ADDR 0x1000u
#define BLOCKS 25             /* 700 samples: seven periods of 100 */
#define WORDS (BLOCKS * 4)    /* 16 bytes a block */
#define FIELDS 30

/* A quarter period of 14000 sin(2 pi i / 100), i = 0..25. */
static const int16_t quarter[26] = {
    0, 879, 1755, 2623, 3482, 4326, 5154, 5961, 6745, 7502, 8229, 8924, 9584,
    10206, 10787, 11326, 11821, 12268, 12668, 13017, 13315, 13560, 13752, 13890, 13972, 14000,
};

static uint32_t sample_words[WORDS];
static uint32_t readback[WORDS];

static int32_t sine100(int i) {
    i %= 100;
    if (i >= 50) return -sine100(i - 50);
    return i <= 25 ? quarter[i] : quarter[50 - i];
}

/* Filter 0, shift 1: each nibble is the sample in steps of 2048. Block 0 sets the loop start,
 * block 24 ends with "repeat". */
static void encode_sine(void) {
    uint8_t* p = (uint8_t*)sample_words;
    for (int b = 0; b < BLOCKS; b++) {
        uint8_t* blk = p + 16 * b;
        blk[0] = 0x01;
        blk[1] = b == 0 ? 0x04 : (b == BLOCKS - 1 ? 0x03 : 0x00);
        for (int i = 2; i < 16; i++) blk[i] = 0;
        for (int i = 0; i < 28; i++) {
            int32_t q = (sine100(b * 28 + i) + 1024) >> 11;
            if (q > 7) q = 7;
            if (q < -8) q = -8;
            blk[2 + i / 2] |= (uint8_t)((q & 0xF) << ((i & 1) * 4));
        }
    }
}

/* Sets SPUCNT and waits until its low six bits reach SPUSTAT. */
static void spu_control(uint16_t value) {
    SPU_CNT = value;
    while ((SPU_STAT & 0x3Fu) != (value & 0x3Fu)) {
    }
}

/* One DMA channel 4 transfer of WORDS words in blocks of four, to (1) or from (0) the SPU. */
static void spu_dma(uint32_t* buf, int to_spu) {
    SPU_XFER_ADDR = (uint16_t)(SAMPLE_ADDR / 8);
    spu_control(to_spu ? 0x0020u : 0x0030u);
    D4_MADR = (uint32_t)buf & 0x00FFFFFFu;
    D4_BCR = ((uint32_t)BLOCKS << 16) | 4u;
    D4_CHCR = to_spu ? 0x01000201u : 0x01000200u;
    while (D4_CHCR & 0x01000000u) {
    }
    spu_control(0x0000u);
}

static void wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
}

static void set_voice(int v, uint16_t vol_l, uint16_t vol_r, uint16_t pitch) {
    SPU_VOICE(v, 0) = vol_l;
    SPU_VOICE(v, 1) = vol_r;
    SPU_VOICE(v, 2) = pitch;
    SPU_VOICE(v, 3) = (uint16_t)(SAMPLE_ADDR / 8);
    SPU_VOICE(v, 4) = 0x00FFu; /* fastest linear attack, sustain level at the top */
    SPU_VOICE(v, 5) = 0x1FC0u; /* sustain held, fastest release */
}

int main(void) {
    I_MASK = 0;
    guest_puts("spu tone\n");
    spu_control(0x0000u);
    SPU_XFER_CTRL = 0x0004u;
    encode_sine();
    DPCR |= 0x000B0000u; /* channel 4 on, priority 3 */
    spu_dma(sample_words, 1);
    spu_dma(readback, 0);
    int bad = -1;
    for (int i = 0; i < WORDS && bad < 0; i++)
        if (readback[i] != sample_words[i]) bad = i;
    if (bad < 0) guest_puts("readback ok\n");
    else {
        guest_puts("readback mismatch at word ");
        guest_put_dec(bad);
        guest_puts("\n");
    }

    spu_control(0xC000u); /* on, unmuted */
    SPU_MAIN_VOL_L = 0x3FFFu;
    SPU_MAIN_VOL_R = 0x3FFFu;
    set_voice(0, 0x3FFFu, 0x0000u, 0x1000u);
    set_voice(1, 0x0000u, 0x1FFFu, 0x2000u);
    SPU_KON_LO = 0x0003u;
    SPU_KON_HI = 0x0000u;
    wait_vblank();
    guest_puts("envelope: ");
    guest_put_hex32(SPU_VOICE(0, 6));
    guest_puts("\n");
    for (int f = 1; f < FIELDS; f++) wait_vblank();
    guest_puts("endx: ");
    guest_put_hex32(SPU_ENDX_LO);
    guest_puts("\ndone\n");
    return 0;
}
