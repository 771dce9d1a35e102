// Port registers and byte timing: TX gating, the one-byte transmit buffer, ACK delay and
// interrupt 7, the ACK level's visible reads, reference ACK pulses and the clock's horizon.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/interrupts.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "tests/sio/sio_fixture.h"
#include "tests/support/sio_bus.h"

namespace {

constexpr uint32_t DATA = 0x1F801040u, STAT = 0x1F801044u, CTRL = 0x1F80104Au;

class SioPort : public sio_test::SioBusTest {
protected:
    static uint32_t irqs() { return sio_get_irq_ring(nullptr, nullptr); }
};

TEST_F(SioPort, ByteWithTxDisabledOnlyCounts) {
    sio_write(CTRL, 0x0002);  // DTR without TX enable
    uint16_t stat = sio_peek_stat();
    sio_write(DATA, 0x01);
    sio_advance(5000);
    EXPECT_EQ(sio_peek_stat(), stat);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(sio_get_tx_gated(), 1u);
    EXPECT_EQ(sio_get_tx_writes(), 1u);
    EXPECT_EQ(sio_get_seq(), 0u);  // nothing reached a device
}

TEST_F(SioPort, SecondWriteWaitsInBufferThirdIsDropped) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_write(DATA, 0x42);
    sio_write(DATA, 0x00);  // buffer already full
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[4], 1u);   // buffered
    EXPECT_EQ(pace[10], 1u);  // dropped
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
    sio_advance(1088);  // first byte ends, the buffered one starts shifting
    EXPECT_EQ(sio_get_seq(), 1u);
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[2], 1u);
    EXPECT_EQ(pace[3], 1088u);
    EXPECT_EQ(pace[4], 0u);
    sio_advance(1088);
    EXPECT_EQ(sio_get_seq(), 2u);
    EXPECT_EQ(sio_peek_rx_data(), 0x41);  // the pad saw 01 42, never the dropped byte
}

TEST_F(SioPort, AckArrives170CyclesAfterShiftWithOneInterrupt) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_advance(1087);
    EXPECT_EQ(sio_get_seq(), 0u);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x0080, 0);  // line still up at the shift end
    EXPECT_EQ(sio_cycles_to_irq(0x80), 170u);
    sio_advance(169);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0);
    EXPECT_EQ(interrupts_stat() & 0x80u, 0u);
    sio_advance(1);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0x0280);
    EXPECT_EQ(interrupts_stat() & 0x80u, 0x80u);
    EXPECT_EQ(irqs(), 1u);
    // A second ACK while STAT bit 9 is still set raises nothing further.
    sio_write(DATA, 0x42);
    sio_advance(1088 + 170);
    EXPECT_EQ(sio_peek_stat() & 0x0080, 0x0080);
    EXPECT_EQ(irqs(), 1u);
    sio_write(CTRL, 0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0);
}

TEST_F(SioPort, UntimedAckVisibleForTwoStatReads) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_advance(1088 + 170);
    EXPECT_TRUE(sio_read(STAT) & 0x80);
    EXPECT_TRUE(sio_read(STAT) & 0x80);
    EXPECT_FALSE(sio_read(STAT) & 0x80);
}

TEST_F(SioPort, HorizonIsNoneWhileInterruptMasked) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0x00), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
    sio_advance(3000);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
}

TEST_F(SioPort, DeselectAndResetReturnToIdle) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_write(DATA, 0x42);
    sio_bus::deselect();
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
    EXPECT_EQ(sio_peek_stat() & 0x0005, 0x0005);
    // The pad starts a fresh transfer at the next selection.
    auto r = sio_bus::transfer(0, {0x01, 0x42, 0, 0, 0});
    EXPECT_EQ(sio_bus::rx_of(r), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_write(CTRL, 0x0040);
    EXPECT_EQ(sio_peek_stat(), 0x0005);
    EXPECT_EQ(sio_peek_ctrl(), 0);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
}

TEST_F(SioPort, Sio1LatchesAndIgnoredRegisters) {
    sio_write(0x1F80105Au, 0xFFBF);  // every bit but the reset
    EXPECT_EQ(sio_read(0x1F80105Au), 0xFFAFu);
    sio_write(0x1F801058u, 0x1234);
    sio_write(0x1F80105Eu, 0x0088);
    EXPECT_EQ(sio_read(0x1F801058u), 0x0034u);  // the mode keeps its eight defined bits
    EXPECT_EQ(sio_read(0x1F80105Eu), 0x0088u);
    // The reset bit leaves the control word 0: the console reads 0x5678 back as 0.
    sio_write(0x1F80105Au, 0x5678);
    EXPECT_EQ(sio_read(0x1F80105Au), 0u);
    sio_write(STAT, 0);
    EXPECT_EQ(sio_read(STAT), 0x0005u);
    EXPECT_EQ(sio_read(0x1F801054u), 0u);
}

TEST_F(SioPort, TimedPadAckPulseSurvivesAcknowledge) {
    setenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "quartzline-2.2.2-digital", 1);
    sio_bus::reset();
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0x00);  // first select after power-on
    EXPECT_EQ(sio_cycles_to_irq(0x80), 64u);
    sio_advance(64);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0x0280);
    sio_write(CTRL, 0x1013);
    EXPECT_EQ(sio_peek_stat() & 0x0280, 0x0080);  // bit 9 gone, the pulse keeps bit 7
    sio_advance(31);
    EXPECT_TRUE(sio_peek_stat() & 0x0080);
    sio_advance(1);
    EXPECT_FALSE(sio_peek_stat() & 0x0080);
}

TEST_F(SioPort, PadAckModelMutesSelectionNotStartingWithSelect) {
    setenv("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nimbusline-2.8-gamepad", 1);
    sio_bus::reset();
    auto r = sio_bus::transfer(0, {0x00, 0x01, 0x42});
    for (const auto& b : r) {
        EXPECT_EQ(b.rx, 0xFF);
        EXPECT_FALSE(b.ack);
    }
    r = sio_bus::transfer(0, {0x01, 0x42});
    EXPECT_EQ(r[1].rx, 0x41);
}

}  // namespace

namespace {

TEST_F(SioPort, StaleAckLevelIsNotTakenForTheNextByte) {
    sio_bus::select(0);
    sio_write(DATA, 0x01);
    sio_advance(1088 + 170);  // ACK visible; the guest reads STAT only once
    EXPECT_TRUE(sio_read(STAT) & 0x80);
    sio_write(DATA, 0x99);    // not a pad command: the pad answers without ACK
    sio_advance(1088);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
}

}  // namespace
