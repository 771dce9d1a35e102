// Test fakes for the memory map's neighbours: a device table that records every call the I/O
// dispatch makes (with scripted read answers), and a boot helper with a synthetic BIOS image.
// Header only, so a suite links it without the support library depending on psx_core.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <cstring>

#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/bios_image.h"
#include "core/state_record.h"
#include "core/memory_hooks.h"
#include "core/trace_hooks.h"
#include "core/guest_context.h"
#include "core/game_phase.h"
#include "machine/machine.h"
#include "core/dma.h"
#include "core/memory.h"
#include "test_paths.h"

namespace mem_test {

struct DeviceCall {
    std::string fn;
    uint32_t addr;
    uint32_t value;
    uint32_t mask;
    bool operator==(const DeviceCall& o) const {
        return fn == o.fn && addr == o.addr && value == o.value && mask == o.mask;
    }
};

// Installs itself as the I/O dispatch's device table for its lifetime.
class FakeDevices {
public:
    FakeDevices();
    ~FakeDevices();
    std::vector<DeviceCall> calls;
    std::map<std::string, uint32_t> answers;  // read value per function name (default 0)
    static inline FakeDevices* current = nullptr;
};

// (definitions below)
// A 524,288-byte image whose word i is seed + i, and memory_init over it from a temp file.
inline std::vector<uint8_t> make_bios(uint32_t seed);
inline void boot(const std::vector<uint8_t>& bios, bool ram_8mb = false);
// Puts every module the memory tests touch back into its start-of-process state.
inline void reset_neighbours();

namespace detail {

inline void rec(const char* fn, uint32_t addr, uint32_t value = 0, uint32_t mask = 0) {
    if (FakeDevices::current) FakeDevices::current->calls.push_back({fn, addr, value, mask});
}
inline uint32_t ans(const char* fn) {
    if (!FakeDevices::current) return 0;
    auto it = FakeDevices::current->answers.find(fn);
    return it == FakeDevices::current->answers.end() ? 0 : it->second;
}

inline const PsxIoDeviceTable kFakeTable = {
    [](uint32_t a) { rec("sio_read", a); return ans("sio_read"); },
    [](uint32_t a, uint32_t v) { rec("sio_write", a, v); },
    [](int c) { rec("sio_tick", uint32_t(c)); },
    [](uint32_t o, uint32_t n) { rec("sio_card_handoff_on_imask", o, n); },
    [](uint32_t a) { rec("dma_read", a); return ans("dma_read"); },
    [](uint32_t a, uint32_t v) { rec("dma_write", a, v); },
    [](uint32_t a, uint32_t v, uint32_t m) { rec("dma_write_masked", a, v, m); },
    [](uint32_t a) { rec("timers_read", a); return ans("timers_read"); },
    [](uint32_t a, uint32_t v) { rec("timers_write", a, v); },
    [](uint32_t a) { rec("cdrom_read", a); return ans("cdrom_read"); },
    [](uint32_t a, uint32_t v) { rec("cdrom_write", a, v); },
    []() { rec("gpu_read_gpuread", 0); return ans("gpu_read_gpuread"); },
    []() { rec("gpu_read_gpustat", 0); return ans("gpu_read_gpustat"); },
    [](uint32_t w) { rec("gpu_write_gp0", 0, w); },
    [](uint32_t v) { rec("gpu_write_gp1", 0, v); },
    [](uint32_t a) { rec("gpu_set_gp0_source", a); },
    [](uint32_t a) { rec("mdec_read", a); return ans("mdec_read"); },
    [](uint32_t a, uint32_t v) { rec("mdec_write", a, v); },
    [](uint32_t a) { rec("spu_read", a); return ans("spu_read"); },
    [](uint32_t a, uint32_t v) { rec("spu_write", a, v); },
};

}  // namespace detail

inline FakeDevices::FakeDevices() {
    current = this;
    io_dispatch_set_devices(&detail::kFakeTable);
}

inline FakeDevices::~FakeDevices() {
    io_dispatch_set_devices(nullptr);
    current = nullptr;
}

inline std::vector<uint8_t> make_bios(uint32_t seed) {
    std::vector<uint8_t> img(524288);
    for (uint32_t i = 0; i < img.size() / 4; ++i) {
        uint32_t w = seed + i;
        std::memcpy(&img[i * 4], &w, 4);
    }
    return img;
}

inline void boot(const std::vector<uint8_t>& bios, bool ram_8mb) {
    psx_test::TempDir dir;
    auto path = dir / "bios.bin";
    psx_test::write_file(path, std::string(bios.begin(), bios.end()));
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    memory_init(path.c_str());
}

inline void reset_neighbours() {
    io_dispatch_set_devices(nullptr);
    machine_register_devices();
    bios_image_reset();
    fntrace_restore_game_started(0);
    memory_set_hooks(nullptr);
    core_trace_set_hooks(nullptr);
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    psx_set_debug_cpu(nullptr);
    memory_set_last_store_pc(0);
    dma_set_exec_depth(0);
    memory_set_host_store_depth(0);
    memory_store_modes_refresh();
    memory_set_cache_ctrl(0);
}

}  // namespace mem_test
