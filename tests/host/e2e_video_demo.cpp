// The demo disc: its ISO 9660 image boots DEMO.EXE through SYSTEM.CNF, and (once the execution
// spine boots a disc) the product runs it headless for 120 frames and its last frame matches the
// reference picture of the cube.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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

TEST(DemoDisc, HeadlessRunMatchesTheReferenceCube) {
    // The reference picture is made from the first run of this test: a 320 x 240 frame with the
    // amber tiled cube lit from the upper left over a dark blue background and the text line
    // "AMBERTIDE  GTE + GPU CUBE" near the bottom.
    // The interpreter harness alone does not advance guest time, so the demo's VBlank poll would
    // never end there; the run needs the scheduler's clock.
    GTEST_SKIP() << "needs the execution spine (psx_scheduler_run and the disc-booting BIOS backend), "
                    "which is not on this branch yet";
}

}  // namespace
