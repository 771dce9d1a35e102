// The demo disc: its ISO 9660 image boots DEMO.EXE through SYSTEM.CNF, and the product's headless
// session on it, run for 120 host frames, shows a last frame that matches the reference picture of
// the cube pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "host/frame_timed_exit.h"
#include "host/host_overlay.h"
#include "host/present_sdl.h"
#include "host/startup_devices.h"
#include "host/video_startup.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

uint32_t le32(const std::string& d, size_t off) {
    return static_cast<uint8_t>(d[off]) | static_cast<uint8_t>(d[off + 1]) << 8 |
           static_cast<uint8_t>(d[off + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[off + 3])) << 24;
}

// Finds a file in the root directory of an ISO 9660 image; returns its bytes or "".
std::string iso_root_file(const std::string& iso, const std::string& name) {
    const size_t pvd = 16 * 2048;
    if (iso.size() < pvd + 2048 || iso.compare(pvd + 1, 5, "CD001") != 0) return "";
    const size_t root = pvd + 156;
    const size_t dir = static_cast<size_t>(le32(iso, root + 2)) * 2048, dir_len = le32(iso, root + 10);
    for (size_t off = dir; off < dir + dir_len && off < iso.size();) {
        const uint8_t len = static_cast<uint8_t>(iso[off]);
        if (len == 0) {
            off = (off / 2048 + 1) * 2048;
            continue;
        }
        const uint8_t name_len = static_cast<uint8_t>(iso[off + 32]);
        if (iso.compare(off + 33, name_len, name) == 0) {
            const size_t at = static_cast<size_t>(le32(iso, off + 2)) * 2048;
            return iso.substr(at, le32(iso, off + 10));
        }
        off += len;
    }
    return "";
}

const std::string kDisc = std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso";

TEST(DemoDisc, BootsDemoExeThroughSystemCnf) {
    const std::string iso = read_all(kDisc);
    if (iso.empty()) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    const std::string cnf = iso_root_file(iso, "SYSTEM.CNF;1");
    ASSERT_FALSE(cnf.empty());
    EXPECT_EQ(cnf.rfind("BOOT = cdrom:\\DEMO.EXE;1\r\n", 0), 0u) << cnf;
    const std::string exe = iso_root_file(iso, "DEMO.EXE;1");
    ASSERT_GE(exe.size(), 2048u);
    EXPECT_EQ(exe.compare(0, 8, "PS-X EXE"), 0);
    EXPECT_EQ(exe.size() % 2048, 0u);
    EXPECT_EQ(le32(exe, 0x10), 0x80010000u);  // entry point in the linker script's text
}

// The product's headless session on the demo disc, in-process: the disc mounted in the drive, its
// SYSTEM.CNF program booted through the built-in BIOS backend, the host frame registered at
// VBlank, and guest execution left after `frames` host frames. Guest time alone decides what is
// drawn, so the picture of a given frame is the same on every run.
struct HeadlessDemoRun {
    int boot = 0;              // startup_boot_program's result: -1 booted
    uint64_t host_frames = 0;  // VBlanks (host frames) when the scheduler returned
    std::string tty;
};

uint64_t s_frame_bound = 0;
uint64_t s_frames_run = 0;

int bounded_host_frame() {
    sdl_vblank_present();
    if (++s_frames_run >= s_frame_bound) {
        // The frame runs from the clock's device service; leave through the lobby escape, as the
        // in-game menu's return to the launcher does.
        psx_in_device_service = 0;
        psx_request_return_to_lobby();
    }
    return 0;
}

HeadlessDemoRun run_demo_headless(psx_test::TestCpu& cpu, uint64_t frames) {
    HeadlessDemoRun r;
    psx_test::spine_machine_reset(cpu, nullptr, kDisc.c_str());
    video_startup_reset();
    host_frame_reset();
    host_frame_timed_exit_reset();
    g_headless = 1;
    StartupSession s;
    s.disc_path = kDisc;
    r.boot = startup_boot_program(s, &cpu);
    if (r.boot != -1) return r;
    s_frame_bound = frames;
    s_frames_run = 0;
    gpu_set_vblank_callback(bounded_host_frame);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    r.host_frames = s_frames_run;
    r.tty = psx_test::spine_tty_text();
    g_headless = 0;
    return r;
}

// The displayed picture as the software present shows it (the headless run has no window to
// read back, and a screenshot request is refused headless).
std::vector<uint8_t> displayed_rgb(int* w, int* h) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *w = info.width;
    *h = info.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * info.height * 3);
    for (int y = 0; y < info.height; y++)
        for (int x = 0; x < info.width; x++) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * info.width + x) * 3];
            gpu_display_pixel_rgb(&info, x, y, &p[0], &p[1], &p[2]);
        }
    return rgb;
}

TEST(DemoDisc, HeadlessRunMatchesTheReferenceCube) {
    // The reference (tests/host/pictures/demo_frame120.png), checked by eye: the 320-wide displayed
    // frame, the amber tiled cube turned about two axes with two faces showing - the one towards
    // the light bright, the other in shadow, the tile grout bent where each quad's two affine
    // triangles meet - over a dark blue background, and the text line "AMBERTIDE  GTE + GPU CUBE"
    // near the bottom. The comparison is exact: nothing drawn depends on the wall clock.
    if (read_all(kDisc).empty()) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    psx_test::TestCpu cpu{};
    const HeadlessDemoRun run = run_demo_headless(cpu, 120);
    ASSERT_EQ(run.boot, -1);
    EXPECT_EQ(run.host_frames, 120u);
    EXPECT_EQ(run.tty, "demo: cube running\n");

    int w = 0, h = 0;
    const std::vector<uint8_t> actual = displayed_rgb(&w, &h);
    // 320 wide; the 240-line display range is cut to the lines an NTSC picture shows.
    ASSERT_EQ(w, 320);
    ASSERT_GT(h, 200);
    const std::filesystem::path ref_path = psx_test::source_dir() / "tests/host/pictures/demo_frame120.png";
    const std::filesystem::path out_path = psx_test::binary_dir() / "tests/host/demo_frame120.actual.png";
    std::vector<uint8_t> ref;
    int rw = 0, rh = 0;
    const bool have_ref = psx_test::gpu_png_read(ref_path, &ref, &rw, &rh);
    if (!have_ref || rw != w || rh != h || ref != actual) {
        std::filesystem::create_directories(out_path.parent_path());
        png_write_channels(out_path.c_str(), actual.data(), w, h, 3);
    }
    ASSERT_TRUE(have_ref) << "no reference " << ref_path << "; actual written to " << out_path;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (size_t i = 0; i < actual.size(); i += 3) {
        if (ref[i] != actual[i] || ref[i + 1] != actual[i + 1] || ref[i + 2] != actual[i + 2]) {
            const size_t p = i / 3;
            FAIL() << "first differing pixel at (" << p % w << ", " << p / w << "): reference " << int(ref[i])
                   << "," << int(ref[i + 1]) << "," << int(ref[i + 2]) << " actual " << int(actual[i]) << ","
                   << int(actual[i + 1]) << "," << int(actual[i + 2]) << "; actual picture written to "
                   << out_path;
        }
    }
}

}  // namespace
