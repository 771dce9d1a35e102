// The precision shadow carried through the CPU hooks: the cases where a vertex word moves,
// is rebuilt or is clobbered, checked against the shadow each leaves behind.
#include <gtest/gtest.h>

#include "cop/pgxp.h"
#include "core/dma.h"
#include "core/memory.h"

namespace {

// A KSEG0 address: masked with 0x1FFFFF, as the raw-write test does, it becomes physical 0x10000.
constexpr uint32_t kRam = 0x80010000u;
// Fields are ORed in without masking, so imm must fit 16 bits; a negative immediate is passed as
// its 16-bit pattern. i_type(0x2B, 29, 8, 0) gives 0xAFA80000, SW r8, 0(r29).
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | imm; }
// The primary opcode stays 0. There is no separate shift amount: callers fold it into f, so SLL by
// 4 passes 4 << 6 | 0x00.
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t f) { return rs << 21 | rt << 16 | rd << 11 | f; }
// With the rs field left at 0, a COP2 opcode is MFC2, the move from GTE data register rd to CPU
// register rt.
uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x12u << 26 | rt << 16 | rd << 11; }

struct Shadow {
    int current = 0;
    uint32_t word = 0, flags = 0, z = 0;
    int32_t x = 0, y = 0;
};
// Kind 0 takes a memory address in n, kind 1 a CPU register number. The zeroed defaults mean that
// a field the call leaves alone reads as 0.
Shadow shadow(int kind, uint32_t n) {
    Shadow s;
    pgxp_debug_shadow(kind, n, &s.current, &s.word, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

class Pgxp : public ::testing::Test {
protected:
    // The tracker's state is global, so each test starts from tracking on, no shadows and CPU mode
    // off; tests that need CPU mode turn it on themselves. A failed assertion here makes gtest
    // skip the test body.
    void SetUp() override {
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
        pgxp_set_cpu_mode(0);
        ASSERT_EQ(pgxp_active(), 1);
    }
    void TearDown() override { pgxp_set_enabled(0); }
    // The GTE projects (210.5, 145.5) at depth 600; the guest moves it to register 8.
    static constexpr uint32_t kWord = (145u << 16) | 210u;
    // Coordinates are 16.16 fixed point: 210.5 becomes 13795328, and halves are exact, so tests
    // can compare with equality. kWord is the packed integer vertex, y in the high half and x in
    // the low. The push must come first, because the MFC2 then reads the newest projected point
    // from data register 14 and must be given the same word.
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
    // The lookup is given the packed word as well as the address, and the integer coordinates to
    // fall back on. Here it returns 2 and fills in the sub-pixel position.
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord, 210, 145, &x, &y, &z), 2);
    EXPECT_EQ(y, int32_t(145.5 * 65536));
    // Another word at the same place (a packet rebuilt by the guest) gets no shadow position.
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord + 1, 211, 145, &x, &y, &z), 0);
    // On a refusal the outputs are still written, from the integer coordinates: 211 becomes 211 <<
    // 16.
    EXPECT_EQ(x, 211 << 16);
}

TEST_F(Pgxp, RebuiltAndClobberedWords) {
    // Each act runs with r8 already holding the projected vertex. The lambdas capture nothing, so
    // they convert to plain function pointers.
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
             // LUI supplies the high half, y = 0x50, and ORI the low half, x = 0x30. No projection
             // is involved, so the expected flags carry no depth.
             psx_pgxp_alu(nullptr, i_type(0x0F, 0, 4, 0x0050), 0x00500000u, 0, 0x0050);
             psx_pgxp_alu(nullptr, i_type(0x0D, 4, 4, 0x0030), 0x00500030u, 0x00500000u, 0x0030);
         },
         4, PGXP_X | PGXP_Y, 0x30 << 16, 0x50 << 16},
        {"an AND with the 11-bit mask keeps both coordinates and moves them",
         [] {
             // Both halves have bit 11 set, 0x0891 and 0x08D2. The mask 0x07FF removes 2048 from
             // each, leaving 145 and 210, and the shadow has to move by the same 2048 while
             // keeping its fraction: 2258.5 becomes 210.5.
             const uint32_t w = (0x0800u + 145u) << 16 | (0x0800u + 210u);
             pgxp_gte_push_sxy(int32_t((2048 + 210.5) * 65536), int32_t((2048 + 145.5) * 65536), 600, w);
             psx_pgxp_cop2(nullptr, mfc2(8, 14), w, 0);
             // The mask is built by instructions rather than assumed, so that r9 has a shadow of
             // its own matching 0x07FF07FF when the AND reads it.
             psx_pgxp_alu(nullptr, i_type(0x0F, 0, 9, 0x07FF), 0x07FF0000u, 0, 0x07FF);
             psx_pgxp_alu(nullptr, i_type(0x0D, 9, 9, 0x07FF), 0x07FF07FFu, 0x07FF0000u, 0x07FF);
             psx_pgxp_alu(nullptr, r_type(8, 9, 10, 0x24), w & 0x07FF07FFu, w, 0x07FF07FFu);
         },
         10, PGXP_X | PGXP_Y | PGXP_Z, int32_t(210.5 * 65536), int32_t(145.5 * 65536)},
        {"a byte store into the high half keeps x and drops y",
         [] {
             pgxp_gte_push_sxy(int32_t(210.5 * 65536), int32_t(145.5 * 65536), 600, (145u << 16) | 210u);
             psx_pgxp_cop2(nullptr, i_type(0x3A, 0, 14, 0), (145u << 16) | 210u, kRam);  // SWC2
             // SB at offset 2 changes a byte of the high half, since memory is little-endian. The
             // low half, x, is untouched and keeps its precision.
             psx_pgxp_store(nullptr, i_type(0x28, 0, 5, 0), kRam + 2, 0x77);
         },
         0, PGXP_X, int32_t(210.5 * 65536), int32_t(145.5 * 65536)},
        {"outside CPU mode ADDIU 4 leaves a plain shadow",
         [] {
             // ADDIU gives 214 in the low half. The shadow must still be current for that new word
             // but carry no precise coordinate.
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
        // Register 0 is hardwired to zero on the CPU, so its number is free to mean the memory
        // word.
        const Shadow s = c.reg ? shadow(1, c.reg) : shadow(0, kRam);
        EXPECT_TRUE(s.current);
        // The comparison covers the low seven flag bits; higher bits may differ without failing
        // the case.
        EXPECT_EQ(s.flags & 0x7F, c.flags);
        // A coordinate counts only when its flag is expected, so the 145.5 listed for the byte
        // store is not compared.
        if (c.flags & PGXP_X) { EXPECT_EQ(s.x, c.x); }
        if (c.flags & PGXP_Y) { EXPECT_EQ(s.y, c.y); }
    }
}

TEST_F(Pgxp, CheckpointRollsAWordBackToItsValueBeforeTheFirstStore) {
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
    pgxp_checkpoint_begin();
    // Two stores hit the same word, so a rollback that kept the state before the latest store
    // would bring back 0 instead of kWord.
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 0, 0), kRam, 0);
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 0, 0), kRam, 5);
    // The LUI overwrites r8, which makes register recovery visible separately from memory
    // recovery.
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
    // A negative tolerance turns the distance test off, so the same shadow that was just refused
    // is now returned.
    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(kRam, kWord, 210, 145, &x, &y, &z), 2);
    pgxp_set_tolerance(0.5f);
    EXPECT_EQ(pgxp_suppress_end(), 0) << "ending a suppression never begun";
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_active(), 0);
    // While suppressed, the invalidation is held back: the shadow is still current on the next
    // line and goes away when the suppression ends.
    pgxp_invalidate_all();  // deferred
    EXPECT_TRUE(shadow(0, kRam).current);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_FALSE(shadow(0, kRam).current);
}

}  // namespace

namespace {

// Writes the CPU did not make drop the shadows of the words they overwrite; the shadow of the
// next word survives.
TEST_F(Pgxp, RawWritesIntoRamDropTheShadowsOfTheirWords) {
    struct Case {
        const char* name;
        void (*write)(uint32_t phys);
    };
    const Case cases[] = {
        {"an ordering-table DMA",
         [](uint32_t p) {
             // The DMA control register is written first, with channel 6 enabled, then the address
             // and a count of one word. The channel control comes last because its start bits
             // launch the transfer. A single word means that only p is overwritten and the
             // neighbour at p + 4 is left alone.
             dma_write(0x1F8010F0u, 0x0FEDCBA9u);
             dma_write(0x1F8010E0u, p);
             dma_write(0x1F8010E4u, 1);
             dma_write(0x1F8010E8u, 0x11000002u);
         }},
        {"a host store", [](uint32_t p) { psx_host_write_word(0x80000000u | p, 0x1234u); }},
        {"a host disc read", [](uint32_t p) {
             // Four bytes cover exactly one word, so the shadow at the next address has to
             // survive.
             const uint8_t bytes[4] = {1, 2, 3, 4};
             ASSERT_EQ(dma_host_cdrom_write(p, bytes, 4, -1), 1);
         }},
    };
    // These writes do not go through the psx_pgxp hooks. The callback registered here connects the
    // memory code to the shadows, and it is global, so it is cleared again after the loop.
    memory_set_shadow_invalidate(pgxp_invalidate_word);
    const uint32_t phys = kRam & 0x1FFFFFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_invalidate_all();
        // Both words get a shadow from r8: the first is the target, the second shows that the drop
        // does not spread.
        project_into_r8();
        psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
        psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam + 4, kWord);
        ASSERT_TRUE(shadow(0, kRam).current);
        c.write(phys);
        EXPECT_FALSE(shadow(0, kRam).current);
        EXPECT_TRUE(shadow(0, kRam + 4).current);
    }
    memory_set_shadow_invalidate(nullptr);
}

}  // namespace

namespace {

// A captured word comes back exactly inside the checkpoint it was taken in, and only there.
TEST_F(Pgxp, ACapturedWordShadowRestoresExactly) {
    PgxpWordShadow none{}, rec{}, older{};
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
    ASSERT_EQ(pgxp_capture_word_shadow(kRam, kWord, &older), 1);
    // After the invalidation the same word is stored at the same address, so older matches in both
    // and can be refused later only for its generation. Its capture also shows that capturing,
    // unlike restoring, works with no checkpoint open.
    pgxp_invalidate_all();
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
    EXPECT_EQ(pgxp_capture_word_shadow(kRam + 2, kWord, &rec), 0) << "unaligned";
    EXPECT_EQ(pgxp_capture_word_shadow(0xC0000000u, kWord, &rec), 0) << "above 0xBFFFFFFF";
    EXPECT_EQ(pgxp_capture_word_shadow(kRam, kWord, nullptr), 0);
    EXPECT_EQ(pgxp_restore_word_shadow(kRam, kWord, &none), 0) << "no checkpoint open";

    pgxp_checkpoint_begin();
    ASSERT_EQ(pgxp_capture_word_shadow(kRam, kWord, &rec), 1);
    EXPECT_EQ(rec.present, 1u);
    // The record holds 0x00010000 for kRam, not the KSEG0 address that was passed in.
    EXPECT_EQ(rec.address, kRam & 0x1FFFFFu) << "masked form";
    const Shadow before = shadow(0, kRam);
    // The store writes the same word from r0, so the memory value still matches the record while
    // the precise position is lost. Only the restore can bring it back.
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 0, 0), kRam, kWord);  // the guest rewrites it plain

    struct Case {
        const char* name;
        uint32_t address, word;
        bool relocated;
        int result;
    };
    // Order matters: kRam + 8 is refused by the plain restore before the relocated one fills it.
    const Case cases[] = {
        {"another word", kRam, kWord + 1, false, 0},
        {"another address without relocation", kRam + 8, kWord, false, 0},
        {"its own address", kRam, kWord, false, 1},
        {"relocated to another address", kRam + 8, kWord, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = c.relocated ? pgxp_restore_relocated_word_shadow(c.address, c.word, &rec)
                                  : pgxp_restore_word_shadow(c.address, c.word, &rec);
        EXPECT_EQ(r, c.result);
        if (!r) continue;
        const Shadow s = shadow(0, c.address);
        EXPECT_TRUE(s.current);
        EXPECT_EQ(s.word, before.word);
        EXPECT_EQ(s.flags, before.flags);
        EXPECT_EQ(s.x, before.x);
        EXPECT_EQ(s.y, before.y);
        EXPECT_EQ(s.z, before.z);
    }
    EXPECT_EQ(pgxp_restore_word_shadow(kRam, kWord, &older), 0) << "a record of an older generation";
    pgxp_checkpoint_rollback();
    EXPECT_FALSE(shadow(0, kRam + 8).current) << "the relocated restore is undone with the rest";
    EXPECT_TRUE(shadow(0, kRam).current);
    EXPECT_EQ(shadow(0, kRam).x, before.x);
}

}  // namespace

namespace {

// The 4 in the rs field selects MTC2, the move from CPU register rt into GTE data register rd.
uint32_t mtc2(uint32_t rt, uint32_t rd) { return 0x12u << 26 | 4u << 21 | rt << 16 | rd << 11; }
// r9 = 210 standing for 210.5: the low half of the projected word in r8.
void s_half() { psx_pgxp_alu(nullptr, i_type(0x0C, 8, 9, 0xFFFF), 210u, (145u << 16) | 210u, 0xFFFF); }

// CPU mode: a vertex half's precision rides through integer arithmetic as a double, lands back in
// memory as a sub-pixel shadow and feeds the GTE's matrix products.
TEST_F(Pgxp, CpuModeCarriesVertexHalvesAsDoubles) {
    // The value is the integer the register should hold, and the double is looked up against it.
    // When has is false the lookup must return 0 and expect is ignored.
    struct Case {
        const char* name;
        void (*act)();
        int kind;  // 1 CPU register, 2 GTE data register
        uint32_t reg, value;
        bool has;
        double expect;
    };
    const Case cases[] = {
        {"OR with register 0 takes the masked half's value",
         [] { s_half(); psx_pgxp_alu(nullptr, r_type(9, 0, 10, 0x25), 210u, 210u, 0); }, 1, 10, 210, true, 210.5},
        {"ADDIU adds the immediate",
         [] {
             s_half();
             psx_pgxp_alu(nullptr, i_type(0x09, 9, 11, 5), 215u, 210u, 0);
         },
         1, 11, 215, true, 215.5},
        {"SLL by 4 scales", [] { s_half(); psx_pgxp_alu(nullptr, r_type(0, 9, 10, 4 << 6 | 0x00), 3360u, 0, 210u); },
         1, 10, 3360, true, 210.5 * 16},
        {"SRL by 1 halves", [] { s_half(); psx_pgxp_alu(nullptr, r_type(0, 9, 10, 1 << 6 | 0x02), 105u, 0, 210u); },
         1, 10, 105, true, 105.25},
        {"ADDU of the half and a plain 100",
         [] {
             // r12 gets its 100 through an ADDIU from r0, which gives it a shadow for the ADDU to
             // read: 210.5 + 100 = 310.5.
             s_half();
             psx_pgxp_alu(nullptr, i_type(0x09, 0, 12, 100), 100u, 0, 0);
             psx_pgxp_alu(nullptr, r_type(9, 12, 13, 0x21), 310u, 210u, 100u);
         },
         1, 13, 310, true, 310.5},
        {"MULT by 3 that fits 32 bits",
         [] {
             // Register 33 is LO. The integer product is 630, but the double is 210.5 * 3 = 631.5:
             // the carried value may drift from the word by more than one unit and is still kept.
             s_half();
             psx_pgxp_alu(nullptr, i_type(0x09, 0, 12, 3), 3u, 0, 0);
             psx_pgxp_muldiv(nullptr, r_type(9, 12, 0, 0x18), 0, 630u, 210u, 3u);
         },
         1, 33, 630, true, 631.5},
        {"MULT whose product needs more than 32 bits",
         [] {
             // 210 times -2^31 is -105 * 2^32, so HI is 0xFFFFFF97 and LO is 0. LO alone no longer
             // represents the product, and no double is kept for it.
             s_half();
             psx_pgxp_muldiv(nullptr, r_type(9, 12, 0, 0x18), 0xFFFFFF97u, 0, 210u, 0x80000000u);
         },
         1, 33, 0, false, 0},
        {"DIV by a plain 3",
         [] {
             s_half();
             // The integer quotient is 70 with remainder 0, while the double keeps 210.5 / 3,
             // about 70.17.
             psx_pgxp_alu(nullptr, i_type(0x09, 0, 12, 3), 3u, 0, 0);
             psx_pgxp_muldiv(nullptr, r_type(9, 12, 0, 0x1A), 0, 70u, 210u, 3u);
         },
         1, 33, 70, true, 210.5 / 3},
        {"DIV of 0x80000000 by -1",
         [] {
             s_half();
             // The immediate 0xFF2D sign-extends to -211, so the word becomes 210 - 211 = -1 and
             // the double 210.5 - 211 = -0.5. The quotient of the DIV overflows 32 bits, LO holds
             // 0x80000000 and no double may be attached.
             psx_pgxp_alu(nullptr, i_type(0x09, 9, 13, 0xFF2D), 0xFFFFFFFFu, 210u, 0);  // r13 = -1 (-0.5)
             psx_pgxp_muldiv(nullptr, r_type(12, 13, 0, 0x1A), 0, 0x80000000u, 0x80000000u, 0xFFFFFFFFu);
         },
         1, 33, 0x80000000u, false, 0},
        {"MTHI then MFHI",
         [] {
             s_half();
             // The half goes from r9 into HI and from HI into r14; its fraction has to survive
             // both moves.
             psx_pgxp_alu(nullptr, r_type(9, 0, 0, 0x11), 0, 210u, 0);
             psx_pgxp_alu(nullptr, r_type(0, 0, 14, 0x10), 210u, 0, 0);
         },
         1, 14, 210, true, 210.5},
        {"a load drops it",
         [] {
             s_half();
             // The loaded value equals the one r9 already holds, so a word mismatch cannot explain
             // the loss: the load itself replaces the shadow, and nothing was stored at that
             // address.
             psx_pgxp_load(nullptr, i_type(0x23, 0, 9, 0), kRam + 64, 210u);
         },
         1, 9, 210, false, 0},
        {"MVMVA with the rotation matrix 1.0 and the IR vector",
         [] {
             s_half();
             psx_pgxp_cop2(nullptr, mtc2(9, 9), 210u, 0);  // IR1
             PGXPMvmva m{};
             // Matrix 0 is the rotation matrix, vector 3 the IR registers and translation 3 none.
             // With 4096 as 1.0 and a shift of 12, MAC1 is 4096 * 210 >> 12 = 210, and register 25
             // should carry 210.5.
             m.matrix = 0, m.vector = 3, m.translation = 3, m.shift = 12;
             m.m[0] = m.m[4] = m.m[8] = 4096;
             m.v[0] = 210;
             m.mac[0] = 210, m.ir[0] = 210;
             pgxp_gte_mvmva(&m, 0);
         },
         2, 25, 210, true, 210.5},
        {"MVMVA with the FC translation keeps only plain shadows",
         [] {
             s_half();
             psx_pgxp_cop2(nullptr, mtc2(9, 9), 210u, 0);
             PGXPMvmva m{};
             // Translation 2 selects the far colour. The test looks at IR1, which held a double
             // before the operation, to see that the result has replaced it.
             m.matrix = 0, m.vector = 3, m.translation = 2, m.shift = 12;
             m.m[0] = 4096, m.v[0] = 210, m.mac[0] = 210, m.ir[0] = 210;
             pgxp_gte_mvmva(&m, 0);
         },
         2, 9, 210, false, 0},
    };
    pgxp_set_cpu_mode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a double left by the previous case could satisfy the current one.
        pgxp_invalidate_all();
        project_into_r8();
        c.act();
        double d = 0;
        ASSERT_EQ(pgxp_debug_double(c.kind, c.reg, c.value, &d), c.has ? 1 : 0);
        if (c.has) { EXPECT_DOUBLE_EQ(d, c.expect); }
    }
    // The double comes back to memory as a sub-pixel shadow of the stored word.
    pgxp_invalidate_all();
    project_into_r8();
    s_half();
    psx_pgxp_alu(nullptr, i_type(0x09, 9, 11, 5), 215u, 210u, 0);
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 11, 0), kRam, 215u);
    const Shadow m = shadow(0, kRam);
    // The stored word 215 has a zero high half, which counts as a valid y. There is no depth,
    // because the value came through integer arithmetic.
    EXPECT_EQ(m.flags & 0x7F, uint32_t(PGXP_X | PGXP_Y));
    EXPECT_EQ(m.x, int32_t(215.5 * 65536));
    // Outside CPU mode the same steps keep no double.
    pgxp_set_cpu_mode(0);
    pgxp_invalidate_all();
    project_into_r8();
    s_half();
    psx_pgxp_alu(nullptr, i_type(0x09, 9, 11, 5), 215u, 210u, 0);
    double d;
    EXPECT_EQ(pgxp_debug_double(1, 11, 215, &d), 0);
}

// The store and word-miss rings keep what happened, in order, readable by sequence number.
TEST_F(Pgxp, TraceRingsRecordStoresAndWordMisses) {
    // The rings are not emptied between tests, so the counts taken here serve as the first
    // sequence numbers of this test.
    const uint64_t stores = pgxp_store_ring_count(), misses = pgxp_word_miss_ring_count();
    int32_t pc = 0x80010040, frame = 7;
    // The tracker is given pointers to locals, so they have to be withdrawn before the function
    // returns.
    pgxp_set_trace_sources(&pc, &frame);
    project_into_r8();
    psx_pgxp_store(nullptr, i_type(0x2B, 0, 8, 0), kRam, kWord);
    psx_pgxp_cop2(nullptr, i_type(0x3A, 0, 14, 0), kWord, kRam + 4);
    pgxp_set_trace_sources(nullptr, nullptr);
    ASSERT_EQ(pgxp_store_ring_count(), stores + 2);
    PgxpStoreRecord r{};
    ASSERT_EQ(pgxp_store_ring_get(stores, &r), 1);
    // 43 is 0x2B, SW; the second record's 58 is 0x3A, SWC2, which is logged although it bypasses
    // the CPU registers.
    EXPECT_EQ(r.opcode, 43);
    EXPECT_EQ(r.reg, 8);
    EXPECT_EQ(r.pc, pc);
    EXPECT_EQ(r.frame, 7);
    EXPECT_EQ(r.x, int32_t(210.5 * 65536));
    ASSERT_EQ(pgxp_store_ring_get(stores + 1, &r), 1);
    EXPECT_EQ(r.opcode, 58);
    EXPECT_EQ(r.address, kRam + 4);
    EXPECT_EQ(pgxp_store_ring_get(stores + 2, &r), 0) << "not written yet";

    int32_t x, y;
    uint32_t z;
    struct Case {
        uint32_t address, word;
        uint8_t kind;
    };
    // Kind 1 is an address with no shadow, as nothing was stored at kRam + 64. Kind 2 is a shadow
    // that exists but belongs to another word.
    const Case cases[] = {{kRam + 64, kWord, 1}, {kRam, kWord + 1, 2}};
    for (const Case& c : cases) EXPECT_EQ(pgxp_load_precise_word(c.address, c.word, &x, &y, &z), 0);
    // A hit adds no record, which is why the count below is up by two and not three.
    EXPECT_EQ(pgxp_load_precise_word(kRam, kWord, &x, &y, &z), 1);
    ASSERT_EQ(pgxp_word_miss_ring_count(), misses + 2);
    for (uint64_t i = 0; i < 2; ++i) {
        PgxpWordMissRecord m{};
        ASSERT_EQ(pgxp_word_miss_ring_get(misses + i, &m), 1);
        EXPECT_EQ(m.kind, cases[i].kind);
        EXPECT_EQ(m.asked, cases[i].word);
    }
}

}  // namespace

namespace {

// A projective scope forces tracking and CPU mode on and puts back only what it changed.
TEST_F(Pgxp, ProjectiveScopeRestoresWhatItChanged) {
    struct Case {
        int enabled, cpu;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.enabled * 2 + c.cpu);
        // Both switches are set explicitly, because the fixture starts every test at enabled 1 and
        // CPU mode 0.
        pgxp_set_enabled(c.enabled);
        pgxp_set_cpu_mode(c.cpu);
        PgxpProjectiveScope scope{};
        ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
        // The refused second call must leave the saved settings alone: if it recorded the forced 1
        // and 1, the end would restore those.
        EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "already open";
        EXPECT_EQ(pgxp_enabled(), 1);
        EXPECT_EQ(pgxp_cpu_mode(), 1);
        pgxp_projective_scope_end(&scope);
        EXPECT_EQ(pgxp_enabled(), c.enabled);
        EXPECT_EQ(pgxp_cpu_mode(), c.cpu);
        EXPECT_EQ(scope.open, 0u);
    }
}

}  // namespace
