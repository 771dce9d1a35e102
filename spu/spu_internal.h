// SPU internals shared by the SPU's own files (registers, voices, reverb, snapshots, diagnostics).
// Internal to spu/: everything here is emulation-thread state of the one SPU, in the records
// spu_state_records lists, except the counters that diagnostic readers on other threads load.
#pragma once
#include <stdint.h>

#include <type_traits>

#include "core/psx_assert.h"
#include "platform/lazy_memory.h"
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

// Decode state of one guest voice in the source timing model: a ring of 32 decoded samples.
struct SpuSourceDecode {
    int16_t ring[32];
    uint8_t rpos, wpos, buffered, shift, filter, rep_written;
};

// The SPU as the console holds it: what save-state sections 9 and 10 carry. spu_init clears it
// with psx_zero_touched (its fresh value is all zeros; most of sound RAM is never touched), then
// sets the few reset values the chosen model needs.
struct SpuState {
    uint16_t spu_regs[256];
    uint8_t spu_ram[SPU_RAM_BYTES];
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t kon_latch, koff_latch, endx_latch, key_on_count;
    uint32_t capture_pos;
    uint64_t spu_clock_reserved[2];
    uint64_t s_clock;
    SpuVoice spu_voices[SPU_ALL_VOICES];
    SweepEnv sweep_main_env[2];
    SweepEnv sweep_voice_env[SPU_ALL_VOICES][2];
    uint16_t noise_lfsr;
    int32_t noise_timer;
    // Reverb.
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    // Private voices driven by mods.
    SpuPrivateVoiceRegs private_regs[SPU_GUEST_VOICES];
    uint8_t private_modes[SPU_GUEST_VOICES];
    uint32_t private_enabled;
    // Source timing model (spu_source.cpp).
    uint32_t source_key_timing, source_keyoff_1119;
    uint32_t source_key_on_pending, source_key_off_pending;
    uint8_t source_play_delay[SPU_GUEST_VOICES];
    SpuSourceDecode source_decode[SPU_GUEST_VOICES];
    int16_t src_rvb_in[2][64];
    int16_t src_rvb_out[2][32];
    uint8_t src_rvb_pos;
};
extern SpuState g_spu;

// CD-audio frames waiting for the mix (save-state section 21 carries the waiting frames).
struct SpuCdState {
    int16_t cd_ring[SPU_CD_RING_FRAMES * 2];
    uint32_t cd_read_pos, cd_write_pos;
    uint32_t cd_frame_count;
};
extern SpuCdState g_spu_cd;

// The output ring to the host pump: producer and consumer both run on the emulation thread;
// diagnostic readers may load the count and the drops from elsewhere (spu_load below).
struct SpuOutput {
    int16_t s_out[SPU_OUT_FRAMES * 2];
    uint32_t s_out_head;
    uint32_t s_out_count;
    uint64_t s_out_drops;
};
extern SpuOutput g_spu_output;

// Reverb access offsets of the current chunk (spu_reverb_prepare).
constexpr int SPU_REVERB_ACCESSES = 28;
struct SpuReverbPlan {
    int32_t off[SPU_REVERB_ACCESSES];
    int32_t off_in_area[SPU_REVERB_ACCESSES];  // off[] reduced into 0 .. size - 1
    uint32_t base;
    int32_t size;
};
// Events of a voice-by-voice chunk, held back until the chunk ends (spu_event_defer).
struct SpuDeferredEvent {
    uint32_t key;
    uint8_t kind, voice;
    uint32_t value;
};
// Bound: a voice ends a block at most every 7 samples, so a chunk holds under 48 x 293 events.
constexpr uint32_t SPU_DEFERRED_CAPACITY = 16384;
// The largest register-block section: base, private voices and the source model's part.
constexpr size_t SPU_SNAPSHOT_MAX_BYTES = 3332 + 3144 + 2101;

// Working buffers of the catch-up burst: every one is written before it is read within a chunk
// (or a snapshot digest), so none carries meaning from one chunk to the next.
struct SpuScratch {
    int s_catching_up;
    int s_shadow_tap_on, s_shadow_tap_frame;
    // While a voice-by-voice chunk runs, hits are collected and only the earliest in sample
    // order (by event key) raises, when the chunk ends.
    bool irq_collect, irq_hit;
    uint32_t irq_hit_key, irq_hit_unit;
    int force_sample_order;
    int16_t block[SPU_CHUNK_FRAMES * 2];
    int16_t voice_sum[SPU_CHUNK_FRAMES * 2];
    SpuTapFrame s_shadow_tap[SPU_CHUNK_FRAMES];
    int32_t chunk_dry[SPU_CHUNK_FRAMES * 2], chunk_wet[SPU_CHUNK_FRAMES * 2];
    int16_t chunk_cap1[SPU_CHUNK_FRAMES], chunk_cap3[SPU_CHUNK_FRAMES];
    int16_t noise_seq[SPU_CHUNK_FRAMES];
    int32_t voice_outs[2][SPU_CHUNK_FRAMES];
    SpuReverbPlan reverb_plan;
    // Ordering key of the event being recorded: sample << 6 | voice.
    uint32_t spu_event_key;
    bool deferring;
    uint32_t deferred_n;
    SpuDeferredEvent deferred[SPU_DEFERRED_CAPACITY];
    uint8_t digest_buf[SPU_SNAPSHOT_MAX_BYTES];
};
extern SpuScratch g_spu_scratch;

// Decoded blocks, memoised by what the decode depends on: the 16 block bytes and the two history
// samples. Direct-mapped; a zeroed entry is the true decode of an all-zero block with zero
// history, so no valid flags are needed and clearing it is always correct.
struct SpuAdpcmMemo {
    uint64_t lo, hi;
    int16_t s1, s2;
    int16_t out[28];
};
constexpr int SPU_ADPCM_MEMO_BITS = 10;
struct SpuCache {
    SpuAdpcmMemo adpcm_memo[1u << SPU_ADPCM_MEMO_BITS];
};
extern SpuCache g_spu_cache;

// Host copies of mod sound data (banks 1-31; entry 0 is never used); a reset frees them.
struct SpuSampleBank {
    uint8_t* data;
    uint32_t length;
};
struct SpuBanks {
    SpuSampleBank sample_banks[32];
};
extern SpuBanks g_spu_banks;

// Counters and the event ring's positions, for reports and the debug server. Readers on other
// threads load them with spu_load; the emulation thread is the only writer.
struct SpuCounts {
    uint32_t s_event_idx;
    uint64_t s_event_seq;
    uint64_t render_frames, nonzero_frames;
    uint32_t peak, last_peak;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};
extern SpuCounts g_spu_counts;

// Wiring from start-up: the host's output gate, the mod runtime's PCM overlay, and whether the
// mixing loops record loop events (PSX_SPU_MIX_EVENTS, read again by every spu_init).
struct SpuSettings {
    int (*s_output_suppressed)(void);
    void (*pcm_overlay)(int16_t* frames, int count);
    bool spu_mix_events;
};
extern SpuSettings g_spu_settings;

// Fields that readers on other threads may look at: relaxed atomic accesses on plain fields, so
// the records stay plain data.
template <class T> inline T spu_load(const T& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
template <class T, class U> inline void spu_store(T& v, U x) { __atomic_store_n(&v, (T)x, __ATOMIC_RELAXED); }
template <class T, class U> inline void spu_add(T& v, U x) { __atomic_fetch_add(&v, (T)x, __ATOMIC_RELAXED); }

// Clears a record whose fresh value is all zeros, writing only pages that were ever touched.
template <class T> inline void spu_record_clear(T& record) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a state record is plain data");
    psx_zero_touched(&record, sizeof record);
}

// IRQ test on `length` bytes of sound RAM at `address` (only when SPUCNT bits 15 and 6 are set).
static inline bool spu_irq_armed() { return (g_spu.spu_regs[SPU_R_CNT] & 0x8040u) == 0x8040u; }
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
void spu_reverb_prepare(void);
void spu_reverb_sample(int32_t in_l, int32_t in_r, bool writes_enabled, int32_t* out_l,
                       int32_t* out_r);

// Events and statistics (spu_debug.cpp). While deferring, events collect with the ordering key
// `g_spu_scratch.spu_event_key` (sample << 6 | voice) and reach the ring in key order when
// deferral ends.
void spu_event_defer(bool on);
// Loop ends and repeats are found inside the mixing loops, where recording them costs about a
// tenth of the mix; they reach the ring only while this is on (see spu_event_set_mix_recording).
static inline void spu_mix_event_record(int kind, int voice, uint32_t value) {
    if (g_spu_settings.spu_mix_events) spu_event_record(kind, voice, value);
}
void spu_stats_add_chunk(uint32_t frames, uint32_t nonzero, uint32_t chunk_peak);

// Capture buffers and CD frames (spu.cpp).
void spu_capture_write(uint32_t offset, int16_t value);
void spu_cd_take_frame(uint16_t cnt, int16_t vol_l, int16_t vol_r, bool into_reverb, int32_t dry[2],
                       int32_t wet[2], int16_t* raw_l, int16_t* raw_r);

// Source timing model (spu_source.cpp).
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
