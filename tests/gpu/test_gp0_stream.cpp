// GP0 word stream: command lengths, CPU<->VRAM transfers, polylines and protocol errors.
#include <unistd.h>

#include "gpu/gpu_internal.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/test_paths.h"

using psx_test::gp0;

// Counts include the command word: 0x3C has four vertices of colour, position and texture word, 12
// in all, the first colour sharing the command word. -1 marks polylines, which run until a
// terminator, and 0 marks opcodes that are no command.
TEST_F(GpuTest, WordCountTableCoversEveryOpcodeClass) {
    struct Case { uint8_t op; int words; } cases[] = {
        {0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9}, {0x30, 6}, {0x34, 9},
        {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4}, {0x58, -1}, {0x60, 3}, {0x64, 4},
        {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3}, {0x78, 2}, {0x7C, 3}, {0x80, 4}, {0xA0, 3},
        {0xC0, 3}, {0xE1, 1}, {0xEF, 1}, {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
    for (const Case& c : cases) EXPECT_EQ(gp0_command_word_count(c.op), c.words) << std::hex << int(c.op);
    // The unsigned variant shows the polyline's -1 as 0xFFFFFFFF.
    EXPECT_EQ(gpu_gp0_command_word_count(0x4A), 0xFFFFFFFFu);
}

// Every command fits the 16-word buffer, so a command whose words would run past it can only be a
// broken record; it stops the run instead of writing beyond the buffer.
TEST_F(GpuTest, CommandWordsPastTheBufferHaltTheRun) {
    // The state is written by hand, as the longest fixed command in the table above takes 12 words
    // and cannot fill the buffer.
    psx_test::InvariantHalt halt;
    PSX_EXPECT_INVARIANT_HALT(
        halt,
        {
            g_gpu.gp0_state = 1;
            g_gpu.gp0_cmd_buf[0] = 0x3C000000u;
            g_gpu.gp0_words_collected = 16;
            g_gpu.gp0_words_needed = 20;
            gpu_write_gp0_body(0);
        },
        "GP0 command 0x3C000000 has 16 of 20 words", "g_gpu.gp0_words_collected >= 1");
}

// Size 0 x 0 means 1024 x 512 pixels, two to a word: 262144 words. GP1(01h) abandons the transfer,
// so nothing is expected any more.
TEST_F(GpuTest, UploadOfSizeZeroExpectsWholeVram) {
    gp0({0xA1000000u, 0, 0});
    EXPECT_EQ(gpu_dma_vram_upload_words(), 262144u);
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(gpu_dma_vram_upload_words(), 0u);
}

// Three pixels round up to two words. The spare half 0x4444 must not reach x 13, and the backend
// hears of the upload once, with its true width of 3.
TEST_F(GpuTest, OddUploadDropsTheLastHighHalfAndCommits) {
    gp0({0xA0000000u, 10u | (20u << 16), 3u | (1u << 16)});
    EXPECT_EQ(gpu_dma_vram_upload_words(), 2u);
    gp0({0x22221111u, 0x44443333u});
    EXPECT_EQ(px(10, 20), 0x1111);
    EXPECT_EQ(px(11, 20), 0x2222);
    EXPECT_EQ(px(12, 20), 0x3333);
    EXPECT_EQ(px(13, 20), 0);
    EXPECT_EQ(gpu_dma_vram_upload_words(), 0u);
    EXPECT_EQ(calls("transfer_in"), std::vector<std::string>{"transfer_in 10 20 3 1"});
    gp0({0x02001F00u, 0, 1u | (1u << 16)});  // the next word is a command again
    EXPECT_EQ(calls("fill").size(), 1u);
}

// With check mask on, 0x2222 replaces the unmasked pixel 0 while 0x1111 is refused at pixel 1,
// whose bit 15 is set. With set mask on, 5 is stored as 0x8005.
TEST_F(GpuTest, UploadHonoursMaskBits) {
    gp0({0xA0000000u, 0, 2u | (1u << 16), 0x80001234u});  // pixel 1 carries bit 15
    gp0({0xE6000002u});                                   // check mask
    gp0({0xA0000000u, 0, 2u | (1u << 16), 0x11112222u});
    EXPECT_EQ(px(0, 0), 0x2222);
    EXPECT_EQ(px(1, 0), 0x8000);
    gp0({0xE6000001u});  // set mask
    gp0({0xA0000000u, 4u, 1u | (1u << 16), 0x00000005u});
    EXPECT_EQ(px(4, 0), 0x8005);
}

// Four columns from x 1022 are 1022, 1023, 0 and 1, and the second row goes from y 511 to 0. Each
// axis wraps on its own: pixel 4 stays on row 511.
TEST_F(GpuTest, UploadWrapsAtVramEdges) {
    gp0({0xA0000000u, 1022u | (511u << 16), 4u | (2u << 16)});
    gp0({0x00020001u, 0x00040003u, 0x00060005u, 0x00080007u});
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1, 511), 4);
    EXPECT_EQ(px(1022, 0), 5);
    EXPECT_EQ(px(1, 0), 8);
}

TEST_F(GpuTest, VramReadReturnsPixelsAndThenTheLatch) {
    gp0({0xA0000000u, 100u | (50u << 16), 2u | (2u << 16), 0x22221111u, 0x44443333u});
    gp0({0xC0000000u, 100u | (50u << 16), 2u | (2u << 16)});
    // Bit 27 says VRAM data is waiting; it drops once the second and last word has been read.
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    // GP1(10h) with index 7 puts the GPU version, 2, into the latch that GPUREAD returns outside a
    // transfer.
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    EXPECT_EQ(gpu_get_c0_count(), 1u);
}

TEST_F(GpuTest, MonoPolylineTakesTerminatorPatternAsSecondVertex) {
    // 0x55555555 parses as (-683, -683); the vertices around it are within one segment's reach.
    gp0({0x48FFFFFFu, gpu_vtx(-680, -680), 0x55555555u, gpu_vtx(-670, -670), 0x50005000u});
    EXPECT_EQ(calls("line"), (std::vector<std::string>{"line -680 -680 -683 -683 7fff", "line -683 -683 -670 -670 7fff"}));
    // A recorded fill proves that 0x50005000 closed the polyline; otherwise these words would have
    // been taken as more vertices.
    gp0({0x02000000u, 0, 1u | (1u << 16)});
    EXPECT_EQ(calls("fill").size(), 1u);
}

// The first 0x55555555 stands where the second vertex's colour is due and is used as one: 0x55 >>
// 3 = 10 in each channel gives 294a. Once a segment exists, the same pattern in a colour's place
// ends the line.
TEST_F(GpuTest, ShadedPolylineSeesTerminatorOnlyAfterASegment) {
    gp0({0x5800001Fu, gpu_vtx(0, 0), 0x55555555u, gpu_vtx(5, 5), 0x000000FFu, gpu_vtx(9, 9), 0x50005000u});
    EXPECT_EQ(calls("shaded_line"), (std::vector<std::string>{"shaded_line 0 0 3 5 5 294a", "shaded_line 5 5 294a 9 9 1f"}));
}

// The first segment is 1100 wide and is dropped, yet its end (100, 0) still becomes the start of
// the next.
TEST_F(GpuTest, PolylineSkipsLongSegmentButMovesOn) {
    gp0({0x48000000u, gpu_vtx(-1000, 0), gpu_vtx(100, 0), gpu_vtx(110, 0), 0x55555555u});
    EXPECT_EQ(calls("line"), std::vector<std::string>{"line 100 0 110 0 0"});
}

TEST_F(GpuTest, UnknownCommandIsAFatalHaltWithItsMessage) {
    psx_test::TempDir dir;
    // The statement runs in a child process, so the halt does not end the suite; the parent then
    // reads the crash file the child left in `dir`.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) _exit(3);
            gpu_write_gp0(0xF0000000u);
        },
        ::testing::ExitedWithCode(1), "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)");
    EXPECT_EQ(psx_test::read_file(dir / "psx_crash.txt"), "GPU GP0 unknown command 0xF0 (word 0xF0000000)\n");
    GPU_EXPECT_HALT(gpu_write_gp0(0x1F000000u), "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

TEST_F(GpuTest, StatisticsCountByClass) {
    // The zeros after 0x02000000 and 0x20000000 are operands, so only the leading word counts as a
    // NOP.
    gp0({0x00000000u, 0x02000000u, 0, 0x00010010u, 0xE1000000u, 0x20000000u, 0, 0, 0});
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop, 1u);
    EXPECT_EQ(fill, 1u);
    EXPECT_EQ(draw, 1u);
    EXPECT_EQ(env, 4u);  // the fixture opened the draw area with three
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(gpu_get_opcode_count(0x20), 1u);
}

TEST_F(GpuTest, UploadHistoryStopsAt128) {
    for (int i = 0; i < 130; i++) gp0({0xA0000000u, 0, 1u | (1u << 16), 0x1234u});
    EXPECT_EQ(gpu_get_a0_count(), 128u);
    uint16_t w = 0;
    uint32_t first = 0, words = 0;
    // Outputs the caller does not want are passed as null.
    ASSERT_TRUE(gpu_get_a0_history(0, nullptr, nullptr, &w, nullptr, &first, nullptr, &words));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(first, 0x1234u);
}
