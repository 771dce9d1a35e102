// SPU register interface, sound RAM, DMA channel 4, the IRQ address check, the sample clock with
// its catch-up burst, CD-audio input with the capture buffers, and the output ring. The memory map
// and DMA call in on the emulation thread; every access first catches the SPU up to the guest
// clock, so reads see the last whole sample and writes act from the next one.
#include "spu/spu.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "platform/env_switch.h"
#include "platform/lazy_memory.h"
#include "spu/spu_internal.h"

// Converts elapsed guest cycles into stereo frames and holds the state that registers, sound RAM,
// DMA and CD audio share. Register accesses, DMA words and CD pushes go through spu_catch_up,
// which cuts the samples owed into chunks for spu_produce_chunk. A chunk mixes voices, CD audio
// and reverb, updates the capture buffers and the status register, then passes its block through
// the optional hooks into the output ring, which the spu_output functions drain. The flag
// source_key_timing picks between two models that differ in key, sweep and status handling.
// spu_init has to set the clock before the first access, or that access would owe samples for all
// the time before it.
SpuHooks spu_hooks;

// The table is copied by value, so the caller's struct need not outlive the call. Null puts back a
// default table, and the places here that use a hook test its pointer first.
void spu_set_hooks(const SpuHooks* hooks) { spu_hooks = hooks ? *hooks : SpuHooks{}; }

SpuState g_spu;
SpuCdState g_spu_cd;
SpuOutput g_spu_output;
SpuScratch g_spu_scratch;
SpuCache g_spu_cache;
SpuBanks g_spu_banks;
SpuCounts g_spu_counts;
SpuSettings g_spu_settings;

// Zero frames for the voice trace tap when no voice is active; sized for the largest chunk.
static const int16_t s_silence[SPU_CHUNK_FRAMES * 2] = {};

// Lists the state structs with the class each belongs to, so generic code can treat guest state,
// scratch, caches, diagnostics and settings differently. A struct added to this file stays unknown
// to users of the list until it has a record here. `count` may be null.
const PsxStateRecord* spu_state_records(size_t* count) {
    static const PsxStateRecord records[] = {
        PSX_STATE_RECORD("spu", g_spu, PSX_STATE_GUEST),
        PSX_STATE_RECORD("spu.cd", g_spu_cd, PSX_STATE_GUEST),
        PSX_STATE_RECORD("spu.output", g_spu_output, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu.scratch", g_spu_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu.banks", g_spu_banks, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu.cache", g_spu_cache, PSX_STATE_CACHE),
        PSX_STATE_RECORD("spu.counts", g_spu_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("spu.settings", g_spu_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("spu.hooks", spu_hooks, PSX_STATE_SETTINGS),
    };
    if (count) *count = sizeof records / sizeof records[0];
    return records;
}

static void spu_produce_chunk(uint32_t k, bool allowed);

// ---- Register interface -------------------------------------------------------------------

uint16_t spu_read(uint32_t addr) {
    spu_catch_up();
    // Drops the segment bits so the mirrors of a register compare equal: 0x9F801C00 and 0xBF801C00
    // both become 0x1F801C00.
    addr &= 0x1FFFFFFFu;
    if (addr >= 0x1F801E00u && addr < 0x1F801E60u) {
        uint32_t off = addr - 0x1F801E00u;
        // Current voice volumes take four bytes a voice, left before right: 0x1F801E06 has offset
        // 6, which is voice 1, right side.
        int v = (int)(off / 4), side = (int)((off / 2) & 1);
        if (g_spu.source_key_timing) return (uint16_t)g_spu.sweep_voice_env[v][side].level;
        return (uint16_t)spu_sweep_effective(&g_spu.sweep_voice_env[v][side], g_spu.spu_regs[v * 8 + side]);
    }
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return 0;
    uint32_t w = (addr - 0x1F801C00u) / 2;
    uint16_t reg = g_spu.spu_regs[w];
    if (w < 0xC0) {
        // A voice owns eight halfwords, so 24 voices end at 0xC0. Address 0x1F801C1C is halfword
        // 14, voice 1 register 6, the envelope level.
        int v = (int)(w / 8), r = (int)(w & 7);
        // Bit 15 marks a volume register in sweep mode. Its read then gives the moving level
        // instead of the written value, except under source_key_timing, where the register comes
        // back as written.
        if (r <= 1)
            return (reg & 0x8000u) && !g_spu.source_key_timing ? (uint16_t)g_spu.sweep_voice_env[v][r].level : reg;
        // The live envelope answers here, not the halfword that spu_write stored for this
        // register.
        if (r == 6) return (uint16_t)g_spu.spu_voices[v].env_level;
        return reg;
    }
    switch (w) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R:
        return (reg & 0x8000u) && !g_spu.source_key_timing ? (uint16_t)g_spu.sweep_main_env[w - SPU_R_MAIN_VOL_L].level
                                                           : reg;
    case SPU_R_ENDX_LO: return (uint16_t)(g_spu.endx_latch & 0xFFFFu);
    case SPU_R_ENDX_HI: return (uint16_t)((g_spu.endx_latch >> 16) & 0xFFu);
    case SPU_R_STAT: {
        uint16_t s = g_spu.spu_regs[SPU_R_STAT];
        uint16_t v;
        // Bits 0 to 5 are the control bits that the last chunk copied. Bit 7 differs by model: one
        // sets it just for transfer mode 2 (bits 5-4 equal to 10), the other copies bit 5, so mode
        // 3 sets it there too.
        if (g_spu.source_key_timing) {
            v = (uint16_t)((s & 0x3Fu) | ((s & 0x30u) == 0x20u ? 0x80u : 0u));
            // Bit 11 tells which half of the capture buffers is in use. This model looks at the
            // position last written, one halfword back: at capture_pos 0x200 it tests 0x1FE and
            // leaves the bit clear, while the other model sets it. At position 0 the unsigned
            // subtraction wraps, and bit 9 is set just as it would be for 0x3FE.
            if (((g_spu.capture_pos - 2u) & 0x200u) != 0) v |= 0x800u;
        } else {
            v = (uint16_t)((s & 0x3Fu) | ((s & 0x20u) << 2));
            if (g_spu.capture_pos & 0x200u) v |= 0x800u;
        }
        if (g_spu.irq_flag) v |= 0x40u;
        return v;
    }
    case SPU_R_CUR_MAIN_L:
    case SPU_R_CUR_MAIN_R: {
        int side = (int)(w - SPU_R_CUR_MAIN_L);
        if (g_spu.source_key_timing) return (uint16_t)g_spu.sweep_main_env[side].level;
        return (uint16_t)spu_sweep_effective(&g_spu.sweep_main_env[side], g_spu.spu_regs[SPU_R_MAIN_VOL_L + side]);
    }
    default: return reg;
    }
}

void spu_write(uint32_t addr, uint32_t value) {
    spu_catch_up();
    addr &= 0x1FFFFFFFu;
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return;
    uint16_t v16 = (uint16_t)value;
    uint32_t w = (addr - 0x1F801C00u) / 2;
    spu_trace_event(1, addr, v16);
    // Stored before the dispatch below because the side effects read it back: spu_irq_check_armed,
    // for one, takes the IRQ address from spu_regs. Registers without a case need nothing beyond
    // this store.
    g_spu.spu_regs[w] = v16;
    if (w < 0xC0) {
        int v = (int)(w / 8), r = (int)(w & 7);
        if (r <= 1) {
            if (!g_spu.source_key_timing) spu_sweep_set_from_register(&g_spu.sweep_voice_env[v][r], v16);
        } else if (r == 6) {
            // The guest can set the envelope level in this model alone; in the other the write
            // stays in spu_regs and reads still return the live level.
            if (g_spu.source_key_timing) g_spu.spu_voices[v].env_level = (int16_t)v16;
        } else if (r == 7) {
            // The register counts 8-byte units, while ADPCM blocks are 16 bytes, so the mask also
            // clears bit 3: 0x1001 gives 0x8008 and then 0x8000.
            g_spu.spu_voices[v].repeat_addr = ((uint32_t)v16 * 8u) & 0x7FFF0u;
            if (g_spu.source_key_timing) spu_source_set_repeat_written(v);
        }
        return;
    }
    if (g_spu.source_key_timing && w >= SPU_R_MAIN_VOL_L && w <= SPU_R_KOFF_HI) {
        // The reference model only latches here; key masks act at the end of the sample.
        switch (w) {
        case SPU_R_KON_LO:
            g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | v16;
            // A second write before the mask is consumed replaces this half instead of adding to
            // it.
            g_spu.source_key_on_pending = (g_spu.source_key_on_pending & 0xFFFF0000u) | v16;
            break;
        case SPU_R_KON_HI:
            g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | ((uint32_t)v16 << 16);
            // The latch keeps all sixteen bits for reading back the state, but the pending mask
            // takes the low eight, voices 16 to 23: writing 0xFF01 leaves only bit 16 pending from
            // this half.
            g_spu.source_key_on_pending = (g_spu.source_key_on_pending & 0xFFFFu) | ((uint32_t)(v16 & 0xFFu) << 16);
            break;
        case SPU_R_KOFF_LO:
            g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | v16;
            g_spu.source_key_off_pending = (g_spu.source_key_off_pending & 0xFFFF0000u) | v16;
            break;
        case SPU_R_KOFF_HI:
            g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | ((uint32_t)v16 << 16);
            g_spu.source_key_off_pending = (g_spu.source_key_off_pending & 0xFFFFu) | ((uint32_t)(v16 & 0xFFu) << 16);
            break;
        default: break;
        }
        // Registers between the main volume and the key masks have no effect beyond the store in
        // this model, so none of them may reach the switch below.
        return;
    }
    switch (w) {
    case SPU_R_MAIN_VOL_L:
    case SPU_R_MAIN_VOL_R: spu_sweep_set_from_register(&g_spu.sweep_main_env[w - SPU_R_MAIN_VOL_L], v16); break;
    case SPU_R_KON_LO:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | v16;
        spu_voice_key_on(v16);
        break;
    case SPU_R_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | ((uint32_t)v16 << 16);
        // Only the half just written is passed on, so a write here does not key voices 0 to 15
        // again. The mask drops bits above voice 23.
        spu_voice_key_on(((uint32_t)v16 << 16) & 0xFFFFFFu);
        break;
    case SPU_R_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | v16;
        spu_voice_key_off(v16);
        break;
    case SPU_R_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | ((uint32_t)v16 << 16);
        spu_voice_key_off(((uint32_t)v16 << 16) & 0xFFFFFFu);
        break;
    case SPU_R_REV_BASE: g_spu.rev_cur = (uint32_t)v16 * 8u; break;
    // Moving the IRQ address onto the current transfer address can hit at once, without any
    // transfer.
    case SPU_R_IRQ_ADDR: spu_irq_check(g_spu.transfer_addr, 2); break;
    case SPU_R_XFER_ADDR:
        g_spu.transfer_addr = ((uint32_t)v16 * 8u) & 0x7FFF8u;
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_R_XFER_DATA:
        spu_irq_check(g_spu.transfer_addr, 2);
        // Both bytes must fit. At 0x7FFFE they do, and the address then wraps to 0; at 0x7FFFF the
        // halfword is skipped but the address still moves on.
        if (g_spu.transfer_addr + 1 <= 0x7FFFFu) {
            g_spu.spu_ram[g_spu.transfer_addr] = (uint8_t)v16;
            g_spu.spu_ram[g_spu.transfer_addr + 1] = (uint8_t)(v16 >> 8);
        }
        g_spu.transfer_addr = (g_spu.transfer_addr + 2) & 0x7FFFFu;
        break;
    case SPU_R_CNT:
        // Clearing bit 6 is the guest's acknowledge and lets spu_irq_raise_at fire again. Writing
        // it as 1 tests the current transfer address straight away, so an interrupt can follow
        // from the control write itself.
        if (!(v16 & 0x40u)) g_spu.irq_flag = 0;
        else spu_irq_check(g_spu.transfer_addr, 2);
        break;
    default: break;
    }
}

// Returns the stored control halfword without catching up, so this call produces no samples.
uint16_t spu_ctrl_read(void) { return g_spu.spu_regs[SPU_R_CNT]; }

// Stores one word, low byte first, at the transfer address that the data port and spu_dma_read
// also use and advance. A word that would cross the end of sound RAM is not stored, yet the
// address moves: from 0x7FFFE it goes to 2.
void spu_dma_write(uint32_t word) {
    spu_catch_up();
    spu_irq_check(g_spu.transfer_addr, 4);
    if (g_spu.transfer_addr + 3 <= 0x7FFFFu) {
        for (int i = 0; i < 4; i++) g_spu.spu_ram[g_spu.transfer_addr + i] = (uint8_t)(word >> (8 * i));
    }
    g_spu.transfer_addr = (g_spu.transfer_addr + 4) & 0x7FFFFu;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    // Reads count as accesses for the IRQ address too, and the check has to use the address before
    // it advances.
    spu_irq_check(g_spu.transfer_addr, 4);
    // Stays 0 for a word that would cross the end of sound RAM.
    uint32_t word = 0;
    if (g_spu.transfer_addr + 3 <= 0x7FFFFu) {
        for (int i = 0; i < 4; i++) word |= (uint32_t)g_spu.spu_ram[g_spu.transfer_addr + i] << (8 * i);
    }
    g_spu.transfer_addr = (g_spu.transfer_addr + 4) & 0x7FFFFu;
    return word;
}

int spu_dma_ready(void) { return 1; }

// This and spu_get_ram_ptr hand out the live sound RAM, not a copy, as it stood at the last
// catch-up. Writes through the pointer skip the IRQ address check.
uint8_t* spu_get_ram(void) { return g_spu.spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return g_spu.spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

// Copies without catching up and without an IRQ check, so looking does not disturb the guest. The
// length is clipped at the end of sound RAM and the copied count returned: 64 bytes asked at
// 0x7FFF0 give 16.
uint32_t spu_ram_peek(uint32_t pos, void* dst, uint32_t len) {
    if (!dst || pos > 0x7FFFFu) return 0;
    uint32_t n = len < SPU_RAM_BYTES - pos ? len : SPU_RAM_BYTES - pos;
    memcpy(dst, g_spu.spu_ram + pos, n);
    return n;
}

void spu_irq_check_armed(uint32_t address, uint32_t length) {
    uint32_t a = address & 0x7FFFFu;
    // The IRQ address has 8-byte resolution, so an access may touch two units: four bytes at
    // 0x1006 cover units 0x200 and 0x201. `length` must be at least 1, or the subtraction
    // underflows at address 0.
    uint32_t first = a / 8, last = (a + length - 1) / 8;
    uint16_t irq_unit = g_spu.spu_regs[SPU_R_IRQ_ADDR];
    for (uint32_t u = first; u <= last; u++) {
        // The cast folds unit 0x10000 onto unit 0, so an access running over the end of sound RAM
        // matches the wrapped unit.
        if ((uint16_t)u != irq_unit) continue;
        spu_irq_raise_at(u);
        return;
    }
}

// Nonzero makes spu_produce_chunk run the voices sample by sample even where voice by voice would
// be allowed. It lives in the scratch record, so spu_init turns it off again.
void spu_debug_force_sample_order(int on) { g_spu_scratch.force_sample_order = on; }

// A hit on the IRQ unit: raises once until the guest acknowledges.
void spu_irq_raise_at(uint32_t unit) {
    if (g_spu.irq_flag) return;
    if (g_spu_scratch.irq_collect) {
        // While a chunk runs voice by voice, hits arrive out of time order. Only the one with the
        // smallest key is kept, because in sample order the first hit would set irq_flag and
        // suppress the rest. The unit is remembered with it for the raise at the end of the chunk.
        if (!g_spu_scratch.irq_hit || g_spu_scratch.spu_event_key < g_spu_scratch.irq_hit_key) {
            g_spu_scratch.irq_hit = true;
            g_spu_scratch.irq_hit_key = g_spu_scratch.spu_event_key;
            g_spu_scratch.irq_hit_unit = unit;
        }
        return;
    }
    g_spu.irq_flag = 1;
    psx_irq_raise(PSX_IRQ_SPU, (int)(unit * 8));
    spu_event_record(5, 255, unit * 8);
}

// ---- Reset ----------------------------------------------------------------------------------

static bool spu_env_equals(const char* name, const char* value) {
    const char* v = getenv(name);
    return v && strcmp(v, value) == 0;
}

void spu_init(void) {
    const bool keyoff_1119 = spu_env_equals("PSX_SPU_KEYOFF_MODEL", "quartzline-1.11.9");
    // The banks have their own release call; g_spu_banks is not among the records cleared below.
    spu_banks_free_all();
    const bool source = spu_env_equals("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-bounded-linked-list") ||
                        spu_env_equals("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-bounded-quad");
    // Sound RAM, registers, voices, sweeps, latches, reverb, noise, capture position and the
    // reserved clock fields all start at zero; the model's own values follow.
    spu_record_clear(g_spu);
    spu_record_clear(g_spu_cd);
    spu_record_clear(g_spu_output);
    spu_record_clear(g_spu_scratch);
    spu_record_clear(g_spu_cache);
    spu_record_clear(g_spu_counts);
    // Has to follow the clears, which would otherwise wipe the model choice it is given.
    spu_source_reset(source, keyoff_1119);
    // The settings record is not cleared above, so an output gate or overlay installed earlier
    // survives a reset; just this switch is read again.
    g_spu_settings.spu_mix_events = psx_env_on("PSX_SPU_MIX_EVENTS") != 0;
    if (spu_hooks.shadow_reset) spu_hooks.shadow_reset();
    // Sample time starts now. Left at zero, the first catch-up would produce every sample since
    // cycle 0.
    g_spu.s_clock = psx_get_cycle_count();
}

// ---- Sample clock ---------------------------------------------------------------------------

void spu_catch_up(void) {
    uint64_t now = psx_get_cycle_count();
    // The cycle counter can stand behind the sample clock, for instance after it was set back. The
    // clock then follows it without producing anything, since the unsigned difference would
    // otherwise be huge.
    if (now < g_spu.s_clock) {
        g_spu.s_clock = now;
        return;
    }
    uint64_t elapsed = now - g_spu.s_clock;
    // Less than one whole sample owed means nothing to do. The flag stops nested calls: a hook or
    // overlay run by the chunk may touch a register, and that must not start a second chunk inside
    // the first.
    if (elapsed < SPU_CYCLES_PER_SAMPLE || g_spu_scratch.s_catching_up) return;
    g_spu_scratch.s_catching_up = 1;
    uint64_t n = elapsed / SPU_CYCLES_PER_SAMPLE;
    // Advances by whole samples and leaves the rest for the next call: after 2.5 samples' worth of
    // cycles, two are produced and half a sample stays owed.
    g_spu.s_clock += n * SPU_CYCLES_PER_SAMPLE;
    // The gate is asked once per catch-up, and no gate means allowed. A closed gate only keeps
    // frames out of the output ring; the samples are still computed, so guest-visible state moves
    // on the same.
    bool allowed = !g_spu_settings.s_output_suppressed || g_spu_settings.s_output_suppressed() == 0;
    while (n > 0) {
        // The scratch buffers hold SPU_CHUNK_FRAMES frames, so a long gap is worked off in several
        // chunks.
        uint32_t k = n > SPU_CHUNK_FRAMES ? SPU_CHUNK_FRAMES : (uint32_t)n;
        spu_produce_chunk(k, allowed);
        n -= k;
    }
    g_spu_scratch.s_catching_up = 0;
}

void spu_set_output_gate(int (*gate)(void)) { g_spu_settings.s_output_suppressed = gate; }
void spu_set_pcm_overlay(void (*overlay)(int16_t*, int)) { g_spu_settings.pcm_overlay = overlay; }
// Holds the taps of the latest chunk only, and spu_shadow_tap_count says how many are filled. That
// count is 0 when the shadow mix was off for the chunk.
SpuTapFrame* spu_shadow_tap_buffer(void) { return g_spu_scratch.s_shadow_tap; }
int spu_shadow_tap_count(void) { return g_spu_scratch.s_shadow_tap_frame; }

void spu_capture_write(uint32_t offset, int16_t value) {
    // The four buffers share one position, so the caller writes all four before it moves
    // capture_pos.
    uint32_t a = (offset + g_spu.capture_pos) & 0x7FFFFu;
    spu_irq_check(a, 2);
    g_spu.spu_ram[a] = (uint8_t)value;
    g_spu.spu_ram[a + 1] = (uint8_t)((uint16_t)value >> 8);
}

// Whether no voice can read, within the next k samples, sound RAM that the chunk itself writes (the
// capture buffers, the reverb work area when reverb writes are on). Each voice's block path is
// followed through the loop flags for as many blocks as its pitch can consume in k samples; as long
// as none of those blocks is written during the chunk, the flags read here are the ones the voice
// will meet, so the walk covers every block it can fetch.
static bool spu_chunk_reads_independent(uint32_t k, int voice_count, bool reverb_writes) {
    const uint32_t pmon = g_spu.spu_regs[SPU_R_PMON_LO] | ((uint32_t)g_spu.spu_regs[SPU_R_PMON_HI] << 16);
    // Without reverb writes the limit is the end of sound RAM, which makes the work-area test
    // below pass for every block inside RAM.
    const uint32_t written_from = reverb_writes ? (uint32_t)g_spu.spu_regs[SPU_R_REV_BASE] * 8u : SPU_RAM_BYTES;
    const int guest = voice_count < SPU_GUEST_VOICES ? voice_count : SPU_GUEST_VOICES;
    for (int i = 0; i < guest; i++) {
        const SpuVoice* v = &g_spu.spu_voices[i];
        if (v->bank != 0) continue;  // host banks are never written by the SPU
        uint32_t pitch = g_spu.spu_regs[i * 8 + 2];
        // An idle voice at pitch 0 that still stands inside its block will fetch nothing, so its
        // address does not matter.
        if (!v->on && pitch == 0 && v->sample_index <= 27) continue;
        // A modulated voice's pitch depends on the voice before it and is not known yet, so the
        // highest pitch is assumed. Voice 0 has no predecessor and ignores its modulation bit.
        if (pitch > 0x4000u || (i >= 1 && ((pmon >> i) & 1u))) pitch = 0x4000u;
        // Counts the blocks touched, including the current one. With k 32, pitch 0x1000, counter 0
        // and sample_index 10, the voice reaches sample 42, and 42 / 28 + 1 gives 2 blocks.
        const uint32_t blocks = (uint32_t)(((uint64_t)k * pitch + v->pitch_counter) / 4096 + v->sample_index) / 28 + 1;
        uint32_t addr = v->cur_addr & 0x7FFFFu, rep = v->repeat_addr;
        uint8_t prev_flags = v->block_flags;
        for (uint32_t n = 0; n < blocks; n++) {
            // Bit 0 of the finished block's flags ends it, and the walk jumps to the repeat
            // address; bit 2 of a block makes that block the new repeat address. The jump uses the
            // flags of the block before, so it comes ahead of the fetch.
            if (prev_flags & 1u) addr = rep & 0x7FFFFu;
            // Refuses blocks in the capture buffers below 0x1000, past the end of RAM or reaching
            // into the reverb work area. A refusal costs speed only: the chunk then runs sample by
            // sample.
            if (addr < 0x1000u || addr + 16 > SPU_RAM_BYTES || addr + 16 > written_from) return false;
            prev_flags = g_spu.spu_ram[addr + 1];
            if (prev_flags & 4u) rep = addr;
            addr += 16;
        }
    }
    return true;
}

// The result is 32 bits wide because -32768 becomes 32768, which an int16_t cannot hold.
static inline int32_t spu_abs_level(int16_t s) { return s < 0 ? -(int32_t)s : s; }

// A disabled SPU's chunk: silence, and the capture walk over its four buffers, each sample
// zeroing its halfword there; no sweep steps, so the main levels hold for the whole chunk.
static void spu_disabled_samples(uint32_t k) {
    const uint32_t pos = g_spu.capture_pos;
    if (pos & 1u) {
        // Only a loaded state can leave the position odd; its halfwords straddle, so sample by sample.
        for (uint32_t i = 0; i < k; i++) {
            for (uint32_t off = 0; off < 0x1000u; off += 0x400u) {
                uint32_t a = off + g_spu.capture_pos;
                g_spu.spu_ram[a] = g_spu.spu_ram[a + 1] = 0;
            }
            g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FFu;
        }
    } else {
        const uint32_t bytes = 2u * k < 0x400u ? 2u * k : 0x400u;
        // Splits the cleared span where the buffer wraps. From position 0x3F0 with k 16, 32 bytes
        // are due: 16 at the end, 16 at the start, and the position becomes 0x10. A chunk longer
        // than the buffer clears it whole.
        const uint32_t head = bytes < 0x400u - pos ? bytes : 0x400u - pos;
        for (uint32_t off = 0; off < 0x1000u; off += 0x400u) {
            memset(g_spu.spu_ram + off + pos, 0, head);
            memset(g_spu.spu_ram + off, 0, bytes - head);
        }
        g_spu.capture_pos = (pos + 2u * k) & 0x3FFu;
    }
    memset(g_spu_scratch.voice_sum, 0, sizeof(int16_t) * 2u * k);
    memset(g_spu_scratch.block, 0, sizeof(int16_t) * 2u * k);
    if (!g_spu_scratch.s_shadow_tap_on) return;
    const int16_t half_l = (int16_t)(spu_sweep_effective(&g_spu.sweep_main_env[0], g_spu.spu_regs[SPU_R_MAIN_VOL_L]) / 2);
    const int16_t half_r = (int16_t)(spu_sweep_effective(&g_spu.sweep_main_env[1], g_spu.spu_regs[SPU_R_MAIN_VOL_L + 1]) / 2);
    for (uint32_t i = 0; i < k; i++) {
        g_spu_scratch.s_shadow_tap[i].main_l_half = half_l;
        g_spu_scratch.s_shadow_tap[i].main_r_half = half_r;
        g_spu_scratch.s_shadow_tap[i].spu_enabled = 0;
    }
    g_spu_scratch.s_shadow_tap_frame = (int)k;
}

static void spu_produce_chunk(uint32_t k, bool allowed) {
    // The capture buffers are written at the position within their 1 KiB halves.
    PSX_ASSERT(g_spu.capture_pos < 0x400u, "capture position 0x%X", g_spu.capture_pos);
    // Registers are sampled once for the chunk. That holds because spu_write catches up before it
    // stores, so a guest write always falls between chunks.
    const uint16_t cnt = g_spu.spu_regs[SPU_R_CNT];
    // Status follows control only when samples are produced: a status read within the same sample
    // as a control write still shows the old bits.
    g_spu.spu_regs[SPU_R_STAT] = (uint16_t)(cnt & 0x3Fu);
    const int16_t cd_vol_l = (int16_t)g_spu.spu_regs[SPU_R_CD_VOL_L];
    const int16_t cd_vol_r = (int16_t)g_spu.spu_regs[SPU_R_CD_VOL_R];
    const uint32_t eon = g_spu.spu_regs[SPU_R_EON_LO] | ((uint32_t)(g_spu.spu_regs[SPU_R_EON_HI] & 0xFFu) << 16);
    const bool cd_into_reverb = (cnt & 5u) == 5u;
    const bool reverb_writes = (cnt & 0x80u) != 0;
    const bool enabled = (cnt & 0x8000u) != 0;
    const int voice_count = g_spu.private_enabled ? SPU_ALL_VOICES : SPU_GUEST_VOICES;

    spu_reverb_prepare();
    g_spu_scratch.s_shadow_tap_frame = 0;
    g_spu_scratch.s_shadow_tap_on = spu_hooks.shadow_enabled && spu_hooks.shadow_enabled() ? 1 : 0;
    if (g_spu_scratch.s_shadow_tap_on) memset(g_spu_scratch.s_shadow_tap, 0, sizeof(SpuTapFrame) * k);

    const bool source = g_spu.source_key_timing != 0;
    // The source model runs its voices even while the SPU is disabled; the other one skips them
    // when it is disabled or none is active.
    const bool voices_active = source || (enabled && spu_voice_any_active(voice_count));
    uint32_t nonzero = 0, chunk_peak = 0;
    // Voice by voice over the chunk when no voice reads what the chunk writes (see
    // spu_voices_chunk); events stay deferred and IRQ hits collected to the end of the chunk.
    const bool by_voice = !source && enabled && voices_active && !g_spu_scratch.force_sample_order &&
                          spu_chunk_reads_independent(k, voice_count, reverb_writes);
    const bool collect_irq = by_voice && spu_irq_armed();
    // Only loop events can fall inside a chunk, so without them there is nothing to put in order.
    const bool defer_events = by_voice && g_spu_settings.spu_mix_events;
    if (by_voice) {
        // Deferral and IRQ collection must be on before spu_voices_chunk, which takes one voice
        // through all k samples before the next and so meets events out of time order.
        if (defer_events) spu_event_defer(true);
        g_spu_scratch.irq_collect = collect_irq;
        g_spu_scratch.irq_hit = false;
    }
    if (by_voice)
        spu_voices_chunk(voice_count, eon, k, g_spu_scratch.chunk_dry, g_spu_scratch.chunk_wet,
                         g_spu_scratch.chunk_cap1, g_spu_scratch.chunk_cap3,
                         g_spu_scratch.s_shadow_tap_on ? g_spu_scratch.s_shadow_tap : nullptr);

    // In this branch no CD frame leaves its ring, and neither noise nor reverb is stepped.
    if (!source && !enabled) {
        spu_disabled_samples(k);
    } else {
        for (uint32_t i = 0; i < k; i++) {
            int32_t main_lvl[2];
            int16_t out_l = 0, out_r = 0;
            if (source) {
                spu_source_sample(cnt, cd_vol_l, cd_vol_r, eon, cd_into_reverb, reverb_writes, voice_count, main_lvl,
                                  &g_spu_scratch.voice_sum[2 * i], &out_l, &out_r,
                                  g_spu_scratch.s_shadow_tap_on ? &g_spu_scratch.s_shadow_tap[i] : nullptr);
            } else {
                for (int side = 0; side < 2; side++) {
                    uint16_t reg = g_spu.spu_regs[SPU_R_MAIN_VOL_L + side];
                    // The level is taken before the sweep steps, so a sample uses the value left
                    // by the one before it.
                    main_lvl[side] = spu_sweep_effective(&g_spu.sweep_main_env[side], reg);
                    if (reg & 0x8000u) sweep_env_step(&g_spu.sweep_main_env[side], reg);
                }
                int32_t dry[2] = {0, 0}, wet[2] = {0, 0};
                int16_t out1 = 0, out3 = 0;
                if (by_voice) {
                    dry[0] = g_spu_scratch.chunk_dry[2 * i], dry[1] = g_spu_scratch.chunk_dry[2 * i + 1];
                    wet[0] = g_spu_scratch.chunk_wet[2 * i], wet[1] = g_spu_scratch.chunk_wet[2 * i + 1];
                    out1 = g_spu_scratch.chunk_cap1[i], out3 = g_spu_scratch.chunk_cap3[i];
                } else if (voices_active)
                    spu_voices_sample(0, voice_count, eon, dry, wet, &out1, &out3,
                                      g_spu_scratch.s_shadow_tap_on ? &g_spu_scratch.s_shadow_tap[i] : nullptr);
                // Taken before CD audio and reverb are added, so this buffer and trace tap 3 carry
                // the voices alone.
                g_spu_scratch.voice_sum[2 * i] = spu_clamp16(dry[0]);
                g_spu_scratch.voice_sum[2 * i + 1] = spu_clamp16(dry[1]);

                // The sample index sits above six bits of order within the sample. Sample 3 gives
                // 255 here, below the 256 where sample 4 starts, so a capture hit in sample 3
                // beats any hit of sample 4.
                if (collect_irq) g_spu_scratch.spu_event_key = i << 6 | 63;  // after every voice of the sample
                int16_t raw_l, raw_r;
                // Must precede spu_reverb_sample, since it may add CD audio to the wet sum. The
                // raw frame it returns is before volume, and that is what the capture buffers
                // receive.
                spu_cd_take_frame(cnt, cd_vol_l, cd_vol_r, cd_into_reverb, dry, wet, &raw_l, &raw_r);
                spu_capture_write(0x000u, raw_l);
                spu_capture_write(0x400u, raw_r);
                spu_capture_write(0x800u, out1);
                spu_capture_write(0xC00u, out3);
                g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FFu;

                if (!by_voice) spu_noise_step();
                int32_t rl, rr;
                spu_reverb_sample(wet[0], wet[1], reverb_writes, &rl, &rr);
                // The sum is clamped first, then scaled by the main level with 0x8000 as unity.
                // For 16-bit levels just one product overflows, -0x8000 times -0x8000, which gives
                // 0x8000, so the next lines only cap the top.
                int32_t l = (spu_clamp16(dry[0] + rl) * main_lvl[0]) >> 15;
                int32_t r = (spu_clamp16(dry[1] + rr) * main_lvl[1]) >> 15;
                out_l = (int16_t)(l > 0x7FFF ? 0x7FFF : l);
                out_r = (int16_t)(r > 0x7FFF ? 0x7FFF : r);
            }
            g_spu_scratch.block[2 * i] = out_l;
            g_spu_scratch.block[2 * i + 1] = out_r;
            if (out_l || out_r) {
                nonzero++;
                uint32_t p = (uint32_t)(spu_abs_level(out_l) > spu_abs_level(out_r) ? spu_abs_level(out_l)
                                                                                     : spu_abs_level(out_r));
                if (p > chunk_peak) chunk_peak = p;
            }
            if (g_spu_scratch.s_shadow_tap_on) {
                g_spu_scratch.s_shadow_tap[i].main_l_half = (int16_t)(main_lvl[0] / 2);
                g_spu_scratch.s_shadow_tap[i].main_r_half = (int16_t)(main_lvl[1] / 2);
                g_spu_scratch.s_shadow_tap[i].spu_enabled = enabled ? 1 : 0;
                g_spu_scratch.s_shadow_tap_frame = (int)(i + 1);
            }
        }
    }

    if (by_voice) {
        // Collection ends before the raise, or spu_irq_raise_at would store the hit again instead
        // of setting the flag. The key is put back so that the IRQ event is recorded at its own
        // sample, and deferral ends last so that this event is ordered with the others.
        g_spu_scratch.irq_collect = false;
        if (g_spu_scratch.irq_hit) {
            g_spu_scratch.spu_event_key = g_spu_scratch.irq_hit_key;
            spu_irq_raise_at(g_spu_scratch.irq_hit_unit);
        }
        if (defer_events) spu_event_defer(false);
    }
    if (enabled) spu_trace_pcm(3, voices_active ? g_spu_scratch.voice_sum : s_silence, (int)k);
    (void)reverb_writes;
    spu_stats_add_chunk(k, nonzero, chunk_peak);
    // The shadow mix and then the overlay may change the block in place. Trace tap 0 comes after
    // both, so it sees the same frames the output ring gets, and it sees them even when the gate
    // is closed.
    if (spu_hooks.shadow_process) spu_hooks.shadow_process(g_spu_scratch.block, (int)k);
    if (g_spu_settings.pcm_overlay) g_spu_settings.pcm_overlay(g_spu_scratch.block, (int)k);
    spu_trace_pcm(0, g_spu_scratch.block, (int)k);
    if (allowed) spu_output_append(g_spu_scratch.block, k);
}

// One CD-audio frame per sample: mixed when CD audio is on (and into the reverb if selected),
// consumed and captured either way; an empty ring counts an underflow once CD audio was pushed.
void spu_cd_take_frame(uint16_t cnt, int16_t vol_l, int16_t vol_r, bool into_reverb, int32_t dry[2],
                       int32_t wet[2], int16_t* raw_l, int16_t* raw_r) {
    *raw_l = *raw_r = 0;
    uint32_t waiting = spu_load(g_spu_cd.cd_frame_count);
    if (waiting > 0) {
        *raw_l = g_spu_cd.cd_ring[2 * g_spu_cd.cd_read_pos];
        *raw_r = g_spu_cd.cd_ring[2 * g_spu_cd.cd_read_pos + 1];
        g_spu_cd.cd_read_pos = g_spu_cd.cd_read_pos + 1 == SPU_CD_RING_FRAMES ? 0 : g_spu_cd.cd_read_pos + 1;
        spu_store(g_spu_cd.cd_frame_count, waiting - 1);
        if (cnt & 1u) {
            // Volumes are signed with 15 fraction bits: a sample of 0x4000 at volume 0x4000 adds
            // 0x2000.
            int32_t cdl = ((int32_t)*raw_l * vol_l) >> 15;
            int32_t cdr = ((int32_t)*raw_r * vol_r) >> 15;
            dry[0] += cdl;
            dry[1] += cdr;
            if (into_reverb) {
                wet[0] += cdl;
                wet[1] += cdr;
            }
        }
    } else if ((cnt & 1u) && spu_load(g_spu_counts.cd_push_frames) > 0) {
        spu_add(g_spu_counts.cd_underflow_frames, 1);
    }
}

// ---- Output ring ------------------------------------------------------------------------------

// The ring never holds more than its frames, from a slot inside it.
static void spu_assert_output_ring(void) {
    PSX_ASSERT(g_spu_output.s_out_count <= SPU_OUT_FRAMES && g_spu_output.s_out_head < SPU_OUT_FRAMES,
               "output ring holds %u frames from slot %u", g_spu_output.s_out_count, g_spu_output.s_out_head);
}

// `count` frames into the ring from `slot` on, and out of it, in at most two runs each.
static void spu_ring_write(uint32_t slot, const int16_t* src, uint32_t count) {
    // The first run stops at the end of the ring and the second continues at slot 0, with length
    // zero when nothing wraps. `count` must not exceed SPU_OUT_FRAMES.
    const uint32_t run = count < SPU_OUT_FRAMES - slot ? count : SPU_OUT_FRAMES - slot;
    memcpy(g_spu_output.s_out + 2 * slot, src, sizeof(int16_t) * 2 * run);
    memcpy(g_spu_output.s_out, src + 2 * run, sizeof(int16_t) * 2 * (count - run));
}
static void spu_ring_read(int16_t* dst, uint32_t slot, uint32_t count) {
    const uint32_t run = count < SPU_OUT_FRAMES - slot ? count : SPU_OUT_FRAMES - slot;
    memcpy(dst, g_spu_output.s_out + 2 * slot, sizeof(int16_t) * 2 * run);
    memcpy(dst + 2 * run, g_spu_output.s_out, sizeof(int16_t) * 2 * (count - run));
}

void spu_output_append(const int16_t* frames, uint32_t count) {
    uint32_t n = spu_load(g_spu_output.s_out_count);
    if (count <= SPU_OUT_FRAMES - n) {
        // The mask wraps the slot correctly only while SPU_OUT_FRAMES is a power of two.
        spu_ring_write((g_spu_output.s_out_head + n) & (SPU_OUT_FRAMES - 1), frames, count);
        spu_store(g_spu_output.s_out_count, n + count);
        spu_assert_output_ring();
        return;
    }
    // A full ring drops its oldest frames one by one.
    uint64_t drops = 0;
    // With two slots free and five frames coming, two fill the ring and three overwrite the
    // oldest, so the head and the drop count both move by three. A count larger than the ring also
    // works and leaves its newest frames.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t slot;
        if (n < SPU_OUT_FRAMES) {
            slot = (g_spu_output.s_out_head + n) & (SPU_OUT_FRAMES - 1);
            n++;
        } else {
            slot = g_spu_output.s_out_head;
            g_spu_output.s_out_head = (g_spu_output.s_out_head + 1) & (SPU_OUT_FRAMES - 1);
            drops++;
        }
        g_spu_output.s_out[2 * slot] = frames[2 * i];
        g_spu_output.s_out[2 * slot + 1] = frames[2 * i + 1];
    }
    spu_store(g_spu_output.s_out_count, n);
    if (drops) spu_add(g_spu_output.s_out_drops, drops);
    spu_assert_output_ring();
}

uint32_t spu_output_available(void) { return spu_load(g_spu_output.s_out_count); }

// Returns how many frames were copied, which may be fewer than asked; the rest of `dst` is left as
// it was. It does not catch the SPU up.
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames) {
    if (!dst || max_frames == 0) return 0;
    uint32_t n = spu_load(g_spu_output.s_out_count);
    uint32_t take = max_frames < n ? max_frames : n;
    spu_ring_read(dst, g_spu_output.s_out_head, take);
    g_spu_output.s_out_head = (g_spu_output.s_out_head + take) & (SPU_OUT_FRAMES - 1);
    spu_store(g_spu_output.s_out_count, n - take);
    return take;
}

// Discards up to `n` of the oldest frames on request; these do not count as overflow drops.
void spu_output_drop(uint32_t n) {
    uint32_t have = spu_load(g_spu_output.s_out_count);
    uint32_t d = n < have ? n : have;
    g_spu_output.s_out_head = (g_spu_output.s_out_head + d) & (SPU_OUT_FRAMES - 1);
    spu_store(g_spu_output.s_out_count, have - d);
}

// Empties the ring by resetting head and count; the overflow drop total is kept.
void spu_output_flush(void) {
    g_spu_output.s_out_head = 0;
    spu_store(g_spu_output.s_out_count, 0);
}

uint64_t spu_output_overflow_drops(void) { return spu_load(g_spu_output.s_out_drops); }

// ---- CD-audio input ---------------------------------------------------------------------------

// The ring never holds more than its frames, and its writer stands that many frames past its reader.
static void spu_assert_cd_ring(void) {
    const uint32_t n = g_spu_cd.cd_frame_count;
    PSX_ASSERT(n <= SPU_CD_RING_FRAMES && g_spu_cd.cd_read_pos < SPU_CD_RING_FRAMES &&
                   g_spu_cd.cd_write_pos == (g_spu_cd.cd_read_pos + n) % SPU_CD_RING_FRAMES,
               "CD-audio ring holds %u frames read at %u and written at %u", n, g_spu_cd.cd_read_pos,
               g_spu_cd.cd_write_pos);
}

void spu_cd_audio_push(const int16_t* frames, int count) {
    if (!frames || count <= 0) return;
    // Samples already owed must consume from the old ring contents, or they would play frames that
    // arrive only now.
    spu_catch_up();
    uint32_t c = (uint32_t)count;
    // A push larger than the ring keeps its newest frames and counts the skipped front as
    // overflow.
    if (c > SPU_CD_RING_FRAMES) {
        spu_add(g_spu_counts.cd_overflow_frames, c - SPU_CD_RING_FRAMES);
        frames += 2 * (size_t)(c - SPU_CD_RING_FRAMES);
        c = SPU_CD_RING_FRAMES;
    }
    uint32_t have = spu_load(g_spu_cd.cd_frame_count);
    if (have + c > SPU_CD_RING_FRAMES) {
        // Makes room by skipping the oldest waiting frames. With 100 slots free and 300 frames
        // coming, the read position moves on by 200 and the ring ends up full.
        uint32_t e = have + c - SPU_CD_RING_FRAMES;
        g_spu_cd.cd_read_pos = (g_spu_cd.cd_read_pos + e) % SPU_CD_RING_FRAMES;
        spu_add(g_spu_counts.cd_overflow_frames, e);
        have -= e;
    }
    for (uint32_t i = 0; i < c; i++) {
        g_spu_cd.cd_ring[2 * g_spu_cd.cd_write_pos] = frames[2 * i];
        g_spu_cd.cd_ring[2 * g_spu_cd.cd_write_pos + 1] = frames[2 * i + 1];
        g_spu_cd.cd_write_pos = g_spu_cd.cd_write_pos + 1 == SPU_CD_RING_FRAMES ? 0 : g_spu_cd.cd_write_pos + 1;
    }
    // Adds the frames kept, not those offered. A nonzero total is also what lets spu_cd_take_frame
    // count underflows.
    spu_add(g_spu_counts.cd_push_frames, c);
    spu_store(g_spu_cd.cd_frame_count, have + c);
    spu_assert_cd_ring();
    spu_trace_pcm(1, frames, (int)c);
    spu_trace_event(7, (uint32_t)psx_get_cycle_count(), have + c);
}

// Clearing the push total stops underflow counting until CD audio is pushed again. Old samples
// stay in the ring but are no longer reachable.
void spu_cd_audio_reset(void) {
    g_spu_cd.cd_read_pos = g_spu_cd.cd_write_pos = 0;
    spu_store(g_spu_cd.cd_frame_count, 0);
    spu_store(g_spu_counts.cd_push_frames, 0);
    spu_store(g_spu_counts.cd_overflow_frames, 0);
    spu_store(g_spu_counts.cd_underflow_frames, 0);
}

// Four bytes of count and four per waiting stereo frame. The size follows the ring's fill, so no
// push or catch-up may come between asking for it and writing the snapshot.
size_t spu_cd_snapshot_bytes(void) { return 4 + 4 * (size_t)spu_load(g_spu_cd.cd_frame_count); }

void spu_cd_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    uint32_t n = spu_load(g_spu_cd.cd_frame_count);
    memcpy(buffer, &n, 4);
    for (uint32_t i = 0; i < n; i++) {
        // Unrolls the ring so the oldest waiting frame comes first, wherever the read position
        // stands.
        uint32_t pos = (g_spu_cd.cd_read_pos + i) % SPU_CD_RING_FRAMES;
        memcpy(buffer + 4 + 4 * (size_t)i, &g_spu_cd.cd_ring[2 * pos], 4);
    }
}

int spu_cd_snapshot_validate(const uint8_t* section, size_t length) {
    if (!section || length < 4) return 0;
    uint32_t n;
    memcpy(&n, section, 4);
    // The length must match exactly: three frames need 16 bytes. The bound on `n` protects the
    // copy into the ring.
    return n <= SPU_CD_RING_FRAMES && length == 4 + 4 * (size_t)n;
}

int spu_cd_snapshot_read(const uint8_t* section, size_t length) {
    // Checked before anything is changed, so a rejected section leaves the ring as it was.
    if (!spu_cd_snapshot_validate(section, length)) return 0;
    uint32_t n;
    memcpy(&n, section, 4);
    memcpy(g_spu_cd.cd_ring, section + 4, 4 * (size_t)n);
    g_spu_cd.cd_read_pos = 0;
    spu_store(g_spu_cd.cd_frame_count, n);
    // A full ring wraps the write position to 0, equal to the read position; only the count tells
    // full from empty.
    g_spu_cd.cd_write_pos = n % SPU_CD_RING_FRAMES;
    spu_assert_cd_ring();
    return 1;
}

// The ring's read position, beside the CD-audio section (which stores the waiting frames from
// position 0): a load lays the frames back where they stood.
int spu_cd_ring_position_read(uint32_t position, int apply) {
    // An out-of-range position is refused in both modes; with `apply` 0 the check is all that
    // happens.
    if (position >= SPU_CD_RING_FRAMES) return 0;
    if (!apply) return 1;
    // Moves the frames now in the ring, so the CD-audio section has to be loaded first.
    const uint32_t n = spu_load(g_spu_cd.cd_frame_count);
    const uint32_t from = g_spu_cd.cd_read_pos;
    if (from == position) return 1;
    // The old and new places may overlap, so the frames go through a separate buffer as large as
    // the ring. It is static, so two calls must not run at once.
    static int16_t frames[SPU_CD_RING_FRAMES * 2];
    for (uint32_t i = 0; i < n; i++) memcpy(&frames[2 * i], &g_spu_cd.cd_ring[2 * ((from + i) % SPU_CD_RING_FRAMES)], 4);
    memset(g_spu_cd.cd_ring, 0, sizeof g_spu_cd.cd_ring);
    // Three frames moved to position 5 land in slots 5, 6 and 7, and the write position becomes 8.
    // The slots around them were zeroed just above.
    for (uint32_t i = 0; i < n; i++) memcpy(&g_spu_cd.cd_ring[2 * ((position + i) % SPU_CD_RING_FRAMES)], &frames[2 * i], 4);
    g_spu_cd.cd_read_pos = position;
    g_spu_cd.cd_write_pos = (position + n) % SPU_CD_RING_FRAMES;
    spu_assert_cd_ring();
    return 1;
}

uint32_t spu_cd_ring_position(void) { return g_spu_cd.cd_read_pos; }

// Read by the diagnostic records.
void spu_cd_counters(uint32_t* waiting, uint64_t* pushed, uint64_t* overflow, uint64_t* underflow) {
    *waiting = spu_load(g_spu_cd.cd_frame_count);
    *pushed = spu_load(g_spu_counts.cd_push_frames);
    *overflow = spu_load(g_spu_counts.cd_overflow_frames);
    *underflow = spu_load(g_spu_counts.cd_underflow_frames);
}
