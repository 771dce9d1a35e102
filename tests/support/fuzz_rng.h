// The fuzz drivers' mutation source: xorshift64, so a seed replays the same mutations on every
// machine and a failing run can be repeated from its seed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace psx_test {

struct FuzzRng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

}  // namespace psx_test
