// Kernel bless: verdicts cached per routine, dropped by stores into bodies, patch ranges skipped
// during the comparison, the off switch and the oversized-window refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "core/kernel_patch_ranges.h"
#include "core/bios_image_internal.h"
#include "core/memory.h"
#include "tests/support/mem_fakes.h"
#include "tests/support/test_paths.h"

namespace {

// Each row is the routine's key, then its body as a start and an exclusive end: key 0x500 covers
// [0x500, 0x600).
const PsxKernelBody kBodies[] = {
    {0x500u, 0x500u, 0x600u},
    {0x800u, 0x800u, 0xA00u},  // spans several invalidation buckets
};
// Lies inside the second body, so a comparison of 0x800 has to step over these eight bytes while
// 0x500 never meets them.
const PsxKernelPatchRange kPatches[] = {{0x840u, 0x848u}};

class MemKbless : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        unsetenv("PSX_KERNEL_BLESS");
        mem_test::boot(mem_test::make_bios(0x4000));
        // An address in the window maps to ROM at 0x20000 + (address - 0x500), so body 0x800 is
        // compared with ROM 0x20300.
        g_bios_image.psx_bios_image.kbless_ram_lo = 0x500u;
        g_bios_image.psx_bios_image.kbless_ram_hi = 0x1000u;
        g_bios_image.psx_bios_image.kbless_rom_off = 0x20000u;
        g_bios_image.psx_bios_kernel_bodies = kBodies;
        g_bios_image.psx_bios_kernel_body_count = 2;
        g_bios_image.psx_bios_kernel_patch_ranges = kPatches;
        g_bios_image.psx_bios_kernel_patch_range_count = 1;
        // The BIOS copy of its kernel: RAM [0x500, 0x1000) = ROM [0x20000, 0x20B00).
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_rom_ptr() + 0x20000, 0xB00);
    }
    void TearDown() override {
        unsetenv("PSX_KERNEL_BLESS");
        mem_test::reset_neighbours();
    }
    // Slots the tests rely on: 1 is the number of matching verdicts held now, 4 the comparisons
    // made, 5 the verdicts cleared by stores, 7 the patch ranges skipped. Slot 1 falls again when
    // verdicts are dropped; the others are read as running totals.
    uint64_t stat(int i) {
        uint64_t s[8];
        psx_kernel_bless_stats(s);
        return s[i];
    }
};

TEST_F(MemKbless, VerdictIsCachedAndDroppedByAStoreIntoTheBody) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    EXPECT_EQ(psx_kernel_bless_state(), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    EXPECT_EQ(stat(4), 1u) << "one comparison for two answers";
    EXPECT_EQ(stat(1), 1u);

    uint32_t w = psx_read_word(0x80000540u);
    // Flipping one bit makes the body differ from the ROM whatever word the image holds there.
    psx_write_word(0x80000540u, w ^ 1);
    EXPECT_EQ(stat(5), 1u) << "one verdict cleared";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    EXPECT_EQ(stat(4), 2u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0) << "mismatch is cached too";
    EXPECT_EQ(stat(4), 2u);

    // Putting the word back is a store as well, so it drops the cached mismatch and the next query
    // compares afresh.
    psx_write_word(0x80000540u, w);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 1) << "other routine untouched";
}

TEST_F(MemKbless, StoreInsideAPatchRangeIsSkippedByTheNextComparison) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 1);
    // The store path does not look at patch ranges: the verdict is dropped all the same, and it is
    // the new comparison that passes over 0x840 to 0x847.
    psx_write_word(0x80000844u, 0x12345678u);
    EXPECT_EQ(stat(5), 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 1);
    EXPECT_GE(stat(7), 1u) << "patch range skipped";
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x848u), 1);
    // The query matches the exclusive end exactly; an address inside the range is not an end.
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x844u), 0);
    // 0x9F0 is 0x1F0 bytes into the body, far from its first bucket, so clearing by the start
    // address alone would miss it.
    psx_write_byte(0x800009F0u, psx_read_byte(0x800009F0u) ^ 1);
    EXPECT_EQ(stat(5), 2u) << "a store near the body's end clears it too";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 0);
}

TEST_F(MemKbless, KeysOutsideTheWindowOrTableAnswerZeroWithoutCounting) {
    // 0x4FF is the last byte below the window and 0x1000 its exclusive end, so both edges are
    // tried.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FFu), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x1000u), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700u), 0) << "no such routine";
    EXPECT_EQ(stat(3) + stat(4), 0u);
}

TEST_F(MemKbless, BulkChangesClearEveryVerdict) {
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x800u), 1);
    psx_kernel_bless_note_range(0x2000u, 0x100u);
    EXPECT_EQ(stat(1), 2u) << "outside the window";
    // [0xF00, 0x1100) touches the window's tail but neither body, and still clears both verdicts:
    // a bulk change is tested against the window, not body by body.
    psx_kernel_bless_note_range(0xF00u, 0x200u);
    EXPECT_EQ(stat(1), 0u);
}

TEST_F(MemKbless, PatchCompareWalksRangesInOrder) {
    uint8_t ram[32] = {}, rom[32] = {};
    ram[5] = 1;  // inside the first patch range
    const PsxKernelPatchRange r[] = {{4, 8}, {12, 14}};
    uint64_t skips = 0;
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, ram, rom, 0, 0, 0, 32, &skips), 0);
    EXPECT_EQ(skips, 2u);
    // Byte 20 lies outside both ranges, so it counts as a difference over 32 bytes but not over
    // the first 20, which end at byte 19.
    ram[20] = 1;
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, ram, rom, 0, 0, 0, 32, nullptr), 1);
    EXPECT_EQ(psx_kernel_patch_cmp(r, 2, ram, rom, 0, 0, 0, 20, nullptr), 0);
    // With no ranges the change at byte 5 is no longer excused.
    EXPECT_EQ(psx_kernel_patch_cmp(r, 0, ram, rom, 0, 0, 0, 8, nullptr), 1);
}

TEST_F(MemKbless, SwitchOffAnswersZeroWithItsReason) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    mem_test::boot(mem_test::make_bios(0x4000));
    // The boot cleared RAM, so the kernel is copied again; otherwise the 0 could come from a
    // mismatch and not from the switch.
    std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_rom_ptr() + 0x20000, 0xB00);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    EXPECT_STREQ(psx_kernel_bless_off_reason(), "PSX_KERNEL_BLESS=0");
    EXPECT_NE(out.find("ambertide: kernel bless: off (PSX_KERNEL_BLESS=0)"), std::string::npos);
}

TEST_F(MemKbless, ParanoidModeCatchesAChangeThatBypassedTheStorePath) {
    setenv("PSX_KERNEL_BLESS_PARANOID", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    // The cached verdict still says 1 here; the paranoid mode has to compare again to find the
    // change.
    memory_get_ram_ptr()[0x510] ^= 0xFF;  // no store path, so no invalidation
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_KERNEL_BLESS_PARANOID");
    EXPECT_NE(err.find("KBLESS PARANOID: key 00000500 body [00000500,00000600) is marked clean"),
              std::string::npos);
    uint64_t p[5];
    psx_kernel_bless_paranoid_stats(p);
    EXPECT_EQ(p[0], 1u);
    EXPECT_EQ(p[1], 1u);
    EXPECT_EQ(p[2], 0x100u);
    EXPECT_EQ(p[3], 1u);
}

using MemKblessDeathTest = MemKbless;

// The death tests' child: asks about a body from `dir`, where its crash report lands.
[[noreturn]] void bless_from(const std::filesystem::path& dir) {
    // Code 3 keeps a failed chdir apart from the expected fatal exit with 1; the exit with 0 below
    // does the same for a query that returns.
    if (chdir(dir.c_str()) != 0) std::exit(3);
    psx_kernel_bless_dispatchable(0x500u);
    std::exit(0);
}

TEST_F(MemKblessDeathTest, OversizedBodyTableEndsTheProgram) {
    // The table behind this count has two rows, so the size has to be refused before the rows are
    // walked.
    g_bios_image.psx_bios_kernel_body_count = PSX_KBLESS_MAX_ENTRIES + 1;
    uint32_t rows = 0, cap = 0;
    EXPECT_EQ(psx_kernel_bless_table_fits(&rows, &cap), 0);
    EXPECT_EQ(rows, 16385u);
    EXPECT_EQ(cap, 16384u);
    psx_test::TempDir dir;
    EXPECT_EXIT(bless_from(dir.path()),
        ::testing::ExitedWithCode(1),
        "FATAL: kernel-bless table has 16385 rows; the runtime holds 16384 \\(PSX_KBLESS_MAX_ENTRIES\\)");
}

TEST_F(MemKblessDeathTest, WindowBeyondTheRomEndsTheProgram) {
    // 0x7FF00 + 0xB00 = 0x80A00, past the ROM's end at 0x80000.
    g_bios_image.psx_bios_image.kbless_rom_off = 0x7FF00u;
    psx_test::TempDir dir;
    EXPECT_EXIT(bless_from(dir.path()),
        ::testing::ExitedWithCode(1),
        "FATAL: psx_bios_image kbless window \\[0x7FF00,\\+0xB00\\) exceeds the 524288-byte ROM");
    EXPECT_NE(psx_test::read_file(dir / "psx_crash.txt").find("kbless window"), std::string::npos);
}

}  // namespace
