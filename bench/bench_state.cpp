// Save states and rewind on the demo disc's machine after 60 frames (real RAM, VRAM and SPU RAM,
// so zlib sees real data). BM_SaveStateFile writes a slot file (zlib level 1, temporary file,
// fsync, rename); BM_SaveStateBuffer is the compressed image alone; BM_LoadState applies a slot
// image (raw:0) or a rewind image (raw:1); BM_RewindCapture is one raw capture into a full
// rewind ring (fresh:0, the steady state) or into fresh memory (fresh:1), with its share of a
// 60 Hz frame at the default interval of 15; BM_DemoFrameRewind times whole demo frames with
// rewind off (0) and on at an interval of 15 and of 1, while the ring fills (steady:0) and past
// its first fill (steady:1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_session.h"
#include "host/video/video_startup.h"
#include "state/boot_state.h"
#include "state/rbe_snap_ring.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/support/spine_machine.h"
#include "bench/bench_frame_loop.h"
#include "bench/bench_paths.h"

namespace {

constexpr double kFrameMs = 1000.0 / 59.94;
constexpr uint32_t kBios = 0, kEntry = 0x80010000u;
psx_test::TestCpu s_cpu;
bench_frames::FrameLoop s_loop;

int frame_cb() {
    psx_rewind_note_frame();
    s_loop.step();
    return 0;
}

// Boots the demo and runs `warmup` frames, then `state` (when given) times one frame per
// iteration. False when the demo disc is not built.
bool run_demo(uint64_t warmup, benchmark::State* state) {
    const std::string disc = bench_paths::demo_disc();
    if (disc.empty()) return false;
    psx_test::spine_machine_reset(s_cpu, nullptr, disc.c_str());
    video_startup_reset();
    StartupSession s;
    s.disc_path = disc;
    if (startup_boot_program(s, &s_cpu) != -1) return false;
    s_loop.start(state, warmup);
    gpu_set_vblank_callback(frame_cb);
    psx_scheduler_run(&s_cpu);
    gpu_set_vblank_callback(nullptr);
    s_loop.state = nullptr;
    return true;
}

bool demo_machine(benchmark::State& state) {
    if (run_demo(60, nullptr)) return true;
    state.SkipWithError("demo disc not built (needs the mipsel cross compiler and genisoimage)");
    return false;
}

void BM_SaveStateFile(benchmark::State& state) {
    if (!demo_machine(state)) return;
    const std::string path = (std::filesystem::temp_directory_path() / ("bench_state_" + std::to_string(getpid()) + ".pst")).string();
    for (auto _ : state)
        if (!boot_state_save(&s_cpu, kBios, kEntry, path.c_str())) state.SkipWithError("save failed");
    state.counters["file_KiB"] = (double)std::filesystem::file_size(path) / 1024.0;
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveStateFile)->Unit(benchmark::kMillisecond);

void BM_SaveStateBuffer(benchmark::State& state) {
    if (!demo_machine(state)) return;
    size_t size = 0;
    for (auto _ : state) {
        uint8_t* img = nullptr;
        if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &img, &size)) state.SkipWithError("save failed");
        std::free(img);
    }
    state.counters["image_KiB"] = (double)size / 1024.0;
}
BENCHMARK(BM_SaveStateBuffer)->Unit(benchmark::kMillisecond);

// raw:0 a slot image (zlib sections inflated), raw:1 a rewind image (sections used in place).
void BM_LoadState(benchmark::State& state) {
    if (!demo_machine(state)) return;
    uint8_t* img = nullptr;
    size_t size = 0;
    const bool made = state.range(0) ? boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &img, &size)
                                     : boot_state_save_buffer(&s_cpu, kBios, kEntry, &img, &size);
    if (!made) return state.SkipWithError("save failed");
    for (auto _ : state)
        if (!boot_state_load_buffer_quiet(img, size, kBios, kEntry, &s_cpu)) state.SkipWithError("load failed");
    std::free(img);
}
BENCHMARK(BM_LoadState)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RewindCapture(benchmark::State& state) {
    if (!demo_machine(state)) return;
    RbeSnapRing* ring = rbe_snap_ring_create(4);
    uint32_t tick = 0;
    for (; tick < 8; ++tick) psx_capture_ring_save(ring, tick, &s_cpu, kBios, kEntry);  // full ring
    const bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        if (fresh) {
            // A ring still filling up: every capture writes into memory touched for the first time.
            state.PauseTiming();
            rbe_snap_ring_destroy(ring);
            ring = rbe_snap_ring_create(1);
            state.ResumeTiming();
        }
        if (!psx_capture_ring_save(ring, tick++, &s_cpu, kBios, kEntry)) state.SkipWithError("capture failed");
    }
    rbe_snap_ring_destroy(ring);
    // One capture every 15 frames (the default), as a share of one 60 Hz frame.
    state.counters["per_frame_pct_at_15"] = benchmark::Counter(
        (double)state.iterations() * 15.0 * kFrameMs / 100.0 / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RewindCapture)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Whole frames with rewind capturing on its schedule; arg 0 is rewind off.
void BM_DemoFrameRewind(benchmark::State& state) {
    psx_rewind_reset();
    if (state.range(0) > 0) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval((int)state.range(0));
        psx_rewind_configure(kBios, kEntry);
    }
    const IrqServiceHooks saved = *irq_service_hooks_get();
    savestate_install_hooks();
    // Past the first ring's worth of captures: the steady state reuses the evicted buffers.
    const bool steady = state.range(1) != 0;
    const bool ok = run_demo(30 + (steady ? (uint64_t)(state.range(0) * psx_rewind_depth() + 1) : 0), &state);
    irq_service_set_hooks(&saved);
    const int snaps = psx_rewind_snap_count();
    psx_rewind_reset();
    if (!ok) return state.SkipWithError("demo disc not built");
    state.counters["snapshots"] = snaps;
    state.counters["frame_share_pct"] = benchmark::Counter(
        (double)state.iterations() * 100.0 / kFrameMs / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DemoFrameRewind)
    ->ArgNames({"interval", "steady"})
    ->Args({0, 1})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ThumbRender(benchmark::State& state) {
    if (!demo_machine(state)) return;
    static uint32_t px[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    for (auto _ : state) savestate_render_thumb(px);
}
BENCHMARK(BM_ThumbRender)->Unit(benchmark::kMicrosecond);
}  // namespace
