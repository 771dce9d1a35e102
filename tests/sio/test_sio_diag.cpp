// Diagnostic records of the port: byte trace, interrupt ring, card hand-off tracer, advance
// counters, and the ACK-arm audit of synchronous receive.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/interrupts.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "tests/support/sio_bus.h"

namespace {

// The environment variable belongs to the whole process, so it is cleared on both sides of a test.
// Clearing comes before the port is set up again, so that neither setup runs with a value left by
// an earlier test.
class SioDiag : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        sio_bus::reset();
    }
    void TearDown() override {
        unsetenv("PSX_SIO_PAD_SYNC_RX");
        sio_init();
    }
};

TEST_F(SioDiag, TraceAndInterruptRingDescribeEachByte) {
    sio_bus::transfer(0, {0x01, 0x42});
    const SioTraceEntry* trace = nullptr;
    uint32_t idx = 0;
    ASSERT_EQ(sio_get_trace(&trace, &idx), 2u);
    EXPECT_EQ(idx, 2u);
    EXPECT_EQ(trace[0].seq, 1u);
    EXPECT_EQ(trace[0].tx, 0x01);
    EXPECT_EQ(trace[0].rx, 0xFF);
    EXPECT_EQ(trace[0].dev_before, 0);
    EXPECT_EQ(trace[0].dev_after, 1);
    EXPECT_EQ(trace[1].rx, 0x41);
    const SioIrqEntry* irq = nullptr;
    ASSERT_EQ(sio_get_irq_ring(&irq, nullptr), 2u);
    // The sequence number ties an interrupt to its trace entry: this one belongs to the 0x42 byte.
    EXPECT_EQ(irq[1].byte_seq, 2u);
    EXPECT_EQ(irq[1].source, 2);
    EXPECT_EQ(irq[1].delay, 170);
    // The two snapshots show bit 7 going from clear to set, so the request of the first byte was
    // already acknowledged.
    EXPECT_EQ(irq[1].istat_before & 0x80u, 0u);
    EXPECT_EQ(irq[1].istat_after & 0x80u, 0x80u);
}

TEST_F(SioDiag, HandoffTracerArmsOnCardSelectAndWatchesMask) {
    sio_card_handoff_on_imask(0x80, 0x00);
    uint32_t count = 0;
    sio_get_card_handoff(nullptr, &count);
    EXPECT_EQ(count, 0u);  // not armed yet
    sio_bus::transfer(0, {0x81});
    EXPECT_TRUE(sio_card_handoff_armed());
    sio_card_handoff_on_imask(0x80, 0x00);
    sio_card_handoff_on_imask(0x00, 0x80);
    uint32_t index = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&index, &count);
    // One entry for the select byte and one for each later mask change; the call made before
    // arming left nothing.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ring[0].kind, 4);
    EXPECT_EQ(ring[0].byte, 0x81);
    EXPECT_EQ(ring[1].kind, 3);
    EXPECT_EQ(ring[2].kind, 2);
    EXPECT_EQ(sio_card_handoff_cap(), 256u);
}

TEST_F(SioDiag, AdvanceCountsCallsAndCallsWithWork) {
    sio_advance(0);
    sio_advance(10);
    sio_bus::select(0);
    sio_write(0x1F801040u, 0x01);
    sio_advance(10);
    // Three calls were made, but the one with zero cycles is not counted. Of the other two, only
    // the last found a byte being shifted.
    EXPECT_EQ(sio_get_advance_called(), 2u);
    EXPECT_EQ(sio_get_advance_with_work(), 1u);
}

TEST_F(SioDiag, SynchronousReceiveAnswersAtOnceAndAudits) {
    // This has to be set here, after SetUp has cleared it.
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    sio_bus::select(0);
    sio_write(0x1F801040u, 0x01);
    EXPECT_EQ(sio_get_seq(), 1u);  // routed at the write
    // The early answer does not bring the interrupt forward: 1088 cycles of shifting plus 170 of
    // ACK delay make 1258.
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1258u);
    sio_advance(1258);
    EXPECT_TRUE(sio_peek_stat() & 0x0200);
    SioArmAudits a;
    sio_get_card_arm_audit(&a);
    // Address byte 0x01 selects the pad, so the exchange is booked there and the card's count
    // stays at zero.
    EXPECT_EQ(a.pad.exchanges, 1u);
    EXPECT_EQ(a.pad.armed_irq, 1u);
    EXPECT_EQ(a.card.exchanges, 0u);
}

}  // namespace
