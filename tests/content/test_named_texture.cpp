// Named-style packs: the key grammar both ways, loading with its notes and config.yaml, and the
// page-replacement lookup that hashes the VRAM areas the pack has geometries for.
#include <gtest/gtest.h>

#include "content/named_texture_pack.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds a page key with its hashes left unset for the caller to fill in. The page width is in
// VRAM halfwords while the rectangle is in texels: a 256-texel page takes 64 halfwords at 4 bits,
// 128 at 8 bits and 256 at 16 bits. The parser cases below refuse a P4 name that says 128x256.
// Mode 2 has no palette, so palette_max keeps its default there.
NamedTextureKey page_key(uint8_t mode, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    NamedTextureKey k;
    k.kind = kNamedKindPage;
    k.mode = mode;
    k.width = static_cast<uint16_t>(mode == 0 ? 64 : mode == 1 ? 128 : 256);
    k.height = 256;
    k.x = x;
    k.y = y;
    k.rect_width = w;
    k.rect_height = h;
    if (mode < 2) k.palette_max = mode == 0 ? 15 : 255;
    return k;
}
// The default body is a single byte, not an image. Packs made from such files still load and count
// them as replacements, so these tests exercise names and lookup without decoding any picture.
void touch(const fs::path& p, const std::string& body = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
}

}  // namespace

// Formatting and parsing are checked against each other first, then the parser alone on names the
// formatter would not write, and last the formatter's refusals.
TEST(NamedTextureKey, CanonicalNamesReadBackAndTheGrammarRefuses) {
    NamedTextureKey up;
    up.kind = kNamedKindUpload;
    up.mode = 1;
    up.semitransparent = 1;
    up.texture_hash = 0x0123456789ABCDEFull;
    up.palette_hash = 0xFEDCBA9876543210ull;
    up.width = 128;
    up.height = 64;
    up.rect_width = 256;
    up.rect_height = 64;
    up.palette_max = 255;
    // Semi-transparency becomes the ST prefix and mode 1 becomes P8. A paletted name carries the
    // second hash and the P0-255 range; the C16 name below has neither, which is why the two forms
    // differ in field count.
    EXPECT_EQ(named_texture_stem(up),
              "texupload-STP8-0123456789ABCDEF-FEDCBA9876543210-128x64-0-0-256x64-P0-255");
    NamedTextureKey c16 = page_key(2, 3, 4, 5, 6);
    c16.texture_hash = 0xAB;
    EXPECT_EQ(named_texture_stem(c16), "texpage-C16-00000000000000AB-256x256-3-4-5x6");
    // One key for each shape of name: a paletted upload, a 16-bit page and a 4-bit page. Comparing
    // whole keys catches a field that is written but not read back, or the reverse.
    for (const NamedTextureKey& k : {up, c16, page_key(0, 4, 0, 8, 1)}) {
        NamedTextureKey back;
        ASSERT_EQ(named_texture_parse_name((named_texture_stem(k) + ".png").c_str(), &back), 1);
        EXPECT_EQ(back, k);
    }
    NamedTextureKey k;
    // Accepted rows show what the parser tolerates, refused rows change one detail of a valid
    // name. A palette range must fit the mode: P0-15 is the most a P4 name can hold, so P0-16
    // fails, as does P256-256 for P8. A zero-width rectangle and a capital X between sizes fail
    // too.
    struct Case {
        std::string name;
        int ok;
    } cases[] = {
        {"texpage-C16-00000000000000ab-0256x256-3-4-5x6", 1},         // small hex, leading zeros
        {"texpage-C16-00000000000000AB-256x256-3-4-5x6.whatever.JPEG", 1},
        {"texpage-C16-00000000000000AB-256x256-3-4-5x6.bmp", 0},
        {"texpage-STC16-00000000000000AB-256x256-3-4-5x6", 1},
        {"texpage-ST-00000000000000AB-256x256-3-4-5x6", 0},
        {"texpage-C16-00000000000000AB-256x256-3-4-0x6", 0},
        {"texpage-C16-00000000000000AB-256X256-3-4-5x6", 0},
        {"texpage-C16-00000000000000AB-0000000000000000-256x256-3-4-5x6-P0-0", 0},  // C16 with 10 fields
        {"texpage-P4-00000000000000AB-256x256-4-4-8x6", 0},                       // P4 with 7 fields
        {"texpage-P4-00000000000000AB-0000000000000001-64x256-4-4-8x6-P0-16", 0},
        {"texpage-P4-00000000000000AB-0000000000000001-64x256-4-4-8x6-P0-15", 1},
        {"texpage-P4-00000000000000AB-0000000000000001-128x256-4-4-8x6-P0-15", 0},
        {"texpage-P8-00000000000000AB-0000000000000001-128x256-4-4-8x6-P0-255", 1},
        {"texpage-P8-00000000000000AB-0000000000000001-128x256-4-4-8x6-P256-256", 0},
        {"texupload-P4-00000000000000AB-0000000000000001-16x16-2-0-4x4-P0-15", 0},  // x not a multiple of 4
        {"vram-write-00000000000000AB-16x16-0-0-16x16", 0},
        {"texpage-C16-00000000000000AB-256x256-3-4-5x6" + std::string(150, 'a') + ".png", 0},  // 193+ bytes
    };
    for (const Case& c : cases) EXPECT_EQ(named_texture_parse_name(c.name.c_str(), &k), c.ok) << c.name;
    char buf[64];
    const std::string name = named_texture_stem(c16);
    // The size passed in must leave room for the terminating zero: a buffer of exactly the name's
    // length is refused, one byte more is enough.
    EXPECT_EQ(named_texture_format_name(&c16, buf, name.size()), 0);
    EXPECT_EQ(named_texture_format_name(&c16, buf, name.size() + 1), 1);
    // A 16-bit name has no field for a palette hash, so a key that carries one cannot be written
    // without losing it. The buffer is large enough here, so the refusal comes from the key
    // itself.
    NamedTextureKey bad = c16;
    bad.palette_hash = 1;
    EXPECT_EQ(named_texture_format_name(&bad, buf, sizeof buf), 0);
}

// One folder mixes good, doubtful and bad entries. Loading has to succeed regardless, with the bad
// ones counted and noted, so that a single wrong file or option does not cost the user the whole
// pack.
TEST(NamedTexturePack, LoadNotesConfigAndAliases) {
    psx_test::TempDir t;
    const fs::path rep = t.path() / "replacements";
    const NamedTextureKey k = page_key(2, 0, 0, 16, 16);
    const std::string stem = named_texture_stem(k);
    touch(rep / (stem + ".png"));
    touch(rep / "sub" / (stem + ".PNG"));  // same key again: ambiguous
    touch(rep / "texupload-odd.bmp");
    touch(rep / "readme.txt");
    touch(rep / "vram-write-1.png");
    touch(rep / "art" / "sky.png");
    // Four aliases are given: a new key, a key that already has a file, a path that climbs out
    // with "..", and a malformed key. Only the first adds a replacement. The numeric limits are
    // picked to sit above their caps, or at zero.
    touch(t.path() / "config.yaml",
          "DumpTexturePages: Yes\nReducePaletteRange: off # comment\nDumpC16Textures: maybe\n"
          "MaxHashCacheEntries: 10000\nMaxReplacementCacheVRAMUsage: 65\nMaxHashCacheVRAMUsageMB: 0\n"
          "  Nested: 1\nAliases:\n  " + named_texture_stem(page_key(2, 16, 0, 16, 16)) + ": art/sky.png\n"
          "  " + stem + ": art/sky.png\n  " + named_texture_stem(page_key(2, 32, 0, 16, 16)) + ": ../x.png\n"
          "  bad-key: art/sky.png\nNoSuchOption: 1\n");
    NamedTexturePack* p = nullptr;
    char msg[256];
    ASSERT_EQ(named_texture_pack_create(rep.string().c_str(), &p, msg, sizeof msg), 1) << msg;  // the folder itself
    NamedTexturePackInfo info;
    named_texture_pack_get_info(p, &info);
    // The pack was opened through its replacements folder, yet its root is the parent; config.yaml
    // lies there, so the settings checked below depend on that step up.
    EXPECT_EQ(info.root, t.path().string());
    EXPECT_EQ(info.replacements, 2u);  // one file, one alias
    EXPECT_EQ(info.ambiguous, 1u);
    // Matches the seven notes searched for below: two files, three options and two aliases. The
    // text file and art/sky.png, whose name is no key, are passed over without being counted.
    EXPECT_EQ(info.ignored, 7u) << info.notes;
    const NamedTextureConfig c = named_texture_pack_get_config(p);
    EXPECT_TRUE(c.dump_texture_pages);
    EXPECT_FALSE(c.reduce_palette_range);
    // The value "maybe" is neither yes nor no, so it is noted and the option stays off.
    EXPECT_FALSE(c.dump_c16_textures);
    // A limit above the cap is lowered without a note: 10000 entries become 4096, and 65 becomes
    // 64 MiB on the next line. Zero is a real setting, kept as 0 bytes and not replaced by a
    // default.
    EXPECT_EQ(named_texture_pack_max_hash_cache_entries(p), 4096u);
    EXPECT_EQ(named_texture_pack_decode_budget(p), 64u << 20);
    EXPECT_EQ(named_texture_pack_max_source_bytes(p), 0u);
    for (const char* n : {"unsupported replacement image format", "invalid or unsupported replacement filename",
                          "invalid config.yaml boolean: DumpC16Textures", "unsupported nested config.yaml option: Nested",
                          "unsupported alias path", "invalid alias key", "unsupported config.yaml option: NoSuchOption"})
        EXPECT_NE(std::string(info.notes).find(n), std::string::npos) << n;
    named_texture_pack_destroy(p);

    // A path that does not exist still yields an empty pack, which the caller owns and must
    // destroy. A path that exists but is a file is refused, as is an empty string, each with its
    // own message.
    ASSERT_EQ(named_texture_pack_create((t.path() / "missing").string().c_str(), &p, msg, sizeof msg), 1);
    named_texture_pack_destroy(p);
    EXPECT_EQ(named_texture_pack_create((t.path() / "config.yaml").string().c_str(), &p, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "texture pack root is not a directory");
    EXPECT_EQ(named_texture_pack_create("", &p, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "texture pack root is unset");
}

// A cache limit is plain decimal digits up to 2^32 - 1; anything else, a number that would wrap
// past 2^64 included, is noted and leaves the default.
TEST(NamedTexturePack, CacheLimitsTakeOnlyWholeDecimalNumbersInRange) {
    // 4294967295 is accepted and then capped at 4096, while one more is refused.
    // 18446744073709551626 is 2^64 + 10, so a parser that let it wrap would read 10 and look just
    // like the first row. Leading zeros do not mean octal: 0010 is ten.
    struct Case {
        const char* value;
        uint64_t entries;  // 0: refused, the default of 256 kept
    } const cases[] = {{"10", 10},          {"0010", 10},     {"4294967295", 4096}, {"4294967296", 0},
                       {"18446744073709551626", 0},          {"+10", 0},           {"-1", 0},
                       {"10x", 0},          {"0x10", 0},      {"1 0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        psx_test::TempDir t;
        // Only there to bring the replacements folder into being; the text file adds no
        // replacement.
        touch(t.path() / "replacements" / "readme.txt");
        touch(t.path() / "config.yaml", std::string("MaxHashCacheEntries: ") + c.value + "\n");
        NamedTexturePack* p = nullptr;
        char msg[256];
        ASSERT_EQ(named_texture_pack_create(t.path().string().c_str(), &p, msg, sizeof msg), 1) << msg;
        NamedTexturePackInfo info;
        named_texture_pack_get_info(p, &info);
        const bool noted = std::string(info.notes).find("invalid config.yaml cache limit: MaxHashCacheEntries") !=
                           std::string::npos;
        // Checked in both directions: a refused value must leave the note, and an accepted one,
        // the capped value included, must not.
        EXPECT_EQ(noted, c.entries == 0) << info.notes;
        EXPECT_EQ(named_texture_pack_max_hash_cache_entries(p), c.entries ? c.entries : 256u);
        named_texture_pack_destroy(p);
    }
}

// Lookup goes from the draw's page to the areas the pack has keys for, hashes those texels and the
// palette in VRAM, and finds the entry by both hashes. The cases then disturb one input at a time.
TEST(NamedTexturePack, PageReplacementFollowsTheVramAndThePalette) {
    psx_test::TempDir t;
    std::vector<uint16_t> vram(kNamedVramWords, 0);
    // P4 page at x 640: a 16 x 8 texel area (4 halfwords wide) at texel (32, 8); CLUT at (16, 480).
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++) vram[(8 + y) * 1024 + 640 + 8 + x] = static_cast<uint16_t>(0x1234 + x * 7 + y);
    for (int i = 0; i < 16; i++) vram[480 * 1024 + 16 + i] = static_cast<uint16_t>(0x8000 | i * 99);
    // Key positions are texels within the page, VRAM positions are halfwords. Four 4-bit texels
    // share a halfword, so texel 32 is column 640 + 32 / 4 = 648 and 16 texels span 4 halfwords,
    // the rectangle hashed on the next line.
    NamedTextureKey k = page_key(0, 32, 8, 16, 8);
    k.texture_hash = named_texture_hash_rect(vram.data(), vram.size(), 648, 8, 4, 8);
    k.palette_hash = named_texture_hash_words_le(&vram[480 * 1024 + 16], 16);
    // Same texels and palette, differing only in the ST prefix, so the match below can be told
    // apart by nothing but the draw's semi-transparency argument.
    NamedTextureKey st = k;
    st.semitransparent = 1;
    touch(t.path() / "replacements" / (named_texture_stem(k) + ".png"));
    touch(t.path() / "replacements" / (named_texture_stem(st) + ".png"));
    NamedTexturePack* p = nullptr;
    char msg[256];
    ASSERT_EQ(named_texture_pack_create(t.path().string().c_str(), &p, msg, sizeof msg), 1) << msg;
    // The draw samples texels 34 to 40 across and 9 to 12 down, both ends included, well inside
    // the replaced area of 32 to 47 by 8 to 15.
    HdTextureDrawQuery q{640, 0, 0, 34, 40, 9, 12, 16, 480, vram.data(), vram.size()};
    NamedTextureMatch m;
    ASSERT_EQ(named_texture_pack_match_draw(p, &q, 0, &m), 1);
    EXPECT_EQ(m.key.semitransparent, 0);
    // The region is the whole replaced area, the clip is the part of it this draw samples: 34 to
    // 40 gives 40 - 34 + 1 = 7 columns.
    EXPECT_EQ(m.region_x, 32);
    EXPECT_EQ(m.clip_x, 34);
    EXPECT_EQ(m.clip_width, 7);
    ASSERT_EQ(named_texture_pack_match_draw(p, &q, 1, &m), 1);
    EXPECT_EQ(m.key.semitransparent, 1);
    HdTextureDrawQuery other_clut = q;
    // The texels still match, but the words at x 32 are all zero and hash to another palette, so
    // the entry must not be used.
    other_clut.clut_x = 32;
    EXPECT_EQ(named_texture_pack_match_draw(p, &other_clut, 0, &m), 0);
    other_clut.clut_x = 17;  // not a multiple of 16
    EXPECT_EQ(named_texture_pack_match_draw(p, &other_clut, 0, &m), 0);
    HdTextureDrawQuery wider = q;
    wider.u_max = 60;  // past the replaced area: only a part, no whole cover
    uint64_t n = 0;
    NamedTextureMatch parts[4];
    EXPECT_EQ(named_texture_pack_match_parts(p, &wider, 0, parts, 4, &n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(named_texture_pack_match_draw(p, &wider, 0, &m), 0);
    // With no room for the one part found, the call returns -1, so a caller can tell a full array
    // from a draw that matches nothing, which returns 0.
    EXPECT_EQ(named_texture_pack_match_parts(p, &wider, 0, parts, 0, &n), -1);
    // Texture pages start at multiples of 64 halfwords across and 256 lines down, which rules out
    // y 128 and x 32. The third is aligned, but an 8-bit page is 128 halfwords wide and 960 + 128
    // passes the 1024 of a VRAM row.
    struct Unusable {
        uint16_t page_x, page_y;
        uint8_t mode;
    } unusable[] = {{640, 128, 0}, {32, 0, 0}, {960, 0, 1}};
    for (const Unusable& u : unusable) {
        HdTextureDrawQuery b = q;
        b.page_x = u.page_x;
        b.page_y = u.page_y;
        b.mode = u.mode;
        EXPECT_EQ(named_texture_pack_match_parts(p, &b, 0, parts, 4, &n), 0);
    }
    // Column 649, row 10 lies in the hashed rectangle of 648 to 651 by 8 to 15. The pack does not
    // watch VRAM, so the write has to be followed by the invalidate call for remembered results to
    // be dropped.
    vram[10 * 1024 + 649] ^= 1;  // the hashed texels changed
    named_texture_pack_invalidate(p, 649, 10, 1, 1);
    EXPECT_EQ(named_texture_pack_match_draw(p, &q, 0, &m), 0);
    named_texture_pack_destroy(p);
}

// Remembered answers and page hashes must never change an answer: a pack that remembers and one
// that searches afresh see the same VRAM and the same writes, and answer every draw alike.
TEST(NamedTexturePack, RememberedLookupsAnswerAsAFreshSearchWhileVramChanges) {
    psx_test::TempDir t;
    std::vector<uint16_t> vram(kNamedVramWords, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 4; x++) vram[(8 + y) * 1024 + 648 + x] = static_cast<uint16_t>(0x1234 + x * 7 + y);
    for (int i = 0; i < 16; i++) vram[480 * 1024 + 16 + i] = static_cast<uint16_t>(0x8000 | i * 99);
    std::vector<uint16_t> upload(16 * 8);
    for (size_t i = 0; i < upload.size(); i++) upload[i] = static_cast<uint16_t>(0x4000 + i * 5);
    // Two page entries share one area and palette, and differ in semi-transparency. The upload
    // entry is 16-bit, has no palette and exists in the ordinary form only.
    NamedTextureKey page = page_key(0, 32, 8, 16, 8);
    page.texture_hash = named_texture_hash_rect(vram.data(), vram.size(), 648, 8, 4, 8);
    page.palette_hash = named_texture_hash_words_le(&vram[480 * 1024 + 16], 16);
    NamedTextureKey st = page;
    st.semitransparent = 1;
    NamedTextureKey up;
    up.kind = kNamedKindUpload;
    up.mode = 2;
    up.width = up.rect_width = 16;
    up.height = up.rect_height = 8;
    up.texture_hash = named_texture_hash_words_le(upload.data(), upload.size());
    for (const NamedTextureKey& k : {page, st, up}) touch(t.path() / "replacements" / (named_texture_stem(k) + ".png"));
    NamedTexturePack *remembering = nullptr, *fresh = nullptr;
    char msg[256];
    ASSERT_EQ(named_texture_pack_create(t.path().string().c_str(), &remembering, msg, sizeof msg), 1) << msg;
    ASSERT_EQ(named_texture_pack_create(t.path().string().c_str(), &fresh, msg, sizeof msg), 1) << msg;
    // From here on each pack must be told of the same events in the same order; a call made on
    // just one of them would make their answers differ for a reason that has nothing to do with
    // caching.
    named_texture_pack_set_lookup_caching(fresh, 0);
    auto both = [&](const std::function<void(NamedTexturePack*)>& f) { f(remembering); f(fresh); };
    // VRAM is changed first and the packs are told afterwards, so a later lookup hashes the new
    // word.
    auto put = [&](uint32_t x, uint32_t y, uint16_t word) {
        vram[y * 1024 + x] = word;
        both([&](NamedTexturePack* p) { named_texture_pack_invalidate(p, x, y, 1, 1); });
    };
    // The words must be in VRAM before the call, because the pack is handed VRAM and not the
    // upload buffer.
    auto track = [&](uint32_t x, uint32_t y) {
        for (int r = 0; r < 8; r++) std::copy_n(&upload[r * 16], 16, &vram[(y + r) * 1024 + x]);
        both([&](NamedTexturePack* p) { named_texture_pack_track_upload(p, x, y, 16, 8, vram.data(), vram.size()); });
    };
    // Both words are saved so that a later step can restore the exact hash. Halfword (651, 14) is
    // in the hashed area, but the first draw reads only columns 648 to 650 and rows 9 to 12.
    // Column 21 holds colour 5 of the palette that starts at 16.
    const uint16_t kept_word = vram[14 * 1024 + 651], kept_colour = vram[480 * 1024 + 21];
    const HdTextureDrawQuery inside{640, 0, 0, 34, 40, 9, 12, 16, 480, vram.data(), vram.size()};
    const HdTextureDrawQuery draws[] = {
        inside,
        {640, 0, 0, 32, 47, 8, 15, 16, 480, vram.data(), vram.size()},  // the whole area
        {640, 0, 0, 32, 60, 8, 15, 16, 480, vram.data(), vram.size()},  // past it: a part
        {640, 0, 0, 34, 40, 9, 12, 32, 480, vram.data(), vram.size()},  // another palette
        {128, 256, 2, 0, 15, 0, 7, 0, 0, vram.data(), vram.size()},     // the upload
        {128, 256, 2, 2, 5, 1, 3, 0, 0, vram.data(), vram.size()},
    };
    // Steps run in order on the same VRAM, so each row's expected answers build on what the rows
    // above left behind.
    struct Step {
        const char* what;
        std::function<void()> act;
        int inside, upload;  // expected answers for the first draw and the upload draw
    } steps[] = {
        {"start", [] {}, 1, 0},
        {"upload tracked", [&] { track(128, 256); }, 1, 1},
        {"hashed area changed outside the draw's box", [&] { put(651, 14, 0x7777); }, 0, 1},
        {"and back", [&] { put(651, 14, kept_word); }, 1, 1},
        {"palette colour changed", [&] { put(21, 480, 0x1111); }, 0, 1},
        {"and back", [&] { put(21, 480, kept_colour); }, 1, 1},
        {"drawing elsewhere", [&] {
             // No word is written, only the notice is given. The rectangle ends before x 320 and y
             // 240, clear of the page area, the palette and the upload at y 256, so both matches
             // must survive it.
             both([](NamedTexturePack* p) { named_texture_pack_invalidate(p, 0, 0, 320, 240); });
         }, 1, 1},
        {"uploaded texel changed", [&] { put(130, 257, 0x0001); }, 1, 0},
        {"uploaded again", [&] { track(128, 256); }, 1, 1},
        {"copied over the page area", [&] {
             // A copy is announced before the words move and completed after. Its source at (0, 0)
             // holds zeros, so the page area ends up zeroed and its hash no longer fits, while the
             // upload is left alone.
             both([&](NamedTexturePack* p) { named_texture_pack_begin_copy(p, 0, 0, 648, 8, 4, 8, vram.data(), vram.size()); });
             for (int r = 0; r < 8; r++) std::copy_n(&vram[r * 1024], 4, &vram[(8 + r) * 1024 + 648]);
             both([&](NamedTexturePack* p) { named_texture_pack_end_copy(p, vram.data(), vram.size()); });
         }, 0, 1},
        {"tracking reset", [&] { both([](NamedTexturePack* p) { named_texture_pack_reset_tracking(p); }); }, 0, 0},
    };
    // After every step, each draw is asked for with and without semi-transparency, twice over, and
    // the two packs must agree in full: result, number of parts, entries, regions and clips.
    for (const Step& step : steps) {
        step.act();
        for (int pass = 0; pass < 2; pass++)  // the second pass is answered from what was remembered
            for (const HdTextureDrawQuery& q : draws)
                for (int semi = 0; semi < 2; semi++) {
                    NamedTextureMatch a[8], b[8];
                    uint64_t na = 0, nb = 0;
                    const int ra = named_texture_pack_match_parts(remembering, &q, semi, a, 8, &na);
                    const int rb = named_texture_pack_match_parts(fresh, &q, semi, b, 8, &nb);
                    const std::string where = std::string(step.what) + " u " + std::to_string(q.u_min) + ".." +
                                              std::to_string(q.u_max) + " semi " + std::to_string(semi);
                    // The result and the count are asserted, not merely expected, because the loop
                    // below reads as many elements as the count says from both arrays.
                    ASSERT_EQ(ra, rb) << where;
                    ASSERT_EQ(na, nb) << where;
                    for (uint64_t i = 0; i < na; i++) {
                        EXPECT_EQ(a[i].entry_id, b[i].entry_id) << where;
                        EXPECT_EQ(a[i].key.semitransparent, b[i].key.semitransparent) << where;
                        EXPECT_EQ(std::tie(a[i].region_x, a[i].region_y, a[i].region_width, a[i].region_height),
                                  std::tie(b[i].region_x, b[i].region_y, b[i].region_width, b[i].region_height))
                            << where;
                        EXPECT_EQ(std::tie(a[i].clip_x, a[i].clip_y, a[i].clip_width, a[i].clip_height),
                                  std::tie(b[i].clip_x, b[i].clip_y, b[i].clip_width, b[i].clip_height))
                            << where;
                    }
                    // Agreement alone would pass if both packs were wrong in the same way, so two
                    // draws are also held to known answers. They are recognised by address, which
                    // works because q refers into the array.
                    if (&q == &draws[0]) {
                        EXPECT_EQ(ra, step.inside) << where;
                    }
                    // Expected for both values of semi although the upload has no ST file: a
                    // semi-transparent draw falls back to the ordinary entry.
                    if (&q == &draws[4]) {
                        EXPECT_EQ(ra, step.upload) << where;
                    }
                }
    }
    NamedTextureTrackingCounts remembered, none;
    named_texture_pack_tracking_counts(remembering, &remembered);
    named_texture_pack_tracking_counts(fresh, &none);
    // Six draws times two semi-transparency values give 12 answers. After the last step the page
    // and upload draws match nothing, so "no match" is remembered too, and the second pass adds no
    // duplicates.
    EXPECT_EQ(remembered.remembered_answers, std::size(draws) * 2);
    EXPECT_GT(remembered.remembered_hashes, 0u);
    // Proves that the comparison pack really searched each time; had it remembered as well, the
    // agreement above would show little.
    EXPECT_EQ(none.remembered_answers + none.remembered_hashes, 0u);
    // A write far from every remembered area keeps them.
    named_texture_pack_invalidate(remembering, 0, 300, 8, 8);
    named_texture_pack_tracking_counts(remembering, &remembered);
    // The 8 x 8 rectangle at (0, 300) meets neither the texture areas nor the palettes at row 480,
    // so the count must still be 12.
    EXPECT_EQ(remembered.remembered_answers, std::size(draws) * 2);
    named_texture_pack_destroy(remembering);
    named_texture_pack_destroy(fresh);
}
