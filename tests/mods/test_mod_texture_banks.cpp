// Texture banks and their packets: what a plug-in may define, what the renderer gets back (also
// through the plug-in's resolver), the memory budget, and which GPU packets carry a bank number
// or a precision trailer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/memory_arenas.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_texture_banks.h"

namespace {

// Banks, arena and callbacks live behind free functions and outlast a test, so they are reset on
// both sides of each one.
class ModTextureBanks : public ::testing::Test {
protected:
    void SetUp() override {
        memory_init_with_image(nullptr, 0);
        psx_mod_arena_reset();
        // Comes before the reset, because a reset reports its banks to this callback and one left
        // by an earlier test would be called.
        mod_texture_banks_set_renderer_forget(nullptr);
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    }
    void TearDown() override {
        mod_texture_banks_set_renderer_forget(nullptr);
        mod_texture_banks_reset_session();
        psx_mod_arena_reset();
    }
};

std::vector<uint16_t> texels(uint32_t w, uint32_t h, uint16_t v) { return std::vector<uint16_t>(size_t(w) * h, v); }

TEST_F(ModTextureBanks, ABankIsDefinedOnceAndTheRendererGetsItsTexels) {
    const std::vector<uint16_t> a = texels(4, 2, 0x7C00), b = texels(4, 2, 0x03E0);
    struct Case {
        const char* what;
        uint32_t bank, w, h;
        const uint16_t* t;
        int ok;
    };
    // The cases run in order against one store, so later ones depend on the first definition. Bank
    // numbers keep their low 16 bits: 65536 becomes 0, which cannot be defined, and 65543 - 65536
    // = 7 repeats an identical definition, which is accepted. The 2 by 4 case has the same eight
    // texels, so the size must be compared as well.
    const Case cases[] = {
        {"first definition", 7, 4, 2, a.data(), 1},
        {"the same again", 7, 4, 2, a.data(), 1},
        {"other texels", 7, 4, 2, b.data(), 0},
        {"other size", 7, 2, 4, a.data(), 0},
        {"bank 65536 is bank 0", 65536, 4, 2, a.data(), 0},
        {"bank 65543 is bank 7", 65543, 4, 2, a.data(), 1},
        {"too wide", 8, 1025, 1, a.data(), 0},
        {"too tall", 8, 1, 513, a.data(), 0},
        {"no texels", 8, 4, 2, nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_mod_define_texture_bank(c.bank, c.w, c.h, c.t), c.ok) << c.what;
    int w = -1, h = -1;
    const uint16_t* px = mod_texture_bank_pixels(7, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // Index 7 is the last of the 4 * 2 texels.
    EXPECT_EQ(px[7], 0x7C00) << "the first definition stays";
    EXPECT_EQ(mod_texture_bank_pixels(8, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    // 4 * 2 texels of 2 bytes make 16; repeating the definition must not count them again.
    EXPECT_EQ(mod_texture_bank_bytes(), 16u);
}

TEST_F(ModTextureBanks, TheBudgetHoldsTwoHundredFiftySixFullBanks) {
    // 1024 * 512 texels of 2 bytes are exactly 1 MiB, the largest bank allowed, so 256 of them
    // fill the budget to the byte and even a bank of one texel no longer fits.
    const std::vector<uint16_t> full = texels(1024, 512, 1);
    for (uint32_t bank = 1; bank <= 256; bank++) ASSERT_EQ(psx_mod_define_texture_bank(bank, 1024, 512, full.data()), 1) << bank;
    EXPECT_EQ(mod_texture_bank_bytes(), 256ull << 20);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, full.data()), 0) << "past 256 MiB";
    EXPECT_EQ(psx_mod_forget_texture_bank_range(256, 1), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, full.data()), 1) << "forgetting makes room";
}

// g_resolves lists the banks the resolver was asked for; g_forgotten holds pairs of first bank and
// count, laid flat.
std::vector<uint32_t> g_resolves, g_forgotten;
// Calls back into the store while a lookup is waiting on it, to check what is allowed at that
// moment. It defines bank 3 only, so a lookup of any other bank still comes back empty.
void resolver(uint32_t bank) {
    g_resolves.push_back(bank);
    static const uint16_t one = 0x1234;
    int w, h;
    // If this lookup did call the resolver again, bank + 1 would show up in g_resolves and break
    // the {3, 5} check in the test below.
    mod_texture_bank_pixels(bank + 1, &w, &h);  // no nested resolve
    EXPECT_EQ(mod_texture_banks_reset_session(), 0) << "no reset while a resolve runs";
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 10), 0) << "no forgetting while a resolve runs";
    if (bank == 3) psx_mod_define_texture_bank(bank, 1, 1, &one);
}

TEST_F(ModTextureBanks, TheResolverDefinesAMissingBankAndForgettingReachesTheRenderer) {
    g_resolves.clear();
    g_forgotten.clear();
    psx_mod_set_texture_bank_resolver(resolver);
    mod_texture_banks_set_renderer_forget([](uint32_t first, uint32_t count) {
        g_forgotten.push_back(first);
        g_forgotten.push_back(count);
    });
    int w, h;
    const uint16_t* px = mod_texture_bank_pixels(3, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0x1234);
    EXPECT_EQ(mod_texture_bank_pixels(3, &w, &h), px) << "a defined bank asks no more";
    EXPECT_EQ(mod_texture_bank_pixels(5, &w, &h), nullptr);
    EXPECT_EQ(g_resolves, (std::vector<uint32_t>{3, 5}));

    // A range must stay within 1 to 65535: the first starts at 0, the second would reach 65536.
    // Neither may get to the renderer. The third covers banks 2 and 3, and so frees the texel of
    // bank 3.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0, 4), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 2), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(2, 2), 1);
    EXPECT_EQ(g_forgotten, (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(mod_texture_bank_bytes(), 0u);

    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    // The reset reports all banks as a single range, first 1 and count 65535, not one by one.
    EXPECT_EQ(g_forgotten, (std::vector<uint32_t>{2, 2, 1, 65535}));
    mod_texture_bank_pixels(9, &w, &h);
    EXPECT_EQ(g_resolves.size(), 2u) << "the reset forgets the resolver";
}

// A 9-word shaded textured triangle whose colour words carry bank 0x0102.
std::vector<uint32_t> bank_packet() {
    std::vector<uint32_t> p(9, 0);
    p[0] = 0x34000000u;
    // Word 3 carries the low byte of the bank in its top byte and word 6 the high byte: 0x01 << 8
    // | 0x02 = 0x0102. The top byte of word 0 is the draw command.
    p[3] = 0x02000000u;
    p[6] = 0x01000000u;
    return p;
}

// Places a trailer directly behind the 9 words of a packet: 36 bytes in, a 4-byte marker and then
// nine floats, three weights followed by six positions. Packet and trailer together take 36 + 4 +
// 36 = 76 bytes, which fits the 80-byte range but not the 40-byte one.
void put_trailer(uint32_t packet, const float values[9]) {
    // Turns the guest address into an offset within the DMA memory, which starts at 0x80800000.
    const uint32_t base = packet - 0x80800000u + 36;
    const uint32_t marker = 0x48545031u;
    std::memcpy(psx_mod_gpu_dma_memory() + base, &marker, 4);
    std::memcpy(psx_mod_gpu_dma_memory() + base + 4, values, 36);
}

TEST_F(ModTextureBanks, OnlyAPacketInsideARangeCarriesABankOrATrailer) {
    const std::vector<uint32_t> packet = bank_packet();
    EXPECT_EQ(mod_texture_packet_bank(0x80800000u, packet.data(), 9), 0u) << "no ranges yet";
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "too small for a packet and a trailer";
    const uint32_t small = psx_mod_alloc_texture_packet_memory(40, 4);
    const uint32_t large = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(small, 0u);
    ASSERT_NE(large, 0u);

    EXPECT_EQ(mod_texture_packet_bank(small, packet.data(), 9), 0x0102u);
    // Starting 8 bytes in, the 36-byte packet would end at byte 44 of a 40-byte range.
    EXPECT_EQ(mod_texture_packet_bank(small + 8, packet.data(), 9), 0u) << "the packet would leave the range";
    EXPECT_EQ(mod_texture_packet_bank(0x80010000u, packet.data(), 9), 0u) << "outside every range";
    EXPECT_EQ(mod_texture_packet_bank(small, packet.data(), 8), 0u);
    std::vector<uint32_t> flat = packet;
    flat[0] = 0x2C000000u;  // a flat textured quad is not a bank draw
    EXPECT_EQ(mod_texture_packet_bank(small, flat.data(), 9), 0u);
    std::vector<uint32_t> plain = packet;
    // Bank 0 means no bank, so a packet whose two top bytes are zero is an ordinary draw even
    // inside a range.
    plain[3] = plain[6] = 0;
    EXPECT_EQ(mod_texture_packet_bank(small, plain.data(), 9), 0u) << "zero top bytes draw from VRAM";

    struct Case {
        const char* what;
        float values[9];
        int ok;
    };
    // Weights must be above 0 and at most 1, positions between -2048 and 2048 with both ends
    // allowed. The first case sits on those edges and each other case breaks the rule in one
    // value. NaN needs its own case because it compares false with everything, so a test for too
    // small or too large would miss it.
    const Case cases[] = {
        {"edges accepted", {1.0f, 0.5f, 0.25f, -2048.0f, 2048.0f, 0, 0, 10, 10}, 1},
        {"weight 0", {0.0f, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0}, 0},
        {"weight above 1", {1.5f, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0}, 0},
        {"position 2048.5", {1, 1, 1, 0, 0, 2048.5f, 0, 0, 0}, 0},
        {"not a number", {1, 1, 1, 0, 0, 0, 0, 0, __builtin_nanf("")}, 0},
    };
    for (const Case& c : cases) {
        put_trailer(large, c.values);
        float weights[3] = {}, positions[6] = {};
        EXPECT_EQ(mod_texture_packet_precision(large, weights, positions), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(weights[0], c.values[0]) << c.what;
            // The positions begin at values[3], so positions[1] is values[4].
            EXPECT_EQ(positions[1], c.values[4]) << c.what;
        }
    }
    put_trailer(small, cases[0].values);  // runs into the next range: no trailer in a 40-byte range
    float weights[3], positions[6];
    EXPECT_EQ(mod_texture_packet_precision(small, weights, positions), 0);
}

TEST(ModGuestServices, RamWritesStayInMainRam) {
    memory_init_with_image(nullptr, 0);
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        uint32_t address, length;
        int ok;
    };
    // Main RAM ends at 0x80200000: a write of 7 bytes from 0x801FFFFC would run 3 bytes past it
    // and is refused. 0xA0010101 names the same RAM as 0x80010101.
    const Case cases[] = {
        {"unaligned start and end", 0x80010001u, 7, 1},
        {"uncached mirror", 0xA0010101u, 7, 1},
        {"past main RAM", 0x801FFFFCu, 7, 0},
        {"KSEG2", 0xC0000000u, 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_mod_host_write_ram(c.address, bytes, c.length), c.ok) << c.what;
    // Runs before the peeks, so they also show that the refused call left the word alone.
    EXPECT_EQ(psx_mod_host_write_ram(0x80010000u, nullptr, 4), 0);
    // The 7 bytes start at offset 1, so byte 0 keeps its zero; read as little-endian, 00 01 02 03
    // gives 0x03020100.
    EXPECT_EQ(psx_peek_word_untraced(0x80010000u), 0x03020100u);
    EXPECT_EQ(psx_peek_word_untraced(0x80010004u), 0x07060504u);
    EXPECT_EQ(psx_peek_word_untraced(0x80010100u), 0x03020100u) << "the mirror wrote the same RAM";
}

}  // namespace
