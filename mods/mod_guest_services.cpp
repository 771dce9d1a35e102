// Guest services for plug-ins (see the header).
#include "mods/mod_guest_services.h"

#include <cstring>

#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/irq_delivery.h"
#include "exec/psx_bios_backend.h"
#include "gpu/gpu.h"
#include "mods/mod_plugins.h"
#include "spu/spu.h"

namespace {

bool in_scope() { return psx_mod_host_output_scope() != 0; }

// The range in main RAM, addressed from KUSEG, KSEG0 or KSEG1.
bool in_main_ram(uint32_t address, uint32_t length) {
    // KSEG2 addresses are refused before the mask below, which would otherwise fold them onto RAM:
    // 0xC0000000 masks to physical 0.
    if (address > 0xBFFFFFFFu) return false;
    const uint64_t p = address & 0x1FFFFFFFu;
    // The sum is made in 64 bits, so a length near 4 GB cannot wrap round and pass. A zero length
    // passes right up to the end of RAM.
    return p + length <= psx_ram_size();
}

// Holds the 32 general registers, pc, hi and lo and nothing else. Load-delay state and the
// multiply/divide and GTE ready times are not covered; the uncharged call saves those itself.
struct SavedRegisters {
    uint32_t gpr[32], pc, hi, lo;
    explicit SavedRegisters(const CPUState* c) : pc(c->pc), hi(c->hi), lo(c->lo) { std::memcpy(gpr, c->gpr, sizeof gpr); }
    void restore(CPUState* c) const {
        std::memcpy(c->gpr, gpr, sizeof gpr);
        c->pc = pc, c->hi = hi, c->lo = lo;
    }
};

// Runs a guest function to completion from host code: arguments go in a0 to a3, ra in register 31,
// and the caller's registers come back afterwards. Memory the guest function wrote stays written.
uint32_t call(CPUState* cpu, uint32_t target, uint32_t ra, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    const SavedRegisters saved(cpu);
    cpu->gpr[4] = a0, cpu->gpr[5] = a1, cpu->gpr[6] = a2, cpu->gpr[7] = a3;
    cpu->gpr[31] = ra;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, target, ra);
    // v0 has to be read before the restore, which overwrites register 2 with the caller's value.
    const uint32_t v0 = cpu->gpr[2];
    saved.restore(cpu);
    psx_snapshot_host_call_end();
    return v0;
}

constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u, kSpuControl = 0x1F801DAAu;

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t target, uint32_t ra, uint32_t a0, uint32_t a1, uint32_t a2,
                            uint32_t a3) {
    if (!cpu || in_scope()) return 0;
    return call(cpu, target, ra, a0, a1, a2, a3);
}

// Runs the call inside an uncharged window and then lets the window decide whether the time is
// taken back. If no window opens, the guest function still runs and both outputs keep the 0 set at
// the top.
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t target, uint32_t ra, uint32_t a0, uint32_t a1,
                                              uint32_t a2, uint32_t a3, uint32_t cycle_limit, int* charged,
                                              uint64_t* counted) {
    if (charged) *charged = 0;
    if (counted) *counted = 0;
    if (!cpu || in_scope()) return 0;
    // Ready times are points on the guest clock. If the clock is put back after the call, times
    // set during it would lie ahead of the clock, so the earlier ones are kept for restoring.
    const uint64_t muldiv = cpu->muldiv_ready_cycle, gte = cpu->gte_ready_cycle;
    const uint32_t delay_reg = cpu->delay_reg, delay_value = cpu->delay_value, delay_aged = cpu->delay_aged;
    PsxCycleFreezeState window{};
    const bool opened = psx_cycle_uncharged_begin(&window, cycle_limit) != 0;
    const uint32_t v0 = call(cpu, target, ra, a0, a1, a2, a3);
    if (!opened) return v0;
    psx_cycles_settle();  // the interpreter keeps recent cycles in its own accumulator
    // The count is taken after settling, so it includes the interpreter's latest cycles, and
    // before the window is closed.
    const uint64_t used = psx_cycle_uncharged_counted();
    // A nonzero result means guest time was put back, so the timing and load-delay state goes back
    // with it. Otherwise the time stays spent, that state stays as the call left it, and the
    // caller is told through `charged`.
    if (psx_cycle_uncharged_end(&window)) {
        cpu->muldiv_ready_cycle = muldiv, cpu->gte_ready_cycle = gte;
        cpu->delay_reg = delay_reg, cpu->delay_value = delay_value, cpu->delay_aged = delay_aged;
    } else if (charged) {
        *charged = 1;
    }
    if (counted) *counted = used;
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t target, uint32_t ra, uint32_t a0, uint32_t a1,
                                      uint32_t a2, uint32_t a3, uint32_t cycle_limit, int* charged) {
    return psx_mod_call_guest_uncharged_counted(cpu, target, ra, a0, a1, a2, a3, cycle_limit, charged, nullptr);
}

// Writes single bytes up to a word boundary, then whole words, then the remaining bytes. Six bytes
// at 0x80010003 become one byte at ...03, one word at ...04 and one byte at ...08. Null `bytes` is
// accepted only with a zero length.
int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length) {
    if (in_scope() || (!bytes && length) || !in_main_ram(address, length)) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3u); i++) psx_host_write_byte(address + i, b[i]);
    // Words are put together byte by byte in little-endian order, so neither the host's byte order
    // nor the alignment of `bytes` matters.
    for (; i + 4 <= length; i += 4)
        psx_host_write_word(address + i, uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                                             uint32_t(b[i + 3]) << 24);
    for (; i < length; i++) psx_host_write_byte(address + i, b[i]);
    return 1;
}

int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int32_t tag) {
    if (in_scope() || (!bytes && length) || !in_main_ram(address, length)) return 0;
    return dma_host_cdrom_write(address, static_cast<const uint8_t*>(bytes), length, tag) ? 1 : 0;
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after) {
    if (in_scope() || (ram_address & 3u) || (length & 3u) || (spu_address & 7u) || spu_address > 0x7FFFFu ||
        length > 0x80000u || !in_main_ram(ram_address, length))
        return 0;
    // The transfer address register counts in units of 8 bytes, hence the multiple-of-8 check:
    // 0x1010 is written as 0x202.
    spu_write(kSpuTransferAddress, spu_address / 8);
    const uint32_t control = spu_read(kSpuControl);
    // Bits 4 and 5 of the control register select the transfer mode, and 0x20 selects DMA write.
    // The other bits are written back as read, so the upload leaves the remaining SPU settings
    // alone.
    spu_write(kSpuControl, (control & ~0x30u) | 0x20u);
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_peek_word_untraced(ram_address + i));
    if (stop_after) spu_write(kSpuControl, control & ~0x30u);
    return 1;
}

int psx_mod_spu_sample_bank(int bank, const void* bytes, int32_t length) {
    if (in_scope() || !bytes || length < 0) return 0;
    return spu_register_sample_bank(bank, bytes, static_cast<uint32_t>(length));
}

uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }

int psx_mod_spu_bind_voice_bank(int voice, int bank) { return in_scope() ? 0 : spu_bind_next_voice_bank(voice, bank); }

int psx_mod_spu_private_voice_play(int voice, int bank, const void* parameters, int mode) {
    if (in_scope() || !parameters) return 0;
    SpuPrivateVoiceRegs regs;
    // `parameters` must point to a full SpuPrivateVoiceRegs; copying it means the caller's block
    // needs no particular alignment.
    std::memcpy(&regs, parameters, sizeof regs);
    return spu_private_voice_play(voice, bank, &regs, mode);
}

void psx_mod_spu_private_voice_stop(uint32_t voice_mask) {
    if (!in_scope()) spu_private_voice_stop(voice_mask);
}

int psx_mod_spu_private_voice_volume(int voice, uint16_t left, uint16_t right) {
    return in_scope() ? 0 : spu_private_voice_volume(voice, left, right);
}

uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address) {
    if (in_scope() || width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 || y >= 512 ||
        (ram_address & 3u))
        return 0;
    // Two 16-bit pixels travel in each word, and an odd count is rounded up: 3 by 3 is 9 pixels,
    // so 5 words. The RAM check below therefore covers the padding half-word too.
    const uint32_t words = (width * height + 1) / 2;
    if (!in_main_ram(ram_address, words * 4)) return 0;
    // Turns the GPU's DMA direction off, clears its texture cache, then starts a CPU-to-VRAM copy
    // with position and size. The GPU then takes exactly `words` words as pixel data, so the loop
    // must supply them all before any other GP0 command.
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; i++) {
        const uint32_t address = ram_address + 4 * i;
        // The source address is set before each word, so it matches the word about to be written.
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_peek_word_untraced(address));
    }
    // The DMA direction is left at CPU-to-GPU only when at least 16 words were sent; a smaller
    // image, such as 5 by 6 pixels (15 words), leaves it off.
    if (words > 15) gpu_write_gp1(0x04000002u);
    return 1;
}

}  // extern "C"
