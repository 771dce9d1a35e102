// SPU voice generation: ADPCM block fetch and decode, loop flags, pitch stepping and modulation,
// Gaussian interpolation, noise, the ADSR envelope and volume sweeps (one rate rule), key-on and
// key-off; also the host sample banks and the 24 private voices that mods drive. Called from the
// catch-up burst (spu.cpp) once per sample, and from the register interface for key events.
#include <stdlib.h>
#include <string.h>

#include "spu/spu_internal.h"

// Outside the records on purpose: the epoch must change at every reset (never back to a value a
// mod saw before), so that a holder of bank numbers learns its banks are gone.
static uint32_t sample_bank_epoch;

// Header 0, flags 01 (end without repeat), silent data: what a voice plays when its bank is
// missing or too short, so that it ends instead of reading garbage.
static const uint8_t s_silent_end_block[16] = {0x00, 0x01};

// constexpr (the header declares it extern const): the weights in fours below are built from it at
// compile time, which clang allows only from a constant expression.
constexpr int16_t spu_gauss_table[512] = {
    -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001,
    -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001, -0x001,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001,
    0x0001, 0x0001, 0x0001, 0x0002, 0x0002, 0x0002, 0x0003, 0x0003,
    0x0003, 0x0004, 0x0004, 0x0005, 0x0005, 0x0006, 0x0007, 0x0007,
    0x0008, 0x0009, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E,
    0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0015, 0x0016, 0x0018,
    0x0019, 0x001B, 0x001C, 0x001E, 0x0020, 0x0021, 0x0023, 0x0025,
    0x0027, 0x0029, 0x002C, 0x002E, 0x0030, 0x0033, 0x0035, 0x0038,
    0x003A, 0x003D, 0x0040, 0x0043, 0x0046, 0x0049, 0x004D, 0x0050,
    0x0054, 0x0057, 0x005B, 0x005F, 0x0063, 0x0067, 0x006B, 0x006F,
    0x0074, 0x0078, 0x007D, 0x0082, 0x0087, 0x008C, 0x0091, 0x0096,
    0x009C, 0x00A1, 0x00A7, 0x00AD, 0x00B3, 0x00BA, 0x00C0, 0x00C7,
    0x00CD, 0x00D4, 0x00DB, 0x00E3, 0x00EA, 0x00F2, 0x00FA, 0x0101,
    0x010A, 0x0112, 0x011B, 0x0123, 0x012C, 0x0135, 0x013F, 0x0148,
    0x0152, 0x015C, 0x0166, 0x0171, 0x017B, 0x0186, 0x0191, 0x019C,
    0x01A8, 0x01B4, 0x01C0, 0x01CC, 0x01D9, 0x01E5, 0x01F2, 0x0200,
    0x020D, 0x021B, 0x0229, 0x0237, 0x0246, 0x0255, 0x0264, 0x0273,
    0x0283, 0x0293, 0x02A3, 0x02B4, 0x02C4, 0x02D6, 0x02E7, 0x02F9,
    0x030B, 0x031D, 0x0330, 0x0343, 0x0356, 0x036A, 0x037E, 0x0392,
    0x03A7, 0x03BC, 0x03D1, 0x03E7, 0x03FC, 0x0413, 0x042A, 0x0441,
    0x0458, 0x0470, 0x0488, 0x04A0, 0x04B9, 0x04D2, 0x04EC, 0x0506,
    0x0520, 0x053B, 0x0556, 0x0572, 0x058E, 0x05AA, 0x05C7, 0x05E4,
    0x0601, 0x061F, 0x063E, 0x065C, 0x067C, 0x069B, 0x06BB, 0x06DC,
    0x06FD, 0x071E, 0x0740, 0x0762, 0x0784, 0x07A7, 0x07CB, 0x07EF,
    0x0813, 0x0838, 0x085D, 0x0883, 0x08A9, 0x08D0, 0x08F7, 0x091E,
    0x0946, 0x096F, 0x0998, 0x09C1, 0x09EB, 0x0A16, 0x0A40, 0x0A6C,
    0x0A98, 0x0AC4, 0x0AF1, 0x0B1E, 0x0B4C, 0x0B7A, 0x0BA9, 0x0BD8,
    0x0C07, 0x0C38, 0x0C68, 0x0C99, 0x0CCB, 0x0CFD, 0x0D30, 0x0D63,
    0x0D97, 0x0DCB, 0x0E00, 0x0E35, 0x0E6B, 0x0EA1, 0x0ED7, 0x0F0F,
    0x0F46, 0x0F7F, 0x0FB7, 0x0FF1, 0x102A, 0x1065, 0x109F, 0x10DB,
    0x1116, 0x1153, 0x118F, 0x11CD, 0x120B, 0x1249, 0x1288, 0x12C7,
    0x1307, 0x1347, 0x1388, 0x13C9, 0x140B, 0x144D, 0x1490, 0x14D4,
    0x1517, 0x155C, 0x15A0, 0x15E6, 0x162C, 0x1672, 0x16B9, 0x1700,
    0x1747, 0x1790, 0x17D8, 0x1821, 0x186B, 0x18B5, 0x1900, 0x194B,
    0x1996, 0x19E2, 0x1A2E, 0x1A7B, 0x1AC8, 0x1B16, 0x1B64, 0x1BB3,
    0x1C02, 0x1C51, 0x1CA1, 0x1CF1, 0x1D42, 0x1D93, 0x1DE5, 0x1E37,
    0x1E89, 0x1EDC, 0x1F2F, 0x1F82, 0x1FD6, 0x202A, 0x207F, 0x20D4,
    0x2129, 0x217F, 0x21D5, 0x222C, 0x2282, 0x22DA, 0x2331, 0x2389,
    0x23E1, 0x2439, 0x2492, 0x24EB, 0x2545, 0x259E, 0x25F8, 0x2653,
    0x26AD, 0x2708, 0x2763, 0x27BE, 0x281A, 0x2876, 0x28D2, 0x292E,
    0x298B, 0x29E7, 0x2A44, 0x2AA1, 0x2AFF, 0x2B5C, 0x2BBA, 0x2C18,
    0x2C76, 0x2CD4, 0x2D33, 0x2D91, 0x2DF0, 0x2E4F, 0x2EAE, 0x2F0D,
    0x2F6C, 0x2FCC, 0x302B, 0x308B, 0x30EA, 0x314A, 0x31AA, 0x3209,
    0x3269, 0x32C9, 0x3329, 0x3389, 0x33E9, 0x3449, 0x34A9, 0x3509,
    0x3569, 0x35C9, 0x3629, 0x3689, 0x36E8, 0x3748, 0x37A8, 0x3807,
    0x3867, 0x38C6, 0x3926, 0x3985, 0x39E4, 0x3A43, 0x3AA2, 0x3B00,
    0x3B5F, 0x3BBD, 0x3C1B, 0x3C79, 0x3CD7, 0x3D35, 0x3D92, 0x3DEF,
    0x3E4C, 0x3EA9, 0x3F05, 0x3F62, 0x3FBD, 0x4019, 0x4074, 0x40D0,
    0x412A, 0x4185, 0x41DF, 0x4239, 0x4292, 0x42EB, 0x4344, 0x439C,
    0x43F4, 0x444C, 0x44A3, 0x44FA, 0x4550, 0x45A6, 0x45FC, 0x4651,
    0x46A6, 0x46FA, 0x474E, 0x47A1, 0x47F4, 0x4846, 0x4898, 0x48E9,
    0x493A, 0x498A, 0x49D9, 0x4A29, 0x4A77, 0x4AC5, 0x4B13, 0x4B5F,
    0x4BAC, 0x4BF7, 0x4C42, 0x4C8D, 0x4CD7, 0x4D20, 0x4D68, 0x4DB0,
    0x4DF7, 0x4E3E, 0x4E84, 0x4EC9, 0x4F0E, 0x4F52, 0x4F95, 0x4FD7,
    0x5019, 0x505A, 0x509A, 0x50DA, 0x5118, 0x5156, 0x5194, 0x51D0,
    0x520C, 0x5247, 0x5281, 0x52BA, 0x52F3, 0x532A, 0x5361, 0x5397,
    0x53CC, 0x5401, 0x5434, 0x5467, 0x5499, 0x54CA, 0x54FA, 0x5529,
    0x5558, 0x5585, 0x55B2, 0x55DE, 0x5609, 0x5632, 0x565B, 0x5684,
    0x56AB, 0x56D1, 0x56F6, 0x571B, 0x573E, 0x5761, 0x5782, 0x57A3,
    0x57C3, 0x57E2, 0x57FF, 0x581C, 0x5838, 0x5853, 0x586D, 0x5886,
    0x589E, 0x58B5, 0x58CB, 0x58E0, 0x58F4, 0x5907, 0x5919, 0x592A,
    0x593A, 0x5949, 0x5958, 0x5965, 0x5971, 0x597C, 0x5986, 0x598F,
    0x5997, 0x599E, 0x59A4, 0x59A9, 0x59AD, 0x59B0, 0x59B2, 0x59B3,
};

static const int32_t s_adpcm_w[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

void spu_adpcm_decode_block(const uint8_t* block, int16_t* s1, int16_t* s2, int16_t out[28]) {
    uint8_t h = block[0];
    int shift = h & 0xF;
    if (shift > 12) shift = 12;
    int filter = h >> 4;
    int32_t w1 = 0, w2 = 0;
    if (h <= 0x4F) {
        w1 = s_adpcm_w[filter][0];
        w2 = s_adpcm_w[filter][1];
    }
    int32_t p1 = *s1, p2 = *s2;
    for (int i = 0; i < 28; i++) {
        int nib = (block[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
        int32_t t = (int32_t)(((uint32_t)nib << 28)) >> 16; // sign-extended nibble << 12
        int32_t x = (t >> shift) + ((p1 * w1 + p2 * w2 + 32) >> 6);
        x = spu_clamp16(x);
        p2 = p1;
        p1 = x;
        out[i] = (int16_t)x;
    }
    *s1 = (int16_t)p1;
    *s2 = (int16_t)p2;
}

// Decoded blocks are memoised (g_spu_cache): looping samples meet the same blocks with the same
// history again and again, so most fetches copy 28 samples instead of running the 28-step
// predictor chain.

static void adpcm_decode_memo(const uint8_t* block, int16_t* s1, int16_t* s2, int16_t out[28]) {
    uint64_t lo, hi;
    memcpy(&lo, block, 8);
    memcpy(&hi, block + 8, 8);
    const uint64_t hist = (uint64_t)(uint16_t)*s1 << 16 | (uint16_t)*s2;
    const uint64_t h = (lo ^ (hi * 0x9E3779B97F4A7C15ull) ^ (hist << 40) ^ hist) * 0xD6E8FEB86659FD93ull;
    SpuAdpcmMemo& e = g_spu_cache.adpcm_memo[h >> (64 - SPU_ADPCM_MEMO_BITS)];
    if (e.lo != lo || e.hi != hi || e.s1 != *s1 || e.s2 != *s2) {
        e.lo = lo, e.hi = hi, e.s1 = *s1, e.s2 = *s2;
        int16_t t1 = *s1, t2 = *s2;
        spu_adpcm_decode_block(block, &t1, &t2, e.out);
    }
    memcpy(out, e.out, sizeof e.out);
    *s1 = e.out[27];
    *s2 = e.out[26];
}

// ---- Envelope rate rule, ADSR, sweeps -------------------------------------------------------

// The shared rate rule split in two: the per-rate constants (steps and counter increments, also
// those of the slowed exponential increase above 6000h), and one step on a level. Hot loops work
// out the constants once per register value instead of once per sample.
struct EnvRate {
    int32_t step, step_hi;
    uint32_t inc, inc_hi;
    bool expo_dec, expo_inc;
};

static inline EnvRate env_rate(int r, bool decrease, bool expo, bool never) {
    int shift = r >> 2, stepbits = r & 3;
    int32_t base = decrease ? stepbits - 8 : 7 - stepbits;
    EnvRate e;
    if (r <= 43) {
        e.step = base * (1 << (11 - shift));
        e.inc = 0x8000u;
    } else if (r <= 47) {
        e.step = base;
        e.inc = 0x8000u;
    } else {
        e.step = base;
        e.inc = 0x8000u >> (shift - 11);
    }
    e.step_hi = e.step;
    e.inc_hi = e.inc;
    if (r <= 39) e.step_hi >>= 2;
    else if (r <= 43) {
        e.step_hi >>= 1;
        e.inc_hi = 0x4000u;
    } else if (r <= 47) e.inc_hi = 0x2000u;
    else e.inc_hi >>= 2;
    if (r >= 48 && !never) {
        if (e.inc == 0) e.inc = 1;
        if (e.inc_hi == 0) e.inc_hi = 1;
    }
    e.expo_dec = decrease && expo;
    e.expo_inc = !decrease && expo;
    return e;
}

// One step on magnitude *L; `thr` is the level the exponential-increase slowdown compares (the
// signed level for sweeps). Returns whether the level stepped.
static inline __attribute__((always_inline)) bool env_apply(const EnvRate& e, int32_t* L, int32_t thr,
                                                            uint32_t* counter) {
    int32_t step = e.step;
    uint32_t inc = e.inc;
    if (e.expo_dec) step = (step * *L) >> 15;
    else if (e.expo_inc && thr > 0x5FFF) {
        step = e.step_hi;
        inc = e.inc_hi;
    }
    *counter += inc;
    if (!(*counter & 0x8000u)) return false;
    *counter = 0;
    int32_t n = *L + step;
    *L = n < 0 ? 0 : (n > 0x7FFF ? 0x7FFF : n);
    return true;
}

static inline __attribute__((always_inline)) bool env_rule(int r, bool decrease, bool expo, int32_t* L, int32_t thr,
                                                           bool never, uint32_t* counter) {
    return env_apply(env_rate(r, decrease, expo, never), L, thr, counter);
}

int16_t spu_env_rate_step(int r, bool decrease, bool expo, int32_t* level, int32_t threshold, bool never,
                          uint32_t* counter) {
    return env_rule(r, decrease, expo, level, threshold, never, counter) ? 1 : 0;
}

uint8_t spu_bank_byte(uint32_t bank, uint32_t offset) {
    const SpuSampleBank* b = bank >= 1 && bank <= 31 ? &g_spu_banks.sample_banks[bank] : nullptr;
    if (b && b->data && offset < b->length) return b->data[offset];
    return (offset & 0xFu) == 1 ? 0x01 : 0x00;
}

// A sweep register's rate constants and direction, worked out once per chunk by the hot loop.
struct SweepRate {
    EnvRate e;
    bool neg;
};

static inline SweepRate sweep_rate(uint16_t c) {
    const int r = c & 0x7F;
    return {env_rate(r, (c & 0x2000u) != 0, (c & 0x4000u) != 0, r == 127), (c & 0x1000u) != 0};
}

static inline __attribute__((always_inline)) void sweep_apply(const SweepRate& s, SweepEnv* sweep) {
    int32_t signed_l = s.neg ? -(int32_t)sweep->level : sweep->level;
    int32_t L = signed_l < 0 ? 0 : (signed_l > 0x7FFF ? 0x7FFF : signed_l);
    env_apply(s.e, &L, signed_l, &sweep->counter);
    sweep->level = (int16_t)(s.neg ? -L : L);
}

void sweep_env_step(SweepEnv* sweep, uint16_t c) { sweep_apply(sweep_rate(c), sweep); }

void spu_sweep_set_from_register(SweepEnv* sweep, uint16_t reg) {
    if (!(reg & 0x8000u)) sweep->level = (int16_t)(uint16_t)(reg * 2u);
    sweep->counter = 0;
}


// One envelope step. In the source timing model an attack that reaches the top switches to
// decay in the same step, and the model never clears the on flag.
template <typename V>
static inline __attribute__((always_inline)) void adsr_step(V* v, uint16_t adsr1, uint16_t adsr2, bool source) {
    int32_t L = v->env_level;
    if (v->phase == 0) {
        if (L >= 0x7FFF) v->phase = 1;  // a decay step runs instead, this sample
        else {
            int r = (adsr1 >> 8) & 0x7F;
            env_rule(r, false, (adsr1 & 0x8000u) != 0, &L, L, r == 127, &v->env_counter);
            if (source && L == 0x7FFF) v->phase = 1;
            v->env_level = (int16_t)L;
            return;
        }
    }
    if (v->phase == 1) {
        int r = ((adsr1 >> 4) & 0xF) * 4;
        if (env_rule(r, true, true, &L, L, false, &v->env_counter) &&
            L < (int32_t)(((adsr1 & 0xFu) + 1) * 0x800u))
            v->phase = 2;
    } else if (v->phase == 2) {
        int r = (adsr2 >> 6) & 0x7F;
        env_rule(r, (adsr2 & 0x4000u) != 0, (adsr2 & 0x8000u) != 0, &L, L, r == 127, &v->env_counter);
    } else if (v->phase == 3) {
        int r = (adsr2 & 0x1F) * 4;
        env_rule(r, true, (adsr2 & 0x20u) != 0, &L, L, r == 124, &v->env_counter);
    }
    v->env_level = (int16_t)L;
    if (!source && v->phase == 3 && L == 0) v->on = 0;
}

void adsr_run(SpuVoice* v, uint16_t adsr1, uint16_t adsr2, bool source) { adsr_step(v, adsr1, adsr2, source); }

// ---- Key events -----------------------------------------------------------------------------

static void voice_key_on_reset(SpuVoice* v, uint32_t start_reg, uint32_t repeat_reg) {
    v->on = 1;
    v->cur_addr = (start_reg * 8u) & 0x7FFF0u;
    v->repeat_addr = (repeat_reg * 8u) & 0x7FFF0u;
    memset(v->samples, 0, sizeof v->samples);
    memset(v->history, 0, sizeof v->history);
    v->pitch_counter = 0;
    v->s1 = v->s2 = 0;
    v->block_flags = 0;
    v->env_level = 0;
    v->env_counter = 0;
    v->phase = 0;
    v->sample_index = 28;
}

void spu_voice_key_on(uint32_t mask) {
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        if (!(mask & (1u << i))) continue;
        SpuVoice* v = &g_spu.spu_voices[i];
        voice_key_on_reset(v, g_spu.spu_regs[i * 8 + 3], g_spu.spu_regs[i * 8 + 7]);
        v->bank = v->next_bank;
        v->next_bank = 0;
        g_spu.endx_latch &= ~(1u << i);
        g_spu.key_on_count++;
        spu_event_record(1, i, v->cur_addr);
    }
}

void spu_voice_key_off(uint32_t mask) {
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        if (!(mask & (1u << i)) || !g_spu.spu_voices[i].on) continue;
        spu_event_record(2, i, g_spu.spu_voices[i].cur_addr);
        g_spu.spu_voices[i].phase = 3;
        g_spu.spu_voices[i].env_counter = 0;
    }
}

uint16_t spu_voice_reg(int voice, int index) {
    if (voice < SPU_GUEST_VOICES) return g_spu.spu_regs[voice * 8 + index];
    const uint16_t* p = &g_spu.private_regs[voice - SPU_GUEST_VOICES].vol_l;
    return p[index];
}

bool spu_voice_any_active(int voice_count) {
    for (int i = 0; i < voice_count; i++) {
        const SpuVoice* v = &g_spu.spu_voices[i];
        if (v->on) return true;
        if (i < SPU_GUEST_VOICES && (g_spu.spu_regs[i * 8 + 2] != 0 || v->sample_index > 27)) return true;
    }
    return false;
}

// ---- Per-sample voice processing --------------------------------------------------------------

static inline int16_t voice_seq(const SpuVoice* v, int j) {
    return j < 0 ? v->history[3 + j] : v->samples[j];
}

static void voice_fetch_block(int idx, SpuVoice* v) {
    const bool priv = idx >= SPU_GUEST_VOICES;
    v->sample_index -= 28;
    if (v->block_flags & 1u) {
        v->cur_addr = v->repeat_addr;
        if (v->block_flags & 2u) {
            if (v->on) spu_mix_event_record(4, idx, v->repeat_addr);
        } else {
            if (v->on) spu_mix_event_record(3, idx, v->repeat_addr);
            v->phase = 3;
            v->env_counter = 0;
            v->env_level = 0;
        }
    }
    uint32_t a = v->cur_addr & 0x7FFFFu;
    uint32_t next = a + 16;
    // Key-on, the repeat register and the loop flags only ever name whole blocks, and a block ends
    // within the four samples a pitch step can advance past it.
    PSX_ASSERT((a & 15u) == 0 && v->sample_index < 28,
               "voice %d fetches a block at 0x%X with its position at sample %u", idx, a, v->sample_index);
    const uint8_t* blk;
    if (v->bank != 0) {
        const SpuSampleBank* b = v->bank <= 31 ? &g_spu_banks.sample_banks[v->bank] : nullptr;
        if (b && b->data && a + 16 <= b->length) blk = b->data + a;
        else blk = s_silent_end_block;
    } else {
        if (a + 16 > SPU_RAM_BYTES) {
            a = 0;
            next = 16;
        }
        spu_irq_check(a, 16);
        blk = g_spu.spu_ram + a;
    }
    v->history[0] = v->samples[25];
    v->history[1] = v->samples[26];
    v->history[2] = v->samples[27];
    adpcm_decode_memo(blk, &v->s1, &v->s2, v->samples);
    uint8_t flags = blk[1];
    if (flags & 4u) {
        v->repeat_addr = a;
        if (!priv) g_spu.spu_regs[idx * 8 + 7] = (uint16_t)(a / 8);
    }
    v->block_flags = flags;
    if ((flags & 1u) && !priv) g_spu.endx_latch |= 1u << idx;
    v->cur_addr = next;
}

static inline const uint16_t* voice_regs(int voice) {
    return voice < SPU_GUEST_VOICES ? &g_spu.spu_regs[voice * 8] : &g_spu.private_regs[voice - SPU_GUEST_VOICES].vol_l;
}

// The four weights used together at each phase, side by side: one load instead of four.
struct GaussQuad {
    int16_t w[4];
};
static constexpr struct GaussTable4 {
    GaussQuad q[256];
    constexpr GaussTable4() : q{} {
        for (int g = 0; g < 256; g++)
            q[g] = {{spu_gauss_table[0xFF - g], spu_gauss_table[0x1FF - g], spu_gauss_table[0x100 + g],
                     spu_gauss_table[g]}};
    }
} s_gauss4;

static inline int32_t voice_interpolate(const SpuVoice* v) {
    const int n = (int)v->sample_index, g = (int)((v->pitch_counter >> 4) & 0xFF);
    int32_t a, b, c, d;
    if (n >= 3) {
        const int16_t* p = &v->samples[n - 3];
        a = p[0], b = p[1], c = p[2], d = p[3];
    } else {
        a = voice_seq(v, n - 3), b = voice_seq(v, n - 2), c = voice_seq(v, n - 1), d = voice_seq(v, n);
    }
    const GaussQuad& q = s_gauss4.q[g];
    return (int16_t)((q.w[0] * a + q.w[1] * b + q.w[2] * c + q.w[3] * d) >> 15);
}

// Each voice's sweeps step just before the voice itself runs: sweeps depend only on their own
// register and state, so this equals stepping all of them first, in one pass over the voices.
void spu_voices_sample(int first, int end, uint32_t eon_mask, int32_t dry[2], int32_t wet[2],
                       int16_t* out1, int16_t* out3, SpuTapFrame* tap) {
    const uint32_t pmon = g_spu.spu_regs[SPU_R_PMON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_PMON_HI] << 16);
    const uint32_t non = g_spu.spu_regs[SPU_R_NON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_NON_HI] << 16);
    int32_t prev_out = 0;
    for (int i = first; i < end; i++) {
        SpuVoice* v = &g_spu.spu_voices[i];
        const uint16_t* regs = voice_regs(i);
        const uint16_t reg_l = regs[0], reg_r = regs[1];
        SweepEnv* sw = g_spu.sweep_voice_env[i];
        if (reg_l & 0x8000u) sweep_env_step(&sw[0], reg_l);
        if (reg_r & 0x8000u) sweep_env_step(&sw[1], reg_r);

        const bool priv = i >= SPU_GUEST_VOICES;
        const uint16_t pitch = regs[2];
        if ((priv && !v->on) || (!priv && !v->on && pitch == 0 && v->sample_index <= 27)) {
            prev_out = 0;
            continue;
        }
        if (v->sample_index > 27) voice_fetch_block(i, v);

        int32_t out = 0;
        if (v->on) {
            const bool noise = priv ? (g_spu.private_modes[i - SPU_GUEST_VOICES] & 1u) : ((non >> i) & 1u);
            int32_t sample = noise ? (int16_t)g_spu.noise_lfsr : voice_interpolate(v);
            out = spu_clamp16((sample * v->env_level) >> 15);
            if (tap) {
                SpuTapVoice* t = &tap->voices[i];
                int n = (int)v->sample_index;
                t->samples[0] = (uint16_t)v->samples[n > 0 ? n - 1 : 0];
                t->samples[1] = (uint16_t)v->samples[n];
                t->samples[2] = (uint16_t)v->samples[n + 1 > 27 ? 27 : n + 1];
                t->samples[3] = (uint16_t)v->samples[n + 2 > 27 ? 27 : n + 2];
                t->pitch_frac = (float)v->pitch_counter / 4096.0f;
                t->env_level = v->env_level;
                t->vol_l_half = (int16_t)(spu_sweep_effective(&sw[0], reg_l) / 2);
                t->vol_r_half = (int16_t)(spu_sweep_effective(&sw[1], reg_r) / 2);
                t->active = 1;
            }
            adsr_step(v, regs[4], regs[5], false);
        }

        uint32_t step = pitch;
        if (!priv && i >= 1 && ((pmon >> i) & 1u))
            step = (uint16_t)((((int32_t)(int16_t)pitch) * (prev_out + 0x8000)) >> 15);
        if (step > 0x4000u) step = 0x4000u;
        v->pitch_counter += step;
        v->sample_index += v->pitch_counter >> 12;
        v->pitch_counter &= 0xFFFu;

        if (i == 1) *out1 = (int16_t)out;
        else if (i == 3) *out3 = (int16_t)out;
        prev_out = out;

        if (out != 0) {
            int32_t l = (out * spu_sweep_effective(&sw[0], reg_l)) >> 15;
            int32_t r = (out * spu_sweep_effective(&sw[1], reg_r)) >> 15;
            dry[0] += l;
            dry[1] += r;
            bool send = priv ? (g_spu.private_modes[i - SPU_GUEST_VOICES] & 2u) : ((eon_mask >> i) & 1u);
            if (send) {
                wet[0] += l;
                wet[1] += r;
            }
        }
    }
}

// The same voice algorithm as spu_voices_sample, run voice by voice over a whole chunk with the
// voice's state held locally: used when nothing inside the chunk can observe the order between
// voices. Fetches have no side effect besides events and IRQ hits; the caller defers events
// (keyed by sample and voice, put back into sample order before they reach the ring) and collects
// IRQ hits so that only the earliest raises. Outputs per sample: the dry and reverb sums (pairs)
// and the outputs of voices 1 and 3; the noise generator is stepped k times.
namespace {
struct ChunkIo {
    uint32_t k;
    int32_t *dry, *wet;
    const int16_t* noise_seq;
    SpuTapFrame* tap;
};
}  // namespace

// One voice over the chunk. The per-voice choices (noise, reverb send, modulation, shadow tap) are
// template constants so that each combination gets its own loop without their tests.
template <bool Noise, bool Send, bool Modulated, bool Tapped>
static void voice_chunk_run(int i, const ChunkIo& io, int32_t* out_buf, const int32_t* prev_buf) {
    const uint32_t k = io.k;
    // A voice sent to the reverb adds into the reverb sums only; the caller adds those into the
    // dry sums afterwards (integer sums: the same totals, one accumulation per voice).
    int32_t* const acc = Send ? io.wet : io.dry;
    const int16_t* const noise_seq = io.noise_seq;
    SpuTapFrame* const tap = io.tap;
    constexpr bool noise = Noise, modulated = Modulated;
    SpuVoice lv = g_spu.spu_voices[i];
    // The fields every sample touches, as scalars the compiler can keep in registers; written
    // back around the rare block fetch, which works on the whole record.
    struct Hot {
        uint32_t on, sample_index, pitch_counter;
        int16_t env_level;
        uint32_t env_counter;
        uint8_t phase;
    } h = {lv.on, lv.sample_index, lv.pitch_counter, lv.env_level, lv.env_counter, lv.phase};
    const uint16_t* regs = voice_regs(i);
    const uint16_t reg_l = regs[0], reg_r = regs[1], pitch = regs[2], adsr1 = regs[4], adsr2 = regs[5];
    SweepEnv sw[2] = {g_spu.sweep_voice_env[i][0], g_spu.sweep_voice_env[i][1]};
    const bool priv = i >= SPU_GUEST_VOICES;
    // The envelope's rate constants per phase (attack, decay, sustain, release).
    const int ra = (adsr1 >> 8) & 0x7F, rs = (adsr2 >> 6) & 0x7F, rr = (adsr2 & 0x1F) * 4;
    const EnvRate rates[4] = {
        env_rate(ra, false, (adsr1 & 0x8000u) != 0, ra == 127),
        env_rate(((adsr1 >> 4) & 0xF) * 4, true, true, false),
        env_rate(rs, (adsr2 & 0x4000u) != 0, (adsr2 & 0x8000u) != 0, rs == 127),
        env_rate(rr, true, (adsr2 & 0x20u) != 0, rr == 124),
    };
    const int32_t sustain_level = (int32_t)(((adsr1 & 0xFu) + 1) * 0x800u);
    // History then the block's samples: interpolation at sample index n reads seq[n..n+3].
    int16_t seq[31];
    memcpy(seq, lv.history, sizeof lv.history);
    memcpy(seq + 3, lv.samples, sizeof lv.samples);
    const uint32_t plain_step = pitch > 0x4000u ? 0x4000u : pitch;
    bool sweep_l = (reg_l & 0x8000u) != 0, sweep_r = (reg_r & 0x8000u) != 0;
    const SweepRate sweep_rate_l = sweep_rate(reg_l), sweep_rate_r = sweep_rate(reg_r);
    int32_t fixed_l = (int16_t)(uint16_t)(reg_l * 2u), fixed_r = (int16_t)(uint16_t)(reg_r * 2u);
    // A sweep whose step leaves its level and counter as they are (one that has reached its end)
    // stays so for the chunk: its level is then a constant volume.
    auto settled = [](const SweepRate& rate, const SweepEnv& sweep) {
        SweepEnv next = sweep;
        sweep_apply(rate, &next);
        return next.level == sweep.level && next.counter == sweep.counter;
    };
    if (sweep_l && settled(sweep_rate_l, sw[0])) sweep_l = false, fixed_l = sw[0].level;
    if (sweep_r && settled(sweep_rate_r, sw[1])) sweep_r = false, fixed_r = sw[1].level;
    // adsr_step with the rates above.
    auto envelope_step = [&]() {
        int32_t L = h.env_level;
        if (h.phase == 0 && L >= 0x7FFF) h.phase = 1;  // a decay step runs instead
        if (h.phase <= 3) {
            const bool stepped = env_apply(rates[h.phase], &L, L, &h.env_counter);
            if (h.phase == 1 && stepped && L < sustain_level) h.phase = 2;
            h.env_level = (int16_t)L;
            if (h.phase == 3 && L == 0) h.on = 0;
        }
    };
    uint32_t s = 0;
    while (s < k) {
        // A run of samples inside the current block up to the envelope's next step: before that
        // step the level, phase and on flag stay as they are and only the counter moves, by a
        // constant; the step itself runs after the run's last sample.
        if (!Tapped && h.on && h.sample_index <= 27 && h.phase <= 3 && h.env_counter < 0x8000u &&
            !(h.phase == 0 && h.env_level >= 0x7FFF) && !(h.phase == 3 && h.env_level == 0)) {
            const EnvRate& e = rates[h.phase];
            const uint32_t inc = e.expo_inc && h.env_level > 0x5FFF ? e.inc_hi : e.inc;
            uint32_t quiet = k - s;
            bool steps = false;  // whether the run's last sample is the envelope's step
            if (inc != 0) {
                const uint32_t to_step = (0x8000u - h.env_counter + inc - 1) / inc;
                if (to_step <= quiet) quiet = to_step, steps = true;
            }
            {
                const int32_t env = h.env_level;
                uint32_t idx = h.sample_index, pc = h.pitch_counter;
                const uint32_t end = s + quiet;
                uint32_t t = s;
                // Without sweeps the volumes are constants of the run.
                auto run = [&]<bool Sweeps>() {
                    while (t < end) {
                        if (Sweeps) {
                            if (sweep_l) sweep_apply(sweep_rate_l, &sw[0]);
                            if (sweep_r) sweep_apply(sweep_rate_r, &sw[1]);
                        }
                        int32_t sample;
                        if (noise) sample = noise_seq[t];
                        else {
                            const int16_t* p = &seq[idx];
                            const GaussQuad& q = s_gauss4.q[(pc >> 4) & 0xFF];
                            sample = (int16_t)((q.w[0] * p[0] + q.w[1] * p[1] + q.w[2] * p[2] + q.w[3] * p[3]) >> 15);
                        }
                        const int32_t out = spu_clamp16((sample * env) >> 15);
                        uint32_t step = plain_step;
                        if (modulated) {
                            step = (uint16_t)((((int32_t)(int16_t)pitch) * (prev_buf[t] + 0x8000)) >> 15);
                            if (step > 0x4000u) step = 0x4000u;
                        }
                        pc += step;
                        idx += pc >> 12;
                        pc &= 0xFFFu;
                        out_buf[t] = out;
                        const int32_t vl = Sweeps && sweep_l ? sw[0].level : fixed_l;
                        const int32_t vr = Sweeps && sweep_r ? sw[1].level : fixed_r;
                        acc[2 * t] += (out * vl) >> 15;
                        acc[2 * t + 1] += (out * vr) >> 15;
                        t++;
                        if (idx > 27) break;  // the next sample fetches
                    }
                };
                if (sweep_l || sweep_r) run.template operator()<true>();
                else run.template operator()<false>();
                h.sample_index = idx, h.pitch_counter = pc;
                if (steps && t == end) {
                    h.env_counter += (t - s - 1) * inc;
                    envelope_step();
                } else h.env_counter += (t - s) * inc;
                s = t;
                continue;
            }
        }
        if (sweep_l) sweep_apply(sweep_rate_l, &sw[0]);
        if (sweep_r) sweep_apply(sweep_rate_r, &sw[1]);
        if ((priv && !h.on) || (!priv && !h.on && pitch == 0 && h.sample_index <= 27)) {
            out_buf[s++] = 0;
            continue;
        }
        if (h.sample_index > 27) {
            g_spu_scratch.spu_event_key = (s << 6) | (uint32_t)i;
            lv.on = h.on, lv.sample_index = h.sample_index, lv.pitch_counter = h.pitch_counter;
            lv.env_level = h.env_level, lv.env_counter = h.env_counter, lv.phase = h.phase;
            voice_fetch_block(i, &lv);
            h = {lv.on, lv.sample_index, lv.pitch_counter, lv.env_level, lv.env_counter, lv.phase};
            memcpy(seq, lv.history, sizeof lv.history);
            memcpy(seq + 3, lv.samples, sizeof lv.samples);
        }
        int32_t out = 0;
        if (h.on) {
            int32_t sample;
            if (noise) sample = noise_seq[s];
            else {
                const int16_t* p = &seq[h.sample_index];
                const GaussQuad& q = s_gauss4.q[(h.pitch_counter >> 4) & 0xFF];
                sample = (int16_t)((q.w[0] * p[0] + q.w[1] * p[1] + q.w[2] * p[2] + q.w[3] * p[3]) >> 15);
            }
            out = spu_clamp16((sample * h.env_level) >> 15);
            if (Tapped) {
                SpuTapVoice* t = &tap[s].voices[i];
                int n = (int)h.sample_index;
                t->samples[0] = (uint16_t)lv.samples[n > 0 ? n - 1 : 0];
                t->samples[1] = (uint16_t)lv.samples[n];
                t->samples[2] = (uint16_t)lv.samples[n + 1 > 27 ? 27 : n + 1];
                t->samples[3] = (uint16_t)lv.samples[n + 2 > 27 ? 27 : n + 2];
                t->pitch_frac = (float)h.pitch_counter / 4096.0f;
                t->env_level = h.env_level;
                t->vol_l_half = (int16_t)(spu_sweep_effective(&sw[0], reg_l) / 2);
                t->vol_r_half = (int16_t)(spu_sweep_effective(&sw[1], reg_r) / 2);
                t->active = 1;
            }
            envelope_step();
        }
        uint32_t step = pitch;
        if (modulated) step = (uint16_t)((((int32_t)(int16_t)pitch) * (prev_buf[s] + 0x8000)) >> 15);
        if (step > 0x4000u) step = 0x4000u;
        h.pitch_counter += step;
        h.sample_index += h.pitch_counter >> 12;
        h.pitch_counter &= 0xFFFu;
        out_buf[s] = out;
        if (out != 0) {
            acc[2 * s] += (out * (sweep_l ? sw[0].level : fixed_l)) >> 15;
            acc[2 * s + 1] += (out * (sweep_r ? sw[1].level : fixed_r)) >> 15;
        }
        s++;
    }
    lv.on = h.on, lv.sample_index = h.sample_index, lv.pitch_counter = h.pitch_counter;
    lv.env_level = h.env_level, lv.env_counter = h.env_counter, lv.phase = h.phase;
    g_spu.spu_voices[i] = lv;
    g_spu.sweep_voice_env[i][0] = sw[0];
    g_spu.sweep_voice_env[i][1] = sw[1];
}

using VoiceRun = void (*)(int, const ChunkIo&, int32_t*, const int32_t*);
static const VoiceRun s_voice_runs[16] = {
    voice_chunk_run<false, false, false, false>, voice_chunk_run<false, false, false, true>,
    voice_chunk_run<false, false, true, false>,  voice_chunk_run<false, false, true, true>,
    voice_chunk_run<false, true, false, false>,  voice_chunk_run<false, true, false, true>,
    voice_chunk_run<false, true, true, false>,   voice_chunk_run<false, true, true, true>,
    voice_chunk_run<true, false, false, false>,  voice_chunk_run<true, false, false, true>,
    voice_chunk_run<true, false, true, false>,   voice_chunk_run<true, false, true, true>,
    voice_chunk_run<true, true, false, false>,   voice_chunk_run<true, true, false, true>,
    voice_chunk_run<true, true, true, false>,    voice_chunk_run<true, true, true, true>,
};

void spu_voices_chunk(int voice_count, uint32_t eon_mask, uint32_t k, int32_t* dry, int32_t* wet,
                      int16_t* cap1, int16_t* cap3, SpuTapFrame* tap) {
    int16_t* const noise_seq = g_spu_scratch.noise_seq;
    int32_t(*const outs)[SPU_CHUNK_FRAMES] = g_spu_scratch.voice_outs;
    for (uint32_t s = 0; s < k; s++) {
        noise_seq[s] = (int16_t)g_spu.noise_lfsr;
        spu_noise_step();
    }
    memset(dry, 0, sizeof(int32_t) * 2 * k);
    memset(wet, 0, sizeof(int32_t) * 2 * k);
    memset(cap1, 0, sizeof(int16_t) * k);
    memset(cap3, 0, sizeof(int16_t) * k);
    memset(outs[1], 0, sizeof(int32_t) * k);  // "previous voice" of voice 0: never used
    const uint32_t pmon = g_spu.spu_regs[SPU_R_PMON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_PMON_HI] << 16);
    const uint32_t non = g_spu.spu_regs[SPU_R_NON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_NON_HI] << 16);
    const ChunkIo io = {k, dry, wet, noise_seq, tap};
    for (int i = 0; i < voice_count; i++) {
        int32_t* out_buf = outs[i & 1];
        const int32_t* prev_buf = outs[(i + 1) & 1];
        const bool priv = i >= SPU_GUEST_VOICES;
        const bool noise = priv ? (g_spu.private_modes[i - SPU_GUEST_VOICES] & 1u) : ((non >> i) & 1u);
        const bool send = priv ? (g_spu.private_modes[i - SPU_GUEST_VOICES] & 2u) : ((eon_mask >> i) & 1u);
        const bool modulated = !priv && i >= 1 && ((pmon >> i) & 1u);
        s_voice_runs[(noise ? 8 : 0) | (send ? 4 : 0) | (modulated ? 2 : 0) | (tap ? 1 : 0)](i, io, out_buf,
                                                                                       prev_buf);
        if (i == 1)
            for (uint32_t s = 0; s < k; s++) cap1[s] = (int16_t)out_buf[s];
        else if (i == 3)
            for (uint32_t s = 0; s < k; s++) cap3[s] = (int16_t)out_buf[s];
    }
    for (uint32_t j = 0; j < 2 * k; j++) dry[j] += wet[j];
}

void spu_noise_step(void) {
    const uint16_t cnt = g_spu.spu_regs[SPU_R_CNT];
    g_spu.noise_timer -= 4 + ((cnt >> 8) & 3);
    if (g_spu.noise_timer < 0) {
        uint16_t o = g_spu.noise_lfsr;
        uint16_t bit = (uint16_t)(~(((o >> 15) ^ (o >> 12) ^ (o >> 11) ^ (o >> 10))) & 1u);
        g_spu.noise_lfsr = (uint16_t)((o << 1) | bit);
        int32_t add = 0x20000 >> ((cnt >> 10) & 0xF);
        g_spu.noise_timer += add;
        if (g_spu.noise_timer < 0) g_spu.noise_timer += add;
    }
}

// ---- Host sample banks and private voices -----------------------------------------------------

void spu_banks_free_all(void) {
    sample_bank_epoch++;
    if (sample_bank_epoch == 0) sample_bank_epoch = 1;
    for (int i = 1; i < 32; i++) {
        free(g_spu_banks.sample_banks[i].data);
        g_spu_banks.sample_banks[i].data = nullptr;
        g_spu_banks.sample_banks[i].length = 0;
    }
}

int spu_register_sample_bank(int number, const void* data, uint32_t length) {
    if (number < 1 || number > 31 || length < 1 || length > SPU_RAM_BYTES || (length % 16) != 0 || !data)
        return 0;
    SpuSampleBank* b = &g_spu_banks.sample_banks[number];
    if (b->data) return b->length == length && memcmp(b->data, data, length) == 0;
    uint8_t* copy = (uint8_t*)malloc(length);
    if (!copy) return 0;
    memcpy(copy, data, length);
    b->data = copy;
    b->length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return sample_bank_epoch; }

const PsxStateRecord* spu_bank_epoch_state_records(size_t* count) {
    // Every reset moves it, so a mod tells the banks it registered from those of an earlier run:
    // the process's count, never returned to a fresh one.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("spu_banks.epoch", sample_bank_epoch, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}

int spu_bind_next_voice_bank(int voice, int number) {
    if (voice < 0 || voice >= SPU_GUEST_VOICES || number < 0 || number > 31) return 0;
    if (number != 0 && !g_spu_banks.sample_banks[number].data) return 0;
    g_spu.spu_voices[voice].next_bank = (uint32_t)number;
    return 1;
}

int spu_private_voice_play(int slot, int number, const SpuPrivateVoiceRegs* regs, int mode) {
    if (slot < 0 || slot >= SPU_GUEST_VOICES || number < 1 || number > 31 || !g_spu_banks.sample_banks[number].data ||
        !regs || mode < 0 || mode > 3)
        return 0;
    g_spu.private_enabled = 1;
    g_spu.private_regs[slot] = *regs;
    g_spu.private_modes[slot] = (uint8_t)mode;
    int idx = SPU_GUEST_VOICES + slot;
    SpuVoice* v = &g_spu.spu_voices[idx];
    voice_key_on_reset(v, regs->start, regs->repeat);
    v->bank = (uint32_t)number;
    v->next_bank = 0;
    spu_sweep_set_from_register(&g_spu.sweep_voice_env[idx][0], regs->vol_l);
    spu_sweep_set_from_register(&g_spu.sweep_voice_env[idx][1], regs->vol_r);
    g_spu.key_on_count++;
    spu_event_record(1, idx, v->cur_addr);
    return 1;
}

void spu_private_voice_stop(uint32_t mask) {
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        SpuVoice* v = &g_spu.spu_voices[SPU_GUEST_VOICES + i];
        if (!(mask & (1u << i)) || !v->on) continue;
        spu_event_record(2, SPU_GUEST_VOICES + i, v->cur_addr);
        v->phase = 3;
        v->env_counter = 0;
    }
}

int spu_private_voice_volume(int slot, uint16_t left, uint16_t right) {
    if (slot < 0 || slot >= SPU_GUEST_VOICES) return 0;
    g_spu.private_regs[slot].vol_l = left;
    g_spu.private_regs[slot].vol_r = right;
    spu_sweep_set_from_register(&g_spu.sweep_voice_env[SPU_GUEST_VOICES + slot][0], left);
    spu_sweep_set_from_register(&g_spu.sweep_voice_env[SPU_GUEST_VOICES + slot][1], right);
    return 1;
}

uint32_t spu_private_voice_active(void) {
    uint32_t m = 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++)
        if (g_spu.spu_voices[SPU_GUEST_VOICES + i].on) m |= 1u << i;
    return m;
}
