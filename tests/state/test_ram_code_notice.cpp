// The code notice hears every RAM writer that is not a CPU store: both DMA engines, the CD-ROM
// host write, host stores (debugger, mods, loader), render-pass stores, state loads (rewind loads
// the same way), text-translation patches and the resets; the pass checkpoint's restore is the
// render-pass suite's case. A writer that stopped telling it would let decoded code outlive its
// bytes: each also tells the interpreter's decoded pages, or (a reset) leaves none trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/text_xlate.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_cycles.h"
#include "exec/interp_bios_backend.h"
#include "tests/state/state_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/timers_dma_fakes.h"

namespace {

constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

// The ordering-table clear of four words below `top`, on the native engine or the reference one.
void clear_ordering_table(uint32_t top, bool reference) {
    dma_fake::install();
    DmaReferenceModels models = dma_reference_models();
    models.otc = reference ? 1 : 0;
    dma_set_reference_models(&models);
    if (reference) dsm_reset(0);
    dma_write(kDpcr, 0x0FEDCBA9u);
    dma_write(madr(6), 0x80000000u | top);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002u);
    psx_cycles_settle();
    models.otc = 0;
    dma_set_reference_models(&models);
    dma_fake::uninstall();
}

// A PS-X EXE of one word of text at `addr`.
std::vector<uint8_t> one_word_exe(uint32_t addr) {
    std::vector<uint8_t> exe(2048 + 4, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(exe.data() + at, &v, 4); };
    put(0x10, addr), put(0x18, addr), put(0x1C, 4), put(2048, 0x03E00008u);
    return exe;
}

// A byte for every word of RAM, as the interpreter's decoded pages give the writers one.
std::vector<uint8_t> s_forget(2048u * 1024u);

struct Writer {
    const char* name;
    uint32_t page;  // a page the writer changes
    bool whole;     // it writes all of RAM
    std::function<void(state_test::Machine&)> write;
};

}  // namespace

TEST(RamCodeNotice, EveryWriterOutsideTheCpuTellsIt) {
    psx_test::TempDir game;
    const Writer writers[] = {
        {"native DMA (ordering table)", 0x31, false, [](auto&) { clear_ordering_table(0x31010, false); }},
        {"reference DMA machine (ordering table)", 0x32, false, [](auto&) { clear_ordering_table(0x32010, true); }},
        {"CD-ROM data written by the host", 0x33, false,
         [](auto&) {
             const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             ASSERT_EQ(dma_host_cdrom_write(0x80033000u, bytes, 8, -1), 1);
         }},
        {"host store (debugger, mods)", 0x34, false, [](auto&) { psx_host_write_byte(0x80034004u, 0x5A); }},
        {"loader", 0x35, false,
         [](state_test::Machine& m) {
             const std::vector<uint8_t> exe = one_word_exe(0x80035000u);
             char err[64] = {};
             ASSERT_EQ(psx_interp_load_exe(&m.cpu, exe.data(), exe.size(), err, sizeof err), 1) << err;
         }},
        {"render-pass store", 0x36, false, [](auto&) { ASSERT_EQ(render_pass_store(0x80036008u, 0x12345678u, 4), 1); }},
        {"state load", 0x38, true,
         [](state_test::Machine& m) {
             const std::vector<uint8_t> img = m.image(false);
             ASSERT_FALSE(img.empty());
             ASSERT_EQ(m.load(img), 1);
         }},
        {"text-translation patch", 0x39, false,
         [&game](state_test::Machine& m) {
             std::filesystem::create_directories(game.path() / "translations");
             psx_test::write_file(game.path() / "translations" / "t.toml",
                                  "[[msg_sep]]\naddr = 0x80039000\n");
             text_xlate_reset_for_test();
             text_xlate_init(game.path().string().c_str(), "en");
             std::memcpy(memory_get_ram_ptr() + 0x39000, "\x40\x81", 2);
             text_xlate_on_dispatch(&m.cpu, 0x80012340u);
             EXPECT_EQ(memory_get_ram_ptr()[0x39000], 0xFF) << "the patch ran";
             text_xlate_reset_for_test();
         }},
        {"low boot scratch clear", 0x00, false, [](auto&) { memory_clear_low_boot_scratch(); }},
        {"machine reset", 0x3A, true, [](state_test::Machine& m) { psx_test::spine_machine_reset(m.cpu); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        state_test::Machine m;
        const uint32_t before = dirty_ram_page_write_gen(w.page);
        const uint32_t far_before = dirty_ram_page_write_gen(0x1F0);
        // The writer's page and a far one held decoded: the writer must forget words of the first.
        const DirtyRamDecodedPages held = *dirty_ram_decoded_pages();
        std::fill(s_forget.begin(), s_forget.end(), 0);
        for (uint32_t page : {w.page, 0x1F0u}) dirty_ram_hold_decoded(page, s_forget.data(), 1);
        w.write(m);
        auto forgot = [](uint32_t page) {
            return std::any_of(s_forget.begin() + page * 1024u, s_forget.begin() + (page + 1u) * 1024u,
                               [](uint8_t b) { return b == 0xFF; });
        };
        EXPECT_TRUE(forgot(w.page) || !dirty_ram_page_decoded(w.page)) << "decoded code outlived its bytes";
        dirty_ram_set_decoded_pages(&held);
        EXPECT_NE(dirty_ram_page_write_gen(w.page), before) << "the notice did not hear the write";
        if (!w.whole) {
            EXPECT_EQ(dirty_ram_page_write_gen(0x1F0), far_before) << "a page the writer did not touch moved";
            EXPECT_FALSE(forgot(0x1F0)) << "a held page the writer did not touch forgot words";
        }
    }
}

// A generation only moves on: a reset must not bring a page back to a value decoded code kept.
TEST(RamCodeNotice, AResetMovesEveryPageOnNeverBack) {
    state_test::Machine m;
    psx_host_write_word(0x80040000u, 1);
    const uint32_t kept = dirty_ram_page_write_gen(0x40);
    psx_test::spine_machine_reset(m.cpu);
    EXPECT_GT(dirty_ram_page_write_gen(0x40), kept);
}
