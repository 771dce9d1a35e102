// Replay state digests (see the header).
#include "state/replay_digest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "state/boot_state.h"
#include "state/savestate.h"

namespace psx {
namespace {

// Reduces the machine's state to CRC-32 values, so that two states can be compared part by part.
// Device snapshots are written into reused scratch buffers and hashed, and the small results are
// hashed again into grouped digests, which replay_state_digest collects into one record. The parts
// functions split the state more finely, to show which piece differs. The scratch buffers and the
// title callbacks are static and shared, so calls must not overlap. The order and width of what is
// hashed are part of the result: changing either makes new digests disagree with those taken
// earlier.
constexpr int kVramWidth = 1024, kVramHeight = 512;

int (*s_title_has)(void) = nullptr;
uint32_t (*s_title_digest)(void) = nullptr;

// One scratch buffer per device, grown (never shrunk) to its snapshot and reused.
struct Scratch {
    std::vector<uint8_t> b;
    uint8_t* take(size_t n) {
        try {
            // The buffer may be longer than `n` and hold bytes of an earlier, larger snapshot, so
            // callers hash `n` bytes and not b.size(). A failed allocation comes out as null
            // instead of an exception.
            if (b.size() < n) b.resize(n);
        } catch (...) {
            return nullptr;
        }
        return b.data();
    }
};

// CRC-32 of a device snapshot written by `write` into `buf`; 0 for an empty one or no memory.
template <typename Write> bool snapshot_crc(Scratch& buf, size_t n, Write write, uint32_t* crc) {
    *crc = 0;
    // An empty snapshot is a success with digest 0; the return value alone tells it from a
    // failure.
    if (n == 0) return true;
    uint8_t* p = buf.take(n);
    if (!p || !write(p, n)) return false;
    *crc = crc32_compute(p, n);
    return true;
}

void le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

uint32_t crc_of_values(const uint32_t* v, int n) {
    // Room for eight values, so `n` must not exceed 8; the largest caller passes 5.
    uint8_t b[4 * 8];
    for (int i = 0; i < n; ++i) le32(b + 4 * i, v[i]);
    return crc32_compute(b, 4u * n);
}

Scratch s_gpu, s_vram, s_spu, s_mdec, s_cdrom, s_dma, s_sio;

// PSX_RB_SPU_DIG_REGS_ONLY=1 leaves SPU RAM out of the SPU digest; read once per process.
bool spu_digest_regs_only() {
    // The setting changes what is hashed, so runs whose SPU digests are compared need the same
    // one.
    static const bool regs_only = [] {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        return v && std::strcmp(v, "1") == 0;
    }();
    static bool said = false;
    if (regs_only && !said) {
        said = true;
        std::fputs("ambertide: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n", stderr);
    }
    return regs_only;
}

// The serial ports' snapshot in its scratch buffer, with the ends of its sections and their
// total; null for an empty snapshot (*n is 0) or when the buffer cannot grow.
const uint8_t* sio_sections(size_t* n, uint32_t ends[5], uint32_t* total) {
    *n = sio_snapshot_bytes();
    if (!*n) return nullptr;
    uint8_t* p = s_sio.take(*n);
    if (!p) return nullptr;
    sio_snapshot_write(p);
    *total = sio_snapshot_section_ends(ends);
    return p;
}

// The drive, scratchpad and DMA digests, in that order.
bool device_digests(uint32_t out[3]) {
    out[1] = netplay_spad_digest();
    return netplay_cdrom_digest(&out[0]) && netplay_dma_digest(&out[2]);
}

bool legacy_digest(const CPUState* cpu, ReplayStateDigest* out) {
    // Raw VRAM and SPU RAM, unlike the current scheme, which also hashes device snapshots; values
    // of the two schemes are not comparable.
    if (const uint16_t* vram = gpu_get_vram_ptr()) out->av = crc32_compute(vram, gpu_get_vram_bytes());
    if (const uint8_t* sram = spu_get_ram_ptr()) out->aux = crc32_compute(sram, spu_get_ram_bytes());
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint8_t* img = nullptr;
    size_t n = 0;
    if (!boot_state_save_buffer_raw(cpu, bios, entry, &img, &n)) return false;
    out->ext = crc32_compute(img, n);
    std::free(img);
    return true;
}

}  // namespace

uint32_t netplay_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    // Running form of the CRC: it starts at all ones and is inverted once at the end, so the
    // pieces hash like one continuous block.
    uint32_t c = 0xFFFFFFFFu;
    c = crc32_update(c, cpu->gpr, sizeof cpu->gpr);
    // Gathered into one array so that the hash does not depend on where CPUState keeps these
    // fields; indexes 12 to 14 are the MIPS status, cause and EPC registers.
    const uint32_t regs[6] = {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    c = crc32_update(c, regs, sizeof regs);
    c = crc32_update(c, cpu->gte_data, sizeof cpu->gte_data);
    c = crc32_update(c, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    const uint64_t cycles = psx_cycles_count();
    c = crc32_update(c, &cycles, sizeof cycles);
    if (const uint8_t* ram = memory_get_ram_ptr()) c = crc32_update(c, ram, memory_get_ram_bytes());
    if (s_title_has && s_title_digest && s_title_has()) {
        const uint32_t title = s_title_digest();
        c = crc32_update(c, &title, sizeof title);
    }
    return ~c;
}

// The GPU snapshot without its presentation-only fields, then VRAM as the renderer holds it
// (a renderer that draws off the CPU hands its pixels over through transfer-out).
bool netplay_av_digest(uint32_t* out) {
    *out = 0;
    const size_t n = gpu_snapshot_bytes();
    uint32_t c = 0xFFFFFFFFu;
    if (n) {
        uint8_t* p = s_gpu.take(n);
        if (!p || !gpu_snapshot_write(p)) return false;
        // Masked after the write and before the hash, else states differing only in presentation
        // would not match.
        gpu_snapshot_mask_present_helpers(p, n);
        c = crc32_update(c, p, n);
    }
    uint8_t* v = s_vram.take((size_t)kVramWidth * kVramHeight * 2);
    if (!v) return false;
    gr_vram_transfer_out(0, 0, kVramWidth, kVramHeight, reinterpret_cast<uint16_t*>(v));
    *out = ~crc32_update(c, v, (size_t)kVramWidth * kVramHeight * 2);
    return true;
}

bool netplay_spu_digest(uint32_t* out) {
    *out = 0;
    uint32_t regs = 0;
    if (!snapshot_crc(s_spu, spu_snapshot_bytes(), [](uint8_t* p, size_t) { return spu_snapshot_write(p), true; }, &regs))
        return false;
    uint8_t rb[4];
    le32(rb, regs);
    uint32_t c = crc32_update(0xFFFFFFFFu, rb, 4);
    if (const uint8_t* sram = spu_get_ram_ptr(); sram && !spu_digest_regs_only())
        c = crc32_update(c, sram, spu_get_ram_bytes());
    *out = ~c;
    return true;
}

bool netplay_aux_digest(uint32_t* out) {
    *out = 0;
    uint32_t v[2] = {};
    if (!netplay_spu_digest(&v[0]) ||
        !snapshot_crc(s_mdec, mdec_snapshot_bytes(), [](uint8_t* p, size_t) { return mdec_snapshot_write(p), true; }, &v[1]))
        return false;
    *out = crc_of_values(v, 2);
    return true;
}

bool netplay_cdrom_digest(uint32_t* out) {
    return snapshot_crc(s_cdrom, cdrom_snapshot_bytes(), [](uint8_t* p, size_t n) { return cdrom_snapshot_write(p) == n; },
                        out);
}

bool netplay_dma_digest(uint32_t* out) {
    return snapshot_crc(s_dma, (size_t)dma_snapshot_bytes(), [](uint8_t* p, size_t n) { return dma_snapshot_write(p, n) != 0; },
                        out);
}

uint32_t netplay_spad_digest() {
    const uint8_t* sp = memory_get_scratchpad_ptr();
    return sp ? crc32_compute(sp, 1024) : 0;
}

// The serial ports up to the end of their fourth section: the fifth holds nothing the guest sees.
bool netplay_sio_digest(uint32_t* out) {
    *out = 0;
    size_t n = 0;
    // With ends 10, 20, 30, 40, 44 and a 44-byte snapshot, the first 40 bytes are hashed. If the
    // total disagrees with the size, or the fourth end lies past it, the whole snapshot is.
    uint32_t ends[5] = {}, total = 0;
    const uint8_t* p = sio_sections(&n, ends, &total);
    // Null with a size of 0 means no serial state, a success with digest 0; null with a nonzero
    // size is a failed buffer.
    if (!p) return n == 0;
    *out = crc32_compute(p, total == n && ends[3] <= n ? ends[3] : n);
    return true;
}

size_t netplay_sio_digest_parts(uint32_t out[5]) {
    if (!out) return sio_snapshot_bytes();
    for (int i = 0; i < 5; ++i) out[i] = 0;
    size_t n = 0;
    uint32_t ends[5] = {}, total = 0;
    const uint8_t* p = sio_sections(&n, ends, &total);
    if (!p) return 0;
    if (total != n) return n;
    // A falling end would make the unsigned length below wrap round.
    for (int i = 1; i < 5; ++i)
        if (ends[i] < ends[i - 1]) return n;
    // `at` is the previous section's end: ends 10 and 25 give bytes 0-9 and 10-24.
    for (uint32_t i = 0, at = 0; i < 5; at = ends[i++]) out[i] = crc32_compute(p + at, ends[i] - at);
    return n;
}

bool netplay_baseline_ext_digest(uint32_t aux, uint32_t* out) {
    *out = 0;
    uint32_t v[5] = {aux};
    if (!device_digests(&v[1]) || !netplay_sio_digest(&v[4])) return false;
    *out = crc_of_values(v, 5);
    return true;
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    uint32_t cd = 0;
    netplay_cdrom_digest(&cd);
    // Covers the core and the drive; a match says nothing about GPU, SPU, MDEC, DMA or serial
    // state.
    const uint32_t v[2] = {netplay_core_digest(cpu), cd};
    return crc_of_values(v, 2);
}

void replay_digest_set_title_digest(int (*has)(void), uint32_t (*digest)(void)) {
    s_title_has = has;
    s_title_digest = digest;
}

bool replay_state_digest(const CPUState* cpu, ReplayStateDigest* out, uint32_t scheme, long long us[4]) {
    *out = ReplayStateDigest();
    if (!cpu) return false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point t = Clock::now();
    // Each step's time since the last, into us[i].
    auto lap = [&](int i) {
        const Clock::time_point n = Clock::now();
        if (us) us[i] = std::chrono::duration_cast<std::chrono::microseconds>(n - t).count();
        t = n;
    };
    out->core = netplay_core_digest(cpu);
    lap(0);
    // Legacy fills us[0] alone; the other three times keep what the caller had.
    if (scheme == kReplayDigestLegacy) return legacy_digest(cpu, out);
    if (scheme != kReplayDigestScheme) return false;
    if (!netplay_av_digest(&out->av)) return false;
    lap(1);
    if (!netplay_aux_digest(&out->aux)) return false;
    lap(2);
    // Held in a variable so that the last time is recorded on failure too.
    const bool ok = netplay_baseline_ext_digest(out->aux, &out->ext);
    lap(3);
    return ok;
}

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* out) {
    *out = CoreDigestParts();
    if (!cpu) return;
    uint32_t c = crc32_update(0xFFFFFFFFu, cpu->gpr, sizeof cpu->gpr);
    const uint32_t regs[6] = {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    c = crc32_update(c, regs, sizeof regs);
    c = crc32_update(c, cpu->gte_data, sizeof cpu->gte_data);
    out->cpu = ~crc32_update(c, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    const uint64_t cycles = psx_cycles_count();
    // Interrupt, instruction-cache, timer and dirty-page state is not in the core digest, so these
    // parts can differ while `core` agrees.
    const uint32_t irq[3] = {interrupts_stat(), interrupts_mask(), interrupts_get_cycles_since_vblank()};
    c = crc32_update(0xFFFFFFFFu, &cycles, sizeof cycles);
    c = crc32_update(c, irq, sizeof irq);
    out->clock_irq = ~crc32_update(c, psx_icache_tags(), PSX_ICACHE_WORDS * sizeof(uint32_t));
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], rems[3];
    timers_get_snapshot(counters, modes, targets, toggles, rems);
    c = crc32_update(0xFFFFFFFFu, counters, sizeof counters);
    c = crc32_update(c, modes, sizeof modes);
    c = crc32_update(c, targets, sizeof targets);
    c = crc32_update(c, toggles, sizeof toggles);
    out->timers = ~crc32_update(c, rems, sizeof rems);
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    // With 16 bytes or fewer, bytes - 16 would wrap or be empty; the first 16 come from the
    // low-RAM view when there is one.
    if (ram && bytes > 16) {
        const uint8_t* low = memory_low_ram_view();
        c = crc32_update(0xFFFFFFFFu, low ? low : ram, 16);
        out->ram = ~crc32_update(c, ram + 16, bytes - 16);
    }
    // One bit a 4 KiB page: the words that cover the active RAM.
    const size_t words = std::min<size_t>({bytes / 4096 / 32, dirty_ram_get_bitmap_word_count(), 64});
    // For 2 MiB of RAM, 2097152 / 4096 / 32 gives 16 words. The cap of 64 keeps the copy inside
    // page_bits, and a count of 0 leaves `dirty` at its initial value.
    if (words) {
        uint32_t page_bits[64];  // the bitmap's size
        for (size_t i = 0; i < words; ++i) page_bits[i] = dirty_ram_get_bitmap_word(uint32_t(i));
        out->dirty = crc32_compute(page_bits, words * 4);
    }
    if (s_title_has && s_title_digest && s_title_has()) out->mod = s_title_digest();
    out->core = netplay_core_digest(cpu);
}

bool replay_fine_digest_parts(const CPUState* cpu, uint32_t out[kReplayFineParts], uint32_t* core_out) {
    for (int i = 0; i < kReplayFineParts; ++i) out[i] = 0;
    if (core_out) *core_out = 0;
    if (!cpu) return false;
    CPUState at = *cpu;
    // Works on a copy with pc zeroed, so the program counter affects neither the parts nor
    // *core_out; compare that value with others made here, not with netplay_core_digest of the
    // live state.
    at.pc = 0;
    CoreDigestParts core;
    netplay_core_digest_parts(&at, &core);
    if (core_out) *core_out = core.core;
    uint32_t v[kReplayFineParts] = {core.cpu, core.clock_irq, core.timers, core.ram, core.dirty};
    uint32_t sio[5];
    // Slots 5 and 6 are av and aux, 7 to 9 drive, scratchpad and DMA. `out` is written at the very
    // end, so a failure leaves it all zero.
    if (!netplay_av_digest(&v[5]) || !netplay_aux_digest(&v[6]) || !device_digests(&v[7]) ||
        netplay_sio_digest_parts(sio) != sio_snapshot_bytes())
        return false;
    // Four of the five serial sections, into slots 10 to 13; the fifth is dropped, as in
    // netplay_sio_digest.
    std::memcpy(&v[10], sio, 4 * sizeof sio[0]);
    std::memcpy(out, v, sizeof v);
    return true;
}

}  // namespace psx
