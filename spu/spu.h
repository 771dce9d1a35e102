// SPU: the console's sound processor as the guest machine sees it (registers, sound RAM, DMA
// channel 4, the SPU interrupt) and as the host sees it (the output ring, CD-audio input, sample
// banks and private voices for mods, snapshots, diagnostic records). Runs on the emulation thread,
// advanced lazily by spu_catch_up before every access; the host pump drains the output ring.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"
#include "spu/spu_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 524288u
#define SPU_CYCLES_PER_SAMPLE 768u
#define SPU_CHUNK_FRAMES 2048u
#define SPU_OUT_FRAMES 16384u
#define SPU_CD_RING_FRAMES 352800u
#define SPU_EVENT_CAPACITY 1048576u
#define SPU_GUEST_VOICES 24
#define SPU_ALL_VOICES 48

typedef struct SpuVoice {
    uint32_t on;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint32_t bank;
    uint32_t next_bank;
    int16_t samples[28];
    int16_t history[3];
    uint32_t sample_index;
    uint32_t pitch_counter;
    int16_t s1, s2;
    uint8_t block_flags;
    int16_t env_level;
    uint32_t env_counter;
    uint8_t phase; // 0 attack, 1 decay, 2 sustain, 3 release
} SpuVoice;

typedef struct SweepEnv {
    int16_t level;
    uint32_t counter;
} SweepEnv;

typedef struct SpuTapVoice {
    uint16_t samples[4];
    float pitch_frac;
    int16_t env_level;
    int16_t vol_l_half;
    int16_t vol_r_half;
    uint8_t active;
} SpuTapVoice;

typedef struct SpuTapFrame {
    SpuTapVoice voices[SPU_ALL_VOICES];
    int16_t main_l_half;
    int16_t main_r_half;
    uint32_t spu_enabled;
} SpuTapFrame;

typedef struct SpuPrivateVoiceRegs {
    uint16_t vol_l, vol_r, pitch, start, adsr1, adsr2, unused, repeat;
} SpuPrivateVoiceRegs;

typedef struct SpuEvent {
    uint64_t sequence;
    uint32_t frame;
    uint8_t kind; // 1 key-on, 2 key-off, 3 end, 4 loop, 5 interrupt
    uint8_t voice;
    uint16_t pitch;
    uint32_t value;
    uint32_t adsr;
    uint16_t vol_l;
    uint16_t vol_r;
} SpuEvent;

typedef struct SpuDebugInfo {
    uint32_t spucnt;
    uint32_t voices_on;
    int16_t main_vol_l, main_vol_r;
    uint16_t cd_vol_l, cd_vol_r;
    uint32_t key_on_count;
    uint64_t frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_frames_waiting;
    uint64_t cd_frames_pushed;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    uint32_t on;
    uint16_t vol_l, vol_r, pitch, start, adsr1, adsr2, repeat;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint8_t block_flags;
    uint8_t sample_index;
    uint16_t pitch_counter;
    uint16_t env_level;
    uint8_t phase;
    int16_t cur_vol_l, cur_vol_r;
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t spucnt, main_vol_l, main_vol_r;
    uint32_t kon_latch, koff_latch;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t voices_on;
    uint16_t irq_flag;
    uint16_t reverb_writes;
    uint32_t irq_addr, reverb_base, reverb_cur, capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_voices, sweep_r_voices;
    uint32_t main_sweep_modes;
} SpuGlobalState;

// Register interface (memory map, 1F801C00-1F801FFF; 32-bit accesses are one call).
uint16_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);
uint16_t spu_ctrl_read(void);
// DMA channel 4, one word per call at the transfer address.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t pos, void* dst, uint32_t len);

// Resets every record but the settings (the output gate, PCM overlay, hooks stay).
void spu_init(void);
// The SPU's records: the console state (registers, sound RAM, voices; CD-audio frames), the
// output ring and working buffers, the decode cache, mod sample banks, counters and the wiring.
const struct PsxStateRecord* spu_state_records(size_t* count);

// Sample clock: produces every whole sample of 768 guest cycles up to now.
void spu_catch_up(void);
void spu_set_output_gate(int (*gate)(void));
void spu_set_pcm_overlay(void (*overlay)(int16_t* frames, int count));
SpuTapFrame* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);

// Hook points for the audio trace and the enhanced-audio shadow mix (SpuHooks, in
// spu_hooks_internal.h), filled at start-up by those subsystems. Unset: nothing traced, shadow
// mix off. The table as it stands: a filler copies it, changes its entries and hands it back.
static inline const SpuHooks* spu_hooks_get(void) { return &spu_hooks; }
// Copies the table; null (or a null entry) restores the least behaviour.
void spu_set_hooks(const SpuHooks* hooks);
// Trace entry points for the SPU and the devices that feed it (the drive's XA stream).
static inline void spu_trace_pcm(int tap, const int16_t* frames, int count) {
    if (spu_hooks.trace_pcm) spu_hooks.trace_pcm(tap, frames, count);
}
static inline void spu_trace_event(int type, uint32_t value, uint32_t argument) {
    if (spu_hooks.trace_event) spu_hooks.trace_event(type, value, argument);
}

// Output ring (stereo s16 frames, interleaved).
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames);
void spu_output_drop(uint32_t n);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);

// CD-audio input (44,100 Hz stereo frames from the drive) and its save-state section.
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset(void);
size_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t* buffer);
int spu_cd_snapshot_validate(const uint8_t* section, size_t length);
int spu_cd_snapshot_read(const uint8_t* section, size_t length);
uint32_t spu_cd_ring_position(void);
// Lays the waiting frames back from `position`, after the section's read; `apply` 0 only checks.
int spu_cd_ring_position_read(uint32_t position, int apply);

// Register-block save-state section.
size_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(size_t length);
uint32_t spu_snapshot_write(uint8_t* buffer);
int spu_snapshot_validate(const uint8_t* block, size_t length);
int spu_snapshot_read(const uint8_t* block, size_t length);
void spu_snapshot_part_digests(uint32_t digests[3]);

// Host sample banks and private voices (mods).
int spu_register_sample_bank(int number, const void* data, uint32_t length);
uint32_t spu_sample_bank_epoch(void);
// The epoch in the host-side list: host copies of mods' sound data, counted over the process.
const PsxStateRecord* spu_bank_epoch_state_records(size_t* count);
int spu_bind_next_voice_bank(int voice, int number);
int spu_private_voice_play(int slot, int number, const SpuPrivateVoiceRegs* regs, int mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_volume(int slot, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// Event ring and diagnostic records; safe to read from another thread (torn slots are skipped).
void spu_event_record(int kind, int voice, uint32_t value);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* dst, uint32_t max);
void spu_event_reset(void);
// Loop ends and repeats (kinds 3 and 4) are recorded only while on: off unless PSX_SPU_MIX_EVENTS
// is on when spu_init runs; this changes it until the next spu_init.
void spu_event_set_mix_recording(int on);
int spu_event_mix_recording(void);
void spu_debug_info(SpuDebugInfo* out);
// Keeps the catch-up sample by sample (the order the voice-by-voice path must reproduce); tests.
void spu_debug_force_sample_order(int on);
SpuVoiceState* spu_get_voice_state(int voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);

// One 16-byte ADPCM block into 28 samples, with the predictor history carried in s1/s2.
void spu_adpcm_decode_block(const uint8_t* block, int16_t* s1, int16_t* s2, int16_t out[28]);
// The console's Gaussian interpolation weights (512 entries).
extern const int16_t spu_gauss_table[512];

#ifdef __cplusplus
}
#endif
