// SPU register-block save-state section: registers, voices, envelopes, sweeps, noise, reverb,
// capture state, the optional private voices and the clock's position inside the current sample,
// little-endian with no header. The save-state writer and reader call in on the emulation thread;
// one field walk serves writing and reading so the two can never disagree on the layout.
#include <string.h>

#include "core/crc32.h"
#include "core/psx_cycles.h"
#include "spu/spu_internal.h"

namespace {
constexpr size_t kBaseBytes = 3332, kPrivateBytes = 3144, kVoiceBytes = 114, kPrivateEntry = 131;
constexpr size_t kVoicesAt = 512, kTailAt = 3248, kCaptureAt = 3296, kPrivateAt = 3312;

// Reads or writes each field in block order; `out` set means writing.
struct Walk {
    uint8_t* out;
    const uint8_t* in;
    size_t pos;
    template <typename T> void f(T& v) {
        if (out) memcpy(out + pos, &v, sizeof(T));
        else memcpy(&v, in + pos, sizeof(T));
        pos += sizeof(T);
    }
};

void walk_voice(Walk& w, SpuVoice& v, SweepEnv sw[2]) {
    w.f(v.on), w.f(v.cur_addr), w.f(v.repeat_addr), w.f(v.bank), w.f(v.next_bank);
    for (auto& s : v.samples) w.f(s);
    for (auto& s : v.history) w.f(s);
    w.f(v.sample_index), w.f(v.pitch_counter), w.f(v.s1), w.f(v.s2), w.f(v.block_flags);
    w.f(v.env_level), w.f(v.env_counter), w.f(v.phase);
    for (int i = 0; i < 2; i++) w.f(sw[i].level), w.f(sw[i].counter);
}

void walk_block(Walk& w, bool with_private, uint32_t& sub_sample) {
    for (auto& r : g_spu.spu_regs) w.f(r);
    for (int i = 0; i < SPU_GUEST_VOICES; i++) walk_voice(w, g_spu.spu_voices[i], g_spu.sweep_voice_env[i]);
    w.f(g_spu.transfer_addr), w.f(g_spu.key_on_count), w.f(g_spu.endx_latch), w.f(g_spu.kon_latch);
    w.f(g_spu.koff_latch), w.f(g_spu.irq_flag), w.f(g_spu.noise_lfsr), w.f(g_spu.noise_timer), w.f(g_spu.rev_cur);
    w.f(g_spu.rev_phase), w.f(g_spu.rev_in_hold_l), w.f(g_spu.rev_in_hold_r), w.f(g_spu.rev_out_l),
        w.f(g_spu.rev_out_r);
    w.f(g_spu.capture_pos);
    for (int i = 0; i < 2; i++) w.f(g_spu.sweep_main_env[i].level), w.f(g_spu.sweep_main_env[i].counter);
    if (with_private) {
        for (int i = 0; i < SPU_GUEST_VOICES; i++) {
            uint16_t* regs = &g_spu.private_regs[i].vol_l;
            for (int k = 0; k < 8; k++) w.f(regs[k]);
            w.f(g_spu.private_modes[i]);
            walk_voice(w, g_spu.spu_voices[SPU_GUEST_VOICES + i], g_spu.sweep_voice_env[SPU_GUEST_VOICES + i]);
        }
    }
    if (g_spu.source_key_timing) {
        if (w.out) spu_source_snapshot_write(w.out + w.pos);
        else spu_source_snapshot_read(w.in + w.pos);
        w.pos += SPU_SOURCE_PART_BYTES;
    }
    w.f(g_spu.spu_clock_reserved[0]), w.f(g_spu.spu_clock_reserved[1]), w.f(sub_sample);
}

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}
// What a running SPU can hold in a voice: banks 0-31, a block position of at most 31 (27 and a
// pitch step of four), and, in the native model, addresses of whole 16-byte blocks (the source
// model steps its current address by halfwords). The voices assert the same as they fetch.
bool voice_record_ok(const uint8_t* rec) {
    const bool whole_blocks = !g_spu.source_key_timing;
    return rd32(rec + 12) <= 31 && rd32(rec + 16) <= 31 && rd32(rec + 82) <= 31 &&
           (!whole_blocks || ((rd32(rec + 4) | rd32(rec + 8)) & 15u) == 0);
}

}  // namespace

size_t spu_snapshot_bytes(void) {
    return kBaseBytes + (g_spu.private_enabled ? kPrivateBytes : 0) +
           (g_spu.source_key_timing ? SPU_SOURCE_PART_BYTES : 0);
}

// A block from the other model is refused rather than converted.
int spu_snapshot_len_ok(size_t length) {
    const size_t base = kBaseBytes + (g_spu.source_key_timing ? SPU_SOURCE_PART_BYTES : 0);
    return length == base || length == base + kPrivateBytes;
}

static bool snapshot_has_private(size_t length) {
    return length == kBaseBytes + kPrivateBytes + (g_spu.source_key_timing ? SPU_SOURCE_PART_BYTES : 0);
}

uint32_t spu_snapshot_write(uint8_t* buffer) {
    spu_catch_up();
    uint32_t sub = (uint32_t)(psx_get_cycle_count() - g_spu.s_clock);
    if (!buffer) return sub;
    Walk w{buffer, nullptr, 0};
    walk_block(w, g_spu.private_enabled != 0, sub);
    PSX_ASSERT(w.pos == spu_snapshot_bytes(), "SPU snapshot walked %zu bytes for a section of %zu", w.pos,
               spu_snapshot_bytes());
    return sub;
}

int spu_snapshot_validate(const uint8_t* block, size_t length) {
    if (!block || !spu_snapshot_len_ok(length)) return 0;
    if (rd64(block + length - 12) > 767 || rd32(block + length - 4) > 767) return 0;
    if (rd32(block + kCaptureAt) >= 0x400u) return 0;  // a position within the capture buffers' 1 KiB
    if (g_spu.source_key_timing && !spu_source_snapshot_validate(block + length - 20 - SPU_SOURCE_PART_BYTES)) return 0;
    for (int i = 0; i < SPU_GUEST_VOICES; i++)
        if (!voice_record_ok(block + kVoicesAt + i * kVoiceBytes)) return 0;
    if (snapshot_has_private(length)) {
        for (int i = 0; i < SPU_GUEST_VOICES; i++) {
            const uint8_t* e = block + kPrivateAt + i * kPrivateEntry;
            if (e[16] > 3 || !voice_record_ok(e + 17)) return 0;
        }
    }
    return 1;
}

int spu_snapshot_read(const uint8_t* block, size_t length) {
    if (!spu_snapshot_validate(block, length)) return 0;
    bool with_private = snapshot_has_private(length);
    g_spu.private_enabled = with_private ? 1 : 0;
    if (!with_private) {
        memset(&g_spu.spu_voices[SPU_GUEST_VOICES], 0, sizeof(SpuVoice) * SPU_GUEST_VOICES);
        memset(g_spu.private_regs, 0, sizeof g_spu.private_regs);
        memset(g_spu.private_modes, 0, sizeof g_spu.private_modes);
        memset(&g_spu.sweep_voice_env[SPU_GUEST_VOICES], 0, sizeof(SweepEnv) * 2 * SPU_GUEST_VOICES);
    }
    uint32_t sub = 0;
    Walk w{nullptr, block, 0};
    walk_block(w, with_private, sub);
    uint64_t now = psx_get_cycle_count();
    uint64_t back = sub % SPU_CYCLES_PER_SAMPLE;
    g_spu.s_clock = now >= back ? now - back : now;
    spu_output_flush();
    return 1;
}

void spu_snapshot_part_digests(uint32_t digests[3]) {
    if (!digests) return;
    digests[0] = digests[1] = digests[2] = 0;
    const size_t n = spu_snapshot_bytes();
    uint8_t* const buf = g_spu_scratch.digest_buf;
    static_assert(kBaseBytes + kPrivateBytes + SPU_SOURCE_PART_BYTES == SPU_SNAPSHOT_MAX_BYTES,
                  "the digest buffer holds the largest block");
    spu_snapshot_write(buf);
    digests[0] = crc32_update(0xFFFFFFFFu, buf, kVoicesAt) ^ 0xFFFFFFFFu;
    digests[1] = crc32_update(0xFFFFFFFFu, buf + kVoicesAt, kTailAt - kVoicesAt) ^ 0xFFFFFFFFu;
    digests[2] = crc32_update(0xFFFFFFFFu, buf + kTailAt, n - kTailAt) ^ 0xFFFFFFFFu;
}
