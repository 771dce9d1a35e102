// MDEC device and decode pipeline: status word, command layer, DMA entry points, and decodes of
// the console-recorded streams compared with the bytes and pictures a console produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cop/mdec.h"
#include "core/psx_cycles.h"
#include "tests/support/gte_image.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t DATA = 0x1F801820, CTRL = 0x1F801824;

std::vector<uint32_t> words_of(const std::string& bytes) {
    std::vector<uint32_t> w((bytes.size() + 3) / 4, 0);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

std::string mdec_file(const std::string& rel) {
    return psx_test::read_file(psx_test::testdata_file("ps1-tests/" + rel));
}

void send(uint32_t command, const std::vector<uint32_t>& params) {
    mdec_write(DATA, command);
    for (uint32_t w : params) mdec_write(DATA, w);
}

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        const uint32_t w = mdec_dma_read_word();
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    }
    return out;
}

void upload_console_tables() {
    send(0x40000001, words_of(mdec_file("common/mdec/quant.bin")));
    send(0x60000000, words_of(mdec_file("common/mdec/idct.bin")));
}

uint32_t decode_command(uint32_t depth, uint32_t words, bool is_signed = false, bool bit15 = false) {
    return 0x20000000u | depth << 27 | uint32_t(is_signed) << 26 | uint32_t(bit15) << 25 | words;
}

// The hex dump lines "   0: f0 0f ff 00" of a console log.
std::vector<uint8_t> log_bytes(const std::string& rel) {
    std::istringstream in(mdec_file(rel));
    std::vector<uint8_t> out;
    std::string line;
    while (std::getline(in, line)) {
        unsigned off = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), " %x:%n", &off, &used) != 1 || used == 0 ||
            line.find("mdec") != std::string::npos)
            continue;
        std::istringstream hex(line.substr(size_t(used)));
        std::string b;
        while (hex >> b) out.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    }
    return out;
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_set_count(0);
        mdec_init();
    }
};

// As the console reads it after start-up: no output, current block 4, depth 0 and the parameter
// counter at 0 (it reads 0xFFFF only once a command has counted it down).
TEST_F(Mdec, StatusAfterInit) { EXPECT_EQ(mdec_read(CTRL), 0x80040000u); }

// The status's low half: 0 after a reset, the parameter count minus one while a command takes
// its parameters, 0xFFFF once they are all in, and a command of no function's own low half.
TEST_F(Mdec, StatusParameterCounter) {
    mdec_write(DATA, 0x40000000u);  // luma table: 16 words
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 15u);
    for (int i = 0; i < 16; ++i) mdec_write(DATA, 0x01010101u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 0xFFFFu);
    mdec_write(DATA, 0x00001234u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFFu, 0x1234u);
    mdec_write(CTRL, 0x80000000u);
    EXPECT_EQ(mdec_read(CTRL), 0x80040000u);
}

TEST_F(Mdec, ConsoleMonochromeBlocks) {
    struct Case {
        const char* stream;
        const char* log;
        uint32_t depth, bytes;
    } cases[] = {{"mdec/4bit/heart.mdec", "mdec/4bit/psx.log", 0, 32}, {"mdec/8bit/heart.mdec", "mdec/8bit/psx.log", 1, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        mdec_write(CTRL, 0x80000000u);
        upload_console_tables();
        mdec_write(CTRL, 0x60000000u);
        const auto in = words_of(mdec_file(c.stream));
        ASSERT_FALSE(in.empty());
        mdec_write(DATA, decode_command(c.depth, uint32_t(in.size())));
        EXPECT_EQ(mdec_dma_write_words(in.data(), uint32_t(in.size())), in.size());
        const auto want = log_bytes(c.log);
        ASSERT_EQ(want.size(), c.bytes);
        auto got = drain();
        got.resize(c.bytes);
        EXPECT_EQ(got, want);
    }
}

// Places column-major macroblocks (16 rows each) into a 1024-halfword-wide VRAM image.
std::vector<uint16_t> frame_to_vram(const std::vector<uint8_t>& out, uint32_t mb_bytes, uint32_t mb_width_hw) {
    std::vector<uint16_t> vram(1024 * 512, 0);
    const uint32_t mbs = uint32_t(out.size()) / mb_bytes;
    for (uint32_t m = 0; m < mbs; ++m) {
        const uint32_t col = m / 15, row = m % 15;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < mb_width_hw; ++x) {
                const uint8_t* p = &out[m * mb_bytes + (y * mb_width_hw + x) * 2];
                vram[(row * 16 + y) * 1024 + col * mb_width_hw + x] = uint16_t(p[0] | p[1] << 8);
            }
    }
    return vram;
}

TEST_F(Mdec, ConsoleFrameMatchesVramPictures) {
    struct Case {
        uint32_t depth, mb_bytes, mb_width_hw;
        const char* png;
    } cases[] = {{3, 512, 16, "mdec/frame/vram-15bit.png"}, {2, 768, 24, "mdec/frame/vram-24bit.png"}};
    const auto in = words_of(mdec_file("mdec/frame/sunset.mdec"));
    ASSERT_FALSE(in.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        mdec_write(CTRL, 0x80000000u);
        upload_console_tables();
        mdec_write(DATA, decode_command(c.depth, uint32_t(in.size())));
        ASSERT_EQ(mdec_dma_write_words(in.data(), uint32_t(in.size())), in.size());
        const auto out = drain();
        ASSERT_EQ(out.size(), 300u * c.mb_bytes);
        const auto vram = frame_to_vram(out, c.mb_bytes, c.mb_width_hw);
        psx_test::RgbImage img;
        ASSERT_TRUE(psx_test::gte_load_png_rgb(psx_test::testdata_file(std::string("ps1-tests/") + c.png), &img));
        ASSERT_EQ(img.width, 1024);
        ASSERT_EQ(img.height, 512);
        // Compared as VRAM words; bit 15 is not in the picture.
        size_t differing = 0;
        std::string first;
        for (int y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 20 * c.mb_width_hw; ++x) {
                const uint16_t px = vram[size_t(y) * 1024 + x] & 0x7FFF;
                const uint8_t* ref = &img.rgb[(size_t(y) * 1024 + x) * 3];
                const uint16_t want = uint16_t(ref[0] >> 3 | (ref[1] >> 3) << 5 | (ref[2] >> 3) << 10);
                if (px == want) continue;
                if (differing++ == 0)
                    first = "first at x " + std::to_string(x) + " y " + std::to_string(y) + ": got " +
                            std::to_string(px) + ", console " + std::to_string(want);
            }
        EXPECT_EQ(differing, 0u) << first;
    }
}

TEST_F(Mdec, SimdTransformEqualsScalarOnRandomBlocks) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coef(-16384, 16383), sc(-32768, 32767);
    for (int n = 0; n < 2000; ++n) {
        int16_t scale[64];
        for (auto& s : scale) s = int16_t(sc(rng));
        alignas(16) int16_t a[64], b[64];
        for (int i = 0; i < 64; ++i) a[i] = int16_t((rng() % 3 == 0) ? coef(rng) : 0);
        std::memcpy(b, a, sizeof a);
        idct_block_sse2(a, scale);
        idct_block_scalar(b, scale);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    }
    for (int n = 0; n < 2000; ++n) {
        int16_t y[8], cb[4], cr[4];
        for (auto& v : y) v = int16_t(int(rng() % 256) - 128);
        for (auto& v : cb) v = int16_t(int(rng() % 256) - 128);
        for (auto& v : cr) v = int16_t(int(rng() % 256) - 128);
        const bool sgn = n & 1;
        uint8_t fast[24], ref[24];
        mdec_encode_row24_sse2(y, cb, cr, sgn ? 0x80 : 0, fast);
        mdec_set_output_format(2, sgn, 0);
        uint8_t* o = ref;
        for (int i = 0; i < 8; ++i) o = emit_rgb_pixel(o, y[i], cr[i / 2], cb[i / 2]);
        ASSERT_EQ(0, std::memcmp(fast, ref, sizeof fast)) << "row " << n;
        const bool bit15 = n & 2;
        uint8_t fast15[16], ref15[16];
        mdec_encode_row15_sse2(y, cb, cr, sgn ? 0x4210 : 0, bit15 ? 0x8000 : 0, fast15);
        mdec_set_output_format(3, sgn, bit15);
        o = ref15;
        for (int i = 0; i < 8; ++i) o = emit_rgb_pixel(o, y[i], cr[i / 2], cb[i / 2]);
        ASSERT_EQ(0, std::memcmp(fast15, ref15, sizeof fast15)) << "15-bit row " << n;
    }
}

TEST_F(Mdec, ChromaRoundingDependsOnDepth) {
    // Y 1, Cr 2: the red term is 718 / 256 = 2.8. 24-bit rounds it to 3 (R 132, G 128, B 129);
    // 15-bit floors it and rounds once at the 5-bit step, so R5 is 131 + 4 >> 3 = 16, not 17.
    uint8_t px[3];
    mdec_set_output_format(2, 0, 0);
    emit_rgb_pixel(px, 1, 2, 0);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{132, 128, 129}));
    mdec_set_output_format(3, 0, 0);
    emit_rgb_pixel(px, 1, 2, 0);
    EXPECT_EQ(px[0] | px[1] << 8, 0x4210);
}

TEST_F(Mdec, ColourConversionWrapsNineBits) {
    // Y = 127 with Cr = 127 sums to 127 + 178 = 305 for red: wraps negative, clamps to -128.
    mdec_set_output_format(2, 0, 0);
    uint8_t px[3];
    emit_rgb_pixel(px, 127, 127, 0);
    EXPECT_EQ(px[0], 0);
}

// Six empty blocks (DC 0 then end code) make one macroblock of flat mid-grey.
std::vector<uint32_t> flat_macroblock_words(int blocks) {
    std::vector<uint32_t> w;
    for (int i = 0; i < blocks; ++i) w.push_back(0xFE000000u);  // DC 0, end code
    return w;
}

TEST_F(Mdec, FlatBlocksInEveryDepth) {
    struct Case {
        uint32_t depth;
        bool sgn, bit15;
        int blocks;
        std::vector<uint8_t> unit_start;
        size_t unit;
    } cases[] = {
        {3, false, false, 6, {0x10, 0x42}, 512}, {3, false, true, 6, {0x10, 0xC2}, 512},
        {3, true, false, 6, {0x00, 0x00}, 512},  {2, false, false, 6, {0x80, 0x80, 0x80}, 768},
        {0, false, false, 1, {0x88, 0x88}, 32},  {1, false, false, 1, {0x80, 0x80}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        mdec_write(CTRL, 0x80000000u);
        send(0x60000000, std::vector<uint32_t>(32, 0));  // any scale: a zero block stays zero
        const auto w = flat_macroblock_words(c.blocks);
        send(decode_command(c.depth, uint32_t(w.size()), c.sgn, c.bit15), w);
        const auto out = drain();
        ASSERT_EQ(out.size(), c.unit);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.unit_start[i % c.unit_start.size()]) << i;
    }
}

TEST_F(Mdec, StatusWordThroughA15BitMacroblock) {
    const auto w = flat_macroblock_words(6);
    mdec_write(DATA, decode_command(3, uint32_t(w.size())));
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFF, 5u);  // six words expected, minus one
    EXPECT_TRUE(mdec_read(CTRL) & (1u << 29));
    for (uint32_t x : w) mdec_write(DATA, x);
    EXPECT_EQ(mdec_get_decode_count(), 1u);
    int reads = 0;
    while (mdec_read(CTRL) & (1u << 29)) {
        mdec_read(DATA);
        ++reads;
    }
    EXPECT_EQ(reads * 4, 384);
    while (mdec_read(CTRL) & (1u << 30)) mdec_read(DATA);
    EXPECT_TRUE(mdec_read(CTRL) & (1u << 31));
    MdecDebugState st;
    mdec_debug_get_state(&st);
    const uint32_t empty_before = st.out_empty_reads;
    EXPECT_EQ(mdec_read(DATA), 0u);
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.out_empty_reads, empty_before + 1);
}

TEST_F(Mdec, CommandLayerEdges) {
    // A zero-length decode stays idle and is not counted.
    mdec_write(DATA, decode_command(3, 0));
    EXPECT_EQ(mdec_get_decode_count(), 0u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(mdec_read(CTRL) & (1u << 29));
    // A no-operation command still changes the flags shown in the status word.
    mdec_write(DATA, 0xE6000000u);  // op 7, signed, bit 15, depth 0
    const uint32_t s = mdec_read(CTRL);
    EXPECT_EQ((s >> 23) & 3, 3u);
    EXPECT_EQ((s >> 25) & 3, 0u);
    EXPECT_FALSE(s & (1u << 29));
    // A reset with both enables leaves them set.
    mdec_write(CTRL, 0xE0000000u);
    EXPECT_EQ(mdec_read(CTRL), 0x80040000u | (1u << 28));
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_in_enable, 1u);
    EXPECT_EQ(st.dma_out_enable, 1u);
}

TEST_F(Mdec, LuminanceOnlyQuantCopiesToChroma) {
    // Luma table all 2, then a chroma-coded DC decode must use it: DC 1 x q 2 x 16 - 8 = 24.
    std::vector<uint32_t> q(16, 0x02020202u);
    send(0x40000000, q);
    std::vector<uint32_t> scale(32, 0);
    scale[0] = 0x1000;  // S[0][0] = 0x1000
    send(0x60000000, scale);
    std::vector<uint32_t> w = {0xFE000001u};  // DC 1, end
    send(decode_command(1, 1), w);
    const auto out = drain();
    ASSERT_EQ(out.size(), 64u);
    // t[0][0] = (((0x1000 >> 3) * 24) >> 10) >> 4 = 0; so the block is flat 0 -> 0x80.
    EXPECT_EQ(out[0], 0x80);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_result, 1u);
}

TEST_F(Mdec, RunLengthEdges) {
    // A flat scale table (every entry -0x8000); only the block counts matter here.
    std::vector<uint32_t> scale(32, 0);
    for (int i = 0; i < 32; ++i) scale[i] = 0x80008000u;  // all halfwords 0x8000
    send(0x60000000, scale);
    send(0x40000000, std::vector<uint32_t>(16, 0x01010101u));
    // A run that carries k past 63 drops the coefficient and ends the block; the halfword is
    // consumed, so one block uses exactly 2 halfwords here.
    {
        std::vector<uint32_t> w = {0xFC01u << 16 | 0x0000u};  // DC 0, then run 63 -> k = 64
        send(decode_command(1, 1), w);
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.units_decoded, 1u);
        EXPECT_EQ(st.halfwords_consumed, 2u);
        drain();
    }
    // A colour decode that runs out inside Y3 leaves result 6 and no output for that macroblock.
    {
        std::vector<uint32_t> w = flat_macroblock_words(6);
        w.push_back(0xFE000000u);
        w.push_back(0xFE000000u);
        w.push_back(0xFE000000u);
        w.push_back(0xFE000000u);  // Cr, Cb, Y1, Y2 of the second macroblock
        w.push_back(0xFE00FE00u);  // Y3 finds only end codes
        send(decode_command(3, uint32_t(w.size())), w);
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.decode_result, 6u);
        EXPECT_EQ(st.units_decoded, 1u);
        EXPECT_EQ(drain().size(), 512u);
    }
}

// An 8x8 8-bit block whose rows are all alike (vertical stripes) or whose columns are.
bool rows_alike(const std::vector<uint8_t>& b) {
    for (int i = 8; i < 64; ++i)
        if (b[i] != b[i % 8]) return false;
    return true;
}
bool columns_alike(const std::vector<uint8_t>& b) {
    for (int i = 0; i < 64; ++i)
        if (b[i] != b[i - i % 8]) return false;
    return true;
}

// Single 8-bit blocks with one AC term, through the console tables: scan positions 1 and 2 are
// the first horizontal and the first vertical frequency (vertical stripes: every row alike;
// horizontal stripes: every column alike), whatever the stream the recordings happen to hold.
TEST_F(Mdec, FirstAcTermsKeepTheirOrientation) {
    upload_console_tables();
    struct Case {
        int scan;
        bool rows_alike;
    } cases[] = {{1, true}, {2, false}, {3, false}, {5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scan);
        const uint16_t h[4] = {uint16_t(1u << 10), uint16_t((c.scan - 1) << 10 | 60), 0xFE00, 0xFE00};
        std::vector<uint32_t> w(2);
        std::memcpy(w.data(), h, sizeof h);
        send(decode_command(1, 2), w);
        const auto out = drain();
        ASSERT_EQ(out.size(), 64u);
        EXPECT_EQ(rows_alike(out), c.rows_alike);
        EXPECT_EQ(columns_alike(out), !c.rows_alike) << "a flat block would have lost the term";
    }
}

// A block whose scale field is 0 holds its coefficients as they are: doubled, the DC term's
// table entry ignored, and placed in row order, so scan position 2 is the second horizontal
// frequency (every row alike) and 8 the first vertical one (every column alike).
TEST_F(Mdec, ScaleZeroBlocksKeepRowOrderAndIgnoreTheTable) {
    auto decode = [](const std::vector<uint16_t>& h) {
        std::vector<uint32_t> w((h.size() + 1) / 2, 0xFE00FE00u);
        std::memcpy(w.data(), h.data(), h.size() * 2);
        send(decode_command(1, uint32_t(w.size())), w);
        return drain();
    };
    auto with_dc_entry = [](uint8_t q0) {
        std::string q = mdec_file("common/mdec/quant.bin");
        q[0] = char(q0);
        send(0x40000000, words_of(q.substr(0, 64)));
    };
    upload_console_tables();
    struct Case {
        int scan;
        bool rows_alike;
    } cases[] = {{1, true}, {2, true}, {8, false}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scan);
        const auto out = decode({0x0000, uint16_t((c.scan - 1) << 10 | 40), 0xFE00, 0xFE00});
        ASSERT_EQ(out.size(), 64u);
        EXPECT_EQ(rows_alike(out), c.rows_alike);
        EXPECT_EQ(columns_alike(out), !c.rows_alike);
    }
    // DC 80 doubled is 160 whatever the table says; scaled blocks still use the entry.
    const std::vector<uint16_t> raw_dc = {80, 0xFE00}, scaled_dc = {1 << 10 | 80, 0xFE00};
    with_dc_entry(2);
    const auto raw2 = decode(raw_dc), scaled2 = decode(scaled_dc);
    with_dc_entry(9);
    const auto raw9 = decode(raw_dc), scaled9 = decode(scaled_dc);
    ASSERT_EQ(raw2.size(), 64u);
    EXPECT_EQ(raw9, raw2);
    EXPECT_NE(scaled9, scaled2);
    // Flat: 160 through the console's transform is 160 / 8 = 20 above mid-grey.
    for (uint8_t b : raw2) EXPECT_EQ(b, 128 + 20);
}

TEST_F(Mdec, RecentlyActiveWindow) {
    EXPECT_EQ(mdec_recently_active(30), 0);
    psx_cycles_set_count(1000000);
    const auto w = flat_macroblock_words(6);
    send(decode_command(3, uint32_t(w.size())), w);
    psx_cycles_set_count(psx_cycles_count() + (169344));
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycles_set_count(psx_cycles_count() + (1));
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_recently_active(1), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 169345u);
}

TEST_F(Mdec, DmaWriteHeldOffWhileOutputPending) {
    const auto w = flat_macroblock_words(12);
    mdec_write(DATA, decode_command(3, 6));
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // Only the six parameter words of the first command are taken before output is pending.
    EXPECT_EQ(mdec_dma_write_words(w.data(), uint32_t(w.size())), 6u);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    uint32_t buf[200];
    EXPECT_EQ(mdec_dma_read_words(buf, 200), 128u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

}  // namespace

namespace {

// The step-by-step program reads the 15-bit output of symbols.mdec word by word through the data
// port, which gives each 8x8 block whole; DMA gives the same words as 16-pixel rows.
TEST_F(Mdec, ConsoleStepByStepOutputWords) {
    std::istringstream log(mdec_file("mdec/step-by-step-log/psx.log"));
    std::vector<uint32_t> want;
    std::string line;
    unsigned v = 0;
    while (std::getline(log, line))
        if (std::sscanf(line.c_str(), "MDEC_DATA -> 0x%x", &v) == 1) want.push_back(v);
    ASSERT_EQ(want.size(), 512u);
    upload_console_tables();
    const auto in = words_of(mdec_file("mdec/step-by-step-log/symbols.mdec"));
    for (bool by_port : {true, false}) {
        SCOPED_TRACE(by_port ? "data port" : "DMA");
        mdec_write(DATA, decode_command(3, uint32_t(in.size())));
        ASSERT_EQ(mdec_dma_write_words(in.data(), uint32_t(in.size())), in.size());
        std::vector<uint32_t> got(512);
        if (by_port) {
            for (uint32_t& w : got) w = mdec_read(DATA);
        } else {
            ASSERT_EQ(mdec_dma_read_words(got.data(), 512), 512u);
        }
        EXPECT_FALSE(mdec_dma_read_ready());
        for (uint32_t i = 0; i < 512; ++i) {
            // Word i of the port order: macroblock, block (left/right, top/bottom), row, word.
            const uint32_t mb = i / 128, blk = i % 128 / 32, row = (blk >> 1) * 8 + i % 32 / 4;
            const uint32_t dma_index = mb * 128 + row * 8 + (blk & 1) * 4 + i % 4;
            ASSERT_EQ(got[by_port ? i : dma_index], want[i]) << "console word " << i;
        }
    }
}

}  // namespace

TEST(MdecSourceModel, KnownValuesAndTheRefusal) {
    struct Case { const char* value; int cost; };
    const Case cases[] = {
        {nullptr, 0},          {"", 0},
        {"quartzline-2.3", 474}, {"nimbusline-1.29.0", 512}, {"nimbusline-1.32.1", 512},
        {"quartzline-2.4.2", 512}, {"quartzline-2.6.2", 512},
        {"quartzline-2.3 ", -1}, {"Quartzline-2.3", -1}, {"quartzline", -1}, {"1", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(mdec_source_model_block_cost(c.value), c.cost) << (c.value ? c.value : "null");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_MDEC_SOURCE_MODEL", "quartzline-9", 1);
            mdec_init();
        },
        ::testing::ExitedWithCode(2), "^\\[mdec-source\\] unknown model\n$");
    // A known model starts the source-faithful decoder: idle, nothing expected, output empty;
    // without the variable the whole-command decoder's idle status comes back.
    setenv("PSX_MDEC_SOURCE_MODEL", "quartzline-2.3", 1);
    mdec_init();
    unsetenv("PSX_MDEC_SOURCE_MODEL");
    EXPECT_EQ(mdec_source_active(), 1);
    EXPECT_EQ(mdec_read(0x1F801824u), 0x80040000u);
    mdec_init();
    EXPECT_EQ(mdec_source_active(), 0);
    EXPECT_EQ(mdec_read(0x1F801824u), 0x80040000u);
}
