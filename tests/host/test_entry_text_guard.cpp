// The text image guard of session start: its length comes from the configuration's text size,
// bounded by the file and by main RAM, from a local executable or the disc's boot file.
#include "core/dirty_ram.h"
#include "host/startup/text_image_guard.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A PS-X EXE with `text` bytes after its header, loaded at `load`.
std::string exe_image(uint32_t load, size_t text) {
    std::string f(2048 + text, '\0');
    std::memcpy(f.data(), "PS-X EXE", 8);
    std::memcpy(f.data() + 0x18, &load, 4);
    for (size_t i = 0; i < text; ++i) f[2048 + i] = char(i * 7 + 1);
    return f;
}

struct TextGuard : ::testing::Test {
    psx_test::TempDir dir;
    std::string out;
    void SetUp() override { startup_text_image_guard_reset(); }
    void TearDown() override { startup_text_image_guard_reset(); }
    bool arm(const std::filesystem::path& exe, uint32_t size, const std::string& disc) {
        testing::internal::CaptureStdout();
        const bool armed = arm_text_image_guard(exe, size, disc);
        out = testing::internal::GetCapturedStdout();
        return armed;
    }
    std::pair<uint32_t, uint32_t> range() {
        uint32_t lo = 0, hi = 0;
        EXPECT_TRUE(dirty_ram_text_image_range(&lo, &hi));
        return {lo, hi};
    }
};

}  // namespace

TEST(TextGuardRules, LengthIsTheTextSizeBoundedByFileAndRam) {
    struct Case { uint32_t load, size; uint64_t file; uint32_t ram, length; };
    const Case cases[] = {
        {0x10000u, 0x1000u, 0x8000u, 0x200000u, 0x1000u},      // the text size, not the file's size
        {0x10000u, 0x9000u, 0x8000u, 0x200000u, 0x8000u},      // a short file bounds it
        {0x1F0000u, 0x20000u, 0x40000u, 0x200000u, 0x10000u},  // 2 MiB RAM ends the text
        {0x1F0000u, 0x20000u, 0x40000u, 0x800000u, 0x20000u},  // 8 MiB holds it
        {0x10000u, 0u, 0x8000u, 0x200000u, 0u},
        {0x1F800000u, 0x100u, 0x100u, 0x200000u, 0u},          // not main RAM
    };
    for (const Case& c : cases)
        EXPECT_EQ(startup_text_guard_length(c.load, c.size, c.file, c.ram), c.length) << std::hex << c.load << " " << c.size;
}

TEST(TextGuardRules, BootNameFromSystemCnf) {
    struct Case { const char* cnf; const char* name; };
    const Case cases[] = {
        {"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n", "SLUS_123.45"},
        {"boot=CDROM:/dir/Sub\\Game.Exe;1", "Game.Exe"},
        {"BOOT = cdrom:\\\\MAIN.EXE\tjunk", "MAIN.EXE"},
        {"BOOT = cdrom:", ""},
        {"BOOT = disc:\\MAIN.EXE;1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(startup_text_guard_boot_name(c.cnf, std::strlen(c.cnf)), c.name) << c.cnf;
    // At most 65 characters are taken.
    const std::string long_cnf = "cdrom:" + std::string(70, 'A');
    EXPECT_EQ(startup_text_guard_boot_name(long_cnf.data(), long_cnf.size()), std::string(65, 'A'));
}

TEST_F(TextGuard, LocalExecutableRegistersTheTextSizeAtItsLoadAddress) {
    psx_test::write_file(dir / "GAME.EXE", exe_image(0x80010000u, 0x3000));
    ASSERT_TRUE(arm(dir / "GAME.EXE", 0x1000u, ""));
    EXPECT_EQ(out, "ambertide: text image guard armed (0x80010000..0x80011000, local EXE)\n");
    EXPECT_EQ(range(), std::make_pair(0x10000u, 0x11000u));
    // Armed once: a second call keeps the first image.
    ASSERT_TRUE(arm(dir / "GAME.EXE", 0x2000u, ""));
    EXPECT_EQ(out, "");
    EXPECT_EQ(range().second, 0x11000u);
}

TEST_F(TextGuard, DiscBootFileWhenNoLocalExecutable) {
    const std::filesystem::path iso = psx_test::make_iso(
        dir.path(), "game.iso",
        {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", exe_image(0x80020000u, 0x800)}}, "GAME");
    ASSERT_FALSE(iso.empty()) << "genisoimage is needed for this test";
    ASSERT_TRUE(arm(dir / "missing" / "SLUS_000.01", 0x4000u, iso.string()));
    EXPECT_EQ(out, "ambertide: text image guard armed (0x80020000..0x80020800, disc MAIN.EXE)\n");
    EXPECT_EQ(range(), std::make_pair(0x20000u, 0x20800u));
}

TEST_F(TextGuard, NothingToRegisterLeavesItUnarmed) {
    psx_test::write_file(dir / "HEADER.EXE", exe_image(0x80010000u, 0));
    psx_test::write_file(dir / "GAME.EXE", exe_image(0x80010000u, 0x100));
    const struct { std::filesystem::path exe; uint32_t size; } cases[] = {
        {dir / "HEADER.EXE", 0x1000u},  // a header alone
        {dir / "GAME.EXE", 0u},         // no text size
        {"", 0x1000u},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(arm(c.exe, c.size, (dir / "no.iso").string())) << c.exe;
        EXPECT_EQ(out, "ambertide: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) "
                       "\xE2\x80\x94 native text dispatch will be conservative\n");
    }
}

// A 4 GiB executable (sparse here) with a valid header: only what its header says is read, and a
// header whose text cannot fit in main RAM is refused by name; neither grows memory to its size.
TEST_F(TextGuard, HugeExecutablesAreReadOnlyAsFarAsTheirHeaderSays) {
    struct Case {
        const char* what;
        uint32_t declared;  // the header's text size
        bool armed;
        std::string line;   // first line printed
    } cases[] = {
        {"header fits", 0x1000u, true, "ambertide: text image guard armed (0x80010000..0x80011000, local EXE)\n"},
        {"header beyond RAM", 0xFFFFF800u, false,
         "ambertide: " + (dir / "HUGE.EXE").string() + " is not used for the text image guard: its header gives "
         "0xFFFFF800 bytes of text at 0x80010000, more than main RAM holds there\n"},
        {"header just beyond RAM", 0x1F0001u, false,
         "ambertide: " + (dir / "HUGE.EXE").string() + " is not used for the text image guard: its header gives "
         "0x1F0001 bytes of text at 0x80010000, more than main RAM holds there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startup_text_image_guard_reset();
        std::string head = exe_image(0x80010000u, 0x4000);
        std::memcpy(head.data() + 0x1C, &c.declared, 4);
        psx_test::write_file(dir / "HUGE.EXE", head);
        std::filesystem::resize_file(dir / "HUGE.EXE", 4ull << 30);
        EXPECT_EQ(arm(dir / "HUGE.EXE", 0x200000u, ""), c.armed);
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.line);
        if (c.armed) {
            EXPECT_EQ(range(), std::make_pair(0x10000u, 0x11000u));
        }
    }
}

// The same bound for the disc's boot file: its header's size, not the file's.
TEST_F(TextGuard, DiscBootFileIsReadOnlyAsFarAsItsHeaderSays) {
    std::string exe = exe_image(0x80020000u, 0x3000);
    const uint32_t declared = 0x800;
    std::memcpy(exe.data() + 0x1C, &declared, 4);
    const std::filesystem::path iso = psx_test::make_iso(
        dir.path(), "game.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", exe}}, "GAME");
    ASSERT_FALSE(iso.empty()) << "genisoimage is needed for this test";
    ASSERT_TRUE(arm("", 0x4000u, iso.string()));
    EXPECT_EQ(range(), std::make_pair(0x20000u, 0x20800u));
}
