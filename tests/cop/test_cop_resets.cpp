// Resets of the coprocessor side's small state records: each one leaves what it owns as at
// power-on and keeps the settings beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cop/gte.h"
#include "cop/gte_internal.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "cop/pgxp.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/state_record.h"

namespace {

TEST(CopResets, PrecisionResetLeavesTheSandboxAndScopes) {
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);  // already inside
    gte_precision_speculative_begin();
    gte_precision_reset();
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    gte_replay_side_effects_end();
}

// Projective rendering needs the mods' allowance, an open scope and an active render pass.
TEST(CopResets, ProjectiveScopeClosesOnResetAndTheAllowanceStays) {
    const int saved_pass = psx_cycles_render_pass_active();
    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    const struct { int allow, scope, pass, want; } cases[] = {
        {1, 1, 1, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.allow << c.scope << c.pass);
        pgxp_reset();
        pgxp_render_projective_allow(c.allow);
        if (c.scope) {
            EXPECT_EQ(pgxp_render_scope_begin(), 1);
        }
        psx_cycles_set_render_pass(c.pass);
        memory_store_modes_refresh();
        EXPECT_EQ(pgxp_render_projective_enabled(), c.want);
        psx_cycles_set_render_pass(1);
        memory_store_modes_refresh();
    }
    pgxp_render_projective_allow(1);
    pgxp_render_scope_begin();
    pgxp_reset();
    EXPECT_EQ(pgxp_render_projective_enabled(), 0);
    pgxp_render_scope_begin();  // the allowance survived the reset
    EXPECT_EQ(pgxp_render_projective_enabled(), 1);
    pgxp_render_scope_end();
    pgxp_render_projective_allow(0);
    psx_cycles_set_render_pass(saved_pass);
    memory_store_modes_refresh();
}

// Every projection control and statistic goes back to its power-on value.
TEST(CopResets, ProjectionSettingsResetToPowerOn) {
    gte_reset_settings();
    GteRenderPose fresh_pose, pose;
    gte_render_pose_get(&fresh_pose);

    gte_ws_set_far_threshold(123);
    gte_ws_set_dome_expand(1, 16, 9);  // 16:9 over 4:3: 48/36
    gte_dome_probe(1, 7);
    GteRenderPose set{};
    set.enabled = 1;
    set.h_reference = 240;
    set.view[2] = 99;
    gte_render_pose_set(&set);
    gte_postfx_projection_enable(1);
    ASSERT_EQ(Ambertide::GTE::gte_ws_select_factor(5000).num, 48);  // far vertex takes the dome factor

    gte_reset_settings();
    EXPECT_EQ(gte_ws_get_far_threshold(), 900);
    const Ambertide::GTE::GteWsFactor f = Ambertide::GTE::gte_ws_select_factor(5000);
    EXPECT_EQ(f.num, 1);
    EXPECT_EQ(f.den, 1);
    int32_t n = -1, far_count = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far_count);
    EXPECT_EQ(n, 0);  // the dome vertex above was counted before the reset only
    EXPECT_EQ(far_count, 0);
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
    gte_render_pose_get(&pose);
    EXPECT_EQ(std::memcmp(&pose, &fresh_pose, sizeof pose), 0);
    GteRenderView view{1, 2, 3};
    gte_render_view_get(&view);
    EXPECT_EQ(view.x | view.y | view.z, 0);
    GtePostfxProjection out{};
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);  // capture is off again
}

// The runtime reset (the machine's) clears the pose, statistics and probe data and keeps the
// settings start-up gave: field of view, widescreen and dome factors, far threshold.
TEST(CopResets, RuntimeResetKeepsProjectionSettings) {
    gte_reset_settings();
    GteRenderPose fresh_pose, pose;
    gte_render_pose_get(&fresh_pose);
    gte_set_display_aspect(16, 9);  // 4:3 over 16:9: 3/4
    gte_ws_set_far_threshold(123);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    gte_dome_probe(1, 7);
    GteRenderPose set{};
    set.enabled = 1;
    set.view[2] = 99;
    gte_render_pose_set(&set);
    const struct { uint32_t sz; int32_t num, den; } cases[] = {{50, 3, 4}, {5000, 48, 36}};
    for (const auto& c : cases) ASSERT_EQ(Ambertide::GTE::gte_ws_select_factor(c.sz).num, c.num);
    Ambertide::GTE::gte_ws_after_projection(5000, 1, 0, 0);
    ASSERT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 1);

    gte_reset_runtime();
    EXPECT_EQ(gte_ws_get_far_threshold(), 123);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sz);
        const Ambertide::GTE::GteWsFactor f = Ambertide::GTE::gte_ws_select_factor(c.sz);
        EXPECT_EQ(f.num, c.num);
        EXPECT_EQ(f.den, c.den);
    }
    gte_reset_runtime();  // the statistics of the lookups above go too
    int32_t n = -1, far_count = -1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far_count);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(far_count, 0);
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
    gte_render_pose_get(&pose);
    EXPECT_EQ(std::memcmp(&pose, &fresh_pose, sizeof pose), 0);
    gte_reset_settings();
}

// Whatever output format was left behind, mdec_init brings back 15-bit unsigned, bit 15 clear.
TEST(CopResets, MdecInitRestoresTheOutputFormat) {
    mdec_init();
    uint8_t want[4] = {}, got[4] = {};
    emit_rgb_pixel(want, 40, -20, 60);
    const struct { uint32_t depth; int is_signed, bit15; } cases[] = {{3, 1, 0}, {3, 0, 1}, {2, 0, 0}, {2, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << c.is_signed << c.bit15);
        mdec_set_output_format(c.depth, c.is_signed, c.bit15);
        mdec_init();
        std::memset(got, 0, sizeof got);
        emit_rgb_pixel(got, 40, -20, 60);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
    }
}

// A decode that leaves output unread, a command half-way through its parameters, new tables and
// the DMA enables: mdec_init brings every listed record back to the bytes of a fresh init.
TEST(CopResets, MdecInitAfterWorkMatchesAFreshInit) {
    constexpr uint32_t DATA = 0x1F801820, CTRL = 0x1F801824;
    size_t count = 0;
    const PsxStateRecord* records = mdec_state_records(&count);
    ASSERT_GT(count, 0u);
    mdec_init();
    std::vector<std::vector<uint8_t>> fresh;
    for (size_t i = 0; i < count; ++i) {
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        fresh.emplace_back(b, b + records[i].size);
    }
    psx_cycles_set_count(9000);
    mdec_write(DATA, 0x40000001u);  // quantisation tables, luma and chroma
    for (int i = 0; i < 32; ++i) mdec_write(DATA, 0x05050505u);
    for (uint32_t w : {0x30000006u, 0x00010002u, 0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u})
        mdec_write(DATA, w);  // a 24-bit decode
    mdec_read(DATA);
    mdec_write(DATA, 0x60000000u);  // scale table, two words of 32
    mdec_write(DATA, 0x00400040u);
    mdec_write(CTRL, 0x60000000u);
    mdec_read(CTRL);
    ASSERT_GT(mdec_get_decode_count(), 0u);
    mdec_init();
    for (size_t i = 0; i < count; ++i) {
        const auto* b = static_cast<const uint8_t*>(records[i].record);
        size_t at = 0;
        while (at < records[i].size && b[at] == fresh[i][at]) ++at;
        EXPECT_EQ(at, records[i].size) << records[i].name << " differs at byte " << at;
    }
    psx_cycles_set_count(0);
}

}  // namespace

namespace {

// The records of one coprocessor entry, byte for byte.
std::vector<std::vector<uint8_t>> record_bytes(const PsxStateRecord* (*records)(size_t*)) {
    size_t n = 0;
    const PsxStateRecord* r = records(&n);
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(r[i].record);
        out.emplace_back(p, p + r[i].size);
    }
    return out;
}

}  // namespace

// Shadows, scopes, checkpoints and counters from a run: the resets bring back the bytes of a
// fresh reset with tracking on, and the switches stay as set.
TEST(CopResets, PrecisionAndPgxpResetsMatchAFreshReset) {
    pgxp_set_enabled(1);
    ASSERT_EQ(pgxp_enabled(), 1);
    pgxp_set_tolerance(0.25f);
    gte_precision_reset();
    pgxp_reset();
    const struct {
        const char* name;
        const PsxStateRecord* (*records)(size_t*);
    } entries[] = {{"pgxp", pgxp_state_records}, {"gte_precision", gte_precision_state_records}};
    std::vector<std::vector<std::vector<uint8_t>>> fresh;
    for (const auto& e : entries) fresh.push_back(record_bytes(e.records));

    pgxp_test_seed_gte_sxy(2, 0x00100020u, 0x200000, 0x100000, 50, 1);
    pgxp_test_set_generation(77);
    int32_t x, y;
    uint16_t z;
    pgxp_get_precise_vertex(0x80001000u, 0x00100020u, 0x20, 0x10, &x, &y, &z);  // counted
    gte_precision_checkpoint_begin();
    gte_precision_speculative_begin();
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    ASSERT_EQ(pgxp_test_active(), 0);

    gte_precision_reset();
    pgxp_reset();
    for (size_t k = 0; k < sizeof entries / sizeof entries[0]; ++k) {
        SCOPED_TRACE(entries[k].name);
        const auto now = record_bytes(entries[k].records);
        ASSERT_EQ(now.size(), fresh[k].size());
        for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == fresh[k][i]) << "record " << i;
    }
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    EXPECT_EQ(pgxp_test_active(), 1) << "tracking is still on, so it is active again";
    EXPECT_EQ(pgxp_tolerance(), 0.25f);
    uint64_t stats[PGXP_STAT_COUNT];
    pgxp_get_stats(stats);
    EXPECT_EQ(stats[0], 0u) << "the query counter";
    pgxp_set_tolerance(0.5f);
    pgxp_set_enabled(0);
    pgxp_reset();
}
