// SPU event ring (key-ons, key-offs, loop ends, interrupts) and the diagnostic records. The
// emulation thread is the only writer; readers may run on another thread (debug server, audio
// diagnostics), so positions and counters are read atomically and every slot carries its sequence,
// written last, so a reader drops a slot that was being overwritten instead of returning it torn.
// The ring (32 MiB) takes memory on its first event.
#include <string.h>

#include <algorithm>
#include <atomic>

#include "core/psx_video_timing.h"
#include "platform/lazy_memory.h"
#include "spu/spu_internal.h"

namespace {
// One ring slot: the sequence word is the validity stamp; the payload is the rest of an SpuEvent
// packed into 32-bit words so it can be copied with atomic loads and stores.
struct EventSlot {
    std::atomic<uint64_t> sequence;
    std::atomic<uint32_t> words[6];
};
constexpr uint64_t kSlotBusy = ~0ull;
static_assert(sizeof(SpuEvent) - 8 <= sizeof(uint32_t) * 6, "event payload fits the slot");
}  // namespace

// Outside the records: readers on other threads hold the block's pointer, and a slot counts only
// while it holds the sequence asked for, so resetting g_spu_counts empties the ring.
static PsxLazyArray<EventSlot, SPU_EVENT_CAPACITY> s_events;

void spu_event_set_mix_recording(int on) { g_spu_settings.spu_mix_events = on != 0; }
int spu_event_mix_recording(void) { return g_spu_settings.spu_mix_events ? 1 : 0; }

void spu_event_defer(bool on) {
    if (on) {
        g_spu_scratch.deferring = true;
        g_spu_scratch.deferred_n = 0;
        return;
    }
    g_spu_scratch.deferring = false;
    std::stable_sort(g_spu_scratch.deferred, g_spu_scratch.deferred + g_spu_scratch.deferred_n,
                     [](const SpuDeferredEvent& a, const SpuDeferredEvent& b) { return a.key < b.key; });
    for (uint32_t i = 0; i < g_spu_scratch.deferred_n; i++)
        spu_event_record(g_spu_scratch.deferred[i].kind, g_spu_scratch.deferred[i].voice,
                         g_spu_scratch.deferred[i].value);
    g_spu_scratch.deferred_n = 0;
}

void spu_event_record(int kind, int voice, uint32_t value) {
    PSX_ASSERT((voice >= 0 && voice < SPU_ALL_VOICES) || voice == 255, "SPU event %d of voice %d", kind, voice);
    // The capacity holds a whole chunk's loop events (see SPU_DEFERRED_CAPACITY): a full list would
    // put the rest out of order.
    PSX_ASSERT(!g_spu_scratch.deferring || g_spu_scratch.deferred_n < SPU_DEFERRED_CAPACITY,
               "deferred SPU events full at %u", g_spu_scratch.deferred_n);
    if (g_spu_scratch.deferring) {
        g_spu_scratch.deferred[g_spu_scratch.deferred_n++] = {g_spu_scratch.spu_event_key, (uint8_t)kind,
                                                              (uint8_t)voice, value};
        return;
    }
    SpuEvent e;
    memset(&e, 0, sizeof e);
    uint64_t seq = __atomic_load_n(&g_spu_counts.s_event_seq, __ATOMIC_RELAXED);
    e.sequence = seq;
    e.frame = (uint32_t)psx_video_timing_frame_count();
    e.kind = (uint8_t)kind;
    e.voice = (uint8_t)voice;
    e.value = value;
    if (voice >= 0 && voice < SPU_ALL_VOICES) {
        e.pitch = spu_voice_reg(voice, 2);
        e.adsr = spu_voice_reg(voice, 4) | ((uint32_t)spu_voice_reg(voice, 5) << 16);
        e.vol_l = spu_voice_reg(voice, 0);
        e.vol_r = spu_voice_reg(voice, 1);
    }
    uint32_t w[6] = {};
    memcpy(w, reinterpret_cast<const uint8_t*>(&e) + 8, sizeof(SpuEvent) - 8);
    EventSlot& slot = s_events.slot(seq & (SPU_EVENT_CAPACITY - 1));
    slot.sequence.store(kSlotBusy, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < 6; i++) slot.words[i].store(w[i], std::memory_order_relaxed);
    slot.sequence.store(seq, std::memory_order_release);
    __atomic_store_n(&g_spu_counts.s_event_seq, seq + 1, __ATOMIC_RELEASE);
    spu_store(g_spu_counts.s_event_idx, (uint32_t)(seq + 1));
}

uint64_t spu_event_total(void) { return __atomic_load_n(&g_spu_counts.s_event_seq, __ATOMIC_ACQUIRE); }

uint32_t spu_event_get(SpuEvent* dst, uint32_t max) {
    if (!dst || max == 0) return 0;
    uint64_t total = __atomic_load_n(&g_spu_counts.s_event_seq, __ATOMIC_ACQUIRE);
    const EventSlot* ring = s_events.data();
    if (!ring) return 0;
    uint64_t n = total < max ? total : max;
    if (n > SPU_EVENT_CAPACITY) n = SPU_EVENT_CAPACITY;
    uint32_t out = 0;
    for (uint64_t s = total - n; s < total; s++) {
        const EventSlot& slot = ring[s & (SPU_EVENT_CAPACITY - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != s) continue;
        uint32_t w[6];
        for (int i = 0; i < 6; i++) w[i] = slot.words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != s) continue;
        SpuEvent e;
        e.sequence = s;
        memcpy(reinterpret_cast<uint8_t*>(&e) + 8, w, sizeof(SpuEvent) - 8);
        dst[out++] = e;
    }
    return out;
}

// Every slot below the new total is rewritten before it can be read, and a slot only counts when
// it holds the sequence asked for, so clearing the counters clears the ring.
void spu_event_reset(void) {
    __atomic_store_n(&g_spu_counts.s_event_seq, (uint64_t)0, __ATOMIC_RELEASE);
    spu_store(g_spu_counts.s_event_idx, 0u);
    g_spu_scratch.deferring = false;
    g_spu_scratch.deferred_n = 0;
    g_spu_scratch.spu_event_key = 0;
}

// ---- Output statistics --------------------------------------------------------------------

void spu_stats_add_chunk(uint32_t frames, uint32_t nonzero, uint32_t chunk_peak) {
    SpuCounts& c = g_spu_counts;
    spu_add(c.render_frames, (uint64_t)frames);
    spu_add(c.nonzero_frames, (uint64_t)nonzero);
    spu_store(c.last_peak, chunk_peak);
    if (chunk_peak > c.peak) spu_store(c.peak, chunk_peak);
}

// ---- Diagnostic records -------------------------------------------------------------------

static uint32_t guest_voices_on(void) {
    uint32_t m = 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++)
        if (g_spu.spu_voices[i].on) m |= 1u << i;
    return m;
}

static int16_t main_volume_view(int side) {
    uint16_t reg = g_spu.spu_regs[SPU_R_MAIN_VOL_L + side];
    if (reg & 0x8000u) return (int16_t)(g_spu.sweep_main_env[side].level / 2);
    return (int16_t)((int16_t)(uint16_t)(reg << 1) >> 1); // signed 15-bit
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->spucnt = g_spu.spu_regs[SPU_R_CNT];
    out->voices_on = guest_voices_on();
    out->main_vol_l = main_volume_view(0);
    out->main_vol_r = main_volume_view(1);
    out->cd_vol_l = g_spu.spu_regs[SPU_R_CD_VOL_L];
    out->cd_vol_r = g_spu.spu_regs[SPU_R_CD_VOL_R];
    out->key_on_count = g_spu.key_on_count;
    out->frames = spu_load(g_spu_counts.render_frames);
    out->nonzero_frames = spu_load(g_spu_counts.nonzero_frames);
    out->last_peak = spu_load(g_spu_counts.last_peak);
    out->peak = spu_load(g_spu_counts.peak);
    spu_cd_counters(&out->cd_frames_waiting, &out->cd_frames_pushed, &out->cd_overflow_frames,
                    &out->cd_underflow_frames);
}

SpuVoiceState* spu_get_voice_state(int voice, SpuVoiceState* out) {
    if (!out) return out;
    memset(out, 0, sizeof *out);
    if (voice < 0 || voice >= SPU_GUEST_VOICES) return out;
    const SpuVoice* v = &g_spu.spu_voices[voice];
    const uint16_t* r = &g_spu.spu_regs[voice * 8];
    out->on = v->on;
    out->vol_l = r[0];
    out->vol_r = r[1];
    out->pitch = r[2];
    out->start = r[3];
    out->adsr1 = r[4];
    out->adsr2 = r[5];
    out->repeat = r[7];
    out->cur_addr = v->cur_addr;
    out->repeat_addr = v->repeat_addr;
    out->block_flags = v->block_flags;
    out->sample_index = (uint8_t)v->sample_index;
    out->pitch_counter = (uint16_t)v->pitch_counter;
    out->env_level = (uint16_t)v->env_level;
    out->phase = v->phase;
    out->cur_vol_l = spu_sweep_effective(&g_spu.sweep_voice_env[voice][0], r[0]);
    out->cur_vol_r = spu_sweep_effective(&g_spu.sweep_voice_env[voice][1], r[1]);
    return out;
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->spucnt = g_spu.spu_regs[SPU_R_CNT];
    out->main_vol_l = g_spu.spu_regs[SPU_R_MAIN_VOL_L];
    out->main_vol_r = g_spu.spu_regs[SPU_R_MAIN_VOL_R];
    out->kon_latch = g_spu.kon_latch & 0xFFFFFFu;
    out->koff_latch = g_spu.koff_latch & 0xFFFFFFu;
    out->pmon = g_spu.spu_regs[SPU_R_PMON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_PMON_HI] << 16);
    out->non = g_spu.spu_regs[SPU_R_NON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_NON_HI] << 16);
    out->eon = g_spu.spu_regs[SPU_R_EON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_EON_HI] << 16);
    out->endx = g_spu.endx_latch & 0xFFFFFFu;
    out->voices_on = guest_voices_on();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_writes = (g_spu.spu_regs[SPU_R_CNT] >> 7) & 1u;
    out->irq_addr = (uint32_t)g_spu.spu_regs[SPU_R_IRQ_ADDR] * 8u;
    out->reverb_base = (uint32_t)g_spu.spu_regs[SPU_R_REV_BASE] * 8u;
    out->reverb_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (int i = 0; i < SPU_GUEST_VOICES; i++) {
        if (g_spu.spu_regs[i * 8] & 0x8000u) out->sweep_l_voices |= 1u << i;
        if (g_spu.spu_regs[i * 8 + 1] & 0x8000u) out->sweep_r_voices |= 1u << i;
    }
    out->main_sweep_modes =
        ((g_spu.spu_regs[SPU_R_MAIN_VOL_L] >> 15) & 1u) | (((g_spu.spu_regs[SPU_R_MAIN_VOL_R] >> 15) & 1u) << 1);
}
