// The run loop's pre-decoded records: every way new code reaches RAM (a guest store, DMA, an
// overlay copied in, an entry into the middle of a page that changed) runs the new words, a
// store made with the cache isolated changes nothing, and an unchanged routine decodes nothing.
#include <cstring>

#include "core/dma.h"
#include "core/psx_icache.h"
#include "exec/interp_decode.h"
#include "tests/exec/interp_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kRet = 0x80001000u;
constexpr uint32_t kStoreSnippet = 0x80100100u;  // SW r11, 0(r10) in the routine's own page
constexpr uint32_t kFarStoreSnippet = 0x80120100u;  // the same in another page

class InterpDecodeTest : public InterpTest {
protected:
    // An isolated store reads the cache switch, which turns the model on: later tests must
    // find it as it was.
    int32_t icache_active = 0;
    void SetUp() override {
        InterpTest::SetUp();
        icache_active = psx_icache_active();
    }
    void TearDown() override {
        psx_icache_set_active(icache_active);
        InterpTest::TearDown();
    }
    // Runs from `entry` to its return with r8 and r9 cleared; the decodes it needed.
    uint64_t run(uint32_t entry) {
        cpu.gpr[8] = cpu.gpr[9] = 0;
        cpu.gpr[31] = kRet;
        const uint64_t before = g_interp_decode.g_interp_decodes;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, entry, 0), 1);
        EXPECT_EQ(cpu.pc, kRet);
        return g_interp_decode.g_interp_decodes - before;
    }
    // The guest itself stores `word` at `addr`.
    void guest_store(uint32_t addr, uint32_t word) {
        cpu.gpr[10] = addr;
        cpu.gpr[11] = word;
        run(kStoreSnippet);
    }

public:
    // The ways new words reach the routine.
    static void by_guest_store(InterpDecodeTest& t, uint32_t a, uint32_t w) { t.guest_store(a, w); }
    static void by_dma(InterpDecodeTest&, uint32_t a, uint32_t w) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        ASSERT_EQ(dma_host_cdrom_write(a, b, 4, -1), 1);
    }
    // An overlay replaces the whole routine; the changed word is its second.
    static void by_overlay(InterpDecodeTest&, uint32_t a, uint32_t w) {
        const uint32_t words[4] = {ADDIU(9, 0, 9), w, JR(31), NOP};
        std::memcpy(memory_get_ram_ptr() + (a & 0x1FFFFFu), words, sizeof words);
        dirty_ram_mark_executable_range(a & 0x1FFFFFu, sizeof words);
    }
    static void by_isolated_store(InterpDecodeTest& t, uint32_t a, uint32_t w) {
        t.cpu.cop0[PSX_COP0_SR] |= 0x10000u;
        t.guest_store(a, w);
        t.cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
    }
    static void by_host_write(InterpDecodeTest&, uint32_t a, uint32_t w) { psx_host_write_word(a, w); }
    // Code capture took the routine's page's marks, so the store's plain way sees no running
    // code there; only the page's decoded records tell it to look.
    static void by_store_after_capture(InterpDecodeTest& t, uint32_t a, uint32_t w) {
        const uint32_t page = (a & 0x1FFFFFu) >> 12;
        dirty_ram_forget_pages(page, page + 1);
        t.cpu.gpr[10] = a;
        t.cpu.gpr[11] = w;
        t.run(kFarStoreSnippet);
    }
};

using Apply = void (*)(InterpDecodeTest&, uint32_t addr, uint32_t word);

struct Case {
    const char* name;
    Apply apply;
    uint32_t at;     // offset of the changed word
    uint32_t word;   // its new value
    uint32_t entry;  // offset the second run starts at
    uint32_t r8, r9;
    bool decodes;  // the second run needs a new record
};

TEST_F(InterpDecodeTest, NewCodeRunsWhateverWroteIt) {
    const Case cases[] = {
        {"guest store (self-modifying code)", InterpDecodeTest::by_guest_store, 0, ADDIU(8, 0, 2), 0, 2, 7, true},
        {"DMA into the code page", InterpDecodeTest::by_dma, 0, ADDIU(8, 0, 3), 0, 3, 7, true},
        {"overlay load over the routine", InterpDecodeTest::by_overlay, 0, ADDIU(8, 0, 4), 0, 4, 9, true},
        {"store with the cache isolated", InterpDecodeTest::by_isolated_store, 0, ADDIU(8, 0, 5), 0, 1, 7, false},
        {"entry into the middle after a write", InterpDecodeTest::by_host_write, 4, ADDIU(8, 0, 6), 4, 6, 0, true},
        {"a branch becomes an ALU instruction", InterpDecodeTest::by_host_write, 8, ADDIU(9, 0, 3), 0, 1, 3, true},
        {"guest store from another page into a page without marks", InterpDecodeTest::by_store_after_capture, 8,
         ADDIU(9, 0, 5), 0, 1, 5, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        code({ADDIU(8, 0, 1), ADDIU(9, 0, 7), JR(31), NOP, JR(31), NOP});
        code({SW(11, 0, 10), JR(31), NOP}, kStoreSnippet);
        code({SW(11, 0, 10), JR(31), NOP}, kFarStoreSnippet);
        run(kCode);
        ASSERT_EQ(run(kCode), 0u) << "an unchanged routine runs from its records";
        EXPECT_EQ(cpu.gpr[8], 1u);
        k.apply(*this, kCode + k.at, k.word);
        EXPECT_EQ(run(kCode + k.entry) > 0, k.decodes);
        EXPECT_EQ(cpu.gpr[8], k.r8);
        EXPECT_EQ(cpu.gpr[9], k.r9);
    }
}

// Two routines whose words share records (64 KiB apart) each run their own code in turn.
TEST_F(InterpDecodeTest, RoutinesSharingRecordsStayApart) {
    const uint32_t other = kCode + INTERP_DECODED_ENTRIES * 4u;
    code({ADDIU(8, 0, 1), ADDIU(9, 0, 7), JR(31), NOP});
    code({ADDIU(8, 0, 6), ADDIU(9, 0, 8), JR(31), NOP}, other);
    for (int pass = 0; pass < 2; ++pass) {
        run(kCode);
        EXPECT_EQ(cpu.gpr[8], 1u);
        EXPECT_EQ(cpu.gpr[9], 7u);
        run(other);
        EXPECT_EQ(cpu.gpr[8], 6u);
        EXPECT_EQ(cpu.gpr[9], 8u);
    }
}

}  // namespace

namespace {

// A CPU store into a page that any of its watchers holds (records decoded, instructions marked
// executed by either marking way, loader code watched) is heard, by the accessor and by the
// interpreter's inline way alike, however the page came to be held and with nothing else yet
// done in it: a store that skipped its bookkeeping would leave stale records or marks behind.
TEST_F(InterpDecodeTest, CpuStoresIntoAnyHeldPageAreHeard) {
    enum Holder { kDecoded, kMarkedExecuted, kRunFlushed, kLongRunFlushed, kLoaderWatch };
    const struct {
        const char* name;
        Holder holder;
    } holders[] = {{"records decoded", kDecoded},
                   {"instruction marked executed", kMarkedExecuted},
                   {"pending run written", kRunFlushed},
                   {"pending run over several bitmap words written", kLongRunFlushed},
                   {"loader code watched", kLoaderWatch}};
    uint32_t page = 0x150;  // a fresh page for each case: nothing else has touched it
    for (const auto& h : holders) {
        for (const bool inline_way : {false, true}) {
            SCOPED_TRACE(std::string(h.name) + (inline_way ? ", inline way" : ", accessor"));
            ++page;
            const uint32_t phys = page << 12, addr = 0x80000000u | phys | 0x20u;
            InterpDecoded* records = nullptr;
            switch (h.holder) {
            case kDecoded:
                records = interp_code_page(page);
                interp_decode(ADDIU(8, 0, 1), &records[8]);
                break;
            case kMarkedExecuted: dirty_ram_mark_executed(phys | 0x20u); break;
            case kRunFlushed:
            case kLongRunFlushed:
                dirty_ram_stage_interp_marks(page, addr, addr + (h.holder == kRunFlushed ? 4u : 0x200u));
                dirty_ram_flush_interp_marks();
                dirty_ram_stage_interp_marks(0xFFFFFFFFu, 4, 0);  // the run moved on to no page
                break;
            case kLoaderWatch: overlay_watch_set_range(phys, 0x1000u); break;
            }
            const uint32_t gen = overlay_watch_pagegen_sum(phys, 0x1000u);
            if (!inline_way || !psx_store_ram_quick<4, false>(addr, ADDIU(8, 0, 2))) psx_write_word(addr, ADDIU(8, 0, 2));
            EXPECT_EQ(psx_read_word(addr), ADDIU(8, 0, 2));
            const bool executed = (dirty_ram_marks()->g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1u;
            switch (h.holder) {
            case kDecoded: EXPECT_EQ(records[8].kind, IK_UNDECODED) << "the written word's record is forgotten"; break;
            case kMarkedExecuted:
            case kRunFlushed:
            case kLongRunFlushed: EXPECT_FALSE(executed) << "the page's marks are dropped"; break;
            case kLoaderWatch:
                EXPECT_EQ(overlay_watch_pagegen_sum(phys, 0x1000u), gen + 1) << "the loader watch counts the write";
                overlay_watch_clear_range(phys, 0x1000u);
                break;
            }
        }
    }
}

}  // namespace
