// SPU register interface on a hand-driven clock: volume encodings, ENDX, SPUCNT reaching SPUSTAT,
// the data port and DMA with their wrap, the IRQ address check and its acknowledge.
#include <gtest/gtest.h>

#include "core/psx_cycles.h"
#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

class SpuRegs : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

TEST_F(SpuRegs, FixedVolumeEncodingsAndCurrentVolumeWindow) {
    struct Case { uint16_t reg; uint16_t window; } cases[] = {
        {0x4000, 0x8000}, {0x3FFF, 0x7FFE}, {0x0001, 0x0002}, {0x7FFF, 0xFFFE}, {0x0000, 0x0000}};
    for (const auto& c : cases) {
        wv(5, 0, c.reg);
        EXPECT_EQ(rd(5 * 16), c.reg);
        EXPECT_EQ(spu_read(0x1F801E00u + 5 * 4), c.window) << std::hex << c.reg;
    }
    // Right side lives 2 bytes further in the window.
    wv(5, 1, 0x1234);
    EXPECT_EQ(spu_read(0x1F801E00u + 5 * 4 + 2), 0x2468);
}

TEST_F(SpuRegs, SweepVolumeReadsMovingLevel) {
    wr(0x1AA, 0x8000);
    wv(0, 0, 0x3000);              // fixed: level 6000
    wv(0, 0, 0x8000 | 0x7F);       // sweep, linear increase, never rate: level stays
    EXPECT_EQ(rd(0), 0x6000);
    wv(0, 0, 0x8000 | 0x00);       // fastest linear increase
    wv(0, 2, 0x1000);
    wv(0, 3, 0x0200);
    wr(0x188, 1);                  // a voice must be active for voice sweeps to run
    run_samples(2);
    uint16_t after = rd(0);
    EXPECT_NE(after, 0x8000);
    EXPECT_GT((int16_t)after, 0x6000);
}

TEST_F(SpuRegs, MainVolumeReadsAndCurrentMainVolume) {
    wr(0x180, 0x2000);
    EXPECT_EQ(rd(0x180), 0x2000);
    EXPECT_EQ(rd(0x1B8), 0x4000);
}

TEST_F(SpuRegs, SpucntReachesSpustatAfterOneSample) {
    wr(0x1AA, 0x8030);
    EXPECT_EQ(rd(0x1AE) & 0x3F, 0);
    advance_cycles(767);
    EXPECT_EQ(rd(0x1AE) & 0x3F, 0);
    advance_cycles(1);
    uint16_t st = rd(0x1AE);
    EXPECT_EQ(st & 0x3F, 0x30);
    EXPECT_EQ(st & 0x80, 0x80);  // bit 5 mirrored into bit 7
}

TEST_F(SpuRegs, EndxWriteDoesNotClearLatch) {
    std::vector<uint8_t> blk(16, 0);
    blk[1] = 0x01;
    upload(0x1000, blk);
    wr(0x1AA, 0x8000);
    wv(2, 2, 0x1000);
    wv(2, 3, 0x1000 / 8);
    wr(0x188, 1 << 2);
    run_samples(1);
    EXPECT_EQ(rd(0x19C) & 4, 4);
    wr(0x19C, 0);
    EXPECT_EQ(rd(0x19C) & 4, 4);
    wr(0x188, 1 << 2);  // key-on clears the voice's bit
    EXPECT_EQ(rd(0x19C) & 4, 0);
}

TEST_F(SpuRegs, DataPortAndDmaAdvanceAndWrap) {
    wr(0x1A6, 0xFFFF);  // 7FFF8
    for (int i = 0; i < 4; i++) wr(0x1A8, (uint16_t)(0x1100 + i));
    uint8_t tail[8];
    ASSERT_EQ(spu_ram_peek(0x7FFF8, tail, 100), 8u);
    EXPECT_EQ(tail[0], 0x00);
    EXPECT_EQ(tail[1], 0x11);
    EXPECT_EQ(tail[6], 0x03);
    wr(0x1A8, 0xBEEF);  // transfer address wrapped to 0
    EXPECT_EQ(spu_get_ram()[0], 0xEF);
    EXPECT_EQ(spu_get_ram()[1], 0xBE);

    // DMA: a word at 7FFFE would cross the end, so nothing is stored and the address wraps to 2.
    wr(0x1A6, 0xFFFF);
    spu_dma_write(0x11111111);  // 7FFF8
    spu_dma_write(0x22222222);  // 7FFFC
    EXPECT_EQ(spu_get_ram()[0x7FFFC], 0x22);
    wr(0x1A6, 0xFFFF);
    EXPECT_EQ(spu_dma_read(), 0x11111111u);
    EXPECT_EQ(spu_dma_read(), 0x22222222u);
    EXPECT_EQ(spu_dma_read(), 0xBEEFu);  // wrapped to 0
}

TEST_F(SpuRegs, DmaWordAcrossTheEndIsDropped) {
    // The data port can place the address at 7FFFE; a DMA word there is dropped.
    wr(0x1A6, 0xFFFF);
    for (int i = 0; i < 3; i++) wr(0x1A8, 0);
    spu_get_ram()[2] = 0x5A;
    spu_dma_write(0xAAAAAAAA);
    EXPECT_EQ(spu_get_ram()[0x7FFFE], 0);
    EXPECT_EQ(spu_get_ram()[0], 0);
    EXPECT_EQ(spu_get_ram()[2], 0x5A);
    // The address is now 2: the next word lands there.
    spu_dma_write(0x01020304);
    EXPECT_EQ(spu_get_ram()[2], 0x04);
}

TEST_F(SpuRegs, IrqFiresOnceAndRearmsAfterAcknowledge) {
    wr(0x1A4, 0x0100);
    wr(0x1A6, 0x0100);
    EXPECT_FALSE(take_spu_irq());
    wr(0x1AA, 0xC040);
    EXPECT_TRUE(take_spu_irq());
    EXPECT_EQ(rd(0x1AE) & 0x40, 0x40);
    wr(0x1AA, 0xC040);
    EXPECT_FALSE(take_spu_irq());
    wr(0x1AA, 0x8000);
    EXPECT_EQ(rd(0x1AE) & 0x40, 0);
    wr(0x1AA, 0xC040);
    EXPECT_TRUE(take_spu_irq());
    SpuEvent ev[4];
    uint32_t n = spu_event_get(ev, 4);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[0].kind, 5);
    EXPECT_EQ(ev[0].voice, 255);
    EXPECT_EQ(ev[0].value, 0x800u);
    EXPECT_EQ(ev[0].pitch, 0);
    EXPECT_EQ(ev[0].vol_l, 0);
}

TEST_F(SpuRegs, IrqFromEachSource) {
    // Each source hits the IRQ unit once; a second hit before the acknowledge stays silent.
    struct Src { const char* name; void (*arm)(); void (*hit)(); } sources[] = {
        {"data port", [] { wr(0x1A4, 0x200); wr(0x1A6, 0x1FF); },
         [] { for (int i = 0; i < 5; i++) wr(0x1A8, 1); }},
        {"dma", [] { wr(0x1A4, 0x200); wr(0x1A6, 0x1FF); },
         [] { for (int i = 0; i < 3; i++) spu_dma_write(1); }},
        {"voice fetch", [] { wr(0x1A4, 0x400); },
         [] { wv(0, 3, 0x400); wv(0, 2, 0x1000); wr(0x188, 1); run_samples(2); }},
        {"capture", [] { wr(0x1A4, 0x800 / 8 + 4); }, [] { run_samples(20); }},
        {"reverb", [] { wr(0x1A2, 0xF000); wr(0x1A4, 0xF000); }, [] { run_samples(4); }},
    };
    for (const auto& s : sources) {
        reset();
        s.arm();
        wr(0x1AA, 0xC040);
        EXPECT_FALSE(take_spu_irq()) << s.name;
        s.hit();
        EXPECT_TRUE(take_spu_irq()) << s.name;
        s.hit();
        EXPECT_FALSE(take_spu_irq()) << s.name << " fired twice without acknowledge";
        wr(0x1AA, 0x8000);
        wr(0x1AA, 0xC040);
        take_spu_irq();
        EXPECT_EQ(spu_event_total() >= 1, true);
    }
}

TEST_F(SpuRegs, OutOfRangeAccesses) {
    spu_write(0x1F801E10u, 0x1234);
    EXPECT_EQ(spu_read(0x1F801E10u), 0);
    EXPECT_EQ(spu_read(0x1F801E60u), 0);
    EXPECT_EQ(spu_read(0x1F801BFEu), 0);
    uint8_t b[4];
    EXPECT_EQ(spu_ram_peek(0x80000, b, 4), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
    EXPECT_EQ(spu_ram_peek(0x7FFFE, b, 4), 2u);
    EXPECT_EQ(spu_dma_ready(), 1);
    EXPECT_EQ(spu_get_ram_bytes(), 524288u);
}
