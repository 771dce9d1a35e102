// The MDEC suites' register addresses and snapshot helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cop/mdec.h"

namespace mdec_test {

constexpr uint32_t DATA = 0x1F801820, CTRL = 0x1F801824;

// The device's snapshot as it stands.
inline std::vector<uint8_t> save() {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}
// A little-endian word put into a snapshot at `off`.
inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

}  // namespace mdec_test
