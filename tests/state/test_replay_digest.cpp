// Replay state digests on one emulated state seen through different host set-ups: a window with
// the OpenGL renderer and an audio device versus a headless run, presentation helpers, a save
// state taken before. Only emulated state the recording pins may move a part, and the renderer's
// own pixels (VRAM) may move av alone, the one part a playback tolerates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/memory.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "gpu/gpu_render.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "state/replay_digest.h"
#include "tests/state/state_fixture.h"

namespace {

using namespace psx;
using state_test::Machine;

ReplayStateDigest digest_of(Machine& m, uint32_t scheme = kReplayDigestScheme) {
    ReplayStateDigest d;
    EXPECT_TRUE(replay_state_digest(&m.cpu, &d, scheme));
    return d;
}

struct HostSide {
    const char* name;
    std::function<void(Machine&)> apply;
};

TEST(ReplayDigestHostSide, EveryPartIgnoresHowTheHostRuns) {
    const HostSide cases[] = {
        {"the renderer reports itself as OpenGL (a window)",
         [](Machine&) { gr_set_backend_table(gr_current_table(), GPU_BACKEND_OPENGL); }},
        {"presentation helpers of the GPU differ",
         [](Machine&) { gpu_stage_present_helpers(17, 3, 240); }},
        {"an audio device drained the SPU output ring",
         [](Machine&) {
             std::vector<int16_t> sink(2 * SPU_OUT_FRAMES);
             ASSERT_GT(spu_output_pop(sink.data(), SPU_OUT_FRAMES), 0u) << "no output to drain";
             while (spu_output_pop(sink.data(), SPU_OUT_FRAMES) > 0) {
             }
         }},
        {"headless discarded the SPU output ring", [](Machine&) { spu_output_flush(); }},
        {"a save state was written before (VRAM mirror, dirty rows)", [](Machine& m) { (void)m.image(false); }},
    };
    for (const HostSide& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        uint16_t* vram = gpu_get_vram_ptr();
        ASSERT_NE(vram, nullptr);
        for (int i = 0; i < 4096; ++i) vram[300 * 1024 + i] = (uint16_t)(i * 31);
        psx_cycles_set_count(psx_cycles_count() + (200000));  // SPU output waits in the ring, as between two audio callbacks
        spu_catch_up();
        const ReplayStateDigest before = digest_of(m);
        c.apply(m);
        const ReplayStateDigest after = digest_of(m);
        EXPECT_EQ(after.core, before.core);
        EXPECT_EQ(after.av, before.av);
        EXPECT_EQ(after.aux, before.aux);
        EXPECT_EQ(after.ext, before.ext);
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
}

struct Edit {
    const char* name;
    std::function<void()> apply;
    bool core, av, aux, ext;  // the parts that must change
};

// Each part covers its own devices; a pixel a renderer draws differently moves av and nothing
// else, so a replay recorded with one renderer and played with another keeps its other parts.
TEST(ReplayDigestParts, EachEditMovesOnlyThePartsThatCoverIt) {
    const Edit cases[] = {
        {"one VRAM pixel (another rasteriser)", [] { gpu_get_vram_ptr()[1024 * 260 + 140] ^= 0x21; }, false, true,
         false, false},
        {"a GPU register (draw offset)", [] {
             GpuDrawAreaRecord a = gpu_draw_area();
             a.offset_x += 3;
             gpu_stage_draw_area(&a);
         }, false, true, false, false},
        {"one byte of main RAM", [] { memory_get_ram_ptr()[0x30000] ^= 1; }, true, false, false, false},
        {"one byte of SPU RAM", [] { spu_get_ram_ptr()[0x2000] ^= 1; }, false, false, true, true},
        {"one byte of the scratchpad", [] { memory_get_scratchpad_ptr()[100] ^= 1; }, false, false, false, true},
    };
    for (const Edit& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        const ReplayStateDigest before = digest_of(m);
        c.apply();
        const ReplayStateDigest after = digest_of(m);
        EXPECT_EQ(after.core != before.core, c.core);
        EXPECT_EQ(after.av != before.av, c.av);
        EXPECT_EQ(after.aux != before.aux, c.aux);
        EXPECT_EQ(after.ext != before.ext, c.ext);
    }
}

// The switch is read once per process, so each value is checked in a child that sets it first;
// only "1" leaves SPU RAM out, the SPU registers always count, and the notice goes out once.
int spu_regs_only_child(const char* value, bool ram_counts) {
    ::setenv("PSX_RB_SPU_DIG_REGS_ONLY", value, 1);
    Machine m;
    // The death test already captures this child's stderr: the notice goes to a file of its own.
    std::FILE* err_file = std::tmpfile();
    if (!err_file) return 2;
    std::fflush(stderr);
    ::dup2(::fileno(err_file), 2);
    const ReplayStateDigest before = digest_of(m);
    spu_get_ram_ptr()[0x2000] ^= 1;
    const ReplayStateDigest ram = digest_of(m);
    spu_write(0x1F801D80u, 0x3FFF);  // main volume left
    const ReplayStateDigest reg = digest_of(m);
    std::fflush(stderr);
    std::string err(4096, '\0');
    std::rewind(err_file);
    err.resize(std::fread(err.data(), 1, err.size(), err_file));
    const std::string notice = "ambertide: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n";
    size_t notices = 0;
    for (size_t at = err.find(notice); at != std::string::npos; at = err.find(notice, at + 1)) ++notices;
    const bool ram_moved = ram.aux != before.aux && ram.ext != before.ext;
    const bool ok = ram_moved == ram_counts && reg.aux != ram.aux && reg.ext != ram.ext && notices == (ram_counts ? 0u : 1u);
    return ok ? 0 : 1;
}

TEST(ReplayDigestParts, TheRegistersOnlySwitchLeavesSpuRamOutOfAuxAndExt) {
    // A fresh process for each child: one forked from here would inherit a switch already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        bool ram_counts;
    } cases[] = {{"1", false}, {"10", true}, {"true", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(::_exit(spu_regs_only_child(c.value, c.ram_counts)), testing::ExitedWithCode(0), "");
    }
}

// The self-check reports which parts two runs differ in; each edit must move the part of its
// name and no other, and a pc moved alone must move none.
TEST(ReplayDigestParts, EachSelfCheckPartCoversWhatItIsNamedAfter) {
    const char* const names[kReplayFineParts] = {"cpu", "clk", "tim", "ram", "dirty", "av", "aux",
                                                 "cd",  "spad", "dma", "sioR", "sioP", "sioM", "sioT"};
    struct FineEdit {
        const char* name;
        std::function<void(Machine&)> apply;
        const char* moves;  // the one part that must change; null: none
    } cases[] = {
        {"a general register", [](Machine& m) { m.cpu.gpr[9] ^= 1; }, "cpu"},
        {"the pc alone", [](Machine& m) { m.cpu.pc += 4; }, nullptr},
        {"the interrupt mask", [](Machine&) { interrupts_set_mask(interrupts_mask() ^ 0x8u); }, "clk"},
        {"a root counter's target", [](Machine&) { timers_write(0x1F801108u, 0x1234u); }, "tim"},
        {"one byte of main RAM", [](Machine&) { memory_get_ram_ptr()[0x30000] ^= 1; }, "ram"},
        {"one VRAM pixel", [](Machine&) { gpu_get_vram_ptr()[1024 * 260 + 140] ^= 0x21; }, "av"},
        {"one byte of SPU RAM", [](Machine&) { spu_get_ram_ptr()[0x2000] ^= 1; }, "aux"},
        {"one byte of the scratchpad", [](Machine&) { memory_get_scratchpad_ptr()[100] ^= 1; }, "spad"},
        {"a DMA channel's address", [](Machine&) { dma_write(0x1F8010A0u, 0x00020000u); }, "dma"},
    };
    for (const FineEdit& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        uint32_t before[kReplayFineParts], after[kReplayFineParts];
        ASSERT_TRUE(replay_fine_digest_parts(&m.cpu, before));
        c.apply(m);
        ASSERT_TRUE(replay_fine_digest_parts(&m.cpu, after));
        for (int i = 0; i < kReplayFineParts; ++i)
            EXPECT_EQ(after[i] != before[i], c.moves && std::string(c.moves) == names[i]) << names[i];
    }
    uint32_t none[kReplayFineParts];
    EXPECT_FALSE(replay_fine_digest_parts(nullptr, none));
}

// Files recorded before the scheme was stated hold the first kind: ext over the whole save image,
// VRAM included. A playback of such a file must compute that kind to stay in sync on the set-up
// it was recorded with; an unknown scheme gives no digest rather than a wrong one.
TEST(ReplayDigestParts, TheLegacySchemeStillCoversVramInExtAndUnknownOnesGiveNone) {
    Machine m;
    const ReplayStateDigest legacy = digest_of(m, kReplayDigestLegacy), now = digest_of(m);
    EXPECT_EQ(legacy.core, now.core);
    EXPECT_NE(legacy.ext, now.ext);
    gpu_get_vram_ptr()[5] ^= 1;
    EXPECT_NE(digest_of(m, kReplayDigestLegacy).ext, legacy.ext);
    EXPECT_EQ(digest_of(m).ext, now.ext);
    ReplayStateDigest d;
    EXPECT_FALSE(replay_state_digest(&m.cpu, &d, kReplayDigestScheme + 1));
    EXPECT_FALSE(replay_state_digest(nullptr, &d));
}

}  // namespace

namespace {

int g_title_has = 0;
uint32_t g_title_value = 0;
int title_has() { return g_title_has; }
uint32_t title_value() { return g_title_value; }

// A title netplay profile's own digest moves core, and only while the title supplies one.
TEST(ReplayDigestTitle, TheTitlesDigestMovesCoreOnlyWhileItIsSupplied) {
    Machine m;
    const ReplayStateDigest plain = digest_of(m);
    replay_digest_set_title_digest(title_has, title_value);
    g_title_has = 0;
    g_title_value = 0x12345678u;
    EXPECT_EQ(digest_of(m).core, plain.core) << "no session: nothing folded";
    g_title_has = 1;
    const ReplayStateDigest a = digest_of(m);
    g_title_value = 0x12345679u;
    const ReplayStateDigest b = digest_of(m);
    replay_digest_set_title_digest(nullptr, nullptr);
    EXPECT_NE(a.core, plain.core);
    EXPECT_NE(b.core, a.core);
    EXPECT_EQ(a.av, plain.av);
    EXPECT_EQ(a.aux, plain.aux);
    EXPECT_EQ(a.ext, plain.ext);
    EXPECT_EQ(digest_of(m).core, plain.core);
}

}  // namespace

namespace {

// The pieces a sample is made of, taken one by one, give the sample's values; the core parts'
// core is the stored core, their mod the title's digest; master is core then the drive's digest;
// a null CPU record gives zeros throughout.
TEST(ReplayDigestPieces, ThePiecesMakeTheSampleAndNullGivesZeros) {
    Machine m;
    const ReplayStateDigest d = digest_of(m);
    EXPECT_EQ(netplay_core_digest(&m.cpu), d.core);
    uint32_t av = 0, aux = 0, ext = 0, spu = 0, cd = 0;
    ASSERT_TRUE(netplay_av_digest(&av));
    ASSERT_TRUE(netplay_aux_digest(&aux));
    ASSERT_TRUE(netplay_baseline_ext_digest(aux, &ext));
    EXPECT_EQ(av, d.av);
    EXPECT_EQ(aux, d.aux);
    EXPECT_EQ(ext, d.ext);
    // SPU RAM moves spu and aux together; the scratchpad moves spad alone of the three.
    ASSERT_TRUE(netplay_spu_digest(&spu));
    const uint32_t spad = netplay_spad_digest();
    spu_get_ram_ptr()[0x1000] ^= 1;
    uint32_t spu2 = 0, aux2 = 0;
    ASSERT_TRUE(netplay_spu_digest(&spu2));
    ASSERT_TRUE(netplay_aux_digest(&aux2));
    EXPECT_NE(spu2, spu);
    EXPECT_NE(aux2, aux);
    EXPECT_EQ(netplay_spad_digest(), spad);
    memory_get_scratchpad_ptr()[7] ^= 1;
    EXPECT_NE(netplay_spad_digest(), spad);

    g_title_has = 1;
    g_title_value = 0xCAFEF00Du;
    replay_digest_set_title_digest(title_has, title_value);
    CoreDigestParts parts;
    netplay_core_digest_parts(&m.cpu, &parts);
    EXPECT_EQ(parts.mod, 0xCAFEF00Du);
    EXPECT_EQ(parts.core, netplay_core_digest(&m.cpu));
    EXPECT_NE(parts.core, d.core);
    replay_digest_set_title_digest(nullptr, nullptr);
    g_title_has = 0;
    netplay_core_digest_parts(&m.cpu, &parts);
    EXPECT_EQ(parts.mod, 0u);
    EXPECT_EQ(parts.core, d.core);

    ASSERT_TRUE(netplay_cdrom_digest(&cd));
    uint8_t le[8];
    for (int i = 0; i < 4; ++i) le[i] = uint8_t(d.core >> (8 * i)), le[4 + i] = uint8_t(cd >> (8 * i));
    EXPECT_EQ(netplay_master_digest(&m.cpu), crc32_compute(le, 8));
    memory_get_ram_ptr()[0x30000] ^= 1;
    EXPECT_NE(netplay_master_digest(&m.cpu), crc32_compute(le, 8));

    netplay_core_digest_parts(nullptr, &parts);
    const uint32_t seven[7] = {parts.cpu, parts.clock_irq, parts.timers, parts.ram, parts.dirty, parts.mod, parts.core};
    for (uint32_t v : seven) EXPECT_EQ(v, 0u);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

// The serial ports' fifth section holds nothing the guest sees: changing it moves the fifth part
// alone, neither the port digest nor the four parts the self-check compares.
TEST(ReplayDigestPieces, TheSerialPortsFifthSectionMovesOnlyItsOwnPart) {
    Machine m;
    const size_t n = sio_snapshot_bytes();
    ASSERT_EQ(netplay_sio_digest_parts(nullptr), n);
    uint32_t ends[5];
    ASSERT_EQ(sio_snapshot_section_ends(ends), n);
    ASSERT_LT(ends[3], n);
    uint32_t before[5], after[5], sio_before = 0, sio_after = 0;
    ASSERT_EQ(netplay_sio_digest_parts(before), n);
    ASSERT_TRUE(netplay_sio_digest(&sio_before));
    uint32_t fine[kReplayFineParts];
    ASSERT_TRUE(replay_fine_digest_parts(&m.cpu, fine));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fine[10 + i], before[i]) << i;
    std::vector<uint8_t> snap(n);
    sio_snapshot_write(snap.data());
    bool moved = false;
    // From the end: the last byte of the fifth section that the port takes back as written.
    for (size_t at = n; at-- > ends[3] && !moved;) {
        std::vector<uint8_t> edit = snap;
        edit[at] ^= 1;
        if (!sio_snapshot_read(edit.data(), (uint32_t)n)) continue;
        std::vector<uint8_t> back(n);
        sio_snapshot_write(back.data());
        moved = back == edit;
        if (!moved) {
            ASSERT_EQ(sio_snapshot_read(snap.data(), (uint32_t)n), 1);
        }
    }
    ASSERT_TRUE(moved) << "no byte of the fifth section survives a read";
    ASSERT_EQ(netplay_sio_digest_parts(after), n);
    ASSERT_TRUE(netplay_sio_digest(&sio_after));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_NE(after[4], before[4]);
    EXPECT_EQ(sio_after, sio_before);
}

}  // namespace
