// Spine test machine (see spine_machine.h).
#include "tests/support/spine_machine.h"

#include <cstring>
#include <vector>

#include "content/content_state.h"
#include "debug/debug_server_state.h"
#include "core/guest_tty.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/diag_state.h"
#include "enhance/enhance_state.h"
#include "exec/interp_bios_backend.h"
#include "exec/irq_delivery.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "host/startup/host_state.h"
#include "machine/machine.h"
#include "tests/support/test_cpu.h"
#include "mods/mods_state.h"
#include "state/rewind_state.h"

namespace psx_test {

namespace {

uint64_t s_cycle_bound = 0;
bool s_cycle_bound_hit = false;

// Runs from the clock's device service: past the bound, leave the scheduler through its lobby
// escape (the machine is reset before its next use).
void cycle_bound_check(uint64_t target, uint32_t, uint64_t) {
    if (s_cycle_bound_hit || target < s_cycle_bound) return;
    s_cycle_bound_hit = true;
    psx_cycles_set_in_device_service(0);
    psx_request_return_to_lobby();
}

// The layers above the machine join its state list as start-up has them join it.
void register_layers() {
    diag_state_register();
    rewind_state_register();
    mods_state_register();
    enhance_state_register();
    content_state_register();
    debug_server_state_register();
    startup_state_register();
}

}  // namespace

void spine_machine_reset(TestCpu& cpu, const std::string* rom, const char* disc) {
    register_layers();
    // The record of the previous test may be gone: the reset must not read or write through it.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    machine_reset();
    MachineConfig config{};
    if (rom) {
        config.bios_image = reinterpret_cast<const uint8_t*>(rom->data());
        config.bios_size = rom->size();
    }
    // A path that cannot open unmounts any earlier disc.
    config.disc_path = disc ? disc : "/nonexistent/no-disc.cue";
    machine_init(&config);
    psx_test::cpu_reset_on_bus(cpu);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
}

std::string spine_tty_text() {
    std::vector<char> buf(1 << 16);
    uint64_t total = 0;
    size_t n = psx_guest_tty_snapshot(buf.data(), buf.size(), &total);
    return std::string(buf.data(), n);
}

SpineRun spine_run(CPUState& cpu, const std::string& exe, uint64_t max_cycles) {
    SpineRun r;
    char err[128] = "";
    psx_bios_activate(&psx_interp_bios_backend);
    const uint8_t* data = exe.empty() ? nullptr : reinterpret_cast<const uint8_t*>(exe.data());
    if (!psx_interp_boot(&cpu, data, exe.size(), err, sizeof err)) {
        r.stop = err;
        return r;
    }
    s_cycle_bound = psx_get_cycle_count() + max_cycles;
    s_cycle_bound_hit = false;
    if (max_cycles) {
        psx_cycles_set_sample(cycle_bound_check, 1u << 16);
    }
    r.scheduler_result = psx_scheduler_run(&cpu);
    psx_cycles_set_sample(nullptr, 0);
    r.cycle_bound_hit = s_cycle_bound_hit;
    r.exited = psx_interp_program_exited();
    r.exit_code = psx_interp_exit_code();
    r.tty = spine_tty_text();
    r.stop = psx_interp_last_stop();
    if (r.cycle_bound_hit) r.stop = "guest-cycle bound reached";
    return r;
}

}  // namespace psx_test
