// Mod arenas (bump allocation, guest decode of the used part, snapshots, layout cookie) and the
// render-pass journal with its rollback.
#include <gtest/gtest.h>

#include <vector>

#include "core/psx_cycles.h"
#include "core/memory.h"
#include "core/memory_arenas_internal.h"
#include "tests/support/mem_fakes.h"

namespace {

class MemArena : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        g_cycles_scratch.g_psx_render_pass_active = 0;
        memory_store_modes_refresh();
        psx_mod_memory_reset_session();
    }
    void TearDown() override {
        g_cycles_scratch.g_psx_render_pass_active = 0;
        memory_store_modes_refresh();
        psx_mod_memory_reset_session();
    }
};

TEST_F(MemArena, AlignedBumpAllocationAndRefusals) {
    EXPECT_EQ(psx_mod_memory_alloc(3, 4), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(3, 4), 0x9F000004u);
    EXPECT_EQ(g_mod_arena.mod_memory_used, 7u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(4, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_SIZE, 0), 0u) << "no partial allocation";
    EXPECT_EQ(g_mod_arena.mod_memory_used, 7u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(16, 0), 0x80800000u);
}

TEST_F(MemArena, GuestSeesOnlyTheUsedPart) {
    psx_mod_gpu_dma_memory_alloc(16, 4);
    psx_write_word(0x8080000Cu, 0xA5A5A5A5u);
    psx_write_word(0x80800010u, 0x1u);
    EXPECT_EQ(psx_read_word(0x8080000Cu), 0xA5A5A5A5u);
    EXPECT_EQ(psx_read_word(0x80800010u), 0u);
    EXPECT_EQ(psx_gpu_packet_key(0x80012345u), 0x00012344u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800008u), 0x00800008u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00800010u), 0x00000010u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x0080000Cu, 4), 1);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x0080000Cu, 5), 0);

    uint32_t a = psx_mod_memory_alloc(8, 4);
    psx_write_half(a + 6, 0x1234);
    EXPECT_EQ(psx_read_half(a + 6), 0x1234u);
    EXPECT_EQ(psx_read_word(a + 8), 0xFFFFFFFFu);
}

TEST_F(MemArena, EmptyArenasHashCookieAndSnapshot) {
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    psx_mod_memory_alloc(1, 0);
    // FNV-1a of one zero byte.
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull * 0x100000001B3ull);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x01000193u ^ 0x4D4F4402u);
}

TEST_F(MemArena, SnapshotRoundTripAndLayoutRefusal) {
    uint32_t a = psx_mod_memory_alloc(32, 4);
    psx_write_word(a, 0xFEEDF00Du);
    std::vector<uint8_t> snap(psx_mod_memory_snapshot_bytes());
    ASSERT_EQ(snap.size(), 48u);
    psx_mod_memory_snapshot_write(snap.data());
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 48), 1);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 47), 0);
    psx_write_word(a, 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), 48), 1);
    EXPECT_EQ(psx_read_word(a), 0xFEEDF00Du);

    psx_mod_memory_reset_session();
    psx_mod_memory_alloc(16, 4);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 48), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), 48), 0);
}

TEST_F(MemArena, RenderPassJournalsEachPageOnceAndRollsBack) {
    uint32_t a = psx_mod_memory_alloc(0x2000, 4);
    psx_write_word(a + 0x10, 0x11111111u);
    uint64_t hash_before = render_pass_mod_arenas_hash();
    g_cycles_scratch.g_psx_render_pass_active = 1;
    memory_store_modes_refresh();
    psx_write_word(a + 0x10, 0x22222222u);
    psx_write_word(a + 0x10, 0x33333333u);
    EXPECT_EQ(g_mod_arena_counts.g_render_pass_mod_pages, 1u) << "same page journaled once";
    psx_write_byte(a + 0x1000, 0x44);
    EXPECT_EQ(g_mod_arena_counts.g_render_pass_mod_pages, 2u);
    EXPECT_EQ(psx_read_word(a + 0x10), 0x33333333u);
    render_pass_mod_arenas_rollback();
    g_cycles_scratch.g_psx_render_pass_active = 0;
    memory_store_modes_refresh();
    EXPECT_EQ(psx_read_word(a + 0x10), 0x11111111u) << "bytes from before the first write";
    EXPECT_EQ(psx_read_byte(a + 0x1000), 0u);
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash_before);
    // A session cannot be reset while a pass runs.
    g_cycles_scratch.g_psx_render_pass_active = 1;
    memory_store_modes_refresh();
    EXPECT_EQ(psx_mod_memory_begin_session(1), 0);
    g_cycles_scratch.g_psx_render_pass_active = 0;
    memory_store_modes_refresh();
}

}  // namespace
