// The precision shadow carried through the CPU hooks: the cases where a vertex word moves,
// is rebuilt or is clobbered, checked against the shadow each leaves behind.
#include <gtest/gtest.h>

#include "cop/pgxp.h"

namespace {

constexpr uint32_t kRam = 0x80010000u;
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | imm; }
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t f) { return rs << 21 | rt << 16 | rd << 11 | f; }
uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x12u << 26 | rt << 16 | rd << 11; }

struct Shadow {
    int current = 0;
    uint32_t word = 0, flags = 0, z = 0;
    int32_t x = 0, y = 0;
};
Shadow shadow(int kind, uint32_t n) {
    Shadow s;
    pgxp_debug_shadow(kind, n, &s.current, &s.word, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

class Pgxp : public ::testing::Test {
protected:
    void SetUp() override {
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
        pgxp_set_cpu_mode(0);
        ASSERT_EQ(pgxp_active(), 1);
    }
    void TearDown() override { pgxp_set_enabled(0); }
    // The GTE projects (210.5, 145.5) at depth 600; the guest moves it to register 8.
    static constexpr uint32_t kWord = (145u << 16) | 210u;
    void project_into_r8() {
        pgxp_gte_push_sxy(int32_t(210.5 * 65536), int32_t(145.5 * 65536), 600, kWord);
        psx_pgxp_cop2(nullptr, mfc2(8, 14), kWord, 0);
    }
};

TEST_F(Pgxp, AVertexWordKeepsItsShadowThroughRegistersAndMemory) {
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 29, 8, 0), kRam, kWord);      // SW r8
    psx_pgxp_load(nullptr, i_type(0x23, 29, 9, 0), kRam, kWord);       // LW r9
    const Shadow r9 = shadow(1, 9);
    EXPECT_TRUE(r9.current);
    EXPECT_EQ(r9.flags, uint32_t(PGXP_X | PGXP_Y | PGXP_Z));
    EXPECT_EQ(r9.x, int32_t(210.5 * 65536));
    EXPECT_EQ(r9.z, 600u);
    int32_t x, y;
    uint16_t z;
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord, 210, 145, &x, &y, &z), 2);
    EXPECT_EQ(y, int32_t(145.5 * 65536));
    // Another word at the same place (a packet rebuilt by the guest) gets no shadow position.
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord + 1, 211, 145, &x, &y, &z), 0);
    EXPECT_EQ(x, 211 << 16);
}

TEST_F(Pgxp, RebuiltAndClobberedWords) {
    struct Case {
        const char* name;
        void (*act)();
        uint32_t reg;  // register or memory word inspected (0: memory at kRam)
        uint32_t flags;
        int32_t x, y;
    };
    const Case cases[] = {
        {"LUI then ORI builds an exact vertex from constants",
         [] {
             psx_pgxp_alu(nullptr, i_type(0x0F, 0, 4, 0x0050), 0x00500000u, 0, 0x0050);
             psx_pgxp_alu(nullptr, i_type(0x0D, 4, 4, 0x0030), 0x00500030u, 0x00500000u, 0x0030);
         },
         4, PGXP_X | PGXP_Y, 0x30 << 16, 0x50 << 16},
        {"an AND with the 11-bit mask keeps both coordinates and moves them",
         [] {
             const uint32_t w = (0x0800u + 145u) << 16 | (0x0800u + 210u);
             pgxp_gte_push_sxy(int32_t((2048 + 210.5) * 65536), int32_t((2048 + 145.5) * 65536), 600, w);
             psx_pgxp_cop2(nullptr, mfc2(8, 14), w, 0);
             psx_pgxp_alu(nullptr, i_type(0x0F, 0, 9, 0x07FF), 0x07FF0000u, 0, 0x07FF);
             psx_pgxp_alu(nullptr, i_type(0x0D, 9, 9, 0x07FF), 0x07FF07FFu, 0x07FF0000u, 0x07FF);
             psx_pgxp_alu(nullptr, r_type(8, 9, 10, 0x24), w & 0x07FF07FFu, w, 0x07FF07FFu);
         },
         10, PGXP_X | PGXP_Y | PGXP_Z, int32_t(210.5 * 65536), int32_t(145.5 * 65536)},
        {"a byte store into the high half keeps x and drops y",
         [] {
             pgxp_gte_push_sxy(int32_t(210.5 * 65536), int32_t(145.5 * 65536), 600, (145u << 16) | 210u);
             psx_pgxp_cop2(nullptr, i_type(0x3A, 0, 14, 0), (145u << 16) | 210u, kRam);  // SWC2
             psx_pgxp_store(nullptr, i_type(0x28, 0, 5, 0), kRam + 2, 0x77);
         },
         0, PGXP_X, int32_t(210.5 * 65536), int32_t(145.5 * 65536)},
        {"outside CPU mode ADDIU 4 leaves a plain shadow",
         [] {
             psx_pgxp_cop2(nullptr, mfc2(8, 14), (145u << 16) | 210u, 0);
             psx_pgxp_alu(nullptr, i_type(0x09, 8, 11, 4), (145u << 16) | 214u, (145u << 16) | 210u, 4);
         },
         11, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_invalidate_all();
        project_into_r8();
        c.act();
        const Shadow s = c.reg ? shadow(1, c.reg) : shadow(0, kRam);
        EXPECT_TRUE(s.current);
        EXPECT_EQ(s.flags & 0x7F, c.flags);
        if (c.flags & PGXP_X) EXPECT_EQ(s.x, c.x);
        if (c.flags & PGXP_Y) EXPECT_EQ(s.y, c.y);
    }
}

TEST_F(Pgxp, CheckpointRollsAWordBackToItsValueBeforeTheFirstStore) {
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
    pgxp_checkpoint_begin();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 0, 0), kRam, 0);
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 0, 0), kRam, 5);
    psx_pgxp_alu(nullptr, i_type(0x0F, 0, 8, 1), 0x10000u, 0, 1);
    EXPECT_EQ(shadow(0, kRam).flags, 0u);
    pgxp_checkpoint_rollback();
    const Shadow m = shadow(0, kRam), r8 = shadow(1, 8);
    EXPECT_EQ(m.word, kWord);
    EXPECT_EQ(m.x, int32_t(210.5 * 65536));
    EXPECT_EQ(r8.word, kWord) << "registers come back from the copy";
    pgxp_checkpoint_rollback();  // none open: nothing happens
    EXPECT_EQ(shadow(0, kRam).word, kWord);
}

TEST_F(Pgxp, ToleranceAndSuppression) {
    // 0.6 units from the integer: refused at tolerance 0.5, accepted with the test disabled.
    pgxp_gte_push_sxy(int32_t(210.6 * 65536), int32_t(145.5 * 65536), 600, kWord);
    psx_pgxp_cop2(nullptr, i_type(0x3A, 0, 14, 0), kWord, kRam);
    int32_t x, y;
    uint16_t z;
    pgxp_set_tolerance(0.5f);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord, 210, 145, &x, &y, &z), 0);
    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord, 210, 145, &x, &y, &z), 2);
    pgxp_set_tolerance(0.5f);
    EXPECT_EQ(pgxp_suppress_end(), 0) << "ending a suppression never begun";
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_active(), 0);
    pgxp_invalidate_all();  // deferred
    EXPECT_TRUE(shadow(0, kRam).current);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_FALSE(shadow(0, kRam).current);
}

}  // namespace
