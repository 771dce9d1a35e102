// Replay state digests (see the header).
#include "state/replay_digest.h"

#include <cstdlib>

#include "core/crc32.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "spu/spu.h"
#include "state/boot_state.h"
#include "state/savestate.h"

namespace psx {

bool replay_state_digest(const CPUState* cpu, ReplayStateDigest* out) {
    *out = ReplayStateDigest();
    if (!cpu) return false;
    uint32_t c = 0xFFFFFFFFu;
    c = crc32_update(c, cpu->gpr, sizeof cpu->gpr);
    const uint32_t regs[6] = {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    c = crc32_update(c, regs, sizeof regs);
    c = crc32_update(c, cpu->gte_data, sizeof cpu->gte_data);
    c = crc32_update(c, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    c = crc32_update(c, &psx_cycle_count, sizeof psx_cycle_count);
    if (const uint8_t* ram = memory_get_ram_ptr()) c = crc32_update(c, ram, memory_get_ram_bytes());
    out->core = ~c;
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

}  // namespace psx
