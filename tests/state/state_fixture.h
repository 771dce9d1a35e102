// A clean machine for save-state tests and the image walkers the refusal cases edit images with.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "machine/machine.h"
#include "state/boot_state.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/support/spine_machine.h"

namespace state_test {

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

inline uint32_t le32(const std::vector<uint8_t>& d, size_t o) {
    return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | (uint32_t)d[o + 3] << 24;
}
inline void set32(std::vector<uint8_t>& d, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[o + i] = (uint8_t)(v >> (8 * i));
}

struct SectionAt {
    uint32_t id, encoding;
    size_t header;  // offset of the 16-byte section header
    uint64_t stored;
};
inline std::vector<SectionAt> sections(const std::vector<uint8_t>& img) {
    std::vector<SectionAt> out;
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < le32(img, 28) && off + 16 <= img.size(); ++i) {
        const uint64_t stored = le32(img, off + 8) | (uint64_t)le32(img, off + 12) << 32;
        out.push_back({le32(img, off), le32(img, off + 4), off, stored});
        off += 16 + stored;
    }
    return out;
}

// The machine with the CPU parked at the entry point, every module reset.
struct Machine {
    psx_test::TestCpu cpu;
    Machine() {
        psx_test::spine_machine_reset(cpu);
        savestate_reset();
        psx_rewind_reset();
        cancel_pending_states();
        boot_state_set_mod_hooks(nullptr);
        cpu.pc = kEntry;
        // A recognisable machine: some RAM and registers that are not reset values.
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < 4096; ++i) ram[0x20000 + i] = (uint8_t)(i * 7 + 3);
        cpu.gpr[4] = 0xDEADBEEFu;
    }
    ~Machine() { boot_state_set_mod_hooks(nullptr); }
    std::vector<uint8_t> image(bool raw) {
        uint8_t* p = nullptr;
        size_t n = 0;
        const int ok = raw ? boot_state_save_buffer_raw(&cpu, kBios, kEntry, &p, &n)
                           : boot_state_save_buffer(&cpu, kBios, kEntry, &p, &n);
        std::vector<uint8_t> v;
        if (ok) v.assign(p, p + n);
        std::free(p);
        return v;
    }
    int load(const std::vector<uint8_t>& img, uint32_t bios = kBios, uint32_t entry = kEntry) {
        return boot_state_load_buffer(img.data(), img.size(), bios, entry, &cpu);
    }
};

}  // namespace state_test
