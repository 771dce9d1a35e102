// SPU reverb: the console's reverb network run in the work area of sound RAM at half the sample
// rate (pairs of samples averaged in, outputs averaged between runs). Called once per sample by
// the catch-up burst with the reverb input sums; every work-area access runs the IRQ check.
#include <string.h>

#include "host/spu_internal.h"

// Every second call of spu_reverb_sample runs reverb_step, which reads and writes delay lines in
// sound RAM through rev_read and rev_write, both resolving addresses with rev_addr. rev_cur is the
// moving byte position those addresses are relative to, so a fixed register offset acts as a
// delay. Cursor, phase, held input and last output carry over between calls, so samples must
// arrive in order.
uint32_t rev_cur;
uint8_t rev_phase;
int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;

enum {
    // The order is the register layout counted from SPU_R_REVERB. The left and right comb and APF
    // addresses must stay adjacent, because reverb_step reaches the right one as left + ch.
    dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
    mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
    mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};

static inline uint32_t rr(int r) { return spu_regs[SPU_R_REVERB + r]; }
static inline int32_t rv(int r) { return (int16_t)spu_regs[SPU_R_REVERB + r]; }

// Folds the position into the area from base to the end of sound RAM, however far the offset
// leads. With base 0x78000 the size is 0x8000: cursor 0x7FFFE plus one register unit gives rel
// 0x8006, folded to 6, so address 0x78006.
static uint32_t rev_addr(uint32_t reg_units, int32_t offset) {
    int32_t base = (int32_t)spu_regs[SPU_R_REV_BASE] * 8;
    int32_t size = 0x80000 - base;
    int32_t rel = (int32_t)rev_cur - base + (int32_t)reg_units * 8 + offset;
    if (rel < 0 || rel >= size) {
        rel %= size;
        if (rel < 0) rel += size;
    }
    return (uint32_t)(base + rel) & 0x7FFFEu;
}

static int32_t rev_read(int reg, int32_t offset) {
    uint32_t a = rev_addr(rr(reg), offset);
    spu_irq_check(a, 2);
    return (int16_t)(spu_ram[a] | (spu_ram[a + 1] << 8));
}

static void rev_write(bool enabled, int reg, int32_t value) {
    // A disabled write also skips the IRQ check, while reads still run it.
    if (!enabled) return;
    uint32_t a = rev_addr(rr(reg), 0);
    spu_irq_check(a, 2);
    int16_t v = spu_clamp16(value);
    spu_ram[a] = (uint8_t)v;
    spu_ram[a + 1] = (uint8_t)((uint16_t)v >> 8);
}

static void reverb_step(int32_t in_l, int32_t in_r, bool we) {
    const int32_t lin = (in_l * rv(vLIN)) >> 15, rin = (in_r * rv(vRIN)) >> 15;
    const int32_t iir = rv(vIIR), wall = rv(vWALL);

    // Offset -2 reaches the previous run's result, the cursor having moved on by 2. vIIR sets how
    // far x moves toward reflection plus input: x 100, target 300 and vIIR 0x4000 store 200.
    int32_t x = rev_read(mLSAME, -2), d = rev_read(dLSAME, 0);
    rev_write(we, mLSAME, x + ((iir * (((d * wall) >> 15) + lin - x)) >> 15));
    x = rev_read(mRSAME, -2);
    d = rev_read(dRSAME, 0);
    rev_write(we, mRSAME, x + ((iir * (((d * wall) >> 15) + rin - x)) >> 15));
    x = rev_read(mLDIFF, -2);
    // Cross reflection: the left line is fed from the right side's delay, and the right from the
    // left's.
    d = rev_read(dRDIFF, 0);
    rev_write(we, mLDIFF, x + ((iir * (((d * wall) >> 15) + lin - x)) >> 15));
    x = rev_read(mRDIFF, -2);
    d = rev_read(dLDIFF, 0);
    rev_write(we, mRDIFF, x + ((iir * (((d * wall) >> 15) + rin - x)) >> 15));

    const int32_t apf1 = rv(vAPF1), apf2 = rv(vAPF2);
    const int32_t d1 = -(int32_t)rr(dAPF1) * 8, d2 = -(int32_t)rr(dAPF2) * 8;
    int32_t out1[2];
    for (int ch = 0; ch < 2; ch++) {
        int32_t a = ((rv(vCOMB1) * rev_read(mLCOMB1 + ch, 0)) >> 15) +
                    ((rv(vCOMB2) * rev_read(mLCOMB2 + ch, 0)) >> 15) +
                    ((rv(vCOMB3) * rev_read(mLCOMB3 + ch, 0)) >> 15) +
                    ((rv(vCOMB4) * rev_read(mLCOMB4 + ch, 0)) >> 15) -
                    ((apf1 * rev_read(mLAPF1 + ch, d1)) >> 15);
        rev_write(we, mLAPF1 + ch, a);
        // Reads again after the write, so a zero dAPF1 picks up the value just stored.
        out1[ch] = ((apf1 * spu_clamp16(a)) >> 15) + rev_read(mLAPF1 + ch, d1);
    }
    int32_t out2[2];
    for (int ch = 0; ch < 2; ch++) {
        int32_t b = out1[ch] - ((rev_read(mLAPF2 + ch, d2) * apf2) >> 15);
        rev_write(we, mLAPF2 + ch, b);
        out2[ch] = ((apf2 * spu_clamp16(b)) >> 15) + rev_read(mLAPF2 + ch, d2);
    }
    rev_out_l = (spu_clamp16(out2[0]) * (int32_t)(int16_t)spu_regs[SPU_R_REV_VOL_L]) >> 15;
    rev_out_r = (spu_clamp16(out2[1]) * (int32_t)(int16_t)spu_regs[SPU_R_REV_VOL_R]) >> 15;

    uint32_t base = (uint32_t)spu_regs[SPU_R_REV_BASE] * 8u;
    rev_cur = (rev_cur + 2) & 0x7FFFEu;
    // Stepping past 0x7FFFE masks to 0, which restarts the cursor at the base.
    if (rev_cur < base) rev_cur = base;
}

void spu_reverb_reset(void) {
    rev_cur = 0;
    rev_phase = 0;
    rev_in_hold_l = rev_in_hold_r = rev_out_l = rev_out_r = 0;
}

void spu_reverb_sample(int32_t in_l, int32_t in_r, bool writes_enabled, int32_t* out_l, int32_t* out_r) {
    if (rev_phase == 0) {
        rev_in_hold_l = in_l;
        rev_in_hold_r = in_r;
        rev_phase = 1;
        *out_l = rev_out_l;
        *out_r = rev_out_r;
        return;
    }
    int32_t l = spu_clamp16((in_l + rev_in_hold_l) >> 1);
    int32_t r = spu_clamp16((in_r + rev_in_hold_r) >> 1);
    // Kept before reverb_step replaces them: outputs 0 then 100 give 50 here and 100 on the next
    // call.
    int32_t old_l = rev_out_l, old_r = rev_out_r;
    reverb_step(l, r, writes_enabled);
    *out_l = (old_l + rev_out_l) >> 1;
    *out_r = (old_r + rev_out_r) >> 1;
    rev_phase = 0;
}
