// Headless demo-disc session (demo_disc_run.h).
#include "tests/support/demo_disc_run.h"

#include <fstream>
#include <iterator>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/host_overlay.h"
#include "host/video/present_sdl.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "tests/support/gpu_png.h"
#include "config/runtime_paths.h"

namespace psx_test {
namespace {
// Boots a disc headless, runs the scheduler until enough VBlanks have passed, and offers the
// displayed picture for comparison with a reference PNG. The VBlank callback takes no arguments,
// so run_demo_headless passes it the bound and the counter through these statics, and two runs
// must not overlap. After a run, displayed_rgb reads the picture from the GPU and picture_matches
// compares it.
uint64_t s_frame_bound = 0;
uint64_t s_frames_run = 0;

int bounded_host_frame() {
    sdl_vblank_present();
    // Counts after presenting, so a bound of 3 leaves during the third VBlank with the count at 3;
    // a bound of 0 leaves at the first.
    if (++s_frames_run >= s_frame_bound) {
        // The frame runs from the clock's device service; leave through the lobby escape, as the
        // in-game menu's return to the launcher does.
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}
}  // namespace

std::string demo_disc_path() { return std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso"; }

std::string read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

HeadlessDemoRun run_demo_headless(TestCpu& cpu, uint64_t frames, const std::function<void()>& configure,
                                  const std::string& disc_path) {
    HeadlessDemoRun r;
    const std::string disc = disc_path.empty() ? demo_disc_path() : disc_path;
    spine_machine_reset(cpu, nullptr, disc.c_str());
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
    runtime_paths_set_headless(1);
    // Runs after the resets, so that they do not undo what it sets, and before the boot, so that
    // the program starts with it.
    if (configure) configure();
    StartupSession s;
    s.disc_path = disc;
    r.boot = startup_boot_program(s, &cpu);
    // Here -1 is success; for any other result the caller gets host_frames 0 and an empty tty.
    if (r.boot != -1) return r;
    s_frame_bound = frames;
    // The counter keeps the last run's value, so it is cleared before the callback can fire.
    s_frames_run = 0;
    gpu_set_vblank_callback(bounded_host_frame);
    psx_scheduler_run(&cpu);
    // Unhooked so that a later VBlank in the same process does not count against this run's bound.
    gpu_set_vblank_callback(nullptr);
    r.host_frames = s_frames_run;
    r.tty = spine_tty_text();
    runtime_paths_set_headless(0);
    return r;
}

std::vector<uint8_t> displayed_rgb(int* w, int* h) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *w = info.width;
    *h = info.height;
    // Three bytes per pixel, rows from the top without padding: at width 320, pixel (2, 1) starts
    // at (320 + 2) * 3 = 966.
    std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * info.height * 3);
    for (int y = 0; y < info.height; y++)
        for (int x = 0; x < info.width; x++) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * info.width + x) * 3];
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    return rgb;
}

::testing::AssertionResult picture_matches(const std::filesystem::path& ref_path,
                                           const std::filesystem::path& actual_path, const std::vector<uint8_t>& rgb,
                                           int w, int h) {
    std::vector<uint8_t> ref;
    int rw = 0, rh = 0;
    const bool have_ref = gpu_png_read(ref_path, &ref, &rw, &rh);
    // Exact equality with no tolerance; a match returns before anything is written, so only
    // failures leave a picture behind.
    if (have_ref && rw == w && rh == h && ref == rgb) return ::testing::AssertionSuccess();
    std::filesystem::create_directories(actual_path.parent_path());
    png_write_channels(actual_path.c_str(), rgb.data(), w, h, 3);
    // Tested before the sizes, so that a missing reference is not reported as a size mismatch.
    if (!have_ref)
        return ::testing::AssertionFailure() << "no reference " << ref_path << "; actual written to " << actual_path;
    if (rw != w || rh != h)
        return ::testing::AssertionFailure() << "reference is " << rw << "x" << rh << ", actual " << w << "x" << h
                                             << "; actual written to " << actual_path;
    // Steps by whole pixels; the sizes are known to agree here, so one index serves both pictures.
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (ref[i] != rgb[i] || ref[i + 1] != rgb[i + 1] || ref[i + 2] != rgb[i + 2]) {
            // Back from byte offset to position: offset 966 at width 320 is pixel 322, reported as
            // (2, 1).
            const size_t p = i / 3;
            return ::testing::AssertionFailure()
                   << "first differing pixel at (" << p % w << ", " << p / w << "): reference " << int(ref[i]) << ","
                   << int(ref[i + 1]) << "," << int(ref[i + 2]) << " actual " << int(rgb[i]) << "," << int(rgb[i + 1])
                   << "," << int(rgb[i + 2]) << "; actual picture written to " << actual_path;
        }
    // Reached when the loop finds no differing pixel although the vectors compared unequal.
    return ::testing::AssertionFailure() << "pictures differ";
}

}  // namespace psx_test
