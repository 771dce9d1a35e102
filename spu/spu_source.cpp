// SPU source timing model: the reference model that replays and input routes can require. Key
// events act at the end of a sample and voices start after a play delay; every guest voice decodes
// 16 bits at a time into a 32-sample ring, all the time; volumes sweep with the model's own rule;
// the reverb resamples with the 39-tap half-band filter. Chosen once at reset; runs inside the
// catch-up burst (spu.cpp) per sample in place of the native voice path.
#include <string.h>

#include "spu/spu_internal.h"

namespace {

// These are the non-zero side taps of the half-band filter; the centre tap, 0x4000, is applied
// separately when halving the rate. The 20 values add up to 16382, so with the centre the gain is
// 32766/32768, and without it about one half, which is why the two uses shift by 15 and by 14.
const int16_t src_rvb_halfband[20] = {-1,    2,    -10,  35,    -103, 266,  -616, 1332, -2960, 10246,
                                      10246, -2960, 1332, -616, 266,  -103, 35,   -10,  2,     -1};
// The header's filter field has four bits, so the table has 16 rows: rows 5 to 15 are zero and
// predict nothing, and the index needs no range check.
const int32_t s_w[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// The order is the register order from SPU_R_REVERB on. rr and rv add these values as offsets, and
// the comb loop counts up from vCOMB1, so entries must not be moved.
enum {
    dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
    mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
    mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};
// rr gives the raw unsigned value, used for addresses; rv sign-extends the same registers for use
// as volumes.
inline uint16_t rr(int r) { return g_spu.spu_regs[SPU_R_REVERB + r]; }
inline int32_t rv(int r) { return (int16_t)g_spu.spu_regs[SPU_R_REVERB + r]; }

// The 16-bit fetch IRQ test: the IRQ address equals this address or the start of its block.
void source_irq_test(uint32_t addr) {
    // The register counts 8-byte units. A value of 0x200 means 0x1000 and matches every halfword
    // fetched from 0x1000 to 0x100E; 0x201 means 0x1008 and matches that one halfword alone.
    if (!spu_irq_armed()) return;
    uint32_t irq = (uint32_t)g_spu.spu_regs[SPU_R_IRQ_ADDR] * 8u;
    if (irq == addr || irq == (addr & ~0xFu)) spu_irq_raise_at(irq / 8);
}

// Host banks are read without an IRQ test, since the IRQ address refers to SPU RAM. RAM addresses
// are made even and wrap at 512 KiB.
uint16_t source_fetch16(const SpuVoice* v, uint32_t addr) {
    if (v->bank != 0) return (uint16_t)(spu_bank_byte(v->bank, addr) | (spu_bank_byte(v->bank, addr + 1) << 8));
    addr &= 0x7FFFEu;
    source_irq_test(addr);
    return (uint16_t)(g_spu.spu_ram[addr] | (g_spu.spu_ram[addr + 1] << 8));
}

// Decodes at most one data halfword, four samples, per call. Decoding stops above 10 buffered
// samples, so the count never passes 14, the limit spu_source_snapshot_validate also applies.
void source_voice_fetch(int i, SpuVoice* v) {
    SpuSourceDecode* d = &g_spu.source_decode[i];
    if (d->buffered > 10) {
        // A voice with a full buffer still tests the halfword before its current address each
        // sample, so an IRQ address set there is hit while the voice waits.
        if (v->bank == 0) source_irq_test((v->cur_addr - 2) & 0x7FFFEu);
        return;
    }
    // At a block boundary the flags of the block just finished act first, then the header of the
    // block now addressed is read. The call then goes on to that block's first data halfword, so a
    // header costs no extra sample.
    if ((v->cur_addr & 0xFu) == 0) {
        if (v->block_flags & 1u) {
            g_spu.endx_latch |= 1u << i;
            v->cur_addr = v->repeat_addr;
            if (v->block_flags & 2u) spu_mix_event_record(4, i, v->repeat_addr);
            else {
                spu_mix_event_record(3, i, v->repeat_addr);
                const uint32_t non = g_spu.spu_regs[SPU_R_NON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_NON_HI] << 16);
                // An end without repeat silences the voice, but a noise voice keeps its envelope
                // because its output does not come from the block data. The address moves to the
                // repeat address in both cases.
                if (!((non >> i) & 1u)) {
                    v->phase = 3;
                    v->env_level = 0;
                    v->env_counter = 0;
                }
            }
        }
        // The low byte holds the shift and filter, the high byte the loop flags, which stay in
        // block_flags until the next block boundary.
        uint16_t hdr = source_fetch16(v, v->cur_addr);
        d->shift = hdr & 0xF;
        d->filter = (hdr >> 4) & 0xF;
        v->block_flags = (uint8_t)(hdr >> 8);
        // A repeat address the program wrote after key-on wins over the block's loop-start flag.
        // Otherwise the register is updated too, in 8-byte units: a block at 0x1010 is stored as
        // 0x202.
        if ((v->block_flags & 4u) && !d->rep_written) {
            v->repeat_addr = v->cur_addr & 0x7FFF0u;
            g_spu.spu_regs[i * 8 + 7] = (uint16_t)(v->repeat_addr / 8);
        }
        v->cur_addr = (v->cur_addr + 2) & 0x7FFFFu;
    }
    uint16_t word = source_fetch16(v, v->cur_addr);
    const int32_t w1 = s_w[d->filter][0], w2 = s_w[d->filter][1];
    int32_t s1 = v->s1, s2 = v->s2;
    for (int k = 0; k < 4; k++) {
        int nib = (word >> (4 * k)) & 0xF;
        int32_t sn = nib >= 8 ? nib - 16 : nib;
        // The nibble is scaled by multiplying, as it may be negative: nibble 0xC is -4, and with
        // shift 4 it becomes -4 * 256 = -1024. Shifts 13 to 15 leave just the sign, as -128 or 0.
        int32_t t = d->shift <= 12 ? sn * (1 << (12 - d->shift)) : (sn < 0 ? -128 : 0);
        // Each history product is shifted down on its own with no rounding term, unlike
        // spu_adpcm_decode_block, so the two decoders can differ in the low bits.
        int32_t x = spu_clamp16(t + ((s1 * w1) >> 6) + ((s2 * w2) >> 6));
        s2 = s1;
        s1 = x;
        d->ring[(d->wpos + k) & 31] = (int16_t)x;
    }
    v->s1 = (int16_t)s1;
    v->s2 = (int16_t)s2;
    d->wpos = (uint8_t)((d->wpos + 4) & 31);
    d->buffered = (uint8_t)(d->buffered + 4);
    v->cur_addr = (v->cur_addr + 2) & 0x7FFFFu;
}

// Work-area address of register R plus a word offset, in the model's own arithmetic.
uint32_t src_rvb_addr(uint16_t reg, int32_t word_offset) {
    // Works in halfwords: rev_cur is in bytes, a register in units of four halfwords. A sum that
    // passes the end of RAM continues from the work area's base. With rev_cur 0x7FF00, register
    // 0x40 and base register 0xF000, the sum is 0x40080 halfwords and the result is byte 0x78100,
    // 0x100 past the base at 0x78000.
    uint32_t word = g_spu.rev_cur / 2 + (((uint32_t)reg * 4u + (uint32_t)word_offset) & 0x3FFFFu);
    if (word & 0x40000u) word += (uint32_t)g_spu.spu_regs[SPU_R_REV_BASE] * 4u;
    return (word * 2u) & 0x7FFFEu;
}

int32_t src_rvb_tap_load(uint16_t reg, int32_t word_offset) {
    uint32_t a = src_rvb_addr(reg, word_offset);
    spu_irq_check(a, 2);
    return (int16_t)(g_spu.spu_ram[a] | (g_spu.spu_ram[a + 1] << 8));
}

// The IRQ check comes before the write, and the value is clamped to 16 bits and stored low byte
// first.
void src_rvb_store(uint16_t reg, int32_t value) {
    uint32_t a = src_rvb_addr(reg, 0);
    spu_irq_check(a, 2);
    int16_t v = spu_clamp16(value);
    g_spu.spu_ram[a] = (uint8_t)v;
    g_spu.spu_ram[a + 1] = (uint8_t)((uint16_t)v >> 8);
}

// Takes a sum kept at twice the sample scale (products shifted by 14, not 15), halves it and
// saturates to 16 bits. Two products of 0x4000 by 0x4000 give 0x8000 here and come out as 0x4000.
inline int32_t sat(int32_t s) {
    if (s > 0xFFFF) return 0x7FFF;
    int32_t h = s >> 1;
    return h < -0x8000 ? -0x8000 : h;
}

// Weights the old sample by one minus the filter coefficient. The coefficient -0x8000 has its own
// rule with a negated factor; there x = -0x8000 would give 2^31, which does not fit, and yields 0.
inline int32_t blend(int32_t x, int32_t iir) {
    if (iir == -0x8000) return x == -0x8000 ? 0 : x * -65536;
    return x * (0x8000 - iir);
}

// Runs the reverb for one channel at half the sample rate. Reads, and the result put into
// src_rvb_out, happen even with SPUCNT bit 7 clear; that bit gates the writes to the work area.
void src_rvb_network(int ch, int32_t d) {
    const uint16_t cnt = g_spu.spu_regs[SPU_R_CNT];
    const int32_t wall = rv(vWALL), iir = rv(vIIR), vin = rv(ch ? vRIN : vLIN);
    const int mSAME = ch ? mRSAME : mLSAME, mDIFF = ch ? mRDIFF : mLDIFF;
    // The "different side" reflection reads the other channel's address, which is what crosses
    // left and right.
    const int dSAME = ch ? dRSAME : dLSAME, dDIFF_other = ch ? dLDIFF : dRDIFF;
    int32_t in_a = sat(((src_rvb_tap_load(rr(dSAME), 0) * wall) >> 14) + ((d * vin) >> 14));
    int32_t in_b = sat(((src_rvb_tap_load(rr(dDIFF_other), 0) * wall) >> 14) + ((d * vin) >> 14));
    // Offset -1 reads the halfword just before the store address, the previous filter result,
    // because rev_cur advances one halfword per run.
    int32_t iir_a = sat(((in_a * iir) >> 14) + (blend(src_rvb_tap_load(rr(mSAME), -1), iir) >> 14));
    int32_t iir_b = sat(((in_b * iir) >> 14) + (blend(src_rvb_tap_load(rr(mDIFF), -1), iir) >> 14));
    if (cnt & 0x80u) {
        src_rvb_store(rr(mSAME), iir_a);
        // The bit is read again after the first store, so a change made during that store stops
        // the second. The all-pass stores below use the value taken on entry.
        if (g_spu.spu_regs[SPU_R_CNT] & 0x80u) src_rvb_store(rr(mDIFF), iir_b);
    }
    int32_t acc = 0;
    const int combs[4] = {ch ? mRCOMB1 : mLCOMB1, ch ? mRCOMB2 : mLCOMB2, ch ? mRCOMB3 : mLCOMB3,
                          ch ? mRCOMB4 : mLCOMB4};
    for (int j = 0; j < 4; j++) acc += (src_rvb_tap_load(rr(combs[j]), 0) * rv(vCOMB1 + j)) >> 14;
    const int mAPF1 = ch ? mRAPF1 : mLAPF1, mAPF2 = ch ? mRAPF2 : mLAPF2;
    // The difference wraps in 16 bits, which matches wrapping around the whole RAM: 0x10 - 0x20
    // gives 0xFFF0, or 0x3FFC0 halfwords, the same as -0x40. Both delayed values must be read
    // before the stores below.
    int32_t fb_a = src_rvb_tap_load((uint16_t)(rr(mAPF1) - rr(dAPF1)), 0);
    int32_t fb_b = src_rvb_tap_load((uint16_t)(rr(mAPF2) - rr(dAPF2)), 0);
    const int32_t a1 = rv(vAPF1), a2 = rv(vAPF2);
    // The negation of -0x8000 does not fit a 16-bit volume, so it is limited to 0x7FFF.
    const int32_t neg_a1 = a1 == -0x8000 ? 0x7FFF : -a1, neg_a2 = a2 == -0x8000 ? 0x7FFF : -a2;
    int32_t mda = sat(acc + ((fb_a * neg_a1) >> 14));
    int32_t mdb = spu_clamp16(fb_a + ((((mda * a1) >> 14) + ((fb_b * neg_a2) >> 14)) >> 1));
    if (cnt & 0x80u) {
        src_rvb_store(rr(mAPF1), mda);
        src_rvb_store(rr(mAPF2), mdb);
    }
    g_spu.src_rvb_out[ch][(g_spu.src_rvb_pos / 2) & 31] = spu_clamp16(fb_b + ((mdb * a2) >> 15));
}

// Feeds the network at half rate: inputs enter a 64-entry ring every sample, and the network runs
// on odd positions for both channels. Each channel's output ring has 32 entries, one per pair of
// samples.
void src_rvb_sample(int32_t in_l, int32_t in_r, int32_t* out_l, int32_t* out_r) {
    const int p = g_spu.src_rvb_pos;
    g_spu.src_rvb_in[0][p] = spu_clamp16(in_l);
    g_spu.src_rvb_in[1][p] = spu_clamp16(in_r);
    int32_t out[2];
    if (p & 1) {
        for (int ch = 0; ch < 2; ch++) {
            // The 39-tap window covers positions p-38 to p. Its centre is p-19, and the other
            // non-zero taps sit at every second position.
            int64_t sum = (int64_t)g_spu.src_rvb_in[ch][(p - 19) & 63] * 0x4000;
            for (int k = 0; k < 20; k++)
                sum += (int64_t)src_rvb_halfband[k] * g_spu.src_rvb_in[ch][(p - 38 + 2 * k) & 63];
            src_rvb_network(ch, spu_clamp16((int32_t)(sum >> 15)));
        }
        // Moves on after both channels have run, so they share one position. Running off the end
        // of RAM gives 0, which is replaced by the base address.
        g_spu.rev_cur = (g_spu.rev_cur + 2) & 0x7FFFEu;
        if (g_spu.rev_cur == 0) g_spu.rev_cur = (uint32_t)g_spu.spu_regs[SPU_R_REV_BASE] * 8u;
        for (int ch = 0; ch < 2; ch++) {
            int64_t sum = 0;
            for (int k = 0; k < 20; k++)
                sum += (int64_t)src_rvb_halfband[k] * g_spu.src_rvb_out[ch][((p / 2) - 19 + k) & 31];
            out[ch] = sum < -0x20000000LL ? -0x8000 : spu_clamp16((int32_t)(sum >> 14));
        }
    } else {
        // Even positions fall on a stored half-rate output and need no filter. At p = 40 this
        // reads entry 10, at p = 41 the filter is centred between 10 and 11, and at p = 42 entry
        // 11 is read, so the results are evenly spaced.
        for (int ch = 0; ch < 2; ch++) out[ch] = g_spu.src_rvb_out[ch][((p / 2) - 10) & 31];
    }
    g_spu.src_rvb_pos = (uint8_t)((p + 1) & 63);
    *out_l = (out[0] * (int32_t)(int16_t)g_spu.spu_regs[SPU_R_REV_VOL_L]) >> 15;
    *out_r = (out[1] * (int32_t)(int16_t)g_spu.spu_regs[SPU_R_REV_VOL_R]) >> 15;
}

}  // namespace

// Activating the model puts every guest voice in release at level 0: silent until key-on, though
// still decoding.
void spu_source_reset(bool active, bool keyoff_1119) {
    g_spu.source_key_timing = active ? 1 : 0;
    g_spu.source_keyoff_1119 = keyoff_1119 ? 1 : 0;
    if (active)
        for (int i = 0; i < SPU_GUEST_VOICES; i++) {
            g_spu.spu_voices[i].phase = 3;
            g_spu.spu_voices[i].env_level = 0;
        }
}

// The shared key-on must run first: it loads the addresses and clears the history, but sets
// sample_index to 28, which this model replaces with 0.
void spu_source_key_on(uint32_t mask) {
    spu_voice_key_on(mask);
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        if (!(mask & (1u << i))) continue;
        g_spu.source_decode[i].rpos = g_spu.source_decode[i].wpos = g_spu.source_decode[i].buffered = 0;
        g_spu.source_decode[i].rep_written = 0;
        // During the four delay samples the voice decodes while its pitch and envelope stand
        // still. The buffer fills to 4, 8, then 12 samples and stays there, so playback starts
        // with data ready.
        g_spu.source_play_delay[i] = 4;
        g_spu.spu_voices[i].sample_index = 0;  // in this model the field holds the ring read position
    }
}

void spu_source_key_off(uint32_t mask) {
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        SpuVoice* v = &g_spu.spu_voices[i];
        if (!(mask & (1u << i)) || v->phase == 3) continue;
        // Without the source_keyoff_1119 setting, a key-off one sample after key-on finds the
        // delay at 3 and is dropped; a sample later it is 2 and the key-off counts.
        if (!g_spu.source_keyoff_1119 && g_spu.source_play_delay[i] > 2) continue;
        spu_event_record(2, i, v->cur_addr);
        v->phase = 3;
        v->env_counter = 0;
    }
}

void spu_source_set_repeat_written(int voice) { g_spu.source_decode[voice].rep_written = 1; }

// Source sweep rule: fixed volumes follow the register every sample; sweeps move the signed level
// directly and limit it by direction and phase.
void spu_source_sweep_step(SweepEnv* sweep, uint16_t c) {
    if (!(c & 0x8000u)) {
        sweep->level = (int16_t)(uint16_t)(c * 2u);
        return;
    }
    const bool expo = (c & 0x4000u) != 0, dec = (c & 0x2000u) != 0, neg = (c & 0x1000u) != 0;
    const int r = c & 0x7F, shift = r >> 2, stepbits = r & 3;
    // The step is positive (7 to 4) when the level must rise, which includes a negative level
    // decreasing towards zero, and negative (-8 to -5) otherwise.
    int32_t step = (neg == dec) ? 7 - stepbits : stepbits - 8;
    uint32_t inc;
    if (r <= 43) {
        step *= 1 << (11 - shift);
        inc = 0x8000u;
    } else if (r <= 47) inc = 0x8000u;
    else inc = 0x8000u >> (shift - 11);
    const int32_t level = sweep->level;
    if (expo && dec) step = (step * level) >> 15;
    // Above 0x5FFF an exponential rise slows to about a quarter, through a smaller step, a smaller
    // counter increment or both. The signed level is compared, so negative levels are not slowed.
    if (expo && !dec && level > 0x5FFF) {
        if (r <= 39) step >>= 2;
        else if (r <= 43) {
            step >>= 1;
            inc = 0x4000u;
        } else if (r <= 47) inc = 0x2000u;
        else inc >>= 2;
    }
    // An increment shifted down to 0 becomes 1 so that the slowest rates still move; rate 127 is
    // left at 0 and holds its level.
    if (r >= 48 && inc == 0 && r != 127) inc = 1;
    sweep->counter += inc;
    if (!(sweep->counter & 0x8000u)) return;
    sweep->counter = 0;
    int32_t n = level + step;
    int32_t lo = -0x8000, hi = 0x7FFF;
    // A decrease stops at zero from its own side; an increase may use the full signed range.
    if (dec) {
        if (neg) hi = 0;
        else lo = 0;
    }
    sweep->level = (int16_t)(n < lo ? lo : (n > hi ? hi : n));
}

// Produces one output sample. Voices run in index order because modulation needs the previous
// voice's output, and key events wait until the end, so a new note is first heard in a later
// sample.
void spu_source_sample(uint16_t cnt, int16_t cd_vol_l, int16_t cd_vol_r, uint32_t eon, bool cd_into_reverb,
                       bool reverb_writes, int voice_count, int32_t main_lvl[2], int16_t voice_sum[2],
                       int16_t* out_l, int16_t* out_r, SpuTapFrame* tap) {
    (void)reverb_writes;  // the network reads SPUCNT bit 7 at each write, as the model does
    for (int side = 0; side < 2; side++) {
        // The main volume is taken before its sweep steps, so it lags by one sample; the voice
        // volumes below are stepped before use.
        main_lvl[side] = g_spu.sweep_main_env[side].level;
        spu_source_sweep_step(&g_spu.sweep_main_env[side], g_spu.spu_regs[SPU_R_MAIN_VOL_L + side]);
    }
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        spu_source_sweep_step(&g_spu.sweep_voice_env[i][0], g_spu.spu_regs[i * 8]);
        spu_source_sweep_step(&g_spu.sweep_voice_env[i][1], g_spu.spu_regs[i * 8 + 1]);
    }
    const uint32_t pmon = g_spu.spu_regs[SPU_R_PMON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_PMON_HI] << 16);
    const uint32_t non = g_spu.spu_regs[SPU_R_NON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_NON_HI] << 16);
    int32_t dry[2] = {0, 0}, wet[2] = {0, 0};
    int32_t source_prev_out = 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        SpuVoice* v = &g_spu.spu_voices[i];
        SpuSourceDecode* d = &g_spu.source_decode[i];
        const uint16_t* regs = &g_spu.spu_regs[i * 8];
        // Runs for every guest voice, keyed or not, so silent voices keep reading memory and can
        // raise the IRQ.
        source_voice_fetch(i, v);
        int32_t sample;
        const int g = (int)((v->pitch_counter >> 4) & 0xFF);
        if ((non >> i) & 1u) sample = (int16_t)g_spu.noise_lfsr;
        else {
            const int r = d->rpos;
            const int16_t* t = spu_gauss_table;
            sample = (int16_t)((t[0xFF - g] * d->ring[r & 31] + t[0x1FF - g] * d->ring[(r + 1) & 31] +
                                t[0x100 + g] * d->ring[(r + 2) & 31] + t[g] * d->ring[(r + 3) & 31]) >> 15);
        }
        const int32_t out = (sample * v->env_level) >> 15;
        if (i == 1) spu_capture_write(0x800u, (int16_t)out);
        else if (i == 3) spu_capture_write(0xC00u, (int16_t)out);
        if (tap && out != 0) {
            SpuTapVoice* tv = &tap->voices[i];
            for (int k = 0; k < 4; k++) tv->samples[k] = (uint16_t)d->ring[(d->rpos + k) & 31];
            tv->pitch_frac = (float)v->pitch_counter / 4096.0f;
            tv->env_level = v->env_level;
            tv->vol_l_half = (int16_t)(g_spu.sweep_voice_env[i][0].level / 2);
            tv->vol_r_half = (int16_t)(g_spu.sweep_voice_env[i][1].level / 2);
            tv->active = 1;
        }
        if (g_spu.source_play_delay[i] != 0) g_spu.source_play_delay[i]--;
        else {
            adsr_run(v, regs[4], regs[5], true);
            int32_t step = regs[2];
            // Modulation adds a share of the pitch: pitch 0x1000 with a previous output of 0x4000
            // gives 0x1000 + 0x800 = 0x1800.
            if (i >= 1 && ((pmon >> i) & 1u)) step = regs[2] + ((((int32_t)(int16_t)regs[2]) * source_prev_out) >> 15);
            if (step > 0x3FFF) step = 0x3FFF;
            if (step < 0) step = 0;
            v->pitch_counter += (uint32_t)step;
            // The step limit keeps this at 4 or less (0xFFF + 0x3FFF = 0x4FFE). A fetch has just
            // added four samples if 10 or fewer were buffered, so the subtraction below cannot go
            // under zero.
            const uint32_t adv = v->pitch_counter >> 12;
            d->rpos = (uint8_t)((d->rpos + adv) & 31);
            d->buffered = (uint8_t)(d->buffered - adv);
            v->pitch_counter &= 0xFFFu;
            v->sample_index = d->rpos;
        }
        source_prev_out = out;
        if (out != 0) {
            int32_t l = (out * g_spu.sweep_voice_env[i][0].level) >> 15;
            int32_t r = (out * g_spu.sweep_voice_env[i][1].level) >> 15;
            dry[0] += l;
            dry[1] += r;
            if ((eon >> i) & 1u) {
                wet[0] += l;
                wet[1] += r;
            }
        }
    }
    if (voice_count > SPU_GUEST_VOICES) {
        int16_t unused1 = 0, unused3 = 0;
        // Private voices use the native path and add to the same sums. The capture outputs go
        // unused, as they are set for voices 1 and 3 only.
        spu_voices_sample(SPU_GUEST_VOICES, voice_count, eon, dry, wet, &unused1, &unused3, tap);
    }
    // Muting happens after the voices have run and before CD audio is added, so voice state keeps
    // advancing and the CD is still heard.
    if (!(cnt & 0x4000u)) dry[0] = dry[1] = wet[0] = wet[1] = 0;
    voice_sum[0] = spu_clamp16(dry[0]);
    voice_sum[1] = spu_clamp16(dry[1]);

    int16_t raw_l, raw_r;
    spu_cd_take_frame(cnt, cd_vol_l, cd_vol_r, cd_into_reverb, dry, wet, &raw_l, &raw_r);
    spu_capture_write(0x000u, raw_l);
    spu_capture_write(0x400u, raw_r);
    // Advances once all four capture writes are done, so they share one offset within their 1 KiB
    // areas.
    g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FFu;
    spu_noise_step();
    int32_t rl, rr2;
    src_rvb_sample(wet[0], wet[1], &rl, &rr2);
    // Multiplying -0x8000 by -0x8000 gives 0x8000 after the shift, one too many, so just the upper
    // limit is tested below.
    int32_t l = (spu_clamp16(dry[0] + rl) * main_lvl[0]) >> 15;
    int32_t r = (spu_clamp16(dry[1] + rr2) * main_lvl[1]) >> 15;
    *out_l = (int16_t)(l > 0x7FFF ? 0x7FFF : l);
    *out_r = (int16_t)(r > 0x7FFF ? 0x7FFF : r);

    const uint32_t off = g_spu.source_key_off_pending, on = g_spu.source_key_on_pending;
    g_spu.source_key_off_pending = g_spu.source_key_on_pending = 0;
    // Key-off goes first, so a voice named in both masks ends up keyed on.
    if (off) spu_source_key_off(off);
    if (on) spu_source_key_on(on);
    // Comes after the key events, so a key-on while SPUCNT bit 15 is clear is silenced at once.
    if (!(cnt & 0x8000u))
        for (int i = 0; i < SPU_GUEST_VOICES; i++) {
            g_spu.spu_voices[i].phase = 3;
            g_spu.spu_voices[i].env_level = 0;
        }
}

// ---- "SPK3" snapshot part -------------------------------------------------------------------

namespace {
// Copies one field and advances the pointer by its size; memcpy is used because fields in the
// block may be unaligned.
template <bool W, typename P, typename T> void io(P*& p, T& v) {
    if constexpr (W) memcpy(p, &v, sizeof(T));
    else memcpy(&v, p, sizeof(T));
    p += sizeof(T);
}
// One walk for both directions keeps the layouts equal. Reading skips the tag without testing it,
// so the part must be validated first. The validator uses fixed offsets, which must follow any
// change of field order or width here.
template <bool W, typename P> void source_walk(P* p) {
    if constexpr (W) memcpy(p, "SPK3", 4);
    p += 4;
    io<W>(p, g_spu.source_key_on_pending);
    io<W>(p, g_spu.source_key_off_pending);
    for (auto& d : g_spu.source_play_delay) io<W>(p, d);
    for (auto& d : g_spu.source_decode) {
        for (auto& s : d.ring) io<W>(p, s);
        io<W>(p, d.rpos), io<W>(p, d.wpos), io<W>(p, d.buffered), io<W>(p, d.shift), io<W>(p, d.filter);
        io<W>(p, d.rep_written);
    }
    for (auto& ch : g_spu.src_rvb_in)
        for (auto& s : ch) io<W>(p, s);
    for (auto& ch : g_spu.src_rvb_out)
        for (auto& s : ch) io<W>(p, s);
    io<W>(p, g_spu.src_rvb_pos);
}
}  // namespace

void spu_source_snapshot_write(uint8_t* part) { source_walk<true>(part); }
void spu_source_snapshot_read(const uint8_t* part) { source_walk<false>(part); }

int spu_source_snapshot_validate(const uint8_t* part) {
    if (memcmp(part, "SPK3", 4) != 0) return 0;
    uint32_t on, off;
    memcpy(&on, part + 4, 4);
    memcpy(&off, part + 8, 4);
    // Key masks may name the 24 guest voices and nothing above them.
    if (on > 0xFFFFFFu || off > 0xFFFFFFu) return 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++)
        if (part[12 + i] > 4) return 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        // Each decoder record takes 70 bytes, a 64-byte ring and six single bytes, starting at 36
        // after the tag, masks and delays. For voice 1 the six bytes begin at 170.
        const uint8_t* d = part + 36 + i * 70 + 64;
        if (d[0] >= 32 || d[1] >= 32 || d[2] > 14 || d[3] > 15 || d[4] > 15 || d[5] > 1) return 0;
    }
    // The ring position is the last byte: 36 + 24 * 70 + 256 + 128 = 2100. It must stay below 64,
    // as src_rvb_sample uses it as an index without masking.
    return part[2100] < 64;
}
