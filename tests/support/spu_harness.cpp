// SPU test harness: hand-driven guest clock and register helpers.
#include "tests/support/spu_harness.h"

#include <algorithm>
#include <cmath>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "spu/spu.h"

namespace spu_test {

void reset() {
    psx_cycles_reset_for_boot();
    interrupts_set_stat(0);
    spu_init();
}

void advance_cycles(uint64_t cycles) { psx_cycles_set_count(psx_cycles_count() + (cycles)); }

void run_samples(uint32_t n) {
    // One sample is 768 guest cycles. The 64-bit product matters from n = 5,592,406, where 32 bits
    // would wrap.
    psx_cycles_set_count(psx_cycles_count() + ((uint64_t)n * 768u));
    spu_catch_up();
}

void wr(uint32_t offset, uint16_t value) { spu_write(0x1F801C00u + offset, value); }
uint16_t rd(uint32_t offset) { return spu_read(0x1F801C00u + offset); }
// Each voice takes 16 bytes of registers: voice 2, index 3 is offset 0x26.
void wv(int voice, int index, uint16_t value) { wr((uint32_t)(voice * 16 + index * 2), value); }

void upload(uint32_t address, const std::vector<uint8_t>& bytes) {
    // The register counts in 8-byte units, so 0x4000 is written as 0x800 and an unaligned address
    // rounds down.
    wr(0x1A6, (uint16_t)(address / 8));
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t w = 0;
        // Packs little-endian; a short last word is padded with zeros, so 5 bytes make two words.
        for (size_t k = 0; k < 4 && i + k < bytes.size(); k++) w |= (uint32_t)bytes[i + k] << (8 * k);
        spu_dma_write(w);
    }
}

std::vector<int16_t> drain() {
    // The ring counts stereo pairs, hence two values for each.
    std::vector<int16_t> out(spu_output_available() * 2);
    uint32_t n = spu_output_pop(out.data(), (uint32_t)(out.size() / 2));
    out.resize(n * 2);
    return out;
}

bool take_spu_irq() {
    bool hit = (interrupts_stat() & (1u << PSX_IRQ_SPU)) != 0;
    interrupts_set_stat(interrupts_stat() & (~(1u << PSX_IRQ_SPU)));
    return hit;
}

std::vector<uint8_t> adpcm_block(int shift, int filter, uint8_t flags, const int nibbles[28]) {
    std::vector<uint8_t> b(16, 0);
    b[0] = (uint8_t)((shift & 0xF) | (filter << 4));
    b[1] = flags;
    // Even samples take the low nibble, odd ones the high. The mask keeps a negative value's sign
    // bits out of its neighbour: -1 becomes 0xF.
    for (int i = 0; i < 28; i++) b[2 + i / 2] |= (uint8_t)((nibbles[i] & 0xF) << ((i & 1) * 4));
    return b;
}

void start_tone() {
    // Selects DMA write as the transfer mode, which the upload below relies on.
    wr(0x1AA, 0x0020);
    upload(0x4000, sine_sample(14000.0));
    wr(0x1AA, 0x8000);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wv(0, 0, 0x3FFF);
    wv(0, 1, 0x3FFF);
    wv(0, 2, 0x1000);
    // The start address is also in 8-byte units and must match the upload address above.
    wv(0, 3, 0x4000 / 8);
    wv(0, 4, 0x00FF);
    wv(0, 5, 0x1FC0);
    // Key-on comes last, so the voice starts with its address, pitch, volume and envelope already
    // set.
    wr(0x188, 0x0001);
}

std::vector<uint8_t> sine_sample(double amplitude) {
    std::vector<uint8_t> out;
    for (int b = 0; b < 25; b++) {
        int nib[28];
        for (int i = 0; i < 28; i++) {
            double x = amplitude * std::sin(2.0 * M_PI * (b * 28 + i) / 100.0);
            // With shift 1 and filter 0 a nibble step is worth 2048: a peak of 14000 rounds to 7,
            // and 16000 would round to 8 and be clamped to 7.
            int q = (int)std::lround(x / 2048.0);
            nib[i] = std::max(-8, std::min(7, q));
        }
        // The first block marks the loop start and the last ends and repeats, so the voice keeps
        // sounding.
        uint8_t flags = b == 0 ? 0x04 : (b == 24 ? 0x03 : 0x00);
        auto blk = adpcm_block(1, 0, flags, nib);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    return out;
}

}  // namespace spu_test
