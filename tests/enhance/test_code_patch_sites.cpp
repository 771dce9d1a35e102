// Draw-distance clamp and immediate-operand sites: storing, selecting, patching, and the check of
// each table against guest memory when the first of its sites is reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "enhance/code_patch_sites.h"
#include "enhance/code_patch_sites_internal.h"
#include "exec/interp_hooks.h"
#include "tests/support/spine_machine.h"

namespace {

constexpr uint32_t kAddiu = 0x24020064u;  // addiu v0, zero, 100
constexpr uint32_t kSite = 0x80030000u;

class CodePatchSites : public ::testing::Test {
protected:
    void SetUp() override {
        psx_test::spine_machine_reset(cpu_);
        psx_write_word(kSite, kAddiu);
        psx_mod_immediate_reset();
    }
    void TearDown() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
    static PsxImmediateSite site(uint32_t addr, uint32_t word, uint32_t group, std::vector<uint16_t> v) {
        PsxImmediateSite s{addr, word, group, (uint32_t)v.size(), {}};
        for (size_t i = 0; i < v.size() && i < 16; i++) s.values[i] = v[i];
        return s;
    }
    static void select(uint32_t group, int selector) {
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(group, selector);
        psx_mod_immediate_end_activation();
    }
    psx_test::TestCpu cpu_{};
};

TEST_F(CodePatchSites, ImmediateSitesPatchOnlyTheMatchingWord) {
    const std::vector<PsxImmediateSite> sites = {
        site(kSite, kAddiu, 1, {0xFFFF, 7}),
        site(kSite, 0x24030064u, 2, {5}),                            // same place, another word
        site(0x80030010u, 0x24040001u, 64, {1}),                     // group out of range: dropped
        site(0x80030014u, 0x24040001u, 3, {}),                       // no values: dropped
        site(0x80030018u, 0x24040001u, 3, std::vector<uint16_t>(16, 1)),  // 16 values: dropped
    };
    EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), (int)sites.size()), 2);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    EXPECT_EQ(interp_hooks().mod_immediate_patch, nullptr);  // no selector: the interpreter runs hook-free

    EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 0);  // outside plug-in activation
    EXPECT_EQ(psx_mod_immediate_select(1), 0);
    select(1, 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
    EXPECT_NE(interp_hooks().mod_immediate_patch, nullptr);
    EXPECT_EQ(psx_mod_immediate_patch(kSite, kAddiu), 0x2402FFFFu);  // addiu v0, zero, -1
    EXPECT_EQ(psx_mod_immediate_patch(kSite | 0xA0000000u, 0x24030064u), 0x24030064u);  // group 2 unselected
    select(1, 3);  // past the record's two values
    EXPECT_EQ(psx_mod_immediate_patch(kSite, kAddiu), kAddiu);

    psx_mod_immediate_begin_session(1);  // networked: only selector 0 is accepted
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(1, 0), 1);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(1, 2), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    psx_mod_immediate_end_activation();
}

TEST_F(CodePatchSites, TablesNotMatchingGuestMemoryAreRefused) {
    // The immediate table: its second site holds another instruction in the loaded program.
    psx_write_word(0x80030020u, 0x00000000u);
    const std::vector<PsxImmediateSite> sites = {site(kSite, kAddiu, 1, {9}), site(0x80030020u, 0x24050002u, 1, {9})};
    psx_mod_immediate_set_sites(sites.data(), 2);
    select(1, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80040000u, kAddiu), kAddiu);  // no site here: nothing checked yet
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_immediate_patch(kSite, kAddiu), kAddiu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[[mod_immediate.sites]]: the guest word at 0x80030020 is 0x00000000, not the expected "
                       "0x24050002"),
              std::string::npos)
        << err;

    // The clamp table: found while it matches, refused once a site's word differs.
    const PsxDrawDistanceClampSite clamp[] = {{kSite | 0xA0000000u, kAddiu, 2, 4000}};
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamp, 1), 1);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    ASSERT_NE(psx_draw_distance_clamp_find(kSite, kAddiu), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(kSite, 0x24020065u), nullptr);
    psx_write_word(kSite, 0x24020065u);
    psx_draw_distance_set_clamp_sites(clamp, 1);  // a new table is checked afresh
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_clamp_find(kSite, kAddiu), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[[draw_distance.clamp]]"), std::string::npos);
}

TEST_F(CodePatchSites, OverflowKeepsTheFirstSitesGiven) {
    std::vector<PsxDrawDistanceClampSite> many;
    for (uint32_t i = 0; i < 300; i++) many.push_back({0x80100000u + 4 * (299 - i), kAddiu, 2, 1});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(many.data(), 300), 256);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lists 300 sites; keeping the first 256"), std::string::npos);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);  // on, but nothing listed
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

}  // namespace
