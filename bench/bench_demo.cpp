// The demo's speed headless with pacing off, as a multiple of the console's 59.94 frames a
// second. BM_DemoDiscFrameHeadless boots the demo disc in-process as the product does (disc in
// the drive, SYSTEM.CNF's program through the built-in BIOS backend, the host frame at VBlank)
// and times whole guest frames: guest code, GTE, GPU and the host frame between two VBlanks.
// skip:0 skips nothing, skip:1 runs as the product does by default (wait loops skipped), skip:2
// skips idle loops too.
// BM_HostFrameHeadless times the host side alone: the frame body with the display conversion.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/guest_tty.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "exec/irq_delivery.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/idle_skip.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler.h"
#include "exec/traps.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "machine/machine.h"
#include "tests/support/spine_machine.h"
#include "bench/bench_paths.h"
#include "config/runtime_paths.h"

namespace {

// Frames before timing starts: the boot and the demo's set-up (texture upload, first lists) are
// not its steady speed.
constexpr uint64_t kWarmupFrames = 30;
benchmark::State* s_state = nullptr;
uint64_t s_frames = 0;
bool s_finished = false;

// The host frame at every VBlank; it also steps the benchmark loop, one iteration a guest frame,
// and leaves guest execution through the lobby escape once the loop is done.
int demo_bench_frame() {
    sdl_vblank_present();
    if (++s_frames <= kWarmupFrames || s_finished) return 0;
    if (!s_state->KeepRunning()) {
        s_finished = true;
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

void BM_DemoDiscFrameHeadless(benchmark::State& state) {
    const std::string disc = bench_paths::demo_disc();
    if (disc.empty()) {
        state.SkipWithError("demo disc not built (needs the mipsel cross compiler and genisoimage)");
        return;
    }
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu, nullptr, disc.c_str());
    // The instruction-cache model on, as the product's CPU record creation leaves it.
    psx_icache_reset();
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
    host_frame_set_pacing(0);
    runtime_paths_set_headless(1);
    psx_poll_skip_set_switch(state.range(0) >= 1);
    psx_idle_skip_set_switch(state.range(0) >= 2);
    StartupSession session;
    session.disc_path = disc;
    if (startup_boot_program(session, &cpu) != -1) {
        state.SkipWithError("the demo disc did not boot");
        runtime_paths_set_headless(0);
        return;
    }
    s_state = &state;
    s_frames = 0;
    s_finished = false;
    gpu_set_vblank_callback(demo_bench_frame);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    runtime_paths_set_headless(0);
    psx_poll_skip_set_switch(-1);
    psx_idle_skip_set_switch(-1);
    // The next benchmark starts from a fresh machine, not from the demo's switches and records.
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    machine_reset();
    if (!s_finished) {
        state.SkipWithError("the demo stopped before the benchmark's frames were run");
        return;
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 59.94, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoDiscFrameHeadless)->ArgName("skip")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HostFrameHeadless(benchmark::State& state) {
    gpu_init();
    gpu_reset_state(1);
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x08000001);
    runtime_paths_set_headless(1);
    host_frame_reset();
    host_frame_set_pacing(0);
    static uint32_t pixels[320 * 240];
    GpuDisplayInfo info;
    for (auto _ : state) {
        HostFrameResult r;
        sdl_vblank_present_body(&r);
        gpu_get_display_info(&info);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) pixels[y * 320 + x] = gpu_display_pixel_argb(&info, x, y);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 59.94, benchmark::Counter::kIsRate);
    runtime_paths_set_headless(0);
}
BENCHMARK(BM_HostFrameHeadless);

}  // namespace
