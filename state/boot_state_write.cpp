// Save-state image writer: frames every device's section in a fixed order into a memory sink,
// compressed (slot files, anchors) or raw (rewind, rollback backups). The file form compresses
// into memory and hands the bytes to the platform's write-then-rename, so the previous file
// survives any failure. Emulation thread only.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/game_phase.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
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
#include "platform/atomic_file.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "state/boot_state_internal.h"

using namespace boot_state_detail;

namespace {

// This build's identity in the layout word. Fixed rather than per compile so that a rebuild of
// the same sources keeps reading its own slot files; device validators catch layout changes.
constexpr uint32_t kBuildIdentity = 0x416D6274u;
// Small fixed records, such as the 12-byte interrupt section and the 48-byte timer section, fall
// below this size and are stored as they are.
constexpr size_t kCompressMin = 256;

// Growing output buffer for one image. Bytes 0 to size are written, size never passes cap, and
// data is a realloc block. There is no destructor, so the function that creates a sink must free
// data or hand it to its caller.
struct Sink {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t cap = 0;
    bool raw = false;
};

// Kept between captures so that a raw capture can refresh a few VRAM rows instead of reading all
// 512. mirror_valid means the mirror plus the rows still marked dirty give the current picture.
// The two last_ fields only report how the latest VRAM section was made; 512 rows stands for a
// full copy.
struct WriterState {
    uint8_t vram_mirror[BOOT_STATE_VRAM_BYTES];
    bool mirror_valid = false;
    uint32_t last_dirty_rows = 512;
    bool last_incremental = false;
};
WriterState* s_writer = nullptr;  // 1 MiB: allocated on first use, lives for the process
BootStateModHooks s_mod = {};
BootStateContentHooks s_content = {};

// Creates the state on first use. Code that only reports or invalidates tests s_writer directly,
// so that asking a question does not allocate the mirror.
WriterState& writer() {
    if (!s_writer) s_writer = new WriterState();
    return *s_writer;
}

// Makes room for extra more bytes without changing size. It returns false on overflow or a failed
// allocation and then leaves the old block in place, still owned by the sink. Growth may move the
// block, so pointers into data do not outlive this call.
bool sink_reserve(Sink& s, size_t extra) {
    if (extra > SIZE_MAX - s.size) return false;
    const size_t need = s.size + extra;
    if (need <= s.cap) return true;
    size_t cap;
    // Raw images have a length known in advance, so capacity is only rounded up to 64 KiB: a need
    // of 70000 gives 131072. Compressed images grow by an unknown amount and double from 256 KiB,
    // so a need of 300000 gives 524288.
    if (s.raw) {
        if (need > SIZE_MAX - 65535) return false;
        cap = (need + 65535) & ~(size_t)65535;
    } else {
        cap = s.cap ? s.cap : 256 * 1024;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return false;
            cap *= 2;
        }
    }
    uint8_t* p = static_cast<uint8_t*>(std::realloc(s.data, cap));
    if (!p) return false;
    s.data = p, s.cap = cap;
    return true;
}

bool sink_put(Sink& s, const void* bytes, size_t n) {
    if (!sink_reserve(s, n)) return false;
    // The test keeps memcpy away from an empty write, where either pointer may be null.
    if (n) std::memcpy(s.data + s.size, bytes, n);
    s.size += n;
    return true;
}

// Fills the 16 bytes in front of a payload: id at 0, encoding at 4 (0 stored as is, 1 zlib), and
// at 8 the 64-bit count of payload bytes that follow in the image.
void section_header(uint8_t* h, uint32_t id, uint32_t encoding, uint64_t stored) {
    put32(h, id), put32(h + 4, encoding), put64(h + 8, stored);
}

// Compresses sections of 256 bytes and more unless the sink is raw; falls back to raw when the
// compression buffer or zlib fails.
bool put_section(Sink& s, uint32_t id, const uint8_t* payload, size_t len) {
    uint8_t h[16];
    // The upper limit exists because the uncompressed length is stored in 32 bits. A longer
    // section is written as it is.
    if (!s.raw && len >= kCompressMin && len <= 0xFFFFFFFFu) {
        uLongf bound = compressBound((uLong)len);
        uint8_t* z = static_cast<uint8_t*>(std::malloc(bound + 4));
        if (z && compress2(z + 4, &bound, payload, (uLong)len, 1) == Z_OK) {
            // A compressed payload starts with its uncompressed length, then the zlib stream.
            // compress2 has changed bound from the worst case to the real stream size, so 1024
            // bytes packed into 100 give a stored count of 104.
            put32(z, (uint32_t)len);
            section_header(h, id, 1, (uint64_t)bound + 4);
            const bool ok = sink_put(s, h, 16) && sink_put(s, z, bound + 4);
            std::free(z);
            return ok;
        }
        std::free(z);
    }
    section_header(h, id, 0, len);
    return sink_put(s, h, 16) && sink_put(s, payload, len);
}

// Raw sinks let the device write straight into the image; others go through a scratch buffer.
template <typename Fill>
bool put_device(Sink& s, uint32_t id, size_t len, Fill fill) {
    // The fill callback gets memory that is not cleared and may hold bytes of an earlier capture,
    // so it has to write all len bytes. size moves only after the fill succeeds, which keeps a
    // failed section out of the counted image. The callback must not touch the sink, since out
    // points into its block.
    if (s.raw) {
        if (!sink_reserve(s, 16 + len)) return false;
        section_header(s.data + s.size, id, 0, len);
        if (!fill(s.data + s.size + 16)) return false;
        s.size += 16 + len;
        return true;
    }
    // The scratch buffer starts zeroed, and a zero length still allocates one byte so that a null
    // result can only mean failure.
    uint8_t* tmp = static_cast<uint8_t*>(std::calloc(len ? len : 1, 1));
    if (!tmp) return false;
    const bool ok = fill(tmp) && put_section(s, id, tmp, len);
    std::free(tmp);
    return ok;
}

// Writes the VRAM section in one of three ways: a full read for compressed sinks, a direct read
// into the image when row tracking is off, or a mirror refresh when it is on.
bool put_vram(Sink& s) {
    WriterState& w = writer();
    if (!s.raw) {
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(w.vram_mirror));
        // With tracking off, later GPU writes would leave no marks and the mirror would go stale
        // unnoticed, so it counts as valid only while tracking runs. The dirty marks are left set
        // here; the next raw capture then copies some rows again, which costs time but changes
        // nothing.
        w.mirror_valid = gpu_vram_dirty_tracking() != 0;
        w.last_dirty_rows = 512, w.last_incremental = false;
        return put_section(s, kVram, w.vram_mirror, BOOT_STATE_VRAM_BYTES);
    }
    if (!gpu_vram_dirty_tracking()) {
        w.last_dirty_rows = 512, w.last_incremental = false;
        return put_device(s, kVram, BOOT_STATE_VRAM_BYTES, [](uint8_t* out) {
            // The target address depends on the lengths of the sections before this one, so it can
            // be odd. A uint16_t pointer needs an even address, and in that case the picture goes
            // through the mirror, which is then marked invalid because it served as scratch space.
            if (((uintptr_t)out & 1u) == 0) {
                gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(out));
            } else {
                uint8_t* tmp = writer().vram_mirror;
                gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(tmp));
                std::memcpy(out, tmp, BOOT_STATE_VRAM_BYTES);
                writer().mirror_valid = false;
            }
            return true;
        });
    }
    // Row tracking: only the rows the GPU dirtied since the last capture are copied. Only the
    // software backend's words are the picture, marked for every write and never written by a
    // render thread; another backend's are read through its transfer-out slot, which also has
    // its render thread stop first, so the clear below loses no mark.
    const uint16_t* vram = gr_backend() == GPU_BACKEND_SOFTWARE ? gpu_get_vram() : nullptr;
    if (vram) {
        const int rows = gpu_vram_dirty_row_count();
        w.last_dirty_rows = (uint32_t)rows;
        // With no valid mirror there is nothing to update, and with all 512 rows dirty a single
        // copy does the same work as the loop.
        if (!w.mirror_valid || rows > 511) {
            std::memcpy(w.vram_mirror, vram, BOOT_STATE_VRAM_BYTES);
            w.last_incremental = false;
        } else {
            const uint64_t* mask = gpu_vram_dirty_mask();
            // One mask bit stands for one row of 1024 pixels, or 2048 bytes. Row 70 is bit 6 of
            // word 1; it lands at byte 143360 of the mirror and is read from pixel 71680 of vram,
            // because the two pointers have different element sizes.
            for (int r = 0; r < 512; ++r)
                if (mask[r >> 6] >> (r & 63) & 1u) std::memcpy(w.vram_mirror + r * 2048, vram + r * 1024, 2048);
            w.last_incremental = true;
        }
        w.mirror_valid = true;
        // Optional self-check: reads the whole picture again and compares it with the mirror. On a
        // mismatch the fresh copy replaces the mirror, so the image written below is right even
        // when a mark was missed.
        if (gpu_vram_dirty_verify_enabled()) {
            static uint16_t fresh[1024 * 512];
            gr_vram_transfer_out(0, 0, 1024, 512, fresh);
            if (std::memcmp(fresh, w.vram_mirror, BOOT_STATE_VRAM_BYTES) != 0) {
                std::fprintf(stderr, "ambertide: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                             w.last_dirty_rows, w.last_incremental ? 1 : 0);
                std::memcpy(w.vram_mirror, fresh, BOOT_STATE_VRAM_BYTES);
                w.last_dirty_rows = 512, w.last_incremental = false;
            }
        }
    } else {
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(w.vram_mirror));
        w.mirror_valid = true, w.last_dirty_rows = 512, w.last_incremental = false;
    }
    // The marks may go only after their rows are in the mirror. If the section write below fails,
    // nothing is lost, since the mirror already holds those rows for the next capture.
    gpu_vram_dirty_clear();
    return put_section(s, kVram, w.vram_mirror, BOOT_STATE_VRAM_BYTES);
}

// Decides which optional sections an image gets. It is fixed before the header is written, because
// the header carries the section count. mod_chunk and content come from the hooks as malloc blocks
// and are released with std::free by whoever made the plan; a size of 0 means the section is
// absent.
struct Plan {
    bool mod_arena, cycle_scale, raster, gpu_service, timers_source, dma_source;
    uint8_t* mod_chunk;
    size_t mod_chunk_size;
    uint8_t* content;
    size_t content_size;
};

// Exact length of every section the plan writes, in write order (0 for VRAM etc. is never used).
size_t section_length(uint32_t id, const Plan& p) {
    switch (id) {
    case kCpu: return BOOT_STATE_CPU_BYTES;
    case kRam: return memory_get_ram_bytes();
    case kCheckpoint: return 36;
    case kScheduler: return 16;
    case kMemControl: return memory_control_snapshot_bytes();
    case kScratch: return 1024;
    case kModArena: return psx_mod_memory_snapshot_bytes();
    case kIrq: return 12;
    case kTimers: return 48;
    case kClock: return 8;
    case kGpu: return gpu_snapshot_bytes();
    case kVram: return BOOT_STATE_VRAM_BYTES;
    case kSpu: return spu_snapshot_bytes();
    case kSpuRam: return spu_get_ram_bytes();
    case kCdrom: return cdrom_snapshot_bytes();
    case kDma: return (size_t)dma_snapshot_bytes();
    case kSio: return sio_snapshot_bytes();
    case kMdec: return mdec_snapshot_bytes();
    case kIcache: return psx_icache_snapshot_bytes();
    case kDirtyBitmap: return 4u * dirty_ram_get_bitmap_word_count();
    case kGameStarted: return 4;
    case kSpuCd: return spu_cd_snapshot_bytes();
    case kCycleScale: return 12;
    case kRaster: return kRasterBytes;
    case kGpuService: return kGpuServiceBytes;
    case kTimersSource: return kTimersSourceBytes;
    case kDmaSource: return dma_src_wire_bytes();
    case kIrqTiming: return kIrqTimingBytes;
    case kModChunk: return p.mod_chunk_size;
    case kContentResidency: return p.content_size;
    case kExtras: return extras_bytes();
    }
    return 0;
}

// Lists the section ids in write order and returns their number. With every option on that is 6 +
// 1 + 15 + 5 + 2 + 2 = 31, so the callers' arrays of 32 are enough; a new section has to be
// counted against that limit.
int plan_ids(const Plan& p, uint32_t* ids) {
    int n = 0;
    const uint32_t head[] = {kCpu, kRam, kCheckpoint, kScheduler, kMemControl, kScratch};
    for (uint32_t id : head) ids[n++] = id;
    if (p.mod_arena) ids[n++] = kModArena;
    const uint32_t body[] = {kIrq, kTimers, kClock, kGpu, kVram, kSpu, kSpuRam, kCdrom, kDma, kSio,
                             kMdec, kIcache, kDirtyBitmap, kGameStarted, kSpuCd};
    for (uint32_t id : body) ids[n++] = id;
    if (p.cycle_scale) ids[n++] = kCycleScale;
    if (p.raster) ids[n++] = kRaster;
    if (p.gpu_service) ids[n++] = kGpuService;
    if (p.timers_source) ids[n++] = kTimersSource;
    if (p.dma_source) ids[n++] = kDmaSource;
    ids[n++] = kIrqTiming;
    ids[n++] = kExtras;
    if (p.mod_chunk_size) ids[n++] = kModChunk;
    if (p.content_size) ids[n++] = kContentResidency;
    return n;
}

// Asks the devices which optional sections apply right now. The two hook payloads stay empty here
// and are filled in by the caller.
Plan make_plan() {
    Plan p{};
    p.mod_arena = psx_mod_memory_snapshot_bytes() != 0;
    p.cycle_scale = psx_guest_cycle_scale_config() != 1;
    p.raster = boot_state_raster_section_active() != 0;
    p.gpu_service = source_gpu_runtime_active() != 0;
    p.timers_source = timers_source_active() != 0;
    p.dma_source = dma_src_active() != 0;
    return p;
}

// Writes one section, header included. Its length comes from section_length, which also sizes the
// raw reservation, so a case that writes another length must be changed in both places. The small
// buffer serves fixed records; the largest one is 48 bytes.
bool put_one(Sink& s, uint32_t id, const CPUState& cpu, const Plan& p) {
    const size_t len = section_length(id, p);
    uint8_t small[64];
    switch (id) {
    case kCpu:
        return put_device(s, id, len, [&](uint8_t* o) { return cpu_section_write(cpu, o), true; });
    case kRam: {
        const uint8_t* ram = memory_get_ram_ptr();
        // A missing RAM pointer or a zero size fails the whole save instead of producing an empty
        // section.
        return ram && len && put_section(s, id, ram, len);
    }
    case kCheckpoint:
        return put_device(s, id, len, [](uint8_t* o) { return dirty_ram_checkpoint_write(o), true; });
    case kScheduler:
        return put_device(s, id, len, [](uint8_t* o) { return psx_scheduler_snapshot_write(o, 16), true; });
    case kMemControl:
        return put_device(s, id, len, [](uint8_t* o) { return memory_control_snapshot_write(o), true; });
    case kScratch: {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        return sp && put_section(s, id, sp, len);
    }
    case kModArena:
        return put_device(s, id, len, [](uint8_t* o) { return psx_mod_memory_snapshot_write(o), true; });
    case kIrq:
        put32(small, interrupts_stat()), put32(small + 4, interrupts_mask()), put32(small + 8, interrupts_get_cycles_since_vblank());
        return put_section(s, id, small, 12);
    case kTimers: {
        uint16_t c[3], t[3];
        uint32_t m[3], st[3], r[3];
        timers_get_snapshot(c, m, t, st, r);
        uint8_t* o = small;
        // The fields are packed without padding, low byte first, with each kind grouped for all
        // three timers: 6 bytes of c, 12 of m, 6 of t, 12 of st and 12 of r, which makes 48.
        for (int i = 0; i < 3; ++i) o[0] = (uint8_t)c[i], o[1] = (uint8_t)(c[i] >> 8), o += 2;
        for (int i = 0; i < 3; ++i) put32(o, m[i]), o += 4;
        for (int i = 0; i < 3; ++i) o[0] = (uint8_t)t[i], o[1] = (uint8_t)(t[i] >> 8), o += 2;
        for (int i = 0; i < 3; ++i) put32(o, st[i]), o += 4;
        for (int i = 0; i < 3; ++i) put32(o, r[i]), o += 4;
        return put_section(s, id, small, 48);
    }
    case kClock:
        psx_cycles_settle();
        put64(small, psx_cycles_count());
        return put_section(s, id, small, 8);
    case kGpu: return put_device(s, id, len, [](uint8_t* o) { return gpu_snapshot_write(o) != 0; });
    case kVram: return put_vram(s);
    case kSpu: return put_device(s, id, len, [](uint8_t* o) { return spu_snapshot_write(o), true; });
    case kSpuRam: {
        const uint8_t* ram = spu_get_ram_ptr();
        return ram && len && put_section(s, id, ram, len);
    }
    // This device reports how many bytes it wrote, and the section is accepted only if that equals
    // the planned length. The timer and DMA wire writers below are checked the same way through
    // the end pointer they return.
    case kCdrom: return put_device(s, id, len, [len](uint8_t* o) { return cdrom_snapshot_write(o) == len; });
    case kDma: return put_device(s, id, len, [len](uint8_t* o) { return dma_snapshot_write(o, len) != 0; });
    case kSio: return put_device(s, id, len, [](uint8_t* o) { return sio_snapshot_write(o), true; });
    case kMdec: return put_device(s, id, len, [](uint8_t* o) { return mdec_snapshot_write(o), true; });
    case kIcache: return put_device(s, id, len, [](uint8_t* o) { return psx_icache_snapshot_write(o), true; });
    case kDirtyBitmap:
        return put_device(s, id, len, [len](uint8_t* o) {
            for (uint32_t n = 0; n < len / 4; ++n) put32(o + 4 * n, dirty_ram_get_bitmap_word(n));
            return true;
        });
    case kGameStarted: put32(small, fntrace_is_game_started() ? 1u : 0u); return put_section(s, id, small, 4);
    case kSpuCd: return put_device(s, id, len, [](uint8_t* o) { return spu_cd_snapshot_write(o), true; });
    case kCycleScale: {
        PsxGuestCycleScaleRecord r;
        psx_guest_cycle_scale_snapshot(&r);
        put32(small, r.frac), put32(small + 4, r.mod_gate_open), put32(small + 8, r.ram_gates_open);
        return put_section(s, id, small, 12);
    }
    case kRaster:
        // The interrupt controller's raster record, then the reference GPU model's two (zeros
        // while that model is off).
        return put_device(s, id, len, [](uint8_t* o) {
            // Clearing first matters for raw sinks, whose memory is not zeroed: the source GPU
            // part would otherwise keep old bytes while that model is off.
            std::memset(o, 0, kRasterBytes);
            interrupts_raster_wire_write(o);
            if (source_gpu_runtime_active()) source_gpu_raster_wire_write(o + kRasterRecordBytes);
            return true;
        });
    case kGpuService:
        return put_device(s, id, len, [](uint8_t* o) { return source_gpu_service_wire_write(o), true; });
    case kTimersSource:
        return put_device(s, id, len, [len](uint8_t* o) { return timers_source_wire_write(o) == o + len; });
    case kDmaSource:
        return len <= kDmaSourceMax &&
               put_device(s, id, len, [len](uint8_t* o) { return dma_src_wire_write(o) == o + len; });
    case kIrqTiming:
        return put_device(s, id, len, [](uint8_t* o) { return interrupts_timing_wire_write(o) == o + 64; });
    case kExtras: return len <= kExtrasMax && put_device(s, id, len, [](uint8_t* o) { return extras_write(o), true; });
    case kModChunk: return put_section(s, id, p.mod_chunk, p.mod_chunk_size);
    case kContentResidency: return put_section(s, id, p.content, p.content_size);
    }
    // Sections of reference models that are not built (timer and DMA wires).
    return false;
}

// The writer proper.
bool boot_state_save_to(Sink& s, const CPUState* cpu, uint32_t bios, uint32_t entry) {
    if (!cpu) return false;
    const BootStateModHooks& mh = mod_hooks();
    if (mh.ready && !mh.ready()) return false;
    // The clock is settled, devices are serviced and the SPU is caught up before the plan is made
    // and any section is read. Moving one of these calls between sections would let the image mix
    // device states from different moments.
    psx_cycles_settle();
    psx_devices_service_to_now();
    spu_catch_up();
    Plan p = make_plan();
    if (mh.capture && !mh.capture(&p.mod_chunk, &p.mod_chunk_size)) return false;
    // Optional: a state without the tracking is still a whole state.
    const BootStateContentHooks& ch = content_hooks();
    // A failed capture or an oversized result only drops this section, unlike the mod capture
    // above, whose failure ends the save. Clearing the size is what keeps the id out of the plan.
    if (ch.capture && (!ch.capture(&p.content, &p.content_size) || p.content_size > kContentResidencyMax)) {
        std::free(p.content);
        p.content = nullptr, p.content_size = 0;
    }
    uint32_t ids[32];
    const int n = plan_ids(p, ids);
    bool ok = true;
    // Adds up the header and 16 bytes plus payload for each section, then reserves it all in one
    // step, so a raw image is not moved while it is being filled. After an overflow ok is already
    // false and the wrapped total is not used.
    if (s.raw) {
        size_t total = BOOT_STATE_HEADER_BYTES;
        for (int i = 0; i < n; ++i) {
            const size_t l = ids[i] == kCpu ? BOOT_STATE_CPU_BYTES : section_length(ids[i], p);
            if (l > SIZE_MAX - total - 16) ok = false;
            total += 16 + l;
        }
        ok = ok && sink_reserve(s, total - s.size);
    }
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    // The version word changes only when a mod chunk is present. The eighth word is the section
    // count, and the last one ties the image to the current memory layout and build.
    const uint32_t head[9] = {BOOT_STATE_MAGIC, p.mod_chunk_size ? BOOT_STATE_VERSION_MODS : BOOT_STATE_VERSION,
                              bios, entry, BOOT_STATE_CODEGEN_HASH, BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VER,
                              (uint32_t)(uint8_t)n, boot_state_layout_word()};
    for (int i = 0; i < 9; ++i) put32(h + 4 * i, head[i]);
    ok = ok && sink_put(s, h, sizeof h);
    for (int i = 0; ok && i < n; ++i) {
        ok = put_one(s, ids[i], *cpu, p);
        if (!ok) std::fprintf(stderr, "savestate: section %u could not be written\n", ids[i]);
    }
    std::free(p.mod_chunk);
    std::free(p.content);
    return ok;
}

// Shared body of the two buffer forms. On success the caller owns *image and releases it with
// std::free. On failure *image is null and *size is left alone. A nonzero initial reserves space
// early to avoid repeated growth.
bool save_memory(const CPUState* cpu, uint32_t bios, uint32_t entry, bool raw, size_t initial, uint8_t** image,
                 size_t* size) {
    if (!image || !size) return false;
    *image = nullptr;
    Sink s;
    s.raw = raw;
    if (initial && !sink_reserve(s, initial)) return false;
    if (!boot_state_save_to(s, cpu, bios, entry)) {
        std::free(s.data);
        return false;
    }
    *image = s.data, *size = s.size;
    return true;
}

}  // namespace

namespace boot_state_detail {

const BootStateModHooks& mod_hooks() { return s_mod; }
const BootStateContentHooks& content_hooks() { return s_content; }

// Takes a full picture supplied by the caller as the new mirror. The dirty marks are not touched,
// so rows still marked are copied again at the next tracked capture.
void vram_mirror_adopt(const uint8_t* vram) {
    WriterState& w = writer();
    std::memcpy(w.vram_mirror, vram, BOOT_STATE_VRAM_BYTES);
    w.mirror_valid = true;
}
void vram_mirror_invalidate() {
    if (s_writer) s_writer->mirror_valid = false;
}

// Fixed 592-byte layout. Registers fill 0 to 523 (pc at 128, cop0 at 140, GTE data at 268, GTE
// control at 396), the two ready cycles follow at 524 and 532, and load and delay state take the
// rest. The pc goes through dirty_ram_checkpoint_pc and is not stored directly.
void cpu_section_write(const CPUState& cpu, uint8_t* o) {
    for (int i = 0; i < 32; ++i) put32(o + 4 * i, cpu.gpr[i]);
    put32(o + 128, dirty_ram_checkpoint_pc(cpu.pc));
    put32(o + 132, cpu.hi), put32(o + 136, cpu.lo);
    for (int i = 0; i < 32; ++i) put32(o + 140 + 4 * i, cpu.cop0[i]);
    for (int i = 0; i < 32; ++i) put32(o + 268 + 4 * i, cpu.gte_data[i]);
    for (int i = 0; i < 32; ++i) put32(o + 396 + 4 * i, cpu.gte_ctrl[i]);
    put64(o + 524, cpu.muldiv_ready_cycle), put64(o + 532, cpu.gte_ready_cycle);
    // These 33 bytes end at 572, so the three single-byte fields take 573 to 575 and the next
    // 32-bit word starts at 576 without a gap.
    std::memcpy(o + 540, cpu.load_ready, 33);
    o[573] = cpu.load_wait_reg, o[574] = cpu.load_last_reg, o[575] = cpu.load_issue_reg;
    put32(o + 576, cpu.load_issue_cycles);
    put32(o + 580, cpu.delay_reg), put32(o + 584, cpu.delay_value), put32(o + 588, cpu.delay_aged);
}

}  // namespace boot_state_detail

extern "C" {

// The table is copied, so the caller's struct need not stay alive, but the functions in it must.
// Null removes all hooks.
void boot_state_set_mod_hooks(const BootStateModHooks* hooks) { s_mod = hooks ? *hooks : BootStateModHooks{}; }
int boot_state_mod_ready(void) { return !s_mod.ready || s_mod.ready(); }
void boot_state_set_content_hooks(const BootStateContentHooks* hooks) {
    s_content = hooks ? *hooks : BootStateContentHooks{};
}

// Mixes everything that changes how an image must be read into one word by XOR. It is computed
// anew on each call, so it follows the current RAM size, mod hooks and environment.
uint32_t boot_state_layout_word(void) {
    uint32_t w = psx_ram_8mb_active() ? kRam8MbCookie : 0u;
    if (s_mod.layout_cookie) w ^= s_mod.layout_cookie();
    w ^= psx_mod_memory_layout_cookie();
    w ^= kBuildIdentity;
    const char* model = std::getenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL");
    if (model && *model) {
        uint32_t h = 0x811C9DC5u;
        // 32-bit FNV-1a over the setting's text; the value "a" gives 0xE40C292C. An unset or empty
        // variable leaves the word unchanged.
        for (const char* c = model; *c; ++c) h = (h ^ (uint8_t)*c) * 16777619u;
        w ^= h;
    }
    return w;
}

int boot_state_raster_section_active(void) {
    return interrupts_raster_comparison_active() || source_gpu_runtime_active();
}

// Compressed form. Reserving 2 MiB at the start skips the first doublings from 256 KiB.
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** image, size_t* size) {
    return save_memory(cpu, bios, entry, false, 2u * 1024 * 1024, image, size);
}

int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** image, size_t* size) {
    return save_memory(cpu, bios, entry, true, 0, image, size);
}

// Raw capture into a buffer that the caller keeps between calls. Pass a null buffer with capacity
// 0 the first time; one without the other is refused. Once the buffer is large enough, later
// captures allocate nothing for the image itself.
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** buffer, size_t* capacity,
                           size_t* size) {
    if (!buffer || !capacity || !size || (!*buffer) != (!*capacity)) return 0;
    Sink s;
    s.raw = true, s.data = *buffer, s.cap = *capacity;
    // The buffer may have moved even when the save fails, so pointer and capacity are handed back
    // in both cases. Only *size depends on success.
    const bool ok = boot_state_save_to(s, cpu, bios, entry);
    *buffer = s.data, *capacity = s.cap;
    if (ok) *size = s.size;
    return ok;
}

int boot_state_save(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path) {
    return boot_state_save_file(cpu, bios, entry, path, 0, nullptr);
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_writer ? s_writer->last_dirty_rows : 512; }
int boot_state_last_vram_incremental(void) { return s_writer && s_writer->last_incremental; }
// Makes the next tracked capture copy the full picture and resets the reported figures to those of
// a full copy.
void boot_state_vram_mirror_reset(void) {
    if (!s_writer) return;
    s_writer->mirror_valid = false, s_writer->last_dirty_rows = 512, s_writer->last_incremental = false;
}

double boot_state_mono_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Gives the ids a save would plan, without writing an image. The array must have room for 32
// entries; a smaller one gives 0.
int boot_state_section_ids(uint32_t* ids, int capacity) {
    if (!ids || capacity < 32) return 0;
    Plan p = make_plan();
    if (s_mod.capture) {
        // Only the chunk's presence matters here; the bytes are dropped.
        if (s_mod.capture(&p.mod_chunk, &p.mod_chunk_size)) std::free(p.mod_chunk);
        else p.mod_chunk_size = 0;
    }
    return plan_ids(p, ids);
}

}  // extern "C"

// Captures, seals and writes a slot file. Returns 1 on success; otherwise 0, with a reason in
// *error when error is given.
int boot_state_save_file(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path, uint32_t thumb_crc,
                         std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return 0;
    };
    if (!path || !*path) return fail("no file name");
    uint8_t* image = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer(cpu, bios, entry, &image, &size)) return fail("the machine state could not be captured");
    // The seal takes the addresses of both image and size, so use the two variables as they stand
    // after the call.
    if (!integrity_seal(&image, &size, thumb_crc)) {
        std::free(image);
        return fail("the machine state could not be captured");
    }
    std::string err;
    const bool ok = psx::atomic_write_file(path, std::string_view(reinterpret_cast<char*>(image), size), &err);
    std::free(image);
    if (!ok) {
        std::fprintf(stderr, "savestate: writing '%s' failed (%s); the previous file is kept\n", path, err.c_str());
        // The system's reason is what the player can act on: a full disk, a read-only folder.
        const size_t colon = err.find(": ");
        // Keeps the text after the first ": ", so "rename: No space left on device" becomes "No
        // space left on device". A message without that separator is passed on whole.
        return fail(colon == std::string::npos ? err : err.substr(colon + 2));
    }
    return 1;
}
