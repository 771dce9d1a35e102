// The MDEC's source-faithful model (PSX_MDEC_SOURCE_MODEL): the block cost and when pixels reach
// the output FIFO, the parameter counts, the RAM offsets of colour words, the status word, reset,
// the run-ending stops, its save-state tail, and agreement with the whole-command model's pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cop/mdec.h"
#include "cop/mdec_internal.h"
#include "core/psx_cycles.h"
#include "tests/cop/mdec_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using mdec_test::CTRL, mdec_test::DATA;

void select_model(const char* value) {
    psx_cycles_set_count(0);
    if (value) setenv("PSX_MDEC_SOURCE_MODEL", value, 1);
    else unsetenv("PSX_MDEC_SOURCE_MODEL");
    mdec_init();
    unsetenv("PSX_MDEC_SOURCE_MODEL");
}

// Steps the model's clock the way the DMA grid does, at most 128 cycles a step.
void advance(uint32_t cycles) {
    while (cycles) {
        const uint32_t s = cycles < 128 ? cycles : 128;
        mdec_source_advance(s);
        cycles -= s;
    }
}

uint32_t status() { return mdec_read(CTRL); }
bool out_empty() { return status() >> 31; }

using mdec_test::put32, mdec_test::save;

// The words of a program-owned table set and two monochrome blocks (8-bit), as the guest program
// mdec_tables feeds them: quantisation k + 1 at scan position k, a scale table that shifts each
// coefficient by one pixel, then a decode of two blocks.
std::vector<uint32_t> table_and_mono_decode() {
    std::vector<uint32_t> w{0x40000000u};
    for (int j = 0; j < 16; j++)
        w.push_back(uint32_t(4 * j + 1) | uint32_t(4 * j + 2) << 8 | uint32_t(4 * j + 3) << 16 | uint32_t(4 * j + 4) << 24);
    w.push_back(0x60000000u);
    for (int i = 0; i < 64; i += 2) {
        const int r = i / 8, c0 = i % 8;
        const uint32_t lo = c0 == (r + 1) % 8 ? 0x4000u : 0, hi = c0 + 1 == (r + 1) % 8 ? 0x4000u : 0;
        w.push_back(lo | hi << 16);
    }
    for (uint32_t d : {0x28000005u, 0x2140u | 0x00C8u << 16, 0x00A0u | 0x0860u << 16, 0xFE00FE00u, 0x4030u | 0x0040u << 16,
                       0xFE00FE00u})
        w.push_back(d);
    return w;
}

class MdecSource : public ::testing::Test {
protected:
    void SetUp() override { select_model("quartzline-2.3"); }
    void TearDown() override { select_model(nullptr); }
};

// One DC-only 8-bit monochrome block: its 16 words appear exactly when the budget turns positive.
TEST_F(MdecSource, BlockCostHoldsPixelsUntilTheBudgetIsPositive) {
    struct Case {
        const char* model;
        uint32_t cost;
    } cases[] = {{"quartzline-2.3", 474}, {"nimbusline-1.29.0", 512}, {"quartzline-2.6.2", 512}};
    for (const Case& c : cases) {
        select_model(c.model);
        mdec_write(CTRL, 0x60000000u);
        mdec_write(DATA, 0x28000001u);  // the CPU's write lends the idle model its first cycle
        EXPECT_TRUE(status() >> 29 & 1) << c.model;
        advance(1);                          // the command word's cycle
        mdec_write(DATA, 0xFE000000u | 0x10u);  // DC 16, end of block
        advance(c.cost - 1);                 // budget 1 - cost + cost - 1 = 0: still waiting
        EXPECT_TRUE(out_empty()) << c.model;
        advance(1);
        uint32_t n = 0;
        while (!out_empty()) mdec_read(DATA), ++n;
        EXPECT_EQ(n, 16u) << c.model;
        EXPECT_FALSE(status() >> 29 & 1) << c.model;  // the one-word decode is done
    }
}

// A monochrome block (8 words in 4 bits, 16 in 8) is less than the 32-word FIFO: DMA channel 1 is
// asked for it once it is whole, as the console hands a program one block by DMA.
TEST_F(MdecSource, MonochromeBlockAsksForDmaOutWhole) {
    for (uint32_t depth : {0u, 1u}) {
        SCOPED_TRACE(depth);
        select_model("quartzline-2.3");
        mdec_write(CTRL, 0x60000000u);
        mdec_write(DATA, 0x20000001u | depth << 27);
        advance(1);
        mdec_write(DATA, 0xFE000000u | 0x10u);
        EXPECT_FALSE(mdec_dma_read_ready()) << "not before the block's cost";
        advance(474);
        EXPECT_TRUE(mdec_dma_read_ready());
        EXPECT_TRUE(status() >> 27 & 1);
        uint32_t n = 0;
        while (mdec_dma_read_ready() && n < 64) mdec_source_dma_read(nullptr), ++n;
        EXPECT_EQ(n, depth ? 16u : 8u);
        EXPECT_FALSE(status() >> 27 & 1);
        EXPECT_TRUE(out_empty());
    }
}

TEST_F(MdecSource, DecodeOfZeroWordsWaitsForItsFirstWordAndTakes65536) {
    mdec_write(CTRL, 0x40000000u);
    mdec_write(DATA, 0x28000000u);
    advance(1);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(status() >> 28 & 1) << "no DMA input request before the first word";
    mdec_write(DATA, 0xFE00FE00u);
    EXPECT_TRUE(status() >> 28 & 1);
    for (int i = 1; i < 65535; ++i) mdec_write(DATA, 0xFE00FE00u);
    EXPECT_TRUE(status() >> 29 & 1) << "65,535 words in, one to go";
    mdec_write(DATA, 0xFE00FE00u);
    EXPECT_FALSE(status() >> 29 & 1);
}

TEST_F(MdecSource, QuantisationWithBitZeroClearFillsOnlyLuma) {
    // Every command word waits for one cycle of the model's clock before its parameters go.
    mdec_write(DATA, 0x40000001u);
    advance(1);
    for (int i = 0; i < 32; ++i) mdec_write(DATA, 0x01010101u);
    mdec_write(DATA, 0x40000000u);
    EXPECT_EQ(status() & 0xFFFF, 0xFFFFu) << "not started before its cycle";
    advance(1);
    EXPECT_EQ(status() & 0xFFFF, 15u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(status() >> 29 & 1) << i;
        mdec_write(DATA, 0x05050505u);
    }
    EXPECT_FALSE(status() >> 29 & 1) << "16 words end the command";
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(g_mdec.mdec.quant_luma[i], 5) << i;
        EXPECT_EQ(g_mdec.mdec.quant_chroma[i], 1) << i;
    }
}

// A 15-bit macroblock of six DC-only blocks with an all-zero scale table: every pixel is grey
// (0x4210), and the words of Y1..Y4 carry offsets that lay them out as 16 raster rows.
TEST_F(MdecSource, ColourWordsCarryTheirMacroblockOffsets) {
    mdec_write(CTRL, 0x60000000u);
    mdec_write(DATA, 0x38000006u);
    for (int b = 0; b < 6; ++b) mdec_write(DATA, 0xFE000000u | 0x20u);
    std::vector<int32_t> offsets;
    std::vector<uint32_t> words;
    for (int step = 0; step < 200 && words.size() < 128; ++step) {
        mdec_source_advance(128);
        while (!out_empty()) {
            int32_t off = 99;
            words.push_back(mdec_source_dma_read(&off));
            offsets.push_back(off);
        }
    }
    ASSERT_EQ(words.size(), 128u);
    for (int i = 0; i < 128; ++i) {
        const int row = (i % 32) / 4;
        const int32_t want = 4 * row - ((i / 32) % 2 ? 28 : 0);
        EXPECT_EQ(offsets[i], want) << "word " << i;
        EXPECT_EQ(words[i], 0x42104210u) << "word " << i;
    }
    // With the DMA address one word on per word read, every macroblock word is written once.
    std::vector<int> landed(128, 0);
    uint32_t dma_addr = 0;
    for (int i = 0; i < 128; ++i, ++dma_addr) ++landed[dma_addr + offsets[i]];
    for (int i = 0; i < 128; ++i) EXPECT_EQ(landed[i], 1) << "macroblock word " << i;
    EXPECT_EQ(mdec_get_decode_count(), 1u);
}

TEST_F(MdecSource, StatusFieldsAndTheControlReset) {
    mdec_write(CTRL, 0x60000000u);
    mdec_write(DATA, 0x3E000003u);  // 15-bit, signed, bit 15: command bits 25-28 all set
    advance(1);
    uint32_t s = status();
    EXPECT_EQ(s & 0xFFFF, 2u);
    EXPECT_EQ(s >> 16 & 7, 4u) << "the current block before the first coefficient";
    EXPECT_EQ(s >> 23 & 0xF, 0xFu);
    EXPECT_EQ(s >> 28 & 3, 3u);  // DMA input request and command busy
    g_mdec_source.source_mdec.unqualified = 1;
    mdec_write(CTRL, 0x80000000u);  // reset clears the flag before the check
    EXPECT_EQ(g_mdec_source.source_mdec.unqualified, 0u);
    EXPECT_EQ(status(), 0x80040000u);
    EXPECT_EQ(mdec_dma_write_ready(), 0) << "the reset cleared the DMA enables";
}

std::vector<uint32_t> console_words(const std::string& rel) {
    const std::string bytes = psx_test::read_file(psx_test::testdata_file("ps1-tests/" + rel));
    std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

// The console's step-by-step program writes a 15-bit decode of symbols.mdec word by word and logs
// the status word at every step. Its current-block field (bits 16-18, Y1-Y4 0-3, Cr 4, Cb 5) is 4
// after a reset and after the command word, and 1 (Y2) once the first macroblock's Y1 fills the
// output FIFO. Later steps are not compared: the console takes input ahead of a full output FIFO,
// which this model does not. Each step has a long stretch of clock, as the console's logging gives.
TEST_F(MdecSource, StatusWordMatchesTheConsolesStepByStepLog) {
    mdec_write(CTRL, 0x80000000u);
    EXPECT_EQ(status(), 0x80040000u) << "after a reset";
    for (const auto& [cmd, rel] : {std::pair{0x40000001u, "common/mdec/quant.bin"}, {0x60000000u, "common/mdec/idct.bin"}}) {
        mdec_write(DATA, cmd);
        for (uint32_t w : console_words(rel)) mdec_write(DATA, w);
        advance(4096);
    }
    mdec_write(CTRL, 0x60000000u);
    mdec_write(DATA, 0x38000100u);  // 15-bit decode of 256 words, as the log's first status shows
    std::istringstream log(psx_test::read_file(psx_test::testdata_file("ps1-tests/mdec/step-by-step-log/psx.log")));
    std::vector<uint32_t> console, model;
    for (std::string line; std::getline(log, line) && console.size() < 33;) {
        unsigned v = 0;
        if (std::sscanf(line.c_str(), "MDEC_DATA <- 0x%x", &v) == 1) {
            mdec_write(DATA, v);
        } else if (std::sscanf(line.c_str(), "==== MDEC_STATUS: 0x%x", &v) == 1) {
            advance(4096);
            console.push_back(v);
            model.push_back(status());
        }
    }
    ASSERT_EQ(console.size(), 33u);
    EXPECT_EQ(model[0], console[0]) << "after the command word";
    EXPECT_EQ(model[32], console[32]) << "Y1 in the output FIFO";
    EXPECT_EQ(console[32] >> 16 & 7, 1u);
}

TEST_F(MdecSource, UncoveredStatesEndTheRunWithCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mdec_source_advance(1000001), ::testing::ExitedWithCode(2),
                "^\\[mdec-source\\] unqualified operation or decode\n$");
    EXPECT_EXIT(
        {
            g_mdec_source.source_mdec.decode_slot = [](void*, uint32_t, uint32_t, const uint16_t*, uint32_t,
                                                       uint32_t*) -> uint32_t { return 49; };
            mdec_write(DATA, 0x28000001u);
            advance(1);
            mdec_write(DATA, 0xFE000010u);
        },
        ::testing::ExitedWithCode(2), "^\\[mdec-source\\] unqualified operation or decode\n$");
    EXPECT_EXIT(
        {
            select_model(nullptr);
            int32_t off;
            mdec_source_dma_read(&off);
        },
        ::testing::ExitedWithCode(2), "^\\[mdec-source\\] DMA output read while the source-faithful model is off\n$");
    // Off, the advance is a no-op, however long.
    select_model(nullptr);
    mdec_source_advance(5000000);
    EXPECT_EQ(mdec_source_active(), 0);
}

TEST_F(MdecSource, SaveStateTailRoundTripAndRefusals) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u + 913u);
    mdec_write(CTRL, 0x60000000u);
    mdec_write(DATA, 0x38000006u);
    for (int b = 0; b < 6; ++b) mdec_write(DATA, 0xFE000000u | uint32_t(0x10 + b));
    advance(3 * 474 + 100);  // part-way: chroma blocks done, a luma block in the output FIFO
    for (int i = 0; i < 5; ++i) mdec_source_dma_read(nullptr);
    const auto image = save();
    ASSERT_EQ(image.size(), 340u + 913u);
    advance(5000);
    while (!out_empty()) mdec_source_dma_read(nullptr);
    ASSERT_EQ(mdec_snapshot_read(image.data(), uint32_t(image.size())), 1);
    EXPECT_EQ(save(), image);
    // The rest of the decode after the load matches a run that never saved.
    std::vector<uint32_t> resumed;
    for (int step = 0; step < 100; ++step) {
        mdec_source_advance(128);
        while (!out_empty()) resumed.push_back(mdec_source_dma_read(nullptr));
    }
    EXPECT_EQ(resumed.size(), 128u - 5u);

    const size_t tail = 340;
    struct Case {
        const char* what;
        size_t off;
        uint32_t value;
    } cases[] = {{"magic", tail, 0x31464D54}, {"block cost of another model", tail + 4, 512},
                 {"in_count 33", tail + 0x1CC, 33}, {"phase 5", tail + 0x1E0, 5},
                 {"clock 129", tail + 0x204, 129}, {"clock below minus the cost", tail + 0x204, uint32_t(-475)},
                 {"block_index 6", tail + 0x1F0, 6}, {"unqualified", tail + 0x28D, 1}};
    const auto before = save();
    for (const Case& c : cases) {
        auto b = image;
        put32(b, c.off, c.value);
        EXPECT_EQ(mdec_snapshot_validate(b.data(), uint32_t(b.size())), 0) << c.what;
        EXPECT_EQ(mdec_snapshot_read(b.data(), uint32_t(b.size())), 0) << c.what;
        EXPECT_EQ(save(), before) << c.what;
    }
    auto longer = image;
    longer.push_back(0);
    EXPECT_EQ(mdec_snapshot_validate(longer.data(), uint32_t(longer.size())), 0) << "one byte after the tail";
    EXPECT_EQ(mdec_snapshot_validate(image.data(), uint32_t(image.size() - 1)), 0) << "a short tail";
}

// Monochrome pixels need no colour arithmetic, so the two models must agree word for word on the
// same input; only when the words appear differs.
TEST(MdecSourceAgainstWholeCommand, MonochromePixelsAgree) {
    const auto input = table_and_mono_decode();
    auto run = [&](const char* model) {
        select_model(model);
        std::vector<uint32_t> out;
        for (uint32_t w : input) {
            mdec_write(DATA, w);
            if (model) advance(600);
        }
        if (model) advance(2000);
        while (!(mdec_read(CTRL) >> 31)) out.push_back(mdec_read(DATA));
        return out;
    };
    const auto whole = run(nullptr);
    const auto source = run("nimbusline-1.32.1");
    select_model(nullptr);
    ASSERT_EQ(whole.size(), 32u);
    EXPECT_EQ(source, whole);
}

// Tables and decode commands sent by DMA alone, as the mdec_tables program does: idle, the
// model must ask for the command word, or the transfer never starts.
TEST(MdecSourceAgainstWholeCommand, CommandsByDmaFromIdle) {
    const auto input = table_and_mono_decode();
    select_model(nullptr);
    std::vector<uint32_t> whole;
    for (uint32_t w : input) mdec_write(DATA, w);
    while (!(mdec_read(CTRL) >> 31)) whole.push_back(mdec_read(DATA));
    ASSERT_EQ(whole.size(), 32u);
    for (const char* model : {"quartzline-2.3", "nimbusline-1.32.1"}) {
        SCOPED_TRACE(model);
        select_model(model);
        mdec_write(CTRL, 0x60000000u);
        size_t sent = 0;
        std::vector<uint32_t> out;
        for (int step = 0; step < 4000 && out.size() < whole.size(); ++step) {
            if (sent < input.size() && mdec_dma_write_ready()) sent += mdec_dma_write_words(&input[sent], 1);
            advance(64);
            while (!(mdec_read(CTRL) >> 31)) out.push_back(mdec_read(DATA));
        }
        EXPECT_EQ(sent, input.size()) << "the transfer stalled";
        EXPECT_EQ(out, whole);
    }
    select_model(nullptr);
}

}  // namespace
