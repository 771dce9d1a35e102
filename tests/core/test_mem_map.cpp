// Guest memory map: address decode across every region, the store path's side effects, the
// per-BIOS store filters (synthetic image with the retail CRC set in the fake registry), boot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>
#include <unistd.h>

#include "core/dirty_ram.h"
#include "core/bios_image_internal.h"
#include "core/game_phase.h"
#include "core/memory_hooks.h"
#include "core/memory.h"
#include "core/memory_arenas_internal.h"
#include "tests/support/mem_fakes.h"
#include "tests/support/test_paths.h"

namespace {

// Each test starts from a fresh boot on a synthetic BIOS whose word i holds 0x1000 + i, so an
// expected ROM word can be worked out from its offset.
class MemMap : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        psx_mod_memory_reset_session();
        mem_test::boot(mem_test::make_bios(0x1000));
    }
    void TearDown() override {
        mem_test::reset_neighbours();
        psx_mod_set_main_ram_8mb(0);
        // The size changes only at a boot: one more leaves 2 MiB for the suites that follow.
        mem_test::boot(mem_test::make_bios(0x1000));
    }
};

TEST_F(MemMap, RamMirrorsWith2MiBAndNoneWith8MiB) {
    psx_write_word(0x80000100u, 0xCAFEBABEu);
    // With the segment bits dropped, each address leaves 0x100 modulo 0x200000: 0xA0600100 becomes
    // 0x600100 and then 0x100.
    for (uint32_t a : {0x00000100u, 0x00200100u, 0xA0600100u, 0x80600100u, 0x80000100u})
        EXPECT_EQ(psx_read_word(a), 0xCAFEBABEu) << std::hex << a;
    // Memory is little-endian: of 0xCAFEBABE the half at +2 is 0xCAFE and the byte at +1 is 0xBA.
    EXPECT_EQ(psx_read_half(0x00200102u), 0xCAFEu);
    EXPECT_EQ(psx_read_byte(0xA0400101u), 0xBAu);

    // The request waits for the next boot.
    psx_mod_set_main_ram_8mb(1);
    EXPECT_FALSE(psx_ram_8mb_active());
    mem_test::boot(mem_test::make_bios(0x1000), true);
    EXPECT_TRUE(psx_ram_8mb_active());
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    // These two addresses were one cell under 2 MiB; different values show that they are now
    // separate.
    psx_write_word(0x80000100u, 1);
    psx_write_word(0x80200100u, 2);
    EXPECT_EQ(psx_read_word(0x00000100u), 1u);
    EXPECT_EQ(psx_read_word(0x00200100u), 2u);
}

TEST_F(MemMap, RegionsDecodeLoadsAndDropStores) {
    struct Case {
        uint32_t addr;
        uint32_t store;
        uint32_t expect_word;
        const char* what;
    };
    const uint32_t rom0 = 0x1000;  // first ROM word of the synthetic image
    const Case cases[] = {
        {0x1F800010u, 0x11223344u, 0x11223344u, "scratchpad"},
        {0x9F800020u, 0x55667788u, 0x55667788u, "scratchpad via KSEG0"},
        {0x1F800400u, 0x1u, 0u, "past scratchpad"},
        {0x1FC00000u, 0xDEADBEEFu, rom0, "BIOS ROM keeps its word"},
        {0xBFC00004u, 0xDEADBEEFu, rom0 + 1, "BIOS ROM via KSEG1"},
        {0x1FC80000u, 0x1u, 0u, "past BIOS ROM"},
        {0x01000000u, 0x1u, 0u, "unmapped"},
        {0x1F804000u, 0x1u, 0u, "past I/O"},
        {0x00800000u, 0x1u, 0u, "empty GPU-DMA arena"},
        {0x1F000000u, 0x1u, 0xFFFFFFFFu, "empty mod arena"},
    };
    // The load follows a store to the same address, so a region that drops stores shows its own
    // fixed answer and not the stored value.
    for (const Case& c : cases) {
        psx_write_word(c.addr, c.store);
        EXPECT_EQ(psx_read_word(c.addr), c.expect_word) << c.what;
    }
    // Scratchpad is not mirrored, and an empty mod arena is all ones at every width.
    EXPECT_EQ(psx_read_word(0x1F800410u), 0u);
    EXPECT_EQ(psx_read_half(0x1F000002u), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_byte(0x9F000003u), 0xFFFFFFFFu);
    uint32_t w = 0;
    ASSERT_TRUE(psx_peek_word(0xBFC00000u, &w));
    EXPECT_EQ(w, rom0);
}

TEST_F(MemMap, Kseg2OnlyHoldsTheCacheControlWord) {
    // The counters are compared with their values at the start, so the test does not depend on
    // what ran before it.
    uint64_t r0 = g_memory_counts.g_kseg2_ignored_reads, w0 = g_memory_counts.g_kseg2_ignored_writes;
    psx_write_word(0xFFFE0130u, 0x1E988u);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x1E988u);
    EXPECT_EQ(g_memory.cache_ctrl, 0x1E988u);
    // Just the word access reaches the register; a half load of the same address gives 0 and
    // counts as ignored.
    EXPECT_EQ(psx_read_half(0xFFFE0130u), 0u);
    EXPECT_EQ(g_memory_counts.g_kseg2_ignored_reads, r0 + 1);
    // The narrow store to the register and the word store elsewhere in KSEG2 are both ignored,
    // which makes the two counted below.
    psx_write_byte(0xFFFE0130u, 0);
    psx_write_word(0xC0000000u, 5);
    EXPECT_EQ(g_memory_counts.g_kseg2_ignored_writes, w0 + 2);
    EXPECT_EQ(g_memory.cache_ctrl, 0x1E988u);
    // A KSEG2 address never aliases RAM.
    EXPECT_EQ(psx_read_word(0xC0000000u), 0u);
    // If the segment bits were simply masked off, 0xC0000000 would be RAM address 0, and the 5
    // would show up here.
    EXPECT_EQ(psx_read_word(0x00000000u), 0u);
}

TEST_F(MemMap, CacheIsolationDivertsGuestStoresButNotHostStores) {
    // Bit 16 of the status register isolates the cache. Memory keeps the pointer and looks through
    // it at each store, so changing this local later is enough to end the isolation.
    uint32_t sr = 0x10000u;
    memory_set_sr_ptr(&sr);
    uint8_t* sp = memory_get_scratchpad_ptr();

    g_memory.cache_ctrl = 0x80;
    // 0x1404 & 0x3FF = 0x004, so the word turns up at scratchpad offset 4.
    psx_write_word(0x80001404u, 0xA1B2C3D4u);
    EXPECT_EQ(psx_read_word(0x80001404u), 0u) << "RAM untouched";
    EXPECT_EQ(psx_read_word(0x1F800004u), 0xA1B2C3D4u) << "landed at addr & 0x3FF";
    // Outside the kernel area too, where the quick store path runs, at every width.
    psx_write_word(0x80101410u, 0x01020304u);
    psx_write_half(0x80101414u, 0x0506u);
    psx_write_byte(0x80101416u, 0x07u);
    EXPECT_EQ(psx_read_word(0x80101410u), 0u);
    EXPECT_EQ(psx_read_word(0x80101414u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800010u), 0x01020304u);
    // The half 0x0506 sits at offset 0x14 and the byte 0x07 at 0x16, which reads as 0x00070506.
    // The mask leaves out offset 0x17, which none of these stores wrote.
    EXPECT_EQ(psx_read_word(0x1F800014u) & 0x00FFFFFFu, 0x00070506u);

    // With bit 0 set as well, an isolated store reaches neither RAM nor scratchpad. The scratchpad
    // is cleared first so that a nonzero word could come from this store alone.
    g_memory.cache_ctrl = 0x81;
    std::memset(sp, 0, 0x400);
    psx_write_word(0x80001408u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80001408u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800008u), 0u);

    // Even the cache-control word is unreachable while isolated.
    psx_write_word(0xFFFE0130u, 0);
    EXPECT_EQ(g_memory.cache_ctrl, 0x81u);

    // The status register still isolates the cache here, yet the host store lands in RAM. Its
    // depth counter must be back at 0 afterwards, or later guest stores would pass for host
    // stores.
    psx_host_write_word(0x80001408u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80001408u), 0x12345678u);
    EXPECT_EQ(g_memory_scratch.g_host_store_depth, 0);

    sr = 0;
    psx_write_half(0x8000140Cu, 0xBEEF);
    EXPECT_EQ(psx_read_half(0x8000140Cu), 0xBEEFu);
}

TEST_F(MemMap, StoreBookkeepingCountsTracksAndCopiesLowRam) {
    uint64_t n0 = g_memory_scratch.g_guest_store_count;
    // Writing the flag is not enough: the store path tests a word derived from the modes, and the
    // refresh rebuilds that word.
    g_memory_scratch.g_psx_track_last_store = 1;
    memory_store_modes_refresh();
    psx_write_word(0x80012340u, 7);
    EXPECT_EQ(g_memory_scratch.g_guest_last_store_addr, 0x80012340u);
    EXPECT_EQ(g_memory_scratch.g_guest_last_store_val, 7u);
    // The tracker holds word stores. A byte store could have changed the remembered word, so it
    // puts the address to all ones, which no aligned word store can have.
    psx_write_byte(0x80012344u, 1);
    EXPECT_EQ(g_memory_scratch.g_guest_last_store_addr, 0xFFFFFFFFu);
    g_memory_scratch.g_psx_track_last_store = 0;
    memory_store_modes_refresh();
    // Both widths count, so the word and the byte make two.
    EXPECT_EQ(g_memory_scratch.g_guest_store_count, n0 + 2);

    // The old view is a copy of its own that follows low-RAM stores while it is on.
    memory_set_low_ram_view_old(1);
    psx_write_byte(0x80000005u, 0x5A);
    EXPECT_EQ(memory_low_ram_view()[5], 0x5A);
    memory_note_game_entry();
    EXPECT_EQ(memory_low_ram_view()[5], 0) << "old copy cleared at game entry";
    uint8_t at_entry[16];
    // The 16 bytes are saved before the game entry clears the copy, so 0x5A is still found here
    // while the view already shows 0.
    ASSERT_TRUE(memory_low_ram_at_entry(at_entry));
    EXPECT_EQ(at_entry[5], 0x5A);
    memory_set_low_ram_view_old(0);
    // With the old view off the pointer is RAM itself, not a copy with equal contents.
    EXPECT_EQ(memory_low_ram_view(), memory_get_ram_ptr());
    memory_clear_low_boot_scratch();
    EXPECT_EQ(psx_read_byte(5), 0u);

    // A kernel-area store dirties its page once and bumps the code generation once.
    uint32_t gen = g_dirty_ram_marks.g_dirty_ram_code_gen;
    // Pages are 4 KiB: 0x3000 >> 12 = 3, so bit 3 is set. The store to 0x3004 hits the same page,
    // which is already dirty, and must not step the generation again.
    psx_write_word(0x80003000u, 1);
    psx_write_word(0x80003004u, 2);
    EXPECT_EQ(dirty_ram_get_bitmap() & (1u << 3), 1u << 3);
    EXPECT_EQ(g_dirty_ram_marks.g_dirty_ram_code_gen, gen + 1);
    // Above the kernel area nothing is marked dirty by a store.
    psx_write_word(0x80020000u, 1);
    // 0x20000 >> 12 = 32, which is bit 0 of bitmap word 1; the kernel area's pages are all in word
    // 0.
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
}

// One store attempt: who stores, where to, under which BIOS, and whether it must be dropped. A crc
// of 0 stands in the rows whose filter does not ask for a BIOS.
struct FilterCase {
    uint32_t pc;
    uint32_t addr;
    bool started;
    uint32_t crc;
    bool rom_copy;  // RAM at the filter's proof address holds the ROM word
    bool dropped;
    const char* what;
};

TEST_F(MemMap, PerBiosStoreFiltersKeyOnCrcPcAndRomCopy) {
    const uint8_t* rom = memory_get_bios_rom_ptr();
    const FilterCase cases[] = {
        {0x80012434u, 0x80000000u, true, 0, false, true, "listed PC, no proof needed"},
        {0x80012434u, 0x80000000u, false, 0, false, false, "before the game started"},
        {0x80012434u, 0x80000004u, true, 0, false, false, "filter covers p = 0 only"},
        {0xBFC0D634u, 0xA0000000u, true, 0, false, true, "ROM-resident PC"},
        {0x80056EB4u, 0x00000000u, true, 0x37157331u, true, true, "SCPH-1001 copy intact"},
        {0x80056EB4u, 0x00000000u, true, 0x37157331u, false, false, "copy modified"},
        {0x80056EB4u, 0x00000000u, true, 0x12345678u, true, false, "other BIOS"},
        {0x00000F00u, 0x0000000Cu, true, 0x37157331u, true, true, "0xF00 covers 0..15"},
        {0x12345678u, 0x00000000u, true, 0x37157331u, true, false, "unlisted PC"},
    };
    for (const FilterCase& c : cases) {
        // The boot gives each row cleared RAM, so a ROM word planted for one row cannot serve as
        // proof for the next.
        mem_test::boot(mem_test::make_bios(0x1000));
        g_bios_image.psx_bios_image.crc32 = c.crc;
        fntrace_restore_game_started(c.started);
        uint32_t proof_ram = c.pc == 0x00000F00u ? 0xF00u : (c.pc & 0x1FFFFFu);
        // The proof compares the code at the storing PC with its ROM source. PC 0x80056EB4 is RAM
        // 0x56EB4 and ROM 0x56EB4 - 0x18000 = 0x3EEB4; the routine at 0xF00 comes from another
        // part of the ROM and has its own offset.
        uint32_t proof_rom = c.pc == 0x00000F00u ? 0x10A00u : proof_ram - 0x18000u;
        if (c.rom_copy && proof_ram + 4 <= 0x200000u) {
            uint32_t w;
            std::memcpy(&w, rom + proof_rom, 4);
            psx_write_word(proof_ram, w);
        }
        // Set after the proof word is planted, so that the planting store does not itself carry
        // the filtered PC.
        g_memory_scratch.g_debug_last_store_pc = c.pc;
        psx_write_word(c.addr, 0x77777777u);
        // The left side is true when the value arrived, so it has to be the opposite of dropped.
        EXPECT_EQ(psx_read_word(c.addr) == 0x77777777u, !c.dropped) << c.what;
    }
}

// A store of 0x2000 over a block's 0x4000 would arm a delivered event again. The guard keeps the
// 0x4000 when the next word is 0x100 and lets the store through when it is 1, so the loop runs the
// same block both ways.
TEST_F(MemMap, DeliveredCardEventBlockIsNotRearmed) {
    setenv("PSX_CAIRN_CARD_EVCB_PROTECT", "1", 1);
    g_bios_image.psx_bios_image.crc32 = 0x37157331u;
    fntrace_restore_game_started(1);
    uint32_t rom_word;
    std::memcpy(&rom_word, memory_get_bios_rom_ptr() + 0x117E4u, 4);
    // The guard also asks that the storing routine still matches its ROM copy: RAM 0x1CE4 comes
    // from ROM 0x117E4, the same distance of 0xFB00 as for 0xF00 and 0x10A00 above.
    psx_write_word(0x1CE4u, rom_word);
    const uint32_t p = 0x8000;
    for (uint32_t status : {0x100u, 0x1u}) {
        psx_write_word(p - 4, 0xF0000011u);
        psx_write_word(p, 0x00004000u);
        psx_write_word(p + 4, status);
        psx_write_word(p + 8, 0x00002000u);
        // The PC is set for the tested store alone and cleared again, so the stores that build the
        // block in the second round are not taken for the kernel's.
        g_memory_scratch.g_debug_last_store_pc = 0x00001CE4u;
        psx_write_word(0x80000000u + p, 0x00002000u);
        g_memory_scratch.g_debug_last_store_pc = 0;
        EXPECT_EQ(psx_read_word(p), status == 0x100u ? 0x00004000u : 0x00002000u) << status;
    }
    unsetenv("PSX_CAIRN_CARD_EVCB_PROTECT");
}

TEST_F(MemMap, ReplayModeAnswersFromTheHookAndLeavesMemoryAlone) {
    psx_write_word(0x80001000u, 0x1234u);
    g_memory_modes.g_ls_mode = 2;
    memory_store_modes_refresh();
    uint64_t n0 = g_memory_scratch.g_guest_store_count;
    psx_write_word(0x80001000u, 0x9999u);
    // Kept in a variable because the mode must be switched back before RAM can be read for the
    // checks.
    uint32_t replayed = psx_read_word(0x80001000u);
    g_memory_modes.g_ls_mode = 0;
    memory_store_modes_refresh();
    EXPECT_EQ(replayed, 0u) << "the replay hook's answer, not RAM";
    EXPECT_EQ(g_memory_scratch.g_guest_store_count, n0) << "no raw store";
    EXPECT_EQ(psx_read_word(0x80001000u), 0x1234u);
}

// Peeks are for looking without side effects, so they refuse the I/O area, where a load can tick
// or drain a device.
TEST_F(MemMap, PeeksRefuseUnalignedKseg2AndIo) {
    uint32_t v = 1;
    EXPECT_FALSE(psx_peek_word(0x80000002u, &v));
    EXPECT_FALSE(psx_peek_word(0xFFFE0130u, &v));
    EXPECT_FALSE(psx_peek_word(0x1F801070u, &v));
    // 0x3FC is the last word of the 1 KiB scratchpad. This peek takes a null result pointer and
    // just answers whether the address is readable, while the instruction peek below refuses null.
    EXPECT_TRUE(psx_peek_word(0x1F8003FCu, nullptr));
    EXPECT_FALSE(psx_peek_word(0x1F800400u, nullptr));
    psx_write_word(0x80010000u, 0x24020001u);
    EXPECT_TRUE(memory_peek_instruction_word(0x80010000u, &v));
    EXPECT_EQ(v, 0x24020001u);
    // A data load of this address would reach the word at 0x10000 through the 2 MiB mirror.
    EXPECT_FALSE(memory_peek_instruction_word(0x80210000u, &v)) << "no mirroring";
    EXPECT_FALSE(memory_peek_instruction_word(0x80010000u, nullptr));
}

TEST_F(MemMap, BootSumsTheBiosWords) {
    uint32_t sum = 0;
    // 131072 words are the whole 512 KiB image. The sum passes 32 bits and wraps to 0x1FFF0000, so
    // the checksum has to be unsigned 32-bit arithmetic too.
    for (uint32_t i = 0; i < 131072; ++i) sum += 0x1000 + i;
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    psx_write_word(0xFFFE0130u, 0x804u);
    psx_write_word(0x80000010u, 9);
    mem_test::boot(mem_test::make_bios(0x1000));
    EXPECT_EQ(g_memory.cache_ctrl, 0x804u) << "cache control survives a boot";
    EXPECT_EQ(psx_read_word(0x80000010u), 0u);
}

// What a boot keeps (or moves on) and the machine reset starts afresh: a reset after a run must
// leave each of these as a fresh process has it, while a boot between games must not lose the
// cache-control word, the BIOS selection or the mod arenas, nor step the code generation back
// under caches keyed on it.
TEST_F(MemMap, BootKeepsWhatTheMachineResetStartsAfresh) {
    // One piece of state: set moves it off its fresh value and read returns it widened to 64 bits,
    // so that one loop can check them all.
    struct Case {
        const char* name;
        void (*set)();
        uint64_t (*read)();
        bool boot_moves_on;  // false: a boot keeps the value
    };
    const Case kCases[] = {
        {"cache control", [] { psx_write_word(0xFFFE0130u, 0x804u); }, [] { return uint64_t(g_memory.cache_ctrl); }, false},
        {"BIOS selection", [] { g_bios_image.psx_bios_image.crc32 = 0x37157331u; },
         [] { return uint64_t(g_bios_image.psx_bios_image.crc32); }, false},
        {"mod arena", [] { ASSERT_NE(psx_mod_memory_alloc(64, 4), 0u); },
         [] { return uint64_t(g_mod_arena.mod_memory_used); }, false},
        {"code generation", [] { dirty_ram_mark_executable_range(0x20000u, 4); },
         [] { return uint64_t(g_dirty_ram_marks.g_dirty_ram_code_gen); }, true},
    };
    // The fresh values, as the machine reset leaves them with nothing set.
    memory_machine_reset();
    // The code generation belongs to the dirty-RAM module, so both resets are needed to bring all
    // four values back.
    dirty_ram_machine_reset();
    std::vector<uint64_t> fresh;
    // Read before the first set runs, so the loop compares with true start values.
    for (const Case& c : kCases) fresh.push_back(c.read());
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        c.set();
        const uint64_t before = c.read();
        // A set without effect would let the checks below pass without testing anything.
        ASSERT_NE(before, fresh[i]);
        mem_test::boot(mem_test::make_bios(0x1000));
        // Greater, not just different: a generation that stepped back could meet a number that a
        // cache still holds.
        if (c.boot_moves_on) EXPECT_GT(c.read(), before);
        else EXPECT_EQ(c.read(), before);
        memory_machine_reset();
        dirty_ram_machine_reset();
        EXPECT_EQ(c.read(), fresh[i]);
    }
}

// Does nothing; registering any non-null flush is what switches the mode on.
void no_flush() {}

// The quick RAM store tests one word for the machine's modes: every owner's switch must reach it.
TEST_F(MemMap, EachModeSwitchTakesTheQuickStoreOffAndBackOn) {
    // Static because the lambdas become plain function pointers and so cannot capture a local.
    static PsxCycleFreezeState freeze;
    struct Case {
        const char* name;
        void (*on)();
        void (*off)();
    } cases[] = {
        {"replay", [] { memory_set_ls_mode(2); }, [] { memory_set_ls_mode(0); }},
        {"recording", [] { memory_set_ls_mode(1); }, [] { memory_set_ls_mode(0); }},
        {"memoised calls", [] { memory_set_ds_recording(1); }, [] { memory_set_ds_recording(0); }},
        {"module code", [] { memory_set_overlay_flush(no_flush); }, [] { memory_set_overlay_flush(nullptr); }},
        {"store watch", [] { memory_set_diag_ram_store_watch(4); }, [] { memory_set_diag_ram_store_watch(0); }},
        {"render pass", [] { ASSERT_EQ(psx_cycle_freeze_begin(&freeze, ~0ull, nullptr), 1); }, [] { psx_cycle_freeze_end(&freeze); }},
        {"store tracker",
         [] {
             // Sets the field directly as an owner would, then uses the tracker's own refresh in
             // place of the full one.
             g_memory_scratch.g_psx_track_last_store = 1;
             memory_store_track_refresh();
         },
         [] {
             g_memory_scratch.g_psx_track_last_store = 0;
             memory_store_track_refresh();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_write_word(0x80012340u, 1);
        c.on();
        // False means the caller has to take the full accessor; the check after it shows that
        // nothing was written before the refusal.
        EXPECT_FALSE(psx_store_ram_quick<4>(0x80012340u, 2));
        EXPECT_EQ(psx_peek_word_untraced(0x80012340u), 1u) << "a refused quick store leaves RAM alone";
        c.off();
        // The whole word must be 0 again, since a bit left behind would keep the quick path off
        // for good.
        EXPECT_EQ(memory_store_modes(), 0u);
        EXPECT_TRUE(psx_store_ram_quick<4>(0x80012340u, 3));
        EXPECT_EQ(psx_peek_word_untraced(0x80012340u), 3u);
    }
}

// The quick store leaves the two filtered words to the accessor: the debug server's watched word
// always, the card event block's 0x2000 unless the caller knows its PC lies outside the kernel.
TEST_F(MemMap, QuickStoreLeavesTheFilteredWordsToTheAccessor) {
    // The two flags are the expected answers of the default form, which may be called from any PC,
    // and of the form whose second template argument is false, for callers known to be outside the
    // kernel.
    struct Case {
        const char* name;
        uint32_t addr, value;
        bool taken_from_any_pc, taken_outside_kernel;
    } cases[] = {
        {"event block word", 0x80012340u, 0x00002000u, false, true},
        {"watched word", 0x80079D44u, 5u, false, false},
        {"watched word's value 0x2000", 0x80079D44u, 0x00002000u, false, false},
        {"word before the watched one", 0x80079D40u, 5u, true, true},
        {"other value", 0x80012340u, 0x00002001u, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts 1 back through the accessor, so a refused quick store is seen by the 1 that stays.
        psx_write_word(c.addr, 1);
        EXPECT_EQ(psx_store_ram_quick<4>(c.addr, c.value), c.taken_from_any_pc);
        EXPECT_EQ(psx_peek_word_untraced(c.addr), c.taken_from_any_pc ? c.value : 1u);
        psx_write_word(c.addr, 1);
        // The extra parentheses keep the macro from splitting the call at the comma between the
        // template arguments.
        EXPECT_EQ((psx_store_ram_quick<4, false>(c.addr, c.value)), c.taken_outside_kernel);
        EXPECT_EQ(psx_peek_word_untraced(c.addr), c.taken_outside_kernel ? c.value : 1u);
    }
    EXPECT_TRUE(psx_store_ram_quick<1>(0x80079D44u, 0x20u)) << "only a word store is watched";
    EXPECT_TRUE(psx_store_ram_quick<2>(0x80012340u, 0x2000u)) << "only a word store is filtered";
}

TEST_F(MemMap, BootPutsBackTheStoreBookkeeping) {
    // Every field checked below is first moved off its boot value, the entry copy and the old-copy
    // view included.
    g_memory_scratch.g_psx_track_last_store = 1;
    memory_store_modes_refresh();
    psx_write_word(0x80012340u, 7);
    psx_write_byte(0x80000005u, 0x5A);
    memory_note_game_entry();
    memory_set_low_ram_view_old(1);
    g_memory_scratch.g_debug_last_store_pc = 0x1234u;
    g_memory_scratch.g_host_store_depth = 2;
    memory_store_modes_refresh();
    g_memory_counts.g_d44_seq = 5;
    g_memory_counts.g_d44_ring[3].seq = 9;
    mem_test::boot(mem_test::make_bios(0x1000));
    EXPECT_EQ(memory_store_modes(), 0u) << "every store may take the quick path again";
    EXPECT_EQ(g_memory_scratch.g_psx_track_last_store, 0);
    EXPECT_EQ(g_memory_scratch.g_guest_last_store_addr, 0xFFFFFFFFu);
    EXPECT_EQ(g_memory_scratch.g_guest_last_store_val, 0u);
    EXPECT_EQ(g_memory_scratch.g_guest_store_count, 0u);
    EXPECT_EQ(g_memory_scratch.g_debug_last_store_pc, 0u);
    EXPECT_EQ(g_memory_scratch.g_host_store_depth, 0);
    EXPECT_EQ(g_memory_counts.g_d44_seq, 0u);
    EXPECT_EQ(g_memory_counts.g_d44_ring[3].seq, 0u);
    // A null buffer is enough to ask whether a copy exists.
    EXPECT_FALSE(memory_low_ram_at_entry(nullptr)) << "the entry copy belongs to the last run";
    EXPECT_EQ(memory_low_ram_view(), memory_get_ram_ptr()) << "the old-copy view is off again";
}

using MemMapDeathTest = MemMap;

TEST_F(MemMapDeathTest, ShortOrMissingBiosIsFatalWithExitCode1) {
    psx_test::TempDir dir;
    auto short_path = dir / "short.bin";
    // One byte short of 512 KiB, the nearest size that has to be refused.
    psx_test::write_file(short_path, std::string(524287, '\0'));
    // Runs in the death test's child process: the chdir puts the crash report into the temporary
    // directory without moving the parent. Exit codes 3 and 0 both differ from the expected 1, so
    // neither a failed chdir nor an accepted file can pass.
    auto run_in_dir = [&](const std::string& path) {
        if (chdir(dir.path().c_str()) != 0) std::exit(3);
        memory_init(path.c_str());
        std::exit(0);
    };
    EXPECT_EXIT(run_in_dir(short_path.string()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file .*short.bin is 524287 bytes \\(expected 524288\\)");
    // Read by the parent after the child has ended; the message must be in the file as well as on
    // stderr.
    EXPECT_NE(psx_test::read_file(dir / "psx_crash.txt").find("is 524287 bytes"), std::string::npos);
    EXPECT_EXIT(run_in_dir((dir / "none.bin").string()), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: .*none.bin");
}

}  // namespace
