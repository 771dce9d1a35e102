// Dirty code pages, the text image and page write generations, as the RAM store path feeds
// them and the dispatch questions read them.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/exe_text_bounds_internal.h"
#include "core/memory.h"
#include "tests/support/mem_fakes.h"

namespace {

class MemDirty : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        mem_test::boot(mem_test::make_bios(0x3000));
        g_dirty_ram_text.text_ref_image = nullptr;
        g_exe_text_bounds.g_text_image_lo = 0x10000u;
        g_exe_text_bounds.g_overlay_region_floor = 0x98000u;
    }
    void TearDown() override {
        g_dirty_ram_text.text_ref_image = nullptr;
        mem_test::reset_neighbours();
    }
    // A text image of [0x10000, 0x14000) whose bytes are also in RAM.
    void load_text() {
        image.resize(0x4000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
        std::memcpy(memory_get_ram_ptr() + 0x10000, image.data(), image.size());
        dirty_ram_register_text_image(0x10000, image.data(), uint32_t(image.size()));
    }
    std::vector<uint8_t> image;
};

TEST_F(MemDirty, IsDirtyFollowsMirrorsRegionsAndPageBits) {
    EXPECT_EQ(dirty_ram_is_dirty(0xBFC00000u), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80000000u), 0);
    psx_write_word(0x80000010u, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80200000u), 1) << "mirror of page 0";
    EXPECT_EQ(dirty_ram_is_dirty(0x80098000u), 1) << "overlay region is never trusted";
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000u), 0);
    uint32_t gen = g_dirty_ram_marks.g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x80020000u & 0x1FFFFFu, 4);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80020FFCu), 1);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000u), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80000000u), 1) << "kernel area keeps its bit";
}

TEST_F(MemDirty, MarkAtTheEndOfRamCoversOnlyItsPages) {
    dirty_ram_mark_executable_range(0x1FF000u, 0x3000u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    for (uint32_t w = 0; w < 15; ++w) EXPECT_EQ(dirty_ram_get_bitmap_word(w), 0u) << w;
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    uint32_t gen = g_dirty_ram_marks.g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x200000u, 16);
    dirty_ram_mark_executable_range(0x1000u, 0);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_code_gen, gen);
}

TEST_F(MemDirty, UnchangedStoreKeepsTextCleanAndChangeLateInPageIsCaught) {
    load_text();
    uint32_t same;
    std::memcpy(&same, image.data() + 0x100, 4);
    psx_write_word(0x80010100u, same);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000u), 1);

    // A byte changed 0x800 into page 0x10: native code of the page must not be trusted, even
    // though the first 256 bytes from the page start are intact.
    psx_write_byte(0x80010800u, image[0x800] ^ 0xFF);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000u), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 16);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    // The neighbouring page is unaffected.
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000u), 1);

    // Blessing the new bytes into the image lifts the divergence.
    uint8_t b = image[0x800] ^ 0xFF;
    dirty_ram_text_bless(0x10800u, &b, 1);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000u), 1);
}

// A registered text image is a store mode of its own: the quick store then refuses exactly the
// stores with a byte in the image, before and after the modes are refreshed; without an image the
// mode word is clear again.
TEST_F(MemDirty, QuickStoreRefusesExactlyTheStoresTouchingTheTextImage) {
    std::vector<uint8_t> img(0x1000, 0x5A);
    std::memcpy(memory_get_ram_ptr() + 0x20002, img.data(), img.size());
    dirty_ram_register_text_image(0x20002u, img.data(), uint32_t(img.size()));  // [0x20002, 0x21002)
    struct Case {
        uint32_t addr, width;
        bool touches;
    } cases[] = {
        {0x8001FFFCu, 4, false}, {0x80020000u, 4, true}, {0x80020001u, 1, false}, {0x80020002u, 1, true},
        {0x80020800u, 2, true},  {0x80021000u, 2, true}, {0x80021001u, 1, true},  {0x80021002u, 2, false},
        {0x80021004u, 4, false},
    };
    auto quick = [](const Case& c) {
        const uint32_t v = 0x01020304u;
        return c.width == 4 ? psx_store_ram_quick<4>(c.addr, v)
               : c.width == 2 ? psx_store_ram_quick<2>(c.addr, v & 0xFFFFu)
                              : psx_store_ram_quick<1>(c.addr, v & 0xFFu);
    };
    for (int refreshed = 0; refreshed < 2; ++refreshed) {
        if (refreshed) memory_store_modes_refresh();
        EXPECT_EQ(memory_store_modes(), uint32_t(PSX_STORE_MODE_TEXT_IMAGE));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.addr << " refreshed " << refreshed);
            std::memcpy(memory_get_ram_ptr() + 0x20002, img.data(), img.size());
            EXPECT_EQ(quick(c), !c.touches);
            EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x20002, img.data(), img.size()), 0) << "the image's bytes stay";
        }
    }
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
    g_dirty_ram_text.text_ref_image = nullptr;
    memory_store_modes_refresh();
    EXPECT_EQ(memory_store_modes(), 0u);
    for (const Case& c : cases) EXPECT_TRUE(quick(c)) << std::hex << c.addr;
}

TEST_F(MemDirty, RangeQuestionsRefuseEmptyAndOutsideRangesAndRecordMismatches) {
    load_text();
    const uint32_t empty[2] = {0x80010000u, 0};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(empty, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    const uint32_t outside[2] = {0x80013FF0u, 0x20};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(outside, 1), 0);
    const uint32_t good[4] = {0x80010000u, 0x100, 0x80012000u, 0x800};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 2), 1);

    psx_write_byte(0x80012010u, image[0x2010] ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 2), 0);
    uint64_t n;
    uint32_t rec[5];
    dirty_ram_text_exact_mismatch_stats(&n, rec);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(rec[0], 0x12000u);
    EXPECT_EQ(rec[1], 0x800u);
    EXPECT_EQ(rec[2], 0x12010u);
    EXPECT_EQ(rec[3], uint32_t(image[0x2010] ^ 1));
    EXPECT_EQ(rec[4], uint32_t(image[0x2010]));
    // A state load that put the original bytes back clears the evidence after resync.
    memory_get_ram_ptr()[0x12010] = image[0x2010];
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 2), 1);
}

TEST_F(MemDirty, ForeignSourcePagesRefuseNativeExecution) {
    load_text();
    uint32_t crcs[4];
    for (int i = 0; i < 4; ++i) crcs[i] = crc32_compute(image.data() + 0x1000 * i, 0x1000);
    crcs[2] ^= 1;  // the code was compiled from different bytes on page 0x12
    uint32_t first = 0;
    EXPECT_EQ(dirty_ram_text_note_source_image(image.data(), 0x10000, 0x4000, crcs, 4, 0x10000,
                                               0x4000, &first),
              1u);
    EXPECT_EQ(first, 0x12000u);
    EXPECT_EQ(dirty_ram_text_foreign_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12004u), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x13004u), 1);
    // A source that lies elsewhere than the compiled address marks every page it covers.
    EXPECT_EQ(dirty_ram_text_note_source_image(image.data(), 0x10000, 0x4000, crcs, 4, 0x20000,
                                               0x4000, nullptr),
              4u);
}

TEST_F(MemDirty, PageGenerationsMoveOnlyForWatchedPages) {
    overlay_watch_set_range(0x40000u, 0x1000u);
    uint32_t watched = overlay_watch_pagegen_sum(0x40000u, 0x1000u);
    uint32_t other = overlay_watch_pagegen_sum(0x41000u, 0x1000u);
    psx_write_word(0x80040010u, 5);
    psx_write_word(0x80041010u, 5);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x1000u), watched + 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x41000u, 0x1000u), other);
    uint32_t two = overlay_watch_pagegen_sum(0x40000u, 0x2000u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x2000u), two + 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0), 0u);
    overlay_watch_clear_range(0x40000u, 0x1000u);
    psx_write_word(0x80040010u, 6);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000u, 0x1000u), watched + 2);
}

TEST_F(MemDirty, StoreToAnInterpretedPageForgetsItsDispatchBits) {
    g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[0] = 1u << 5;
    dirty_ram_store_watch_on(5);  // as every writer of the bit does
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[5 * 32 + 3] = 0xFFu;
    g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap[2 * 65536 + 5 * 32] = 1u;
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[6 * 32] = 1u;
    psx_write_half(0x80005002u, 1);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[0], 0u);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[5 * 32 + 3], 0u);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap[2 * 65536 + 5 * 32], 0u);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[6 * 32], 1u);
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[6 * 32] = 0;
}

}  // namespace

namespace {

// A store into a page of running code drops that page's marks (the execution slice and bit, the
// dispatch slices, the interpreter's pending run) and nothing else, whichever way the store takes:
// the running-code short way, the quick path or the general path (text image, watched page).
struct RunningCodeCase {
    const char* name;
    uint32_t width;
    bool exec_bit;   // the page's execution bit is set
    int marks;       // 0 none in the page, 1 a run pending there, 2 an empty run there
    bool in_text;    // the page lies in the text image
    bool watched;    // the page is watched for loader code
    // The page's dispatch slices are known zero (none planted); without its execution bit it then
    // has no marks at all, and a store drops nothing from the bitmaps: the drop count stays.
    bool dispatch_zero = false;
};

void PrintTo(const RunningCodeCase& k, std::ostream* os) { *os << k.name; }

class MemRunningCode : public MemDirty, public ::testing::WithParamInterface<RunningCodeCase> {};

TEST_P(MemRunningCode, StoreDropsOnlyItsPagesMarks) {
    const RunningCodeCase& k = GetParam();
    if (k.in_text) load_text();
    const uint32_t page = k.in_text ? 0x12u : 0x30u;
    if (k.watched) overlay_watch_set_range(page << 12, 0x1000u);
    const uint32_t addr = 0x80000000u | (page << 12) | 0x14u;
    const uint32_t planted_exec = k.exec_bit || !k.dispatch_zero ? 0xF0u : 0u, planted_dispatch = k.dispatch_zero ? 0u : 2u;
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[page * 32] = planted_exec;
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(page + 1) * 32] = 1u;
    g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap[page * 32] = planted_dispatch;
    if (k.dispatch_zero) g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[page >> 5] |= 1u << (page & 31);
    else g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[page >> 5] &= ~(1u << (page & 31));
    if (k.exec_bit) {
        g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
        dirty_ram_store_watch_on(page);  // as every writer of the bit does
    }
    const uint32_t base = 0x80000000u | (page << 12);
    g_dirty_ram_marks.g_interp_marks = k.marks == 0   ? InterpPendingMarks{0xFFFFFFFFu, 0, 0xFFFFFFFCu}
                     : k.marks == 1 ? InterpPendingMarks{page, base + 0x20u, base + 0x28u}
                                    : InterpPendingMarks{page, base + 0x20u, base + 0x1Cu};
    const InterpPendingMarks before = g_dirty_ram_marks.g_interp_marks;
    g_dirty_ram_marks.g_interp_exec_page_set = page;
    const uint32_t drop_count = g_dirty_ram_marks.g_dirty_ram_marks_drops;

    const uint32_t value = 0x8C9DAEBFu;
    if (k.width == 1) psx_write_byte(addr, value & 0xFFu);
    else if (k.width == 2) psx_write_half(addr, value & 0xFFFFu);
    else psx_write_word(addr, value);

    uint32_t stored = 0;
    std::memcpy(&stored, memory_get_ram_ptr() + (page << 12) + 0x14u, k.width);
    EXPECT_EQ(stored, k.width == 4 ? value : value & ((1u << (8 * k.width)) - 1u));
    const bool drops = k.exec_bit || k.marks == 1;
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[page * 32], drops ? 0u : planted_exec);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap[page * 32], drops ? 0u : planted_dispatch);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)), 0u);
    EXPECT_EQ(g_dirty_ram_marks.g_interp_exec_page_set, drops ? 0xFFFFFFFFu : page);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_marks_drops, drop_count + (drops && (k.exec_bit || !k.dispatch_zero) ? 1u : 0u))
        << "marks left the bitmaps exactly when the page had some";
    EXPECT_EQ(g_dirty_ram_marks.g_interp_marks.page, before.page);
    EXPECT_EQ(g_dirty_ram_marks.g_interp_marks.to, before.to);
    EXPECT_EQ(g_dirty_ram_marks.g_interp_marks.from, k.marks == 1 ? before.to + 4u : before.from);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(page + 1) * 32], 1u) << "the next page keeps its marks";

    if (k.watched) overlay_watch_clear_range(page << 12, 0x1000u);
    g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[page * 32] = g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(page + 1) * 32] = 0;
    g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap[page * 32] = 0;
    g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[page >> 5] = 0;
    g_dirty_ram_marks.g_interp_marks = {0xFFFFFFFFu, 0, 0xFFFFFFFCu};
    g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemRunningCode,
    ::testing::Values(RunningCodeCase{"byte_execution_bit", 1, true, 0, false, false},
                      RunningCodeCase{"half_run_pending", 2, false, 1, false, false},
                      RunningCodeCase{"word_bit_and_run", 4, true, 1, false, false},
                      RunningCodeCase{"byte_empty_run_in_page", 1, false, 2, false, false},
                      RunningCodeCase{"word_no_marks", 4, false, 0, false, false},
                      RunningCodeCase{"byte_in_text_image", 1, true, 1, true, false},
                      RunningCodeCase{"half_watched_page", 2, true, 0, false, true},
                      RunningCodeCase{"byte_run_pending_clean_page", 1, false, 1, false, false, true},
                      RunningCodeCase{"word_run_pending_clean_text_page", 4, false, 1, true, false, true},
                      RunningCodeCase{"half_empty_run_clean_watched_page", 2, false, 2, false, true, true},
                      RunningCodeCase{"word_execution_bit_dispatch_known_zero", 4, true, 1, false, false, true}),
    [](const ::testing::TestParamInfo<RunningCodeCase>& i) { return std::string(i.param.name); });

}  // namespace
