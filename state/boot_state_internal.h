// Shared by the save-state writer and loader: section ids, little-endian cursors, the VRAM
// mirror of raw captures and the mod hooks in force.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "state/boot_state.h"

namespace boot_state_detail {

enum SectionId : uint32_t {
    kCpu = 1, kRam = 2, kScratch = 3, kIrq = 4, kTimers = 5, kClock = 6, kGpu = 7, kVram = 8,
    kSpu = 9, kSpuRam = 10, kCdrom = 11, kDma = 12, kSio = 13, kDirtyBitmap = 14, kMdec = 15,
    kIcache = 16, kModArena = 17, kGameStarted = 18, kCycleScale = 19, kReserved20 = 20,
    kSpuCd = 21, kModChunk = 22, kCheckpoint = 23, kScheduler = 24, kReserved25 = 25,
    kMemControl = 26, kRaster = 27, kGpuService = 28, kTimersSource = 29, kDmaSource = 30,
    kIrqTiming = 31, kContentResidency = 32, kMaxId = 32,
    // Beyond kMaxId on purpose: the loader's table skips it, the check pass reads it.
    kIntegrity = 33,
    // Beyond kMaxId too, so that earlier readers skip it; this loader's table takes it.
    kExtras = 34, kTableMax = 34,
};
constexpr size_t kExtrasMax = 64 * 1024;

constexpr uint32_t kRasterRecordBytes = 80;
constexpr uint32_t kRasterBytes = 240;
constexpr uint32_t kGpuServiceBytes = 384;
constexpr uint32_t kTimersSourceBytes = 60;
constexpr uint32_t kDmaSourceMax = 512;
constexpr uint32_t kIrqTimingBytes = 64;
constexpr uint32_t kRam8MbCookie = 0x384D4252u;
constexpr size_t kContentResidencyMax = (8u << 20) + 64;

inline void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
inline void put64(uint8_t* p, uint64_t v) { put32(p, (uint32_t)v), put32(p + 4, (uint32_t)(v >> 32)); }
inline uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

// Bounded cursor: a write or read past the end fails and leaves the cursor where it was.
struct Cursor {
    uint8_t* p;
    const uint8_t* end;
};
inline bool pst_w_u32(Cursor& c, uint32_t v) {
    if (c.end - c.p < 4) return false;
    put32(c.p, v), c.p += 4;
    return true;
}
inline bool pst_r_u32(const uint8_t*& p, const uint8_t* end, uint32_t* v) {
    if (end - p < 4) return false;
    *v = get32(p), p += 4;
    return true;
}

bool header_read(const uint8_t* image, size_t size, BootStateHeader* h);
void cpu_section_write(const CPUState& cpu, uint8_t* out);
void cpu_section_apply(const uint8_t* in, CPUState* cpu);
bool cpu_section_valid(const uint8_t* in);
bool irq_timing_valid(const uint8_t* in);
const BootStateModHooks& mod_hooks();
const BootStateContentHooks& content_hooks();

// The check section (boot_state_integrity.cpp). The seal appends it to a finished file image;
// the check verifies an image that carries it (present) and passes one that does not.
struct IntegrityResult {
    bool ok = true, present = false;
    uint32_t thumb_crc = 0;
};
bool disc_identity(uint8_t out[32]);  // false (all zero) without a disc in the drive
bool integrity_seal(uint8_t** image, size_t* size, uint32_t thumb_crc);
// with_disc false leaves out the disc's identity (a load that mounts the state's own disc first).
IntegrityResult integrity_check(const uint8_t* image, size_t size, uint32_t count, std::string* why,
                                bool with_disc = true);

// The extras section (boot_state_extras.cpp): tagged device entries; a read with apply false
// only checks them.
size_t extras_bytes();
void extras_write(uint8_t* out);
bool extras_read(const uint8_t* data, size_t len, bool apply);

// The writer's VRAM mirror; a load makes the loaded VRAM the mirror when row tracking is on.
void vram_mirror_adopt(const uint8_t* vram);
void vram_mirror_invalidate();

}  // namespace boot_state_detail
