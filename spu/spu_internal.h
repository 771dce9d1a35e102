// SPU internals shared by the SPU's own files (registers, voices, reverb, snapshots, diagnostics).
// Not for other folders: everything here is emulation-thread state of the one SPU, except the
// counters that diagnostic readers on other threads see, which are relaxed atomics.
#pragma once
#include <atomic>
#include <stdint.h>

#include "spu/spu.h"

// Register word indices (address - 1F801C00) / 2.
enum {
    SPU_R_MAIN_VOL_L = 0xC0, SPU_R_MAIN_VOL_R = 0xC1,
    SPU_R_REV_VOL_L = 0xC2, SPU_R_REV_VOL_R = 0xC3,
    SPU_R_KON_LO = 0xC4, SPU_R_KON_HI = 0xC5,
    SPU_R_KOFF_LO = 0xC6, SPU_R_KOFF_HI = 0xC7,
    SPU_R_PMON_LO = 0xC8, SPU_R_PMON_HI = 0xC9,
    SPU_R_NON_LO = 0xCA, SPU_R_NON_HI = 0xCB,
    SPU_R_EON_LO = 0xCC, SPU_R_EON_HI = 0xCD,
    SPU_R_ENDX_LO = 0xCE, SPU_R_ENDX_HI = 0xCF,
    SPU_R_REV_BASE = 0xD1, SPU_R_IRQ_ADDR = 0xD2, SPU_R_XFER_ADDR = 0xD3, SPU_R_XFER_DATA = 0xD4,
    SPU_R_CNT = 0xD5, SPU_R_STAT = 0xD7,
    SPU_R_CD_VOL_L = 0xD8, SPU_R_CD_VOL_R = 0xD9,
    SPU_R_CUR_MAIN_L = 0xDC, SPU_R_CUR_MAIN_R = 0xDD,
    SPU_R_REVERB = 0xE0, // 32 configuration words
};

extern uint16_t spu_regs[256];
extern uint8_t spu_ram[SPU_RAM_BYTES];
extern uint32_t spu_transfer_addr;
extern uint8_t spu_irq_flag;
extern uint32_t spu_kon_latch, spu_koff_latch, spu_endx_latch, spu_key_on_count;
extern SpuVoice spu_voices[SPU_ALL_VOICES];
extern SweepEnv sweep_main_env[2];
extern SweepEnv sweep_voice_env[SPU_ALL_VOICES][2];
extern uint16_t noise_lfsr;
extern int32_t noise_timer;
extern uint32_t spu_capture_pos;
extern uint64_t spu_clock_reserved[2];
extern uint64_t s_clock;

// Reverb state.
extern uint32_t rev_cur;
extern uint8_t rev_phase;
extern int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;

// Host banks and private voices.
extern SpuPrivateVoiceRegs private_regs[SPU_GUEST_VOICES];
extern uint8_t private_modes[SPU_GUEST_VOICES];
extern uint32_t private_enabled;

// IRQ test on `length` bytes of sound RAM at `address` (only when SPUCNT bits 15 and 6 are set).
static inline bool spu_irq_armed() { return (spu_regs[SPU_R_CNT] & 0x8040u) == 0x8040u; }
void spu_irq_check_armed(uint32_t address, uint32_t length);
static inline void spu_irq_check(uint32_t address, uint32_t length) {
    if (spu_irq_armed()) spu_irq_check_armed(address, length);
}
static inline int16_t spu_clamp16(int32_t v) {
    return (int16_t)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Voices (spu_voice.cpp).
void spu_voice_key_on(uint32_t mask);
void spu_voice_key_off(uint32_t mask);
void spu_voice_reset_all(void);
void spu_sweep_set_from_register(SweepEnv* sweep, uint16_t reg);
// Fixed volume: register x 2 as a signed 16-bit level; sweep mode: the sweep's level.
static inline int16_t spu_sweep_effective(const SweepEnv* sweep, uint16_t reg) {
    return (reg & 0x8000u) ? sweep->level : (int16_t)(uint16_t)(reg * 2u);
}
void sweep_env_step(SweepEnv* sweep, uint16_t control);
bool spu_voice_any_active(int voice_count);
// One sample of every voice: adds into dry[2] and wet[2]; out1/out3 get voices 1 and 3.
void spu_voices_sample(int first, int end, uint32_t eon_mask, int32_t dry[2], int32_t wet[2],
                       int16_t* out1, int16_t* out3, SpuTapFrame* tap);
void spu_voices_chunk(int voice_count, uint32_t eon_mask, uint32_t k, int32_t* dry, int32_t* wet,
                      int16_t* cap1, int16_t* cap3, SpuTapFrame* tap);
void adsr_run(SpuVoice* v, uint16_t adsr1, uint16_t adsr2, bool source);
int16_t spu_env_rate_step(int r, bool decrease, bool expo, int32_t* level, int32_t threshold, bool never,
                          uint32_t* counter);
// Bank bytes for the source model's 16-bit fetches: 0 beyond the bank, flags bytes read as 01.
uint8_t spu_bank_byte(uint32_t bank, uint32_t offset);
void spu_irq_raise_at(uint32_t unit);
void spu_noise_step(void);
void spu_banks_free_all(void);
uint16_t spu_voice_reg(int voice, int index);

// Reverb (spu_reverb.cpp): one sample; returns the contribution to the dry sum. The chunk's
// work-area offsets are prepared once before its first sample.
void spu_reverb_reset(void);
void spu_reverb_prepare(void);
void spu_reverb_sample(int32_t in_l, int32_t in_r, bool writes_enabled, int32_t* out_l,
                       int32_t* out_r);

// Events and statistics (spu_debug.cpp). While deferring, events collect with the ordering key
// `spu_event_key` (sample << 6 | voice) and reach the ring in key order when deferral ends.
extern uint32_t spu_event_key;
void spu_event_defer(bool on);
// Loop ends and repeats are found inside the mixing loops, where recording them costs about a
// tenth of the mix; they reach the ring only while this is on (see spu_event_set_mix_recording).
extern bool spu_mix_events;
static inline void spu_mix_event_record(int kind, int voice, uint32_t value) {
    if (spu_mix_events) spu_event_record(kind, voice, value);
}
void spu_stats_reset(void);
void spu_stats_add_chunk(uint32_t frames, uint32_t nonzero, uint32_t chunk_peak);

// Capture buffers and CD frames (spu.cpp).
void spu_capture_write(uint32_t offset, int16_t value);
void spu_cd_take_frame(uint16_t cnt, int16_t vol_l, int16_t vol_r, bool into_reverb, int32_t dry[2],
                       int32_t wet[2], int16_t* raw_l, int16_t* raw_r);

// Source timing model (spu_source.cpp).
extern uint32_t source_key_timing, source_keyoff_1119;
extern uint32_t source_key_on_pending, source_key_off_pending;
void spu_source_reset(bool active, bool keyoff_1119);
void spu_source_key_on(uint32_t mask);
void spu_source_key_off(uint32_t mask);
void spu_source_sample(uint16_t cnt, int16_t cd_vol_l, int16_t cd_vol_r, uint32_t eon, bool cd_into_reverb,
                       bool reverb_writes, int voice_count, int32_t main_lvl[2], int16_t voice_sum[2],
                       int16_t* out_l, int16_t* out_r, SpuTapFrame* tap);
void spu_source_sweep_step(SweepEnv* sweep, uint16_t reg);
void spu_source_set_repeat_written(int voice);
constexpr size_t SPU_SOURCE_PART_BYTES = 2101;
void spu_source_snapshot_write(uint8_t* part);
int spu_source_snapshot_validate(const uint8_t* part);
void spu_source_snapshot_read(const uint8_t* part);

// Output ring append and CD counters (spu.cpp).
void spu_output_append(const int16_t* frames, uint32_t count);
void spu_cd_counters(uint32_t* waiting, uint64_t* pushed, uint64_t* overflow, uint64_t* underflow);
