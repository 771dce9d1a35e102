// Text translation: tables loaded from a game folder of our own, the call hook replacing Shift-JIS
// records in argument registers with translated copies on the guest stack, the fixed RAM patches
// (messages, labels, separators), VRAM glyph patches after uploads, capture and the JSON.
#include <gtest/gtest.h>

#include "content/text_xlate.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes a file, making its folders first.
void put_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    psx_test::write_file(p, bytes);
}

constexpr uint32_t kStack = 0x801FFF00u;
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";  // "テスト"

void put(uint32_t addr, const std::string& bytes) {
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), bytes.data(), bytes.size());
}
std::string at(uint32_t addr, size_t n) {
    return std::string(reinterpret_cast<const char*>(memory_get_ram_ptr() + (addr & 0x1FFFFF)), n);
}
std::string json(const char* cmd) {
    char buf[4096];
    text_xlate_debug_json(cmd, buf, sizeof buf);
    return buf;
}

struct Xlate : ::testing::Test {
    psx_test::TempDir game;
    CPUState cpu{};
    void SetUp() override {
        text_xlate_reset_for_test();
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        cpu.gpr[29] = kStack;
    }
    void TearDown() override { text_xlate_reset_for_test(); }
    void table(const std::string& file, const std::string& toml) {
        put_file(game / "translations" / file, toml);
    }
    void call() { text_xlate_on_dispatch(&cpu, 0x80012340u); }
};

}  // namespace

TEST(XlateText, HexAndTranscoding) {
    EXPECT_EQ(hex_to_bytes("8140aB"), (std::vector<uint8_t>{0x81, 0x40, 0xAB}));
    EXPECT_EQ(hex_to_bytes("814"), (std::vector<uint8_t>{0x81}));  // a lone last digit is dropped
    EXPECT_TRUE(hex_to_bytes("81 40").empty());
    EXPECT_EQ(hex_to_halfwords("3412cdab"), (std::vector<uint16_t>{0x1234, 0xABCD}));
    EXPECT_TRUE(hex_to_halfwords("341").empty());
    struct Case {
        const char* utf8;
        const char* sjis;
    } cases[] = {
        {"Az9", "\x82\x60\x82\x9a\x82\x58"},
        {"a, b?", "\x82\x81\x81\x43\x81\x40\x82\x82\x81\x48"},
        {"\xEF\xBC\xA1", "\x82\x60"},        // full-width A stays itself
        {"\xC3\xA9~", "\x81\x40\x81\x40"},   // no mapping: full-width spaces
        {"A\nB", "\x82\x60\n\x82\x61"},      // controls stay one byte
        {"\xFF", "\x81\x40"},                // a broken sequence
    };
    for (const Case& c : cases) EXPECT_EQ(text_xlate_transcode(c.utf8), c.sjis) << c.utf8;
    EXPECT_EQ(text_xlate_hash(nullptr, 0), 14695981039346656037ull);
}

TEST_F(Xlate, CallArgumentsGetTranslatedCopiesOnTheStack) {
    table("a.toml", "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"First\"\n"
                    "[[entry]]\nsrc_hex = \"8341834383458347\"\nen = \"Vowels\"\n");
    table("b.toml", "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Test\"\nfr = \"Essai\"\n"  // a later file wins
                    "[[entry]]\nsrc_hex = \"834a834c834e\"\nen = \"A\\nB\"\nterm = \"ffff\"\n"
                    "[[entry]]\nsrc_hex = \"8365058358\"\nen = \"Ctl\"\n");
    text_xlate_init(game.path().string().c_str(), "en");
    put(0x80010000u, kTesuto + '\0');
    put(0x80010100u, std::string("\x83\x41\x83\x43\x83\x45\x83\x47", 8) + '\0');
    put(0x80010200u, "\x83\x4a\x83\x4c\x83\x4e\xff\xff");
    put(0x80010300u, std::string("\x83\x65\x05\x83\x58", 5) + '\0');  // a stray control byte
    put(0x80010400u, "\x83\x6f\x83\x74\x83\x7a");                       // in no table
    cpu.gpr[4] = 0x80010000u;
    cpu.gpr[5] = 0x80010100u;
    cpu.gpr[6] = 0x80010200u;
    cpu.gpr[7] = 0x80010300u;
    call();
    struct Expect {
        int reg;
        std::string bytes;
    } expects[] = {
        {4, "\x82\x73\x82\x85\x82\x93\x82\x94" + std::string(1, '\0')},
        {5, "\x82\x75\x82\x8f\x82\x97\x82\x85\x82\x8c\x82\x93" + std::string(1, '\0')},
        {6, "\x82\x60\xfe\xff\x82\x61\xff\xff"},
    };
    for (const Expect& e : expects) {
        const uint32_t copy = cpu.gpr[e.reg];
        EXPECT_LT(copy, kStack) << e.reg;
        EXPECT_EQ(copy & 7, 0u);
        EXPECT_EQ(at(copy, e.bytes.size()), e.bytes) << e.reg;
    }
    EXPECT_EQ(cpu.gpr[7], 0x80010300u);
    EXPECT_EQ(at(0x80010000u, 6), kTesuto);  // the game's own record stays

    // A copy handed back is not translated again; an unknown record stays; a call gets counted.
    const uint32_t copy = cpu.gpr[4];
    cpu.gpr[5] = 0x80010400u;
    call();
    EXPECT_EQ(cpu.gpr[4], copy);
    EXPECT_EQ(cpu.gpr[5], 0x80010400u);
    EXPECT_NE(json("stats").find("\"calls\":2,\"hits\":3"), std::string::npos) << json("stats");

    // Another language takes its own text; "jp" switches replacing off.
    text_xlate_set_language("fr");
    cpu.gpr[4] = 0x80010000u;
    call();
    EXPECT_EQ(at(cpu.gpr[4], 10), "\x82\x64\x82\x93\x82\x93\x82\x81\x82\x89");
    text_xlate_set_language("jp");
    cpu.gpr[4] = 0x80010000u;
    call();
    EXPECT_EQ(cpu.gpr[4], 0x80010000u);
    EXPECT_NE(json("stats").find("\"lang\":\"jp\",\"apply\":false"), std::string::npos);
}

TEST_F(Xlate, FixedPatchesGoIntoRamAndVramOnceTheGameHoldsTheirSource) {
    table("fixed.toml",
          "[[entry]]\nsrc_hex = \"8365835883678367\"\nram_addr = 0x80020000\nen = \"Hi\"\n"
          "[[glyph_label]]\naddr = 0x80020100\nsrc_hex = \"8365\"\nwidth = 6\nen = \"Say \\\"A\\\"\"\n"
          "[[msg_sep]]\naddr = 0x80020200\n"
          "[[vram_patch]]\nx = 10\ny = 20\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"\n");
    text_xlate_init(game.path().string().c_str(), "en");
    put(0x80020000u, "\x83\x65\x83\x58\x83\x67\x83\x67");
    put(0x80020100u, "\x83\x65");
    put(0x80020200u, "\x40\x81");  // a little-endian full-width space
    call();  // the first call of every 512 runs the patches
    EXPECT_EQ(at(0x80020000u, 9), std::string("\x67\x82\x89\x82\x40\x81\x40\x81\0", 9));
    EXPECT_EQ(at(0x80020100u, 6), "\x72\x82\x81\x82\x99\x82");  // little-endian pairs, cut to the width
    EXPECT_EQ(at(0x80020200u, 2), "\xff\xff");
    EXPECT_NE(json("stats").find("\"glyph_patched\":1,\"glyph_pending\":0"), std::string::npos);
    EXPECT_NE(json("glyph").find("\"en\":\"Say \\\"A\\\"\""), std::string::npos) << json("glyph");

    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_init();
    gr_vram_write(10, 20, 1);
    gr_vram_write(11, 20, 2);
    text_xlate_vram_upload(12, 0, 64, 64);  // the patch is not inside this upload
    EXPECT_EQ(gr_vram_read(10, 20), 1);
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(gr_vram_read(10, 20), 3);
    EXPECT_EQ(gr_vram_read(11, 20), 4);
    EXPECT_NE(json("vpatch").find("\"applied\":1"), std::string::npos) << json("vpatch");
}

TEST_F(Xlate, CaptureKeepsKanaRecordsForTableAuthors) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    table("t.toml", "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Test\"\n");
    text_xlate_init(game.path().string().c_str(), "en");
    unsetenv("PSX_XLATE_CAPTURE");
    put(0x80030001u, "\x83\x4a\x83\x5e\x83\x4a\x83\x69");  // kana after a NUL: captured
    put(0x80030101u, kTesuto);                              // captured and in the table
    put(0x80030200u, "ABCDEFG");                            // no kana
    for (uint32_t r : {0x80030001u, 0x80030101u, 0x80030200u, 0x80030001u}) {
        cpu.gpr[4] = r;
        call();
    }
    const std::string all = json("all"), todo = json("todo");
    EXPECT_NE(all.find("\"addr\":\"80030001\",\"pc\":\"80012340\",\"ra\":\"00000000\",\"len\":8,\"count\":2,"
                       "\"term\":\"nul\",\"xl\":false,\"hex\":\"834a835e834a8369\""),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\"xl\":true,\"hex\":\"836583588367\""), std::string::npos);
    EXPECT_EQ(all.find("41424344"), std::string::npos);
    EXPECT_EQ(todo.find("836583588367"), std::string::npos);
    EXPECT_NE(todo.find("834a835e834a8369"), std::string::npos);
    EXPECT_NE(json("stats").find("\"distinct_captured\":2"), std::string::npos);
}
