// MDEC save-state section: sizes, the round trip, refusals and the colour-decode age.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cop/mdec.h"
#include "core/psx_cycles.h"
#include "tests/cop/mdec_fixture.h"
#include "tests/support/state_records.h"

namespace {

using mdec_test::CTRL, mdec_test::DATA, mdec_test::put32, mdec_test::save;

void put64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
    put32(b, off, uint32_t(v));
    put32(b, off + 4, uint32_t(v >> 32));
}

// At cycle 5000: decoded output left unread and a command half-way through its parameters.
void pending_output_and_half_a_command() {
    psx_cycles_set_count(5000);
    for (uint32_t w : {0x38000006u, 0xFE000000u, 0xFE000000u, 0xFE000000u, 0xFE000000u, 0xFE000000u, 0xFE000000u})
        mdec_write(DATA, w);
    for (int i = 0; i < 10; ++i) mdec_read(DATA);
    mdec_write(DATA, 0x40000001u);
    mdec_write(DATA, 0x01020304u);
    mdec_write(CTRL, 0x60000000u);
    mdec_read(CTRL);
}

class MdecState : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_set_count(0);
        mdec_init();
    }
};

TEST_F(MdecState, IdleDeviceWrites340Bytes) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    EXPECT_EQ(mdec_snapshot_write(nullptr), 340u);
}

TEST_F(MdecState, WriteValidateReadWriteIsIdentical) {
    // Pending output plus a command half-way through its parameters.
    pending_output_and_half_a_command();
    const auto first = save();
    EXPECT_EQ(first.size(), 340u + 2 * 2 + 512);
    ASSERT_EQ(mdec_snapshot_validate(first.data(), uint32_t(first.size())), 1);
    mdec_init();
    psx_cycles_set_count(5000);
    ASSERT_EQ(mdec_snapshot_prepare(first.data(), uint32_t(first.size())), 1);
    ASSERT_EQ(mdec_snapshot_read(first.data(), uint32_t(first.size())), 1);
    EXPECT_EQ(save(), first);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFF, 30u);  // 31 parameter words still expected, minus one
}

// The guest record, byte for byte, after a save with output unread and a command half-way, more
// work, a fresh init (which frees the buffers) and the read at the same clock.
TEST_F(MdecState, GuestRecordComesBackByteForByte) {
    pending_output_and_half_a_command();
    size_t count = 0;
    const PsxStateRecord* records = mdec_state_records(&count);
    const auto saved = psx_test::take_records(records, count,
                                              [](const PsxStateRecord& r) { return r.kind == PSX_STATE_GUEST; });
    ASSERT_FALSE(saved.empty());
    const auto image = save();
    psx_cycles_set_count(90000);
    for (int i = 0; i < 40; ++i) mdec_write(DATA, 0x0A0B0C0Du);
    mdec_init();
    psx_cycles_set_count(5000);
    ASSERT_EQ(mdec_snapshot_read(image.data(), uint32_t(image.size())), 1);
    EXPECT_EQ(psx_test::records_differing(saved), "");
    EXPECT_EQ(save(), image);  // the buffers' live parts came back too
}

TEST_F(MdecState, RefusalsChangeNothing) {
    auto good = save();
    struct Case {
        const char* what;
        size_t off;
        uint32_t value;
    } cases[] = {
        {"version 3", 0x000, 3},        {"out_len below out_pos", 0x030, 8}, {"too many params", 0x144, 0x400001},
        {"expected too large", 0x008, 0x400001}, {"output too large", 0x148, 0x800001}, {"short of its data", 0x144, 4},
    };
    const auto before = save();
    for (const auto& c : cases) {
        auto b = good;
        put32(b, c.off, c.value);
        EXPECT_EQ(mdec_snapshot_validate(b.data(), uint32_t(b.size())), 0) << c.what;
        EXPECT_EQ(mdec_snapshot_read(b.data(), uint32_t(b.size())), 0) << c.what;
        EXPECT_EQ(save(), before) << c.what;
    }
    EXPECT_EQ(mdec_snapshot_validate(good.data(), 339), 0);
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 340), 0);
    // Extra bytes after the output data are ignored under the whole-command model.
    good.push_back(0xAA);
    EXPECT_EQ(mdec_snapshot_validate(good.data(), uint32_t(good.size())), 1);
}

TEST_F(MdecState, ColourAgeAcrossLoad) {
    auto b = save();
    psx_cycles_set_count(100000);
    put64(b, 0x14C, 1000);
    put32(b, 0x000, 1);  // version 1: an age of exactly 1000 means no decode
    ASSERT_EQ(mdec_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), ~0ull);
    put32(b, 0x000, 2);
    ASSERT_EQ(mdec_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1000u);
    EXPECT_EQ(mdec_recently_active(0), 1);
}

}  // namespace
