// The demo disc: its ISO 9660 image boots DEMO.EXE through SYSTEM.CNF, and the product's headless
// session on it, run for 120 host frames, shows a last frame that matches the reference picture of
// the cube pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
#include "tests/support/demo_disc_run.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

std::string read_all(const std::string& path) { return psx_test::read_file_bytes(path); }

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

const std::string kDisc = psx_test::demo_disc_path();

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

TEST(DemoDisc, HeadlessRunMatchesTheReferenceCube) {
    // The reference (tests/host/pictures/demo_frame120.png), checked by eye: the 320-wide displayed
    // frame, the amber tiled cube turned about two axes with two faces showing - the one towards
    // the light bright, the other in shadow, the tile grout bent where each quad's two affine
    // triangles meet - over a dark blue background, and the text line "AMBERTIDE  GTE + GPU CUBE"
    // near the bottom. The comparison is exact: nothing drawn depends on the wall clock.
    if (read_all(kDisc).empty()) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler and genisoimage)";
    psx_test::TestCpu cpu{};
    const psx_test::HeadlessDemoRun run = psx_test::run_demo_headless(cpu, 120);
    ASSERT_EQ(run.boot, -1);
    EXPECT_EQ(run.host_frames, 120u);
    EXPECT_EQ(run.tty, "demo: cube running\n");

    int w = 0, h = 0;
    const std::vector<uint8_t> actual = psx_test::displayed_rgb(&w, &h);
    // 320 wide; the 240-line display range is cut to the lines an NTSC picture shows.
    ASSERT_EQ(w, 320);
    ASSERT_GT(h, 200);
    const std::filesystem::path ref_path = psx_test::source_dir() / "tests/host/pictures/demo_frame120.png";
    const std::filesystem::path out_path = psx_test::binary_dir() / "tests/host/demo_frame120.actual.png";
    EXPECT_TRUE(psx_test::picture_matches(ref_path, out_path, actual, w, h));
}

}  // namespace
