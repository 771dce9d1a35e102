// State digests for replays: four CRC-32 values of the machine at a frame boundary, grouped so a
// mismatch also says where the states differ. core: CPU registers, the cycle counter and main
// RAM; av: the GPU's state and VRAM; aux: the SPU (registers and RAM) and the motion decoder;
// ext: aux again with the CD-ROM, scratchpad, DMA and serial ports. Only av sees VRAM, whose
// pixels each renderer rasterises its own way; the other parts hold nothing a host choice
// (window or headless, renderer, audio device) can change. Computed from the devices' snapshots.
#pragma once
#include "core/cpu_state.h"
#include "state/replay_file.h"

namespace psx {

// False for a null CPU record, or when a snapshot cannot be taken. `scheme` picks what the parts
// cover: kReplayDigestScheme (the above) or kReplayDigestLegacy, the first kind, whose av is
// VRAM alone, aux SPU RAM alone and ext the whole save-state image, VRAM included (so it differs
// between renderers); files recorded before the scheme was stated were made that way.
// `us`, when given, receives each part's time in microseconds (core, av, aux, ext).
bool replay_state_digest(const CPUState* cpu, ReplayStateDigest* out, uint32_t scheme = kReplayDigestScheme,
                         long long us[4] = nullptr);

// What the core covers, part by part, for telling where two runs part ways.
struct CoreDigestParts {
    uint32_t cpu = 0;        // the CPU and GTE registers
    uint32_t clock_irq = 0;  // cycle counter, I_STAT, I_MASK, cycles since VBlank, cache tags
    uint32_t timers = 0;     // the root counters
    uint32_t ram = 0;        // the low-RAM view's first 16 bytes, then main RAM after them
    uint32_t dirty = 0;      // the dirty-page bitmap over the active RAM
    uint32_t mod = 0;        // the title's own digest while it supplies one, else 0
    uint32_t core = 0;       // netplay_core_digest: what a replay stores as core
};
// Zeros for a null CPU record.
void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out);

// The four parts one by one, and what they are made of. Those that take a device snapshot give
// false when its buffer cannot grow or the device refuses the write (the value is then 0), so a
// sample is refused rather than taken wrong. Core: the registers, the cycle counter, main RAM
// and the title's digest in one CRC, as replays have always stored it (0 for a null record).
uint32_t netplay_core_digest(const CPUState* cpu);
bool netplay_av_digest(uint32_t* out);
bool netplay_spu_digest(uint32_t* out);  // the SPU snapshot's CRC, then SPU RAM
bool netplay_aux_digest(uint32_t* out);  // SPU, then the motion decoder's snapshot
bool netplay_cdrom_digest(uint32_t* out);
bool netplay_dma_digest(uint32_t* out);
uint32_t netplay_spad_digest();  // the 1,024-byte scratchpad; 0 without one
bool netplay_sio_digest(uint32_t* out);
// The CRC of each of the serial ports' five snapshot sections (zeros unless they add up to the
// snapshot); returns the snapshot's size, 0 when its buffer cannot grow. Null: the size only.
size_t netplay_sio_digest_parts(uint32_t out[5]);
// Over `aux` (the auxiliary digest just taken), the drive, scratchpad, DMA and serial ports.
bool netplay_baseline_ext_digest(uint32_t aux, uint32_t* out);
// Core followed by the drive's digest; 0 for a null CPU record.
uint32_t netplay_master_digest(const CPUState* cpu);

// The rollback self-check's parts of one frame, in its report order (cpu clk tim ram dirty av
// aux cd spad dma sioR sioP sioM sioT). The pc is left out of cpu: a restored run resumes from
// where the snapshot was taken, not from where the frame ended. False (zeros) for a null CPU
// record or when a snapshot cannot be taken.
constexpr int kReplayFineParts = 14;
// `core`, when given, receives the combined core of the same record (pc left out too).
bool replay_fine_digest_parts(const CPUState* cpu, uint32_t out[kReplayFineParts], uint32_t* core = nullptr);

// The title's digest of its own state, folded into core as four more bytes while `has` answers 1
// (a title netplay profile session with a digest callback). The host sets it; null: none.
void replay_digest_set_title_digest(int (*has)(void), uint32_t (*digest)(void));

}  // namespace psx
