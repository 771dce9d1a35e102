// The demo disc booted headless through the product's start-up, for the renderer picture tests:
// pacing and idle skip off; `configure` runs after the host's reset and before the boot (false
// stops there); `on_vblank` serves VBlank until the guest leaves the scheduler.
#pragma once
#include <functional>
#include <string>

#include "exec/idle_skip.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"
#include "config/runtime_paths.h"

namespace psx_test {

// False when the disc is not built (the reason in *skip) or `configure` refused.
inline bool boot_demo_headless(const std::string& guest_bin_dir, const std::function<bool()>& configure,
                               GpuVblankCallback on_vblank, std::string* skip) {
    const std::string disc = guest_bin_dir + "/demo/demo.iso";
    if (read_file(disc).empty()) {
        *skip = "demo disc not built";
        return false;
    }
    static TestCpu cpu;
    spine_machine_reset(cpu, nullptr, disc.c_str());
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
    host_frame_set_pacing(0);
    runtime_paths_set_headless(1);
    psx_idle_skip_set_switch(0);
    const bool ok = !configure || configure();
    if (ok) {
        StartupSession session;
        session.disc_path = disc;
        if (startup_boot_program(session, &cpu) == -1) {
            gpu_set_vblank_callback(on_vblank);
            psx_scheduler_run(&cpu);
            gpu_set_vblank_callback(nullptr);
        }
    }
    runtime_paths_set_headless(0);
    psx_idle_skip_set_switch(-1);
    return ok;
}

}  // namespace psx_test
