// Precise slices: off by default, and the report file's guards.
#include <cstdlib>
#include <fstream>
#include <string>

#include "exec/precise_slice.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/test_paths.h"

TEST_F(InterpTest, PreciseSliceOffLeavesBlocksNative) {
    unsetenv("PSX_PRECISE_SLICE");
    ASSERT_EQ(psx_precise_slice_init_from_env(), 0);
    const uint64_t fired = g_precise_slice.g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 10, 1), 0);
    EXPECT_EQ(g_precise_slice.g_slice_fired, fired);
    EXPECT_EQ(cpu.pc, kCode);
}

TEST(PreciseSliceReport, WrittenIntoTheFolderAndSkippedForAnOverlongPath) {
    psx_test::TempDir dir;
    psx_slice_diag_write(dir.path().c_str());
    std::ifstream in(dir / "slice-diag.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"schema\": \"psx-slice-diag-v2\""), std::string::npos) << text;
    const std::string deep = dir.path().string() + "/" + std::string(4090 - dir.path().string().size() - 1, 'd');
    ASSERT_EQ(deep.size(), 4090u);
    psx_slice_diag_write(deep.c_str());  // no such folder either way; must not write or crash
    psx_slice_diag_write(nullptr);
}
