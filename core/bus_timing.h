// Bus cycles of a CPU read by region and width, worked out from the memory-control delay/size
// words (0x1F801008-0x1F801020) as the console's bus takes them. The I/O dispatch rebuilds the
// table whenever a game writes one of those words or a state brings them back; the load charges
// in load_accel.cpp read it. Boot values are the ones the console's start-up leaves.
#pragma once
#include <stdint.h>

// Memory-control words as the console's start-up leaves them, in register order
// (0x1F801000-0x1F80103C).
inline constexpr uint32_t kMemCtrlBoot[16] = {
    0x1F000000u, 0x1F802000u, 0x0013243Fu, 0x00003022u, 0x0013243Fu, 0x200931E1u, 0x00020843u, 0x00070777u,
    0x00031125u, 0, 0, 0, 0, 0, 0, 0,
};

// Cycles a read of `width` bytes (1, 2 or 4) holds the bus beyond its instruction step, for a
// region with delay/size word `ds` and the shared COM_DELAY word `com`. Fitted to the console's
// access-time figures: the first transfer takes the read delay + 3, every further one (a word
// over an 8- or 16-bit bus) the read delay + 2 plus the recovery (COM0) and floating (COM2)
// periods when the word selects them. The hold and pre-strobe periods show in no figure.
constexpr uint32_t bus_delay_size_cycles(uint32_t ds, uint32_t com, uint32_t width) {
    const uint32_t delay = (ds >> 4) & 15u;
    const uint32_t transfers = (ds >> 12) & 1u ? (width + 1) / 2 : width;
    const uint32_t next = delay + 2 + ((ds >> 8) & 1u ? (com & 15u) : 0) + ((ds >> 10) & 1u ? (com >> 8) & 15u : 0);
    const uint32_t c = delay + 3 + (transfers - 1) * next;
    return c > 255 ? 255 : c;
}

struct BusTiming {
    // Word reads, half reads and byte reads (index width >> 1) of the split I/O region
    // 0x1F801000-0x1F802FFF by word, and of the regions outside it with a delay/size word.
    uint8_t io[3][0x800];
    uint8_t bios[3];
    uint8_t exp1[3];
    uint8_t exp2[3];
    uint8_t exp3[3];
    constexpr BusTiming() : io(), bios(), exp1(), exp2(), exp3() { rebuild(kMemCtrlBoot); }
    constexpr void rebuild(const uint32_t* mc);
};

namespace bus_timing_detail {
constexpr bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }
}  // namespace bus_timing_detail

constexpr void BusTiming::rebuild(const uint32_t* mc) {
    using bus_timing_detail::in;
    const uint32_t com = mc[8];
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t width = 1u << k;
        const uint8_t cd = uint8_t(bus_delay_size_cycles(mc[6], com, width));
        const uint8_t spu = uint8_t(bus_delay_size_cycles(mc[5], com, width));
        const uint8_t e2 = uint8_t(bus_delay_size_cycles(mc[7], com, width));
        bios[k] = uint8_t(bus_delay_size_cycles(mc[4], com, width));
        exp1[k] = uint8_t(bus_delay_size_cycles(mc[2], com, width));
        exp2[k] = e2;
        exp3[k] = uint8_t(bus_delay_size_cycles(mc[3], com, width));
        for (uint32_t i = 0; i < 0x800u; ++i) {
            const uint32_t p = 0x1F801000u + 4 * i;
            io[k][i] = i >= 0x400u                            ? e2
                       : in(p, 0x1F801C00u, 0x1F801FFFu)      ? spu
                       : in(p, 0x1F801800u, 0x1F80180Fu)      ? cd
                                                              : uint8_t(2);
        }
    }
}

// The table again from the memory-control words (after a write to them or a state load).
void bus_timing_rebuild(const uint32_t* mem_ctrl);
