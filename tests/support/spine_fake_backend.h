// A scripted BIOS backend for spine unit tests: each dispatch and call is recorded and runs the
// test's script, standing in for generated code.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/cpu_state.h"
#include "exec/psx_bios_backend.h"

namespace psx_test {

struct FakeBackendLog {
    std::vector<uint32_t> dispatches;                      // pc of each dispatch
    std::vector<std::pair<uint32_t, uint32_t>> calls;      // (target, ra) of each call
};

extern FakeBackendLog g_fake_log;
extern std::function<void(CPUState*, uint32_t)> g_fake_dispatch;   // may be empty
extern std::function<void(CPUState*, uint32_t, uint32_t)> g_fake_call;
extern const PsxBiosBackend g_fake_backend;

// Registers and activates the fake backend, clears the log and scripts.
void fake_backend_activate();

}  // namespace psx_test
