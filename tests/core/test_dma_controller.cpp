// DMA controller registers: DPCR/DICR rules and line 3 edges, CHCR start before the enable, the
// ordering-table clear's control bits, the snapshot and its refusals, broken transfer records, the
// trace ring, the fatal stop of an oversized transfer and the reference models' switches.
#include "core/bus_timing.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/fatal_stop.h"
#include "core/memory.h"
#include "tests/core/dma_fixture.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/test_paths.h"
#include "tests/support/timers_reset.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace dma_test;

TEST_F(Dma, ResetValues) {
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    EXPECT_EQ(dma_read(madr(2) + 0xC), 0u) << "offset 0xC reads 0 in native mode";
}

TEST_F(Dma, DicrForceBitRaisesLine3OncePerRisingEdge) {
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 1);
    EXPECT_EQ(dma_read(kDicr), 0x80008000u);
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 0) << "still high: no new edge";
    dma_write(kDicr, 0);
    EXPECT_EQ(line3_raises(), 0);
    dma_write(kDicr, 0x8000);
    EXPECT_EQ(line3_raises(), 1);
}

TEST_F(Dma, DicrWriteRulesAndFlagAcknowledge) {
    dma_write(kDicr, 0x00FF7FFFu); // bits 6..14 are never stored (the console keeps 0x38 of 0x78)
    EXPECT_EQ(dma_read(kDicr), 0x00FF003Fu);
    // Two completions: the second flag rides on an already-high line.
    dma_write(bcr(6), 4);
    dma_write(madr(6), 0x100);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 1);
    dma_write(madr(6), 0x200);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 0);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0x40000000u);
    dma_write(kDicr, 0x00FF0000u); // writing 0 to a flag leaves it
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0x40000000u);
    dma_write(kDicr, 0x40FF0000u); // writing 1 clears it
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(line3_raises(), 1);
}

TEST_F(Dma, MasterEnableClearSetsNoFlag) {
    dma_write(kDicr, 0x00400000u);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(dma_read(kDicr), 0x00400000u);
    EXPECT_EQ(line3_raises(), 0);
}

TEST_F(Dma, DisabledChannelStaysBusyAndStartsWhenEnabled) {
    dma_write(kDpcr, kAllEnabled & ~0x08000000u); // channel 6 disabled
    dma_write(bcr(6), 4);
    dma_write(madr(6), 0x100);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(dma_read(chcr(6)) & 0x01000000u, 0x01000000u);
    EXPECT_EQ(ram(0x100), 0u);
    EXPECT_EQ(dma_channels_busy_mask(), 0x40);

    dma_write(kDpcr, kAllEnabled & ~0x08000000u); // no enable edge: still waiting
    EXPECT_EQ(ram(0x100), 0u);
    dma_write_masked(kDpcr, 0x08000000u, 0xFF000000u); // the enable's byte alone
    EXPECT_EQ(ram(0x100), 0xFCu) << "the waiting channel runs once enabled";
    EXPECT_EQ(ram(0xF4), 0x00FFFFFFu);
    EXPECT_EQ(dma_channels_busy_mask(), 0);

    set_ram(0x100, 0);
    dma_write(chcr(6), 0);
    dma_write_masked(chcr(6), 0x01000002u, 0xFFu);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u) << "the byte write stores bits 0..7 only";
    EXPECT_EQ(ram(0x100), 0u);
}

// Starts written before the enable, for the paced and the at-once kinds: each runs exactly once
// the enable rises, and a transfer already under way is not started a second time.
TEST_F(Dma, StartBeforeEnableRunsOnceForEveryKind) {
    for (uint32_t i = 0; i < 16; ++i) set_ram(0x1000 + 4 * i, 0x100 + i);
    dma_write(kDpcr, 0);
    dma_write(madr(4), 0x1000);
    dma_write(bcr(4), 16);
    dma_write(chcr(4), 0x01000001);
    for (int i = 0; i < 4; ++i) fake->cd_words.push_back(0xCD00u + i);
    dma_write(madr(3), 0x4000);
    dma_write(bcr(3), 4);
    dma_write(chcr(3), 0x11000000);
    for (int i = 0; i < 4; ++i) fake->mdec_out.push_back(0xD000u + i);
    dma_write(madr(1), 0x3000);
    dma_write(bcr(1), 4);
    dma_write(chcr(1), 0x01000000);
    timers_test::run_cycles(100);
    EXPECT_TRUE(fake->spu_written.empty());
    EXPECT_EQ(ram(0x4000), 0u);
    EXPECT_EQ(fake->mdec_out.size(), 4u);

    dma_write(kDpcr, 0x00088080u);
    EXPECT_EQ(fake->spu_written.size(), 16u);
    timers_test::run_cycles(10);
    EXPECT_EQ(ram(0x400C), 0xCD03u);
    EXPECT_EQ(dma_read(chcr(3)) & 0x01000000u, 0u);
    timers_test::run_cycles(4 * 14);
    EXPECT_EQ(ram(0x300C), 0xD003u);
    EXPECT_EQ(dma_read(chcr(1)) & 0x01000000u, 0u);
    dma_write(kDpcr, 0); // the SPU's completion is still pending
    dma_write(kDpcr, 0x00080000u);
    EXPECT_EQ(fake->spu_written.size(), 16u) << "no second start while it completes";
    timers_test::run_cycles(768);
    EXPECT_EQ(dma_read(chcr(4)) & 0x01000000u, 0u);
}

TEST_F(Dma, OrderingTableClear) {
    dma_write(madr(6), 0x80000100u);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x11000002);
    EXPECT_EQ(ram(0x100), 0xFCu);
    EXPECT_EQ(ram(0xFC), 0xF8u);
    EXPECT_EQ(ram(0xF8), 0xF4u);
    EXPECT_EQ(ram(0xF4), 0x00FFFFFFu);
    EXPECT_EQ(dma_read(chcr(6)) & 0x11000000u, 0u) << "completes at once";
}

// The clear's control register keeps start, trigger and bit 30; bit 1 reads 1 and the rest 0.
// Without the trigger the start bit waits, and the trigger written later starts the clear.
TEST_F(Dma, OrderingTableClearControlBitsAndTrigger) {
    struct Case { uint32_t written, read; } cases[] = {
        {0x00000000u, 0x00000002u}, {0x00770701u, 0x00000002u}, {0xAE08F8FCu, 0x00000002u}, {0x40000000u, 0x40000002u},
    };
    for (const Case& c : cases) {
        dma_write(chcr(6), c.written);
        EXPECT_EQ(dma_read(chcr(6)), c.read) << std::hex << c.written;
    }
    dma_write(chcr(6), 0);
    dma_write_masked(chcr(6) + 1, 0x00000700u, 0x0000FF00u);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u) << "a byte write is cut alike";

    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 4);
    dma_write(chcr(6), 0x01000000u);
    EXPECT_EQ(ram(0x100), 0u) << "no trigger, no clear";
    EXPECT_EQ(dma_read(chcr(6)), 0x01000002u);
    dma_write(chcr(6), 0x11000000u);
    EXPECT_EQ(ram(0x100), 0xFCu);
    EXPECT_EQ(dma_read(chcr(6)), 0x2u);
}

TEST_F(Dma, SnapshotRoundTripAndRefusals) {
    EXPECT_EQ(dma_snapshot_bytes(), 271);
    dma_write(madr(4), 0x1234);
    dma_write(kDicr, 0x00840000u);
    std::vector<uint8_t> blob(271, 0xEE);
    EXPECT_EQ(dma_snapshot_write(blob.data(), 270), 0) << "a short buffer is refused";
    EXPECT_EQ(blob[0], 0xEE) << "and nothing written";
    EXPECT_EQ(dma_snapshot_write(blob.data(), blob.size()), 1);
    EXPECT_EQ(dma_snapshot_validate(blob.data(), 327), 0);
    dma_init();
    EXPECT_EQ(dma_snapshot_read(blob.data(), blob.size()), 1);
    EXPECT_EQ(dma_read(madr(4)), 0x1234u);
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);

    // An impossible walker state is refused before anything is replaced.
    std::vector<uint8_t> bad = blob;
    bad[164] = 1;
    bad[165] = 7;
    dma_write(madr(4), 0x5678);
    EXPECT_EQ(dma_snapshot_validate(bad.data(), bad.size()), 0);
    EXPECT_EQ(dma_snapshot_read(bad.data(), bad.size()), 0);
    EXPECT_EQ(dma_read(madr(4)), 0x5678u);
}

// Records a running controller never holds, whatever the guest programs: refused whole, while a
// sound record of the same kind loads.
TEST_F(Dma, SnapshotRefusesRecordsNoRunningControllerHolds) {
    std::vector<uint8_t> blob(271);
    ASSERT_EQ(dma_snapshot_write(blob.data(), blob.size()), 1);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    // Offsets in the blob: DICR 88; MDEC input 92, CD-ROM 128 (active, started, total, left,
    // credit, destination), the GPU upload 146 (the same, cycles paid on a slow word last); the walk 164 (active, state, emit, faulted, then words from 168).
    auto cdrom = [&](uint32_t dest) {
        auto b = blob;
        b[128] = 1;
        put32(b, 130, 4), put32(b, 134, 4), put32(b, 142, dest);
        return b;
    };
    auto walk = [&](uint8_t active, uint8_t state, uint32_t words, uint32_t limit) {
        auto b = blob;
        b[164] = active, b[165] = state;
        put32(b, 168, 0x100), put32(b, 172, 0x100), put32(b, 180, words), put32(b, 188, state == 2 ? 0 : 1);
        put32(b, 196, limit);
        return b;
    };
    auto gpu_upload = [&](uint32_t paid) {
        auto b = blob;
        b[146] = 1, b[147] = 1;
        put32(b, 148, 32), put32(b, 152, 17), put32(b, 160, paid);
        return b;
    };
    auto mdec = blob;
    mdec[92] = 1;
    put32(mdec, 94, 2), put32(mdec, 98, 5);
    auto dicr = blob;
    put32(dicr, 88, 0x00000100u);
    struct Case {
        const char* what;
        std::vector<uint8_t> b;
        int loads;
    } const cases[] = {
        {"a CD-ROM transfer into RAM", cdrom(0x1000), 1},
        {"a CD-ROM transfer with its destination past RAM", cdrom(0x00FFFFF0u), 0},
        {"an MDEC transfer with more words left than it started with", mdec, 0},
        {"a GPU upload one cycle into its 16th word", gpu_upload(1), 1},
        {"a GPU upload two cycles into a word of two", gpu_upload(2), 0},
        {"DICR with bit 8 stored", dicr, 0},
        {"a walk reading a header", walk(1, 1, 0, 0x40000), 1},
        {"a walk active without a step to take", walk(1, 0, 0, 0x40000), 0},
        {"a walk idle in the middle of a node", walk(0, 3, 0, 0), 0},
        {"a node of 300 words", walk(1, 3, 300, 0x40000), 0},
        {"a walk without the node limit that ends a run to the end", walk(1, 1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dma_snapshot_validate(c.b.data(), c.b.size()), c.loads) << c.what;
        EXPECT_EQ(dma_snapshot_read(c.b.data(), c.b.size()), c.loads) << c.what;
        dma_init();
    }
}

// A breach of the transfer machine's rules, planted in its record, ends the run at the next step
// with what broke.
TEST_F(Dma, BrokenTransferRecordsHaltTheRun) {
    psx_test::InvariantHalt halt;
    struct Case {
        std::function<void()> breach;
        const char* message;
        const char* condition;
    } const cases[] = {
        {[] {
             g_dma.channels[2].chcr = 0x01000201u;
             g_dma.gpu_block = {1, 1, 2, 5, 0, 0};
             dma_advance(1);
         },
         "GPU block transfer has 4 of 2 words left", "dma_transfer_sound(&g_dma.gpu_block)"},
        {[] {
             g_dma.channels[2].chcr = 0x01000401u;
             g_dma.gpu_linked_list = {1, 3, 0, 0, 0x100, 0x100, 0x00FFFFFFu, 300, 299, 1, 1, 0x40000u, 300, -1};
             dma_advance(1);
         },
         "linked-list walk with active 0, state 0, words 300 of 300", "dma_walk_sound(&ll)"},
        {[] {
             g_dma.dicr = 0x100;
             dma_write(kDicr, 0);
         },
         "DICR stored as 0x00000100", "(g_dma.dicr & DMA_DICR_NEVER_STORED) == 0"},
        {[this] {
             fake->cd_words = {1, 2, 3, 4};
             g_dma.channels[3].chcr = 0x01000000u;
             g_dma.cdrom_async = {1, 0, 4, 4, 0, 0x00FFFFF0u};
             dma_advance(1);
         },
         "CD-ROM transfer to 0xFFFFF0 has 4 of 4 words left", "dma_transfer_sound(&g_dma.cdrom_async) &&"},
    };
    for (const Case& c : cases) PSX_EXPECT_INVARIANT_HALT(halt, c.breach(), c.message, c.condition);
}

TEST_F(Dma, TraceRingRecordsStartsCompletionsAndDicrWrites) {
    dma_debug_clear_trace();
    dma_write(kDicr, 0x00C00000u);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), 0x11000002);
    const DmaTraceEntry* t;
    ASSERT_EQ(dma_debug_get_trace(&t), 3u);
    EXPECT_EQ(t[0].kind, (uint32_t)'W');
    EXPECT_EQ(t[1].kind, (uint32_t)'S');
    EXPECT_EQ(t[2].kind, (uint32_t)'C');
    EXPECT_EQ(t[2].dicr_after, 0xC0C00000u);
}

// The guest programmed a transfer no console could make: the run ends as a guest crash, and the
// crash file replaces a link planted at its name instead of writing through it.
TEST(DmaDeath, OversizedBlockTransferIsAGuestCrash) {
    psx_test::TempDir dir;
    std::string crash = (dir / "psx_crash.txt").string();
    psx_test::write_file(dir / "victim.txt", "precious");
    std::filesystem::create_symlink(dir / "victim.txt", crash);
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) _exit(9);
            timers_test::reset_machine();
            dma_write(kDpcr, kAllEnabled);
            dma_write(bcr(4), (0x8001u << 16) | 16u);            // 16 x 0x8001 = 0x80010 words
            dma_write(chcr(4), 0x01000201u);
        },
        ::testing::ExitedWithCode(PSX_EXIT_GUEST_CRASH), "DMA ch4 insane transfer length 0x80010 words");
    EXPECT_EQ(psx_test::read_file(dir / "victim.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(crash)));
    std::ifstream in(crash);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("DMA ch4 insane transfer length 0x80010 words", 0), 0u);
}

} // namespace

TEST(DmaReferenceModels, SwitchValuesAndTheirStop) {
    struct Case {
        const char *gpu, *cd, *otc, *route;
        DmaReferenceModels m;
        const char* error;  // null: accepted
    };
    const char* kGpu = "invalid source GPU model or missing route";
    const char* kCd = "invalid source CD model or missing route";
    const char* kOtc = "invalid source OTC model or missing route";
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0, 0, 0}, nullptr},
        {"", "", "", nullptr, {0, 0, 0, 0, 0, 0}, nullptr},  // empty is off
        {"quartzline-2.2.2-vram-upload", nullptr, nullptr, "r", {1, 0, 0, 0, 1, 1}, nullptr},
        {"quartzline-2.2.2-bounded-linked-list", nullptr, nullptr, "r", {1, 1, 0, 0, 1, 2}, nullptr},
        {"quartzline-2.2.2-bounded-quad", "quartzline-2.2.2", "quartzline-2.2.2-otc", "", {1, 1, 1, 1, 1, 3}, nullptr},
        {"quartzline-2.2.2-vram-upload", nullptr, nullptr, nullptr, {1, 0, 0, 0, 1, 1}, kGpu},  // no route
        {"quartzline-9", nullptr, nullptr, "r", {1, 0, 0, 0, 1, 0}, kGpu},
        {nullptr, "quartzline-2.2.2-otc", nullptr, "r", {0, 0, 1, 0, 0, 0}, kCd},
        {nullptr, nullptr, "quartzline-2.2.2", "r", {0, 0, 0, 1, 0, 0}, kOtc},
        {"bad", "bad", "bad", "r", {1, 0, 1, 1, 1, 0}, kGpu},  // GPU is checked first
        {nullptr, "bad", "bad", "r", {0, 0, 1, 1, 0, 0}, kCd},
    };
    for (const Case& c : cases) {
        DmaReferenceModels m = {9, 9, 9, 9, 9, 9};
        const char* error = dma_reference_models_check(c.gpu, c.cd, c.otc, c.route, &m);
        SCOPED_TRACE(std::string(c.gpu ? c.gpu : "-") + " " + (c.cd ? c.cd : "-") + " " + (c.otc ? c.otc : "-"));
        if (c.error) EXPECT_STREQ(error, c.error);
        else EXPECT_EQ(error, nullptr);
        EXPECT_EQ(m.gpu_upload, c.m.gpu_upload);
        EXPECT_EQ(m.gpu_ll, c.m.gpu_ll);
        EXPECT_EQ(m.cd, c.m.cd);
        EXPECT_EQ(m.otc, c.m.otc);
        EXPECT_EQ(m.spu, c.m.spu);
        EXPECT_EQ(m.gpu_value, c.m.gpu_value);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("PSX_INPUT_ROUTE_FILE");
            setenv("PSX_CD_DMA_MODEL", "quartzline-2.2.2", 1);
            dma_init();
        },
        ::testing::ExitedWithCode(2), "^\\[dma-model\\] invalid source CD model or missing route\n$");
}
