// Scripted BIOS backend (see spine_fake_backend.h).
#include "tests/support/spine_fake_backend.h"

namespace psx_test {

FakeBackendLog g_fake_log;
std::function<void(CPUState*, uint32_t)> g_fake_dispatch;
std::function<void(CPUState*, uint32_t, uint32_t)> g_fake_call;

namespace {
const PsxBiosImage kFakeImage = {0, 0, 0, 0, 0x80000F10u, 0x80000u, 0, 0, "", "FAKE", 0};
void fake_dispatch(CPUState* cpu, uint32_t pc) {
    // Logged before the script runs, so a script can already find its own dispatch as the last
    // entry.
    g_fake_log.dispatches.push_back(pc);
    if (g_fake_dispatch) g_fake_dispatch(cpu, pc);
}
void fake_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    g_fake_log.calls.emplace_back(target, ra);
    if (g_fake_call) g_fake_call(cpu, target, ra);
}
}  // namespace

// The header's extern declaration gives this const object external linkage; without it, other test
// sources could not link to it.
const PsxBiosBackend g_fake_backend = {&kFakeImage, fake_dispatch, fake_call, nullptr, 0, nullptr, 0, nullptr};

void fake_backend_activate() {
    // Log and scripts are emptied here, so a test must install its scripts after this call.
    g_fake_log = FakeBackendLog{};
    g_fake_dispatch = nullptr;
    g_fake_call = nullptr;
    psx_bios_register(&g_fake_backend);
    psx_bios_activate(&g_fake_backend);
}

}  // namespace psx_test
