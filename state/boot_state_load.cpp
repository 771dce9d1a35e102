// Save-state image validation and loading. Every section is located, inflated, size-checked and
// validated by its owner before anything changes; only then are the sections applied in a fixed
// order. Apply-phase reads are checked too: a refusal after RAM or VRAM changed reports failure
// (the caller restores its backup). Emulation thread only.
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cdrom/cdrom.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/game_phase.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/kernel_patch_ranges.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "core/timers_source.h"
#include "exec/dirty_ram_interp.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/source_gpu_runtime.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "platform/regular_file.h"
#include "state/boot_state_internal.h"

using namespace boot_state_detail;

namespace {

// Wording of the last refusal, cleared at the start of each buffer load. The first specific text
// wins, because fail() writes its general sentence only while this is still empty.
std::string s_last_error;
// Set only at the end of a successful load, from whether integrity data was present in the image.
// A refused load leaves the value of the load before it.
bool s_last_checked = false;
// Borrowed view of the image's RAM section, set just around the scheduler check in validate(). The
// read callback gets only an address, so the buffer has to reach it through these two statics.
const uint8_t* s_probe_ram = nullptr;
size_t s_probe_len = 0;

// Reads a word of the image's RAM section, mirrored as the bus mirrors main RAM; 0 elsewhere.
uint32_t probe_read_word(uint32_t address) {
    // Dropping the top three bits folds the cached and uncached segments onto one physical
    // address: 0x80001000 and 0xA0001000 both become 0x1000.
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (!s_probe_ram || phys >= 0x00800000u) return 0;
    // The remainder gives the mirroring and the mask drops the low two bits. With a 2 MiB section,
    // physical 0x200012 becomes 0x12 and then reads the word at 0x10.
    const size_t off = (phys % s_probe_len) & ~size_t(3);
    return get32(s_probe_ram + off);
}

// The root counters' section: counters, modes, targets, toggles and remainders, three each.
struct TimersSection {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
};
// Decodes the 48 bytes in stored order, which differs from the struct's order: 6 bytes of
// counters, 12 of modes, 6 of targets, 12 of toggles and 12 of remainders. The length is not
// checked here; length_ok() has already insisted on 48.
TimersSection timers_section(const uint8_t* p) {
    TimersSection s;
    for (int i = 0; i < 3; ++i) s.counters[i] = (uint16_t)(p[0] | p[1] << 8), p += 2;
    for (int i = 0; i < 3; ++i) s.modes[i] = get32(p), p += 4;
    for (int i = 0; i < 3; ++i) s.targets[i] = (uint16_t)(p[0] | p[1] << 8), p += 2;
    for (int i = 0; i < 3; ++i) s.toggles[i] = get32(p), p += 4;
    for (int i = 0; i < 3; ++i) s.remainders[i] = get32(p), p += 4;
    return s;
}

// One located section. data points either into the caller's image (stored plainly, owned stays
// null) or at the inflated copy in owned, so the image must outlive any use of a plain section.
struct Section {
    const uint8_t* data = nullptr;
    uint8_t* owned = nullptr;
    size_t len = 0;
};

// The located sections indexed by id, and the owner of every inflated buffer put into it. It must
// be passed by reference: a copy would free the same buffers twice.
struct Table {
    Section sec[kTableMax + 1];
    // One bit per id, which both answers has() and catches duplicates. Ids kept in the table must
    // therefore stay below 64.
    uint64_t seen = 0;
    ~Table() {
        for (Section& s : sec) std::free(s.owned);
    }
    bool has(uint32_t id) const { return seen >> id & 1u; }
    const uint8_t* at(uint32_t id) const { return sec[id].data; }
    size_t len(uint32_t id) const { return sec[id].len; }
};

// Covers the refusals that have no log line of their own: layout, required sections, allocation
// and validation.
constexpr const char* kGeneric =
    "boot_state: reject - incomplete, duplicate, malformed or unallocatable state (preflight or resume acceptance "
    "failed)\n";

// Appends one reason to a comma-separated list in a caller buffer that must already hold a
// terminated string. A reason that does not fit whole is dropped rather than cut: with 10
// characters present, a 5-character reason needs 10 + 1 + 5 + 1 = 17 bytes, so a 16-byte buffer
// stays as it was.
void add_reason(char* buf, size_t cap, const std::string& r) {
    if (!buf || cap == 0) return;
    const size_t have = std::strlen(buf);
    const size_t need = r.size() + (have ? 1 : 0);
    if (have + need + 1 > cap) return;
    if (have) buf[have] = ',', buf[have + 1] = 0;
    std::strcat(buf, r.c_str());
}

// Formats two words into a 96-byte buffer; longer output is truncated. The format must consume
// exactly these two 32-bit arguments.
std::string fmt(const char* f, uint32_t a, uint32_t b) {
    char t[96];
    std::snprintf(t, sizeof t, f, a, b);
    return t;
}

// Accepted length of a located section; false refuses the image.
bool length_ok(uint32_t id, size_t len) {
    switch (id) {
    case kCpu: return len == BOOT_STATE_CPU_BYTES;
    case kRam: return len == memory_get_ram_bytes();
    case kScratch: return len == 1024;
    // The 8-byte form holds only the status and mask words. The 12-byte form adds the VBlank
    // phase, which apply() takes as 0 when it is absent.
    case kIrq: return len == 12 || len == 8;
    case kTimers: return len == 48;
    case kClock: return len == 8;
    case kGpu: return len == gpu_snapshot_bytes();
    case kVram: return len == BOOT_STATE_VRAM_BYTES;
    // Any length passes here because the owners' validators receive the length and judge it
    // themselves.
    case kSpu: case kMdec: return true;
    case kSpuRam: return len == spu_get_ram_bytes();
    case kCdrom: return len == cdrom_snapshot_bytes();
    case kDma: return len == (size_t)dma_snapshot_bytes();
    // The range test comes first so that the cast to 32 bits cannot turn an oversized length into
    // a small acceptable one.
    case kSio: return len <= 0xFFFFFFFFu && sio_snapshot_shape_ok((uint32_t)len);
    // Any whole number of words is accepted, even zero; the loader later trims the bitmap to the
    // number of words this machine has.
    case kDirtyBitmap: return len % 4 == 0;
    case kIcache: return len == 4096 || len == 9216;
    case kModArena: return len == psx_mod_memory_snapshot_bytes();
    case kGameStarted: return len == 4;
    case kCycleScale: return len == 12;
    case kSpuCd: return len >= 4 && len % 4 == 0;
    case kModChunk: return len > 3;
    case kCheckpoint: return len == 36;
    case kScheduler: return len == 16;
    case kMemControl: return len == memory_control_snapshot_bytes();
    case kRaster: return len == kRasterBytes;
    case kGpuService: return len == kGpuServiceBytes;
    case kTimersSource: return len == kTimersSourceBytes;
    case kDmaSource: return len > 0 && len <= kDmaSourceMax;  // and only while the DMA model runs
    case kIrqTiming: return len == kIrqTimingBytes;
    case kContentResidency: return len > 0 && len <= kContentResidencyMax;
    case kExtras: return len <= kExtrasMax;
    }
    // An id without a case is refused here. Ids the loader does not know at all never get this
    // far, since locate() skips them first.
    return false;
}

// Walks the section records, each a 16-byte prefix (id, encoding, 64-bit stored size) followed by
// its payload, and fills the table. It keeps off <= size throughout, so size - off cannot wrap;
// the caller must have checked that the header itself fits.
bool locate(const uint8_t* image, size_t size, uint32_t count, Table& t) {
    size_t off = BOOT_STATE_HEADER_BYTES, inflated = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - off < 16) return false;
        const uint32_t id = get32(image + off), enc = get32(image + off + 4);
        const uint64_t stored = get64(image + off + 8);
        off += 16;
        // Compared as 64-bit values before the cast to size_t, so a huge stored size cannot wrap
        // the offset and land back inside the image.
        if (stored > BOOT_STATE_MAX_IMAGE || stored > size - off) return false;
        const uint8_t* payload = image + off;
        off += (size_t)stored;
        Section s;
        // An encoded payload starts with its inflated size in 4 bytes, followed by the zlib
        // stream.
        if (enc == 1) {
            if (stored < 4) return false;
            const uint32_t want = get32(payload);
            // The cap applies to the sum of all inflated sections as well as to each one, so many
            // small streams cannot together demand unbounded memory. A declared size of zero is
            // refused, which also keeps malloc from being asked for nothing.
            if (want == 0 || want > BOOT_STATE_MAX_IMAGE || inflated + want > BOOT_STATE_MAX_IMAGE) return false;
            inflated += want;
            s.owned = static_cast<uint8_t*>(std::malloc(want));
            if (!s.owned) return false;
            uLongf got = want;
            // The stream must produce exactly the declared size. A longer one fails inside zlib
            // because the buffer is full; a shorter one returns Z_OK but leaves got below want.
            if (uncompress(s.owned, &got, payload + 4, (uLong)(stored - 4)) != Z_OK || got != want) {
                std::free(s.owned);
                return false;
            }
            s.data = s.owned, s.len = want;
        } else if (enc == 0) {
            s.data = payload, s.len = (size_t)stored;
        } else {
            return false;
        }
        // Section has no destructor, so until the entry is stored in the table each early way out
        // has to free the buffer itself.
        const auto drop = [&] { std::free(s.owned); };
        // Unknown ids are skipped, not refused, so an image with additional sections still loads.
        // Their framing and any compressed payload have already been checked by then.
        if (id == 0 || (id > kMaxId && id != kExtras)) {
            drop();
            continue;
        }
        // A second copy of a section is refused because it would overwrite the first entry and
        // leak its buffer, and it would be unclear which one counts.
        if (t.has(id) || id == kReserved20 || id == kReserved25 || !length_ok(id, s.len)) {
            drop();
            return false;
        }
        // From here the table owns the inflated buffer and frees it in its destructor.
        t.sec[id] = s;
        t.seen |= 1ull << id;
    }
    // The records must end exactly at the end of the image; leftover bytes mean that the section
    // count or a stored size is wrong.
    return off == size;
}

// Lets each owner judge its section's contents before the machine is touched. Sections without a
// case, such as RAM or VRAM, are plain bytes whose length was already checked. The scheduler case
// reads the RAM section, so the caller confirms the required sections first.
bool validate(const Table& t) {
    const BootStateModHooks& mh = mod_hooks();
    for (uint32_t id = 1; id <= kTableMax; ++id) {
        if (!t.has(id)) continue;
        const uint8_t* d = t.at(id);
        const size_t n = t.len(id);
        bool ok = true;
        switch (id) {
        case kCpu: ok = cpu_section_valid(d); break;
        case kGpu: ok = gpu_snapshot_validate(d, n); break;
        case kSpu: ok = spu_snapshot_validate(d, n); break;
        case kCdrom: ok = cdrom_snapshot_validate(d, n); break;
        case kDma: ok = dma_snapshot_validate(d, n); break;
        case kSio: ok = sio_snapshot_validate(d, (uint32_t)n); break;
        case kMdec: ok = mdec_snapshot_validate(d, (uint32_t)n); break;
        case kIcache: ok = psx_icache_snapshot_validate(d, n); break;
        case kModArena: ok = psx_mod_memory_snapshot_validate(d, (uint32_t)n); break;
        case kSpuCd: ok = spu_cd_snapshot_validate(d, n); break;
        // A mod chunk is refused when no validator is installed, because nothing here could tell
        // whether its contents are usable.
        case kModChunk: ok = mh.validate ? mh.validate(d, n) : false; break;
        case kCheckpoint: ok = dirty_ram_checkpoint_validate(d, (uint32_t)n); break;
        case kGameStarted: ok = get32(d) <= 1; break;
        case kTimers: {
            const TimersSection s = timers_section(d);
            for (int i = 0; i < 3; ++i) ok = ok && timers_snapshot_sound(s.modes[i], s.toggles[i]);
            break;
        }
        case kScheduler: {
            // The saved thread record is checked against the RAM being loaded, not the live RAM.
            s_probe_ram = t.at(kRam), s_probe_len = t.len(kRam);
            CPUState probe{};
            // The scheduler's check reads guest memory through this callback, so a blank CPU state
            // with just this one member set is enough to point it at the image.
            probe.read_word = probe_read_word;
            ok = psx_scheduler_snapshot_validate(d, 16, &probe);
            s_probe_ram = nullptr;
            break;
        }
        case kRaster:
            // The interrupt controller's record counts only while its raster comparison runs.
            ok = !interrupts_raster_comparison_active() || interrupts_raster_wire_valid(d, kRasterRecordBytes) != 0;
            if (ok && source_gpu_runtime_active()) {
                // The section holds three records of equal size: the interrupt controller's, then
                // two for the source GPU. Both GPU records are parsed into the same scratch
                // object, since only the verdict matters here.
                SourceGpuRaster r;
                ok = input_route_raster_wire_read(d + kRasterRecordBytes, &r) &&
                     input_route_raster_wire_read(d + 2 * kRasterRecordBytes, &r);
            }
            // While the source GPU is not running, its two records must be all zeros. Anything
            // else would be state that this machine cannot apply and would silently lose.
            for (uint32_t i = kRasterRecordBytes; ok && !source_gpu_runtime_active() && i < kRasterBytes; ++i)
                ok = d[i] == 0;
            break;
        case kGpuService: {
            // Parses into a copy of the live clock, so a refusal leaves the running one unchanged.
            SourceGpuClock k = *source_gpu_clock();
            SourceGpuCommand c;
            ok = source_gpu_service_parse(d, n, &k, &c) != 0;
            break;
        }
        case kTimersSource: ok = timers_source_active() && n == (size_t)timers_source_wire_bytes(); break;
        case kDmaSource: ok = dma_src_active() && n == dma_src_wire_bytes(); break;
        case kIrqTiming: ok = irq_timing_valid(d); break;
        // The last argument selects checking only; apply() calls the same reader with true to put
        // the values into effect.
        case kExtras: ok = extras_read(d, n, false); break;
        }
        if (!ok) return false;
    }
    return true;
}

// Applies one validated section; false when the owner refused it after all.
bool apply(uint32_t id, const Table& t, CPUState* cpu, const uint32_t* bitmap, uint32_t bitmap_words,
           uint32_t* vblank_phase, bool* have_phase, uint32_t* game_started, double* ms) {
    const uint8_t* d = t.at(id);
    const size_t n = t.len(id);
    const double t0 = boot_state_mono_ms();
    bool ok = true;
    // Index of the timing total that this section adds to: 0 for RAM, 1 for VRAM, 2 for SPU RAM, 3
    // for everything else.
    int bucket = 3;
    switch (id) {
    case kCpu: cpu_section_apply(d, cpu), gte_precision_timeline_invalidate(); break;
    case kCheckpoint: ok = dirty_ram_checkpoint_read(d, (uint32_t)n) != 0; break;
    case kRam:
        std::memcpy(memory_get_ram_ptr(), d, n);
        // The copy bypasses the normal store path, so the trackers of written RAM and of kernel
        // patch ranges have to be told that the whole range changed.
        dirty_ram_note_ram_written(0, (uint32_t)n);
        psx_kernel_bless_note_range(0, (uint32_t)n);
        bucket = 0;
        break;
    case kScheduler: ok = psx_scheduler_snapshot_read(d, 16, cpu) != 0; break;
    // Only remembered here. The loader acts on the flag after all sections are in, because it
    // compares it with the machine's current flag first.
    case kGameStarted: *game_started = get32(d); break;
    case kMemControl: ok = memory_control_snapshot_read(d, (uint32_t)n) != 0; break;
    case kScratch: std::memcpy(memory_get_scratchpad_ptr(), d, 1024); break;
    case kModArena: ok = psx_mod_memory_snapshot_read(d, (uint32_t)n) != 0; break;
    case kIrq:
        // The VBlank phase is likewise handed back rather than set, so that the loader can apply
        // it after the other interrupt state has been restored.
        interrupts_set_stat(get32(d)), interrupts_set_mask(get32(d + 4));
        *vblank_phase = n == 12 ? get32(d + 8) : 0, *have_phase = true;
        break;
    case kTimers: {
        const TimersSection s = timers_section(d);
        timers_set_snapshot(s.counters, s.modes, s.targets, s.toggles, s.remainders);
        break;
    }
    case kClock: psx_cycles_set_count(get64(d)), psx_gcs_clear_fraction(); break;
    case kCycleScale: {
        const PsxGuestCycleScaleRecord r{get32(d), get32(d + 4), get32(d + 8)};
        psx_guest_cycle_scale_restore(&r);
        break;
    }
    case kGpu: ok = gpu_snapshot_read(d, n) != 0; break;
    case kVram: {
        uint16_t* tmp = nullptr;
        const uint16_t* px = reinterpret_cast<const uint16_t*>(d);
        // A plain section points straight into the image and may begin at an odd address, which
        // must not be read as 16-bit pixels. Only then is an aligned copy made; failing to
        // allocate it refuses the load even though RAM has already changed.
        if ((uintptr_t)d & 1u) {
            tmp = static_cast<uint16_t*>(std::malloc(n));
            if (!tmp) return false;
            std::memcpy(tmp, d, n);
            px = tmp;
        }
        // Replaces the full 1024 by 512 pixels, that is 1024 * 512 * 2 = 1,048,576 bytes.
        gr_vram_transfer_in(0, 0, 1024, 512, px);
        std::free(tmp);
        // With dirty tracking on, the mirror takes the bytes just uploaded and the dirty marks are
        // cleared, since both sides now agree. Without tracking the mirror is simply marked stale.
        if (gpu_vram_dirty_tracking()) vram_mirror_adopt(d), gpu_vram_dirty_clear();
        else vram_mirror_invalidate();
        bucket = 1;
        break;
    }
    case kSpu: ok = spu_snapshot_read(d, n) != 0; break;
    case kSpuCd: ok = spu_cd_snapshot_read(d, n) != 0; break;
    case kSpuRam: std::memcpy(spu_get_ram_ptr(), d, n), bucket = 2; break;
    case kCdrom: ok = cdrom_snapshot_read(d, n) != 0; break;
    case kDma: ok = dma_snapshot_read(d, n) != 0; break;
    case kSio: ok = sio_snapshot_read(d, (uint32_t)n) != 0; break;
    case kMdec: ok = mdec_snapshot_read(d, (uint32_t)n) != 0; break;
    case kIcache: ok = psx_icache_snapshot_read(d, n) != 0; break;
    case kDirtyBitmap: dirty_ram_set_bitmap_words(bitmap, bitmap_words); break;
    case kRaster:
        // The interrupt record is applied only while its comparison runs, the same condition under
        // which validate() checked it. The GPU's two records follow it and are read as one block.
        if (interrupts_raster_comparison_active()) ok = interrupts_raster_wire_read(d, kRasterRecordBytes) != 0;
        if (ok && source_gpu_runtime_active()) ok = source_gpu_raster_wire_read(d + kRasterRecordBytes, 2 * kRasterRecordBytes) != 0;
        break;
    case kGpuService: ok = source_gpu_service_wire_read(d, n) != 0; break;
    case kTimersSource: ok = timers_source_wire_read(d, n) != 0; break;
    case kDmaSource: ok = dma_src_wire_read(d, n) != 0; break;
    case kIrqTiming: ok = interrupts_timing_wire_read(d, n) != 0; break;
    case kExtras: ok = extras_read(d, n, true); break;
    // A section listed in the apply order without a case here counts as a refusal, so a missing
    // handler cannot pass unnoticed.
    default: ok = false; break;
    }
    ms[bucket] += boot_state_mono_ms() - t0;
    return ok;
}

// Logs the refusal and returns 0, so callers can write return fail(). The general error text is
// used only when no more precise one was set before the call.
int fail(const char* msg = kGeneric) {
    std::fputs(msg, stderr);
    if (s_last_error.empty()) s_last_error = "the state is damaged or incomplete";
    return 0;
}

}  // namespace

namespace boot_state_detail {

// Fills the header by treating it as nine consecutive 32-bit words starting at magic, so the
// struct's first nine fields must stay 32 bits wide and in stored order. Only the size is checked
// here, not the values.
bool header_read(const uint8_t* image, size_t size, BootStateHeader* h) {
    if (!image || size < BOOT_STATE_HEADER_BYTES) return false;
    uint32_t* f = &h->magic;
    const uint8_t* p = image;
    for (int i = 0; i < 9; ++i) pst_r_u32(p, image + size, f + i);
    return true;
}

// Checks the fields of the CPU section that have a limited range; it expects BOOT_STATE_CPU_BYTES
// of data. The three load register bytes may go up to 32, matching the 33 entries of load_ready.
bool cpu_section_valid(const uint8_t* d) {
    for (int i = 573; i <= 575; ++i)
        if (d[i] > 32) return false;
    const uint32_t reg = get32(d + 580), flag = get32(d + 588);
    // A delay slot marked as aged must name a real target: register 5 with flag 1 passes, register
    // 0 with flag 1 is refused, and register 0 with flag 0 means that nothing is pending.
    return reg <= 31 && flag <= 1 && (flag == 0 || reg != 0);
}

// Copies the section at fixed byte offsets, which are the file format: 32 registers fill 0 to 127,
// so pc sits at 128, the offset that the pc peek below also relies on. Moving a field means
// changing both places and the validator above. It cannot fail.
void cpu_section_apply(const uint8_t* d, CPUState* cpu) {
    for (int i = 0; i < 32; ++i) cpu->gpr[i] = get32(d + 4 * i);
    cpu->pc = get32(d + 128), cpu->hi = get32(d + 132), cpu->lo = get32(d + 136);
    for (int i = 0; i < 32; ++i) cpu->cop0[i] = get32(d + 140 + 4 * i);
    for (int i = 0; i < 32; ++i) cpu->gte_data[i] = get32(d + 268 + 4 * i);
    for (int i = 0; i < 32; ++i) cpu->gte_ctrl[i] = get32(d + 396 + 4 * i);
    cpu->muldiv_ready_cycle = get64(d + 524), cpu->gte_ready_cycle = get64(d + 532);
    std::memcpy(cpu->load_ready, d + 540, 33);
    cpu->load_wait_reg = d[573], cpu->load_last_reg = d[574], cpu->load_issue_reg = d[575];
    cpu->load_issue_cycles = get32(d + 576);
    cpu->delay_reg = get32(d + 580), cpu->delay_value = get32(d + 584), cpu->delay_aged = get32(d + 588);
}

// The timing wire: the field clock's four words travel as zeros (this build has no field clock,
// so other values cannot be applied) and the switch flag is 0 or 1.
bool irq_timing_valid(const uint8_t* d) {
    // The four clock words are the first 16 bytes; the switch flag is the word at offset 60.
    for (int i = 0; i < 16; ++i)
        if (d[i]) return false;
    return get32(d + 60) <= 1;
}

}  // namespace boot_state_detail

extern "C" {

const char* boot_state_last_error(void) { return s_last_error.c_str(); }
int boot_state_last_load_checked(void) { return s_last_checked ? 1 : 0; }

// Compares the header with this build, game and BIOS without looking at any section. Returns 1 on
// a match; otherwise 0, with the reasons in the optional buffer. Most mismatches are collected
// rather than returned at once, so one message can name several.
int boot_state_check_buffer(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, char* reason,
                            size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    if (!image || size < BOOT_STATE_HEADER_BYTES) return add_reason(reason, reason_size, "missing_or_truncated"), 0;
    if (size > BOOT_STATE_MAX_IMAGE) return add_reason(reason, reason_size, "too_large"), 0;
    BootStateHeader h;
    if (!header_read(image, size, &h)) return add_reason(reason, reason_size, "header_parse"), 0;
    bool bad = false;
    auto why = [&](const std::string& r) { bad = true, add_reason(reason, reason_size, r); };
    if (h.magic != BOOT_STATE_MAGIC) why(fmt("magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC));
    const BootStateModHooks& mh = mod_hooks();
    const uint32_t expected = boot_state_layout_word();
    const uint32_t cur_cookie = mh.layout_cookie ? mh.layout_cookie() : 0;
    // XOR cancels equal parts: taking this machine's layout word and its own cookie out of the
    // stored layout leaves whatever differs. Without a matching hook that remainder must be zero.
    const uint32_t stored_cookie = expected ^ cur_cookie ^ h.layout;
    const bool cookie_ok = mh.cookie_matches ? mh.cookie_matches(stored_cookie) != 0 : stored_cookie == 0;
    if (!cookie_ok) {
        const uint32_t mine = memory_get_ram_bytes() >> 20;
        // If the layouts differ by exactly the RAM size marker, the image comes from the other RAM
        // size. On a 2 MiB machine the message reads main_ram=8MiB(want 2MiB).
        if ((h.layout ^ expected) == kRam8MbCookie) why(fmt("main_ram=%uMiB(want %uMiB)", mine == 8 ? 2 : 8, mine));
        else why("enhancement_memory_layout_or_execution_profile_or_host_provider");
        // A layout mismatch ends the check here, so the version, BIOS and build comparisons below
        // are not reported with it.
        return 0;
    }
    if (h.version < BOOT_STATE_VERSION || h.version > BOOT_STATE_VERSION_MODS) {
        char t[64];
        std::snprintf(t, sizeof t, "version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION, BOOT_STATE_VERSION_MODS);
        why(t);
    }
    if (h.bios != bios) why(fmt("bios=%08X(want %08X)", h.bios, bios));
    if (h.entry != entry) why(fmt("entry=%08X(want %08X)", h.entry, entry));
    if (h.codegen_hash != BOOT_STATE_CODEGEN_HASH) why(fmt("codegen_hash=%08X(want %08X)", h.codegen_hash, BOOT_STATE_CODEGEN_HASH));
    if (h.abi_tag != BOOT_STATE_ABI_TAG) why(fmt("abi_tag=%d(want %d)", h.abi_tag, BOOT_STATE_ABI_TAG));
    if (h.codegen_ver != BOOT_STATE_CODEGEN_VER) why(fmt("codegen_ver=%u(want %u)", h.codegen_ver, BOOT_STATE_CODEGEN_VER));
    return bad ? 0 : 1;
}

// Runs all loads from memory: header, integrity, locating, presence rules and validation come
// first and leave the machine unchanged; then the sections are applied. Returns 1 on success. A 0
// can also come after the machine has changed, from a refusing section, the mod reader or accept,
// so the caller needs its backup for any failure.
int boot_state_load_buffer_impl(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu,
                                BootStateAcceptFn accept, int notify) {
    const double start = boot_state_mono_ms();
    s_last_error.clear();
    const BootStateModHooks& mh = mod_hooks();
    // Checked before the image is parsed: there must be a CPU to fill, and an installed readiness
    // hook can veto the load.
    if (!cpu || (mh.ready && !mh.ready())) return s_last_error = "the machine cannot take a state now", 0;
    char reason[256];
    if (!boot_state_check_buffer(image, size, bios, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", reason);
        s_last_error = std::string("the state does not belong to this game or build (") + reason + ")";
        return 0;
    }
    BootStateHeader h;
    header_read(image, size, &h);
    if (h.section_count < 1 || h.section_count > 256) return fail();
    std::string damage;
    const IntegrityResult integrity = integrity_check(image, size, h.section_count, &damage);
    if (!integrity.ok) {
        std::fprintf(stderr, "boot_state: reject — %s\n", damage.c_str());
        s_last_error = damage;
        return 0;
    }
    // Owns the inflated sections for the rest of this function, so every return below releases
    // them.
    Table t;
    const double t_inflate = boot_state_mono_ms();
    if (!locate(image, size, h.section_count, t)) return fail();
    const double inflate_ms = boot_state_mono_ms() - t_inflate;
    // Sections that every image must carry, whatever the configuration. The checks after this loop
    // settle the ones that depend on mods, cycle scale or timing profile.
    static const uint32_t kRequired[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 21, 23, 24, 26, 31};
    for (uint32_t id : kRequired)
        if (!t.has(id)) return fail();
    if (psx_mod_memory_snapshot_bytes() && !t.has(kModArena)) return fail();
    // The mod chunk and the version must agree both ways: the mods version without a chunk is
    // refused, and so is a chunk under any other version.
    if (h.version == BOOT_STATE_VERSION_MODS ? !t.has(kModChunk) : t.has(kModChunk)) return fail();
    if (h.version == BOOT_STATE_VERSION && mh.layout_cookie && mh.layout_cookie()) return fail();
    // The scale section has to be present exactly when this machine runs with a scale other than
    // 1; either mismatch is refused.
    if (t.has(kCycleScale) != (psx_guest_cycle_scale_config() != 1)) return fail();
    const bool raster = t.has(kRaster), service = t.has(kGpuService), timers_src = t.has(kTimersSource),
               dma_src = t.has(kDmaSource);
    // Presence must equal activity for each of the four. A missing section would leave a running
    // model with its old state, and a surplus one would have no model to go to.
    if (raster != (boot_state_raster_section_active() != 0) || service != (source_gpu_runtime_active() != 0) ||
        timers_src != (timers_source_active() != 0) || dma_src != (dma_src_active() != 0)) {
        std::fprintf(stderr,
                     "boot_state: reject — comparison-profile section presence does not match the active profile "
                     "(raster=%u service=%u timers=%u dma_src=%u)\n",
                     raster, service, timers_src, dma_src);
        s_last_error = "the state was made with another timing profile";
        return fail();
    }
    if (!validate(t)) return fail();
    // Prepare: everything that can still fail without touching the machine.
    const uint32_t words_here = dirty_ram_get_bitmap_word_count();
    // Takes the smaller of the stored and the local word count. If the image has 128 words and the
    // machine 64, the first 64 are used.
    const uint32_t words = std::min<uint32_t>((uint32_t)(t.len(kDirtyBitmap) / 4), words_here);
    // Asks for at least one word so that an empty bitmap still yields a pointer and is not
    // mistaken for a failed allocation.
    uint32_t* bitmap = static_cast<uint32_t*>(std::calloc(words ? words : 1, 4));
    if (!bitmap) return fail();
    for (uint32_t i = 0; i < words; ++i) bitmap[i] = get32(t.at(kDirtyBitmap) + 4 * i);
    if (!mdec_snapshot_prepare(t.at(kMdec), (uint32_t)t.len(kMdec))) {
        std::free(bitmap);
        return fail();
    }
    // The order in which sections are applied, which is not numeric. An id missing from this list
    // is never applied by the loop; the mod chunk and the content residency are handled separately
    // further down.
    static const uint32_t kOrder[] = {1, 23, 2, 24, 18, 26, 3, 17, 4, 5, 6, 19, 7, 8,
                                      9, 21, 10, 11, 12, 13, 15, 16, 14, 27, 28, 29, 30, 31, kExtras};
    double ms[4] = {0, 0, 0, 0};
    uint32_t phase = 0, started = 0;
    bool have_phase = false;
    for (uint32_t id : kOrder) {
        if (!t.has(id)) continue;
        if (!apply(id, t, cpu, bitmap, words, &phase, &have_phase, &started, ms)) {
            // The bitmap is a plain allocation outside the table, so this early return must free
            // it. By now earlier sections may already be live.
            std::free(bitmap);
            std::fprintf(stderr, "boot_state: apply of section %u refused after validation\n", id);
            s_last_error = "a device refused its part of the state";
            return fail();
        }
    }
    std::free(bitmap);
    interrupts_note_state_load(raster ? 1 : 0);
    // Comes after the loop and after the interrupt code has been told of the load, using the phase
    // that the interrupt section handed back.
    if (have_phase) interrupts_set_cycles_since_vblank(phase);
    overlay_watch_invalidate_after_ram_restore();
    // The game's table is loaded only when the state has the game started and this machine does
    // not yet. The test must precede the next call, which overwrites the flag it reads.
    if (started && !fntrace_is_game_started()) dirty_ram_pc_table_game_load();
    fntrace_restore_game_started((int)started);
    if (t.has(kModChunk) && mh.read && !mh.read(t.at(kModChunk), t.len(kModChunk))) return fail();
    // The caller judges the restored pc last, when all sections are in place; refusing it does not
    // undo them.
    if (accept && !accept(cpu->pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu->pc);
        s_last_error = "the state does not resume at a usable point";
        return fail();
    }
    // After VRAM is in place: the blob is checked against it.
    const BootStateContentHooks& ch = content_hooks();
    // Failing to restore this only loses texture tracking, so it is logged and the load still
    // succeeds.
    if (t.has(kContentResidency) && ch.restore && !ch.restore(t.at(kContentResidency), t.len(kContentResidency)))
        std::fprintf(stderr, "savestate: texture replacement tracking was not restored; it resumes on new uploads\n");
    if (notify && mh.notify_loaded) mh.notify_loaded(image, size);
    s_last_checked = integrity.present;
    psx_cycles_bump_device_generation();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, ms[0], ms[1], ms[2], ms[3], boot_state_mono_ms() - start, size);
    return 1;
}

void boot_state_resync_after_load(void) {
    // The loaded controller-port marks are exact; the generic resync would restart the VBlank
    // hold-off window at the load and the replay would drift from the original run.
    const uint32_t seq = psx_video_timing_last_sio_seq();
    const uint64_t progress = psx_video_timing_last_sio_progress_cycle();
    psx_cycles_resync_after_restore();
    interrupts_resync_after_restore();
    psx_video_timing_set_sio_marks(seq, progress);
}

int boot_state_load_buffer(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return boot_state_load_buffer_impl(image, size, bios, entry, cpu, nullptr, 1);
}
int boot_state_load_buffer_checked(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu,
                                   BootStateAcceptFn accept) {
    return boot_state_load_buffer_impl(image, size, bios, entry, cpu, accept, 1);
}
// Same load without the mod hook's loaded notification; no accept callback is used either.
int boot_state_load_buffer_quiet(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return boot_state_load_buffer_impl(image, size, bios, entry, cpu, nullptr, 0);
}

// On success the caller receives a malloc'd buffer and must free it. The reason for a refusal goes
// to the log only.
int boot_state_read_file(const char* path, uint8_t** image, size_t* size) {
    std::string why;
    return boot_state_read_file_checked(path, image, size, &why, true) ? 1 : 0;
}

int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, BootStateAcceptFn accept) {
    uint8_t* image;
    size_t size;
    std::string why;
    if (!boot_state_read_file_checked(path, &image, &size, &why, true)) {
        // The buffer loader, which normally sets the error text, never runs for an unreadable
        // file, so the reader's reason is stored here.
        s_last_error = why;
        return 0;
    }
    const int ok = boot_state_load_buffer_checked(image, size, bios, entry, cpu, accept);
    std::free(image);
    return ok;
}
int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu) {
    return boot_state_load_checked(path, bios, entry, cpu, nullptr);
}

// Finds the saved pc without loading anything. It walks the records with the same bounds checks as
// locate() and stops at the first CPU section, leaving later ones unexamined. *pc is written only
// on success. Neither the magic nor the integrity data is checked here.
int boot_state_peek_cpu_pc_buffer(const uint8_t* image, size_t size, uint32_t* pc) {
    BootStateHeader h;
    if (!pc || size > BOOT_STATE_MAX_IMAGE || !header_read(image, size, &h)) return 0;
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        if (size - off < 16) return 0;
        const uint32_t id = get32(image + off), enc = get32(image + off + 4);
        const uint64_t stored = get64(image + off + 8);
        off += 16;
        if (stored > BOOT_STATE_MAX_IMAGE || stored > size - off) return 0;
        if (id == kCpu) {
            if (enc == 0) {
                if (stored != BOOT_STATE_CPU_BYTES) return 0;
                *pc = get32(image + off + 128);
                return 1;
            }
            // The declared size must equal the fixed CPU size before inflating, because the target
            // is a stack array of exactly that many bytes.
            if (enc != 1 || stored < 4 || get32(image + off) != BOOT_STATE_CPU_BYTES) return 0;
            uint8_t cpu[BOOT_STATE_CPU_BYTES];
            uLongf got = sizeof cpu;
            if (uncompress(cpu, &got, image + off + 4, (uLong)(stored - 4)) != Z_OK || got != sizeof cpu) return 0;
            *pc = get32(cpu + 128);
            return 1;
        }
        off += (size_t)stored;
    }
    return 0;
}

int boot_state_peek_cpu_pc(const char* path, uint32_t* pc) {
    uint8_t* image;
    size_t size;
    std::string why;
    if (!boot_state_read_file_checked(path, &image, &size, &why)) return 0;
    const int ok = boot_state_peek_cpu_pc_buffer(image, size, pc);
    std::free(image);
    return ok;
}

}  // extern "C"

namespace {

// Groups refusals by how the log words them; the detailed reason travels separately as text.
enum class ReadRefusal { kNone, kCannotOpen, kBadSize, kOther };

// Reads a whole file into a malloc'd buffer that the caller owns on success. On any refusal the
// image stays null and the size 0. length receives the file's size as soon as it is known, so that
// a bad size can still be logged.
ReadRefusal read_file(const char* path, uint8_t** image, size_t* size, std::string* why, uint64_t* length) {
    *image = nullptr, *size = 0, *length = 0;
    ReadRefusal kind = ReadRefusal::kOther;
    // Captures kind by reference and returns its value at the time of the call, so kind has to be
    // updated before each group of checks.
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return kind;
    };
    kind = ReadRefusal::kCannotOpen;
    if (!path || !*path) return fail("the slot has no file name");
    const int fd = psx_open_regular_file(path);
    if (fd < 0) {
        // The panel's words for what the name holds, not the opener's.
        struct stat st;
        // lstat looks at the link itself and stat follows it: a link that the first finds and the
        // second cannot resolve is dangling.
        if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path, &st) != 0)
            return fail("the file is a link to something that does not exist");
        if (::stat(path, &st) != 0) return fail("the file does not exist");
        if (S_ISDIR(st.st_mode)) return fail("the file is a folder");
        if (!S_ISREG(st.st_mode)) return fail("the file is not a regular file (a FIFO, device or socket)");
        return fail("the file cannot be read (permission denied)");
    }
    struct stat st;
    kind = ReadRefusal::kOther;
    // The size is taken from the open descriptor rather than the path, so it describes the file
    // being read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return ::close(fd), fail("the file cannot be read");
    const uint64_t len = *length = (uint64_t)st.st_size;
    char t[160];
    kind = ReadRefusal::kBadSize;
    if (len == 0) return ::close(fd), fail("the file is empty");
    if (len < BOOT_STATE_HEADER_BYTES) {
        std::snprintf(t, sizeof t, "the file is too short to be a save state (%llu bytes)", (unsigned long long)len);
        return ::close(fd), fail(t);
    }
    if (len > BOOT_STATE_MAX_IMAGE) {
        std::snprintf(t, sizeof t, "the file is too large to be a save state (%llu bytes)", (unsigned long long)len);
        return ::close(fd), fail(t);
    }
    kind = ReadRefusal::kOther;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc((size_t)len));
    size_t got = 0;
    // read may return fewer bytes than asked, so the loop continues until the full length is in. A
    // signal interruption is retried; an error or an early end of file leaves got short, which is
    // refused below.
    while (buf && got < len) {
        const ssize_t n = ::read(fd, buf + got, (size_t)len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    ::close(fd);
    if (!buf || got != len) {
        std::free(buf);
        return fail(buf ? "the file cannot be read to its end" : "there is no memory to read the file");
    }
    // Copied out rather than read through a cast pointer. This early test tells a wrong file apart
    // from a state that belongs to another game or build.
    uint32_t magic = 0;
    std::memcpy(&magic, buf, 4);
    if (magic != BOOT_STATE_MAGIC) {
        std::free(buf);
        return fail("the file is not a save state");
    }
    *image = buf, *size = (size_t)len;
    return ReadRefusal::kNone;
}

}  // namespace

// A logged refusal: a name that does not open and a length no image has are the two the logs
// have always named in these words; the rest give the panel's reason.
bool boot_state_read_file_checked(const char* path, uint8_t** image, size_t* size, std::string* why, bool log) {
    uint64_t length;
    std::string reason;
    const ReadRefusal kind = read_file(path, image, size, &reason, &length);
    // On success this hands back an empty string, clearing any older text the caller had there.
    if (why) *why = reason;
    const char* name = path ? path : "(null)";
    if (!log || kind == ReadRefusal::kNone) return kind == ReadRefusal::kNone;
    if (kind == ReadRefusal::kCannotOpen) std::fprintf(stderr, "boot_state: reject — missing %s\n", name);
    else if (kind == ReadRefusal::kBadSize) std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", (long)length, name);
    else std::fprintf(stderr, "boot_state: reject — %s: %s\n", name, reason.c_str());
    return false;
}

// Checks the header and integrity of an image without locating, inflating or applying its sections
// here, so success does not promise that a load will be accepted. The verdict is whether any
// damage text was produced, and why is written only on failure.
bool boot_state_verify_image(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, std::string* why,
                             bool with_disc) {
    char reason[256];
    if (!boot_state_check_buffer(image, size, bios, entry, reason, sizeof reason)) {
        if (why) *why = std::string("the state does not belong to this game or build (") + reason + ")";
        return false;
    }
    BootStateHeader h;
    header_read(image, size, &h);
    std::string damage;
    if (h.section_count < 1 || h.section_count > 256) damage = "the state file is cut short or its sections are damaged";
    else integrity_check(image, size, h.section_count, &damage, with_disc);
    if (!damage.empty() && why) *why = damage;
    return damage.empty();
}
