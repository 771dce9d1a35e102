// SPU reverb: the console's reverb network run in the work area of sound RAM at half the sample
// rate (pairs of samples averaged in, outputs averaged between runs). Called once per sample by
// the catch-up burst with the reverb input sums; every work-area access runs the IRQ check.
// The catch-up prepares each chunk's access offsets once (registers cannot change inside it).
#include <bit>
#include <string.h>

#include "spu/spu_internal.h"

enum {
    dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
    mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
    mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};

// Every work-area access of one network run, as an offset from the current address.
enum {
    A_LSAME_OLD, A_DLSAME, A_LSAME, A_RSAME_OLD, A_DRSAME, A_RSAME,
    A_LDIFF_OLD, A_DRDIFF, A_LDIFF, A_RDIFF_OLD, A_DLDIFF, A_RDIFF,
    A_COMB1, A_COMB2 = A_COMB1 + 2, A_COMB3 = A_COMB2 + 2, A_COMB4 = A_COMB3 + 2,
    A_APF1_D = A_COMB4 + 2, A_APF1 = A_APF1_D + 2, A_APF2_D = A_APF1 + 2, A_APF2 = A_APF2_D + 2,
    A_COUNT = A_APF2 + 2,
};

static_assert(A_COUNT == SPU_REVERB_ACCESSES, "the plan holds every access of one run");

static inline uint32_t rr(int r) { return g_spu.spu_regs[SPU_R_REVERB + r]; }
static inline int32_t rv(int r) { return (int16_t)g_spu.spu_regs[SPU_R_REVERB + r]; }

void spu_reverb_prepare(void) {
    SpuReverbPlan& p = g_spu_scratch.reverb_plan;
    auto u = [](int r) { return (int32_t)rr(r) * 8; };
    p.off[A_LSAME_OLD] = u(mLSAME) - 2, p.off[A_DLSAME] = u(dLSAME), p.off[A_LSAME] = u(mLSAME);
    p.off[A_RSAME_OLD] = u(mRSAME) - 2, p.off[A_DRSAME] = u(dRSAME), p.off[A_RSAME] = u(mRSAME);
    p.off[A_LDIFF_OLD] = u(mLDIFF) - 2, p.off[A_DRDIFF] = u(dRDIFF), p.off[A_LDIFF] = u(mLDIFF);
    p.off[A_RDIFF_OLD] = u(mRDIFF) - 2, p.off[A_DLDIFF] = u(dLDIFF), p.off[A_RDIFF] = u(mRDIFF);
    for (int ch = 0; ch < 2; ch++) {
        p.off[A_COMB1 + ch] = u(mLCOMB1 + ch), p.off[A_COMB2 + ch] = u(mLCOMB2 + ch);
        p.off[A_COMB3 + ch] = u(mLCOMB3 + ch), p.off[A_COMB4 + ch] = u(mLCOMB4 + ch);
        p.off[A_APF1_D + ch] = u(mLAPF1 + ch) - u(dAPF1), p.off[A_APF1 + ch] = u(mLAPF1 + ch);
        p.off[A_APF2_D + ch] = u(mLAPF2 + ch) - u(dAPF2), p.off[A_APF2 + ch] = u(mLAPF2 + ch);
    }
    p.base = (uint32_t)g_spu.spu_regs[SPU_R_REV_BASE] * 8u;
    p.size = 0x80000 - (int32_t)p.base;
    for (int i = 0; i < A_COUNT; i++) {
        int32_t r = p.off[i] % p.size;
        p.off_in_area[i] = r < 0 ? r + p.size : r;
    }
}

// Addresses relative to the work area wrap within it. With the current address inside the area
// (always, but after a base change) and the offsets reduced into the area once per chunk, one
// conditional subtraction replaces the division per access.
static inline void rev_addresses(uint32_t addr[A_COUNT]) {
    const SpuReverbPlan& p = g_spu_scratch.reverb_plan;
    const int32_t rel0 = (int32_t)g_spu.rev_cur - (int32_t)p.base;
    if (rel0 >= 0 && rel0 < p.size) {
        for (int i = 0; i < A_COUNT; i++) {
            int32_t rel = rel0 + p.off_in_area[i];
            rel -= rel >= p.size ? p.size : 0;
            addr[i] = (p.base + (uint32_t)rel) & 0x7FFFEu;
        }
        return;
    }
    for (int i = 0; i < A_COUNT; i++) {
        int32_t rel = rel0 + p.off[i];
        if (rel < 0 || rel >= p.size) {
            rel %= p.size;
            if (rel < 0) rel += p.size;
        }
        addr[i] = (p.base + (uint32_t)rel) & 0x7FFFEu;
    }
}

// Sound RAM is little-endian; on a little-endian host a halfword is one load or store.
static inline int32_t rd(uint32_t a) {
    if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        memcpy(&v, &g_spu.spu_ram[a], 2);
        return v;
    }
    return (int16_t)(g_spu.spu_ram[a] | (g_spu.spu_ram[a + 1] << 8));
}
static inline void wr(uint32_t a, int32_t value) {
    int16_t v = spu_clamp16(value);
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(&g_spu.spu_ram[a], &v, 2);
        return;
    }
    g_spu.spu_ram[a] = (uint8_t)v;
    g_spu.spu_ram[a + 1] = (uint8_t)((uint16_t)v >> 8);
}

// The IRQ check of each access; within one run their order cannot be seen (one IRQ address, and a
// raised IRQ stays raised), so they run together before the arithmetic. Writes are checked only
// when they happen.
static void rev_irq_checks(const uint32_t addr[A_COUNT], bool we) {
    static const bool is_write[A_COUNT] = {
        false, false, true, false, false, true, false, false, true, false, false, true,
        false, false, false, false, false, false, false, false, false, false, true, true, false, false, true, true,
    };
    for (int i = 0; i < A_COUNT; i++)
        if (we || !is_write[i]) spu_irq_check_armed(addr[i], 2);
}

static void reverb_step(int32_t in_l, int32_t in_r, bool we) {
    uint32_t A[A_COUNT];
    rev_addresses(A);
    if (spu_irq_armed()) rev_irq_checks(A, we);
    const int32_t lin = (in_l * rv(vLIN)) >> 15, rin = (in_r * rv(vRIN)) >> 15;
    const int32_t iir = rv(vIIR), wall = rv(vWALL);

    int32_t x = rd(A[A_LSAME_OLD]), d = rd(A[A_DLSAME]);
    if (we) wr(A[A_LSAME], x + ((iir * (((d * wall) >> 15) + lin - x)) >> 15));
    x = rd(A[A_RSAME_OLD]);
    d = rd(A[A_DRSAME]);
    if (we) wr(A[A_RSAME], x + ((iir * (((d * wall) >> 15) + rin - x)) >> 15));
    x = rd(A[A_LDIFF_OLD]);
    d = rd(A[A_DRDIFF]);
    if (we) wr(A[A_LDIFF], x + ((iir * (((d * wall) >> 15) + lin - x)) >> 15));
    x = rd(A[A_RDIFF_OLD]);
    d = rd(A[A_DLDIFF]);
    if (we) wr(A[A_RDIFF], x + ((iir * (((d * wall) >> 15) + rin - x)) >> 15));

    const int32_t apf1 = rv(vAPF1), apf2 = rv(vAPF2);
    const int32_t c1 = rv(vCOMB1), c2 = rv(vCOMB2), c3 = rv(vCOMB3), c4 = rv(vCOMB4);
    int32_t out1[2];
    for (int ch = 0; ch < 2; ch++) {
        int32_t a = ((c1 * rd(A[A_COMB1 + ch])) >> 15) + ((c2 * rd(A[A_COMB2 + ch])) >> 15) +
                    ((c3 * rd(A[A_COMB3 + ch])) >> 15) + ((c4 * rd(A[A_COMB4 + ch])) >> 15) -
                    ((apf1 * rd(A[A_APF1_D + ch])) >> 15);
        if (we) wr(A[A_APF1 + ch], a);
        out1[ch] = ((apf1 * spu_clamp16(a)) >> 15) + rd(A[A_APF1_D + ch]);
    }
    int32_t out2[2];
    for (int ch = 0; ch < 2; ch++) {
        int32_t b = out1[ch] - ((rd(A[A_APF2_D + ch]) * apf2) >> 15);
        if (we) wr(A[A_APF2 + ch], b);
        out2[ch] = ((apf2 * spu_clamp16(b)) >> 15) + rd(A[A_APF2_D + ch]);
    }
    g_spu.rev_out_l = (spu_clamp16(out2[0]) * (int32_t)(int16_t)g_spu.spu_regs[SPU_R_REV_VOL_L]) >> 15;
    g_spu.rev_out_r = (spu_clamp16(out2[1]) * (int32_t)(int16_t)g_spu.spu_regs[SPU_R_REV_VOL_R]) >> 15;

    g_spu.rev_cur = (g_spu.rev_cur + 2) & 0x7FFFEu;
    if (g_spu.rev_cur < g_spu_scratch.reverb_plan.base) g_spu.rev_cur = g_spu_scratch.reverb_plan.base;
}
void spu_reverb_sample(int32_t in_l, int32_t in_r, bool writes_enabled, int32_t* out_l, int32_t* out_r) {
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = in_l;
        g_spu.rev_in_hold_r = in_r;
        g_spu.rev_phase = 1;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        return;
    }
    int32_t l = spu_clamp16((in_l + g_spu.rev_in_hold_l) >> 1);
    int32_t r = spu_clamp16((in_r + g_spu.rev_in_hold_r) >> 1);
    int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
    reverb_step(l, r, writes_enabled);
    *out_l = (old_l + g_spu.rev_out_l) >> 1;
    *out_r = (old_r + g_spu.rev_out_r) >> 1;
    g_spu.rev_phase = 0;
}
