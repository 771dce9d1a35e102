// Hash-pair-style packs: image names and alias lines, folder layouts, hashing, the tracking of
// uploads still present in VRAM, and matching a draw to the one upload that holds its texels.
#include <gtest/gtest.h>

#include "content/hd_texture_pack.h"
#include "content/hd_texture_pack_parse.h"
#include "content/png_writer.h"
#include "content/texture_decode_cache.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a pack
// may be loaded right after. Binary mode keeps the PNG bytes as they are.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
// One opaque pixel with red 1, green 2 and blue 3; the decode check in the match test relies on
// that blue value.
std::string tiny_png() {
    const uint8_t px[4] = {1, 2, 3, 255};
    return png_encode_rgba(1, 1, px);
}
// Owns one pack for a scope. After a failed load p stays null and error holds the message, and the
// destructor then passes that null on to the destroy call.
struct PackHolder {
    HdTexturePack* p = nullptr;
    std::string error;
    explicit PackHolder(const fs::path& root) {
        char msg[256];
        if (!hd_texture_pack_create(root.string().c_str(), &p, msg, sizeof msg)) error = msg;
    }
    ~PackHolder() { hd_texture_pack_destroy(p); }
};

}  // namespace

// Each half of a key is one to eight hex digits in either case, with no prefix, sign or space, so
// the nine digits of "123456789-0" are refused. The word "index" in place of the CLUT half, in any
// case, stands for 0xFFFFFFFF.
TEST(HdTexturePackKeys, KeyTextGrammar) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t hash, clut;
    } cases[] = {
        {"1a2b3c4d-00005678", true, 0x1a2b3c4d, 0x5678}, {"1A2B3C4D-5678", true, 0x1a2b3c4d, 0x5678},
        {"0-0", true, 0, 0}, {"1a2b3c4d-index", true, 0x1a2b3c4d, 0xFFFFFFFF},
        {"1a2b3c4d-INDEX", true, 0x1a2b3c4d, 0xFFFFFFFF}, {"1a2b3c4d", false, 0, 0}, {"1a2b3c4d-", false, 0, 0},
        {"-5678", false, 0, 0}, {"123456789-0", false, 0, 0}, {"1a2b-3c4d-5e", false, 0, 0},
        {"0x1a2b-0", false, 0, 0}, {" 1-2", false, 0, 0}, {"+1-2", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t h = 7, k = 7;
        EXPECT_EQ(parse_key_text(c.text, &h, &k), c.ok);
        // What a refused text leaves in the two outputs is not part of the contract tested here.
        if (c.ok) {
            EXPECT_EQ(h, c.hash);
            EXPECT_EQ(k, c.clut);
        }
    }
    uint32_t h, k;
    // The folder part is dropped and the extension compared without regard to case. A bare ".png"
    // has no key text and is refused.
    EXPECT_TRUE(parse_png_filename("d/ab-cd.PNG", &h, &k));
    EXPECT_FALSE(parse_png_filename("d/ab-cd.jpg", &h, &k));
    EXPECT_FALSE(parse_png_filename("d/.png", &h, &k));
}

// Of the eight lines only three give entries, two of them for the same key. Section, comment,
// empty value, malformed key and missing "=" are each passed over without ending the parse.
TEST(HdTexturePackKeys, HashesIniLines) {
    std::istringstream in(
        "[section]\n# comment\n  1-2  =  a  value \r\n3-4=\nnot-a-key-x=skip\n5-index = first\n5-INDEX=second\nnoequals\n");
    auto m = parse_hashes_ini(in);
    ASSERT_EQ(m.size(), 2u);
    // The map key holds the texture hash in the upper 32 bits and the CLUT hash in the lower.
    // Blanks around the value and the carriage return are trimmed, while the two spaces inside it
    // stay.
    EXPECT_EQ(m[(1ull << 32) | 2], "a  value");
    // "5-index" and "5-INDEX" are one key, and the later line wins.
    EXPECT_EQ(m[(5ull << 32) | 0xFFFFFFFFu], "second");
}

TEST(HdTexturePackKeys, HashesMatchTheWorkedValues) {
    const uint16_t words[3] = {0x0001, 0x8000, 0x7FFF};
    EXPECT_EQ(hd_texture_crc32_words_le(words, 3), 0xC835F859u);
    // Null words give 0 even though the count is 3, instead of being read.
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 3), 0u);
    std::vector<uint16_t> vram(HD_TEXTURE_VRAM_WORDS, 0);
    // Mode 0 has a CLUT of 16 words, so this is the CRC-32 of 32 zero bytes.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 0), 0x190A55ADu);
    // Modes 2 and 3 have no CLUT to hash, and the result is 0.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 0, 3), 0u);
    // One word short of a full VRAM is refused with 0, although the 16 words asked for would lie
    // inside it.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 0, 0), 0u);
    // A 256-entry CLUT at column 900 wraps to column 0 of the same row; row 512 is row 0.
    std::vector<uint16_t> clut(256);
    // Entries 0 to 123 fill columns 900 to 1023 and entry 124 lands in column 0. A hash that ran
    // on into the next row would read zeros there and differ.
    for (int i = 0; i < 256; i++) vram[(900 + i) & 1023] = clut[i] = static_cast<uint16_t>(i * 3 + 1);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 900, 512, 1), hd_texture_crc32_words_le(clut.data(), 256));
}

TEST(HdTexturePackLoad, LayoutsCountsAndErrors) {
    psx_test::TempDir t;
    // Flat: two spellings of one key are ambiguous; the first in name order keeps the path.
    const fs::path flat = t.path() / "flat";
    write_file(flat / "00001234-5678.png", tiny_png());
    write_file(flat / "1234-5678.PNG", tiny_png());
    // The trailing x breaks the key grammar, so this file is not counted below.
    write_file(flat / "1234-5678x.png", tiny_png());
    write_file(flat / "abc-index.png", tiny_png());
    // With key-named images in the root itself the pack is flat, and this folder adds nothing to
    // the counts.
    write_file(flat / "aa-texture-replacements" / "1-1.png", tiny_png());
    write_file(t.path() / "Hashes.ini", "abc-index=Sky\nffff-1=unused\n");
    {
        PackHolder p(flat);
        ASSERT_NE(p.p, nullptr) << p.error;
        HdTexturePackInfo info;
        hd_texture_pack_get_info(p.p, &info);
        // Both spellings of the ambiguous key count as files, plus abc-index.png. The ambiguous
        // key is left out of the replacements, which leaves one.
        EXPECT_EQ(info.png_files, 3u);
        EXPECT_EQ(info.ambiguous, 1u);
        EXPECT_EQ(info.replacements, 1u);
        // An alias counts even when no image has its key, as with ffff-1.
        EXPECT_EQ(info.aliases, 2u);  // the parent's Hashes.ini
        HdTextureLookup l;
        // The lookup returns 1 for a usable image and 2 for an ambiguous key, and in the second
        // case hands out no path.
        EXPECT_EQ(hd_texture_pack_lookup(p.p, 0x1234, 0x5678, &l), 2);
        EXPECT_EQ(l.path, nullptr);
        ASSERT_EQ(hd_texture_pack_lookup(p.p, 0xabc, 0xFFFFFFFF, &l), 1);
        EXPECT_STREQ(l.alias, "Sky");
        EXPECT_EQ(fs::path(l.path).filename(), "abc-index.png");
        // This asks for the texture hash alone, whatever the CLUT. A hash whose one key is
        // ambiguous is still present.
        EXPECT_EQ(hd_texture_pack_has_texture(p.p, 0x1234), 1);
        EXPECT_EQ(hd_texture_pack_has_texture(p.p, 0x1235), 0);
    }
    // Nested, the suffix test ignoring case.
    const fs::path nested = t.path() / "nested";
    // An empty Hashes.ini is enough to mark the nested layout; without the file, as in "noini"
    // below, the folder is not recognised.
    write_file(nested / "Hashes.ini", "");
    write_file(nested / "Game-Texture-Replacements" / "12345678-9abcdef0.png", tiny_png());
    {
        PackHolder p(nested);
        ASSERT_NE(p.p, nullptr) << p.error;
        EXPECT_EQ(hd_texture_pack_identity(p.p), 0xBBC82F75u);  // the only key 0x123456789ABCDEF0
    }
    // Added only after the pack above was loaded, since a second replacement folder turns the same
    // root into an error case.
    write_file(nested / "b-texture-replacements" / "1-1.png", tiny_png());
    write_file(t.path() / "noini" / "x-texture-replacements" / "1-1.png", tiny_png());
    write_file(t.path() / "empty" / "readme.txt", "");
    write_file(t.path() / "nopngs" / "Hashes.ini", "");
    write_file(t.path() / "nopngs" / "a-texture-replacements" / "notes.txt", "");
    struct Case {
        fs::path root;
        const char* message;
    } cases[] = {
        {nested, "pack root must contain exactly one *-texture-replacements directory"},
        {t.path() / "noini", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {t.path() / "empty", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {t.path() / "nopngs", "replacement directory has no numeric PNGs"},
        {t.path() / "missing", "HD asset root is not a directory"},
    };
    for (const Case& c : cases) {
        PackHolder p(c.root);
        EXPECT_EQ(p.p, nullptr);
        EXPECT_EQ(p.error, c.message) << c.root;
    }
    // A FIFO as Hashes.ini (or as a replacement image) is no file of the pack, never waited on.
    const fs::path piped = t.path() / "piped";
    write_file(piped / "a-texture-replacements" / "1-1.png", tiny_png());
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so code that
    // opened it without checking the file type would hang the test.
    ASSERT_EQ(::mkfifo((piped / "Hashes.ini").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((piped / "a-texture-replacements" / "2-2.png").c_str(), 0600), 0);
    {
        PackHolder p(piped);
        EXPECT_EQ(p.p, nullptr);
        // The FIFO does not count as a Hashes.ini, so the message is the one for a root that has
        // none.
        EXPECT_EQ(p.error, "no numeric PNGs or Hashes.ini + replacement directory found");
    }
    // Starts non-empty to show that a failed read clears the buffer and leaves no old bytes
    // behind.
    std::vector<uint8_t> bytes{1};
    EXPECT_FALSE(psx_texdecode::read_image_file((piped / "a-texture-replacements" / "2-2.png").string(), &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(psx_texdecode::read_image_file((piped / "a-texture-replacements" / "1-1.png").string(), &bytes));
    EXPECT_EQ(bytes.size(), tiny_png().size());
    HdTexturePackInfo info{};
    // A stale value, to show that a null pack still gets the info zeroed.
    info.png_files = 9;
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.png_files, 0u);
    EXPECT_EQ(hd_texture_pack_create(nullptr, nullptr, nullptr, 0), 0);
}

TEST(HdTexturePackLoad, EmptyRootFallsBackToTheEnvironment) {
    psx_test::TempDir t;
    write_file(t.path() / "1-2.png", tiny_png());
    HdTexturePack* p = nullptr;
    char msg[128];
    // The environment belongs to the whole process, so the variable is removed again at the end to
    // keep it from later tests.
    setenv("AMBERTIDE_HD_TEXTURE_ROOT", t.path().string().c_str(), 1);
    EXPECT_EQ(hd_texture_pack_create("", &p, msg, sizeof msg), 1);
    hd_texture_pack_destroy(p);
    // A variable set to an empty string is treated like an unset one, and a null root like an
    // empty one.
    setenv("AMBERTIDE_HD_TEXTURE_ROOT", "", 1);
    EXPECT_EQ(hd_texture_pack_create(nullptr, &p, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "HD asset root is unset (AMBERTIDE_HD_TEXTURE_ROOT)");
    unsetenv("AMBERTIDE_HD_TEXTURE_ROOT");
}

// Works on a tracker, a pack made without a folder or images, so that the rectangle bookkeeping is
// tested by itself. Uploads are described to it directly and VRAM stays zero throughout.
class HdTextureTracking : public ::testing::Test {
protected:
    void SetUp() override {
        pack = hd_texture_pack_create_tracker();
        vram.assign(HD_TEXTURE_VRAM_WORDS, 0);
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }
    // The words count up from the seed, so different seeds give different contents. Nothing is
    // written to vram; the tracker gets the words from px.
    uint32_t upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        std::vector<uint16_t> px(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint16_t>(seed + i);
        uint32_t hash = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, px.data(), px.size(), &hash), 1);
        return hash;
    }
    // Splits the texpage as the console does: bits 0 to 3 are the page column in steps of 64
    // words, bit 4 the row in steps of 256, bits 7 and 8 the colour mode. 0x105 is thus x 320, y
    // 0, mode 2, where one texel is one word. The u and v bounds are inclusive.
    HdTextureMatch find(uint32_t texpage, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1, int expect) {
        uint8_t mode = static_cast<uint8_t>((texpage >> 7) & 3);
        HdTextureDrawQuery q{static_cast<uint16_t>((texpage & 15) * 64), static_cast<uint16_t>(((texpage >> 4) & 1) * 256),
                             mode, u0, u1, v0, v1, 0, 0, vram.data(), vram.size()};
        HdTextureMatch m;
        EXPECT_EQ(hd_texture_pack_find_upload(pack, &q, &m), expect);
        return m;
    }
    HdTexturePack* pack = nullptr;
    std::vector<uint16_t> vram;
};

TEST_F(HdTextureTracking, UploadsSplitAtTheEdgesAndGiveWayToNewerOnes) {
    uint32_t hash = 0;
    struct Refused {
        uint32_t w, h;
        uint64_t count;
    } refused[] = {{0, 1, 1}, {1025, 1, 2000}, {1, 513, 600}, {4, 4, 15}};
    // Zero width, wider than 1024, taller than 512, and one word too few for 4 x 4. The second and
    // third pass enough words, so the size alone refuses them. A refusal also sets the hash to 0.
    for (const Refused& r : refused) {
        std::vector<uint16_t> px(2048);
        hash = 9;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, r.w, r.h, px.data(), r.count, &hash), 0);
        EXPECT_EQ(hash, 0u);
    }
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 1, 1, nullptr, 1, &hash), 0);
    // 1000 + 100 wraps: the draw in page 0 that reads columns 0..63 lies in the second fragment.
    upload(1000, 10, 100, 20, 1);
    HdTextureMatch m = find(0x100 /* 15-bit, page 0 */, 5, 40, 12, 20, 1);
    // Columns 1000 to 1023 take the first 24 words of each row, so column 0 holds source column 24
    // and u 5 is source column 29. Row 12 is 2 below the upload's top at 10.
    EXPECT_EQ(m.origin_x, 5 + 24);
    EXPECT_EQ(m.origin_y, 2);
    find(0x100, 5, 80, 12, 20, 0);  // column 76 lies outside the upload
    // Over the middle: the older upload keeps its source offsets around the hole.
    upload(300, 100, 64, 64, 7);
    // Cuts columns 320 to 327 and rows 120 to 127 out of the upload before it.
    upload(320, 120, 8, 8, 9);
    // Counts uploads, not their pieces: the wrapped one and the one with the hole each count once.
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 3u);
    m = find(0x105 /* page x 320 */, 10, 20, 130, 140, 1);  // right of the hole, inside the first
    EXPECT_EQ(m.upload_width, 64);
    // u 10 on the page at 320 is column 330, which is 30 from the upload's left edge at 300, and v
    // 130 is 30 below its top at 100. The offsets refer to the whole upload, not to the piece that
    // was hit.
    EXPECT_EQ(m.origin_x, 30);
    EXPECT_EQ(m.origin_y, 30);
    find(0x105, 0, 10, 100, 140, 0);  // spans the hole: neither upload holds all of it
    upload(300, 100, 64, 64, 3);      // exactly over: both older ones leave
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 2u);
    hd_texture_pack_invalidate(pack, 1000, 0, 24, 512);
    // The wrapped upload leaves only when both halves are gone: columns 1000 to 1023 above, 0 to
    // 75 here. The upload at 300 is untouched and is the one left.
    hd_texture_pack_invalidate(pack, 0, 0, 80, 512);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
    hd_texture_pack_reset_tracking(pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    upload(0, 0, 4, 4, 1);
    // Four uploads were accepted before the reset, so this is number 5; the refused ones took no
    // serial.
    EXPECT_EQ(find(0x100, 0, 3, 0, 3, 1).upload_serial, 5u);  // serials go on after a reset
}

TEST(HdTexturePackMatch, ExactClutBeforeIndexAndAmbiguity) {
    psx_test::TempDir t;
    std::vector<uint16_t> vram(HD_TEXTURE_VRAM_WORDS, 0);
    // 16 words by 64 rows, which in 4-bit mode is 64 x 64 texels.
    std::vector<uint16_t> px(16 * 64);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint16_t>(i * 5);
    const uint32_t hash = hd_texture_crc32_words_le(px.data(), px.size());
    for (int i = 0; i < 16; i++) vram[480 * 1024 + i] = static_cast<uint16_t>(0x100 + i);
    const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 0, 480, 0);
    char name[64];
    std::snprintf(name, sizeof name, "%08x-index.png", hash);
    write_file(t.path() / name, tiny_png());
    std::snprintf(name, sizeof name, "%08x-%08x.png", hash, clut);
    write_file(t.path() / name, tiny_png());
    PackHolder p(t.path());
    ASSERT_NE(p.p, nullptr) << p.error;
    ASSERT_EQ(hd_texture_pack_track_upload(p.p, 640, 0, 16, 64, px.data(), px.size(), nullptr), 1);
    HdTextureMatch m;
    // 4-bit, page x 640: u 0..63 reads words 640..655.
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 10, 0, 480, 0, 63, 0, 63, vram.data(), vram.size(), &m), 1);
    EXPECT_EQ(m.clut, clut);
    EXPECT_EQ(m.upload_width, 16);
    // Another CLUT falls back to the "-index" entry.
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 10, 16, 480, 1, 62, 0, 63, vram.data(), vram.size(), &m), 1);
    // The CLUT at (16, 480) is still zero, so its hash differs from the one in the file name and
    // the exact key finds nothing.
    EXPECT_EQ(m.clut, 0xFFFFFFFFu);
    // One texel past the upload, and colour mode 3.
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 10, 0, 480, 0, 64, 0, 63, vram.data(), vram.size(), &m), 0);
    // A query that cannot be answered gives -1, apart from 0 for a valid draw without a match. The
    // 0x180 sets both mode bits; the next call passes a VRAM of only 100 words.
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 10 | 0x180, 0, 480, 0, 6, 0, 6, vram.data(), vram.size(), &m), -1);
    EXPECT_EQ(hd_texture_pack_match_draw(p.p, 10, 0, 480, 0, 6, 0, 6, vram.data(), 100, &m), -1);
    const uint8_t* rgba = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(hd_texture_pack_decoded(p.p, hash, 0xFFFFFFFF, &rgba, &w, &h), 1);
    EXPECT_EQ(w * h, 1u);
    EXPECT_EQ(rgba[2], 3);

    // A second spelling of the exact key makes it ambiguous; the "-index" entry is not used then.
    psx_test::TempDir t2;
    std::snprintf(name, sizeof name, "%08x-%08x.png", hash, clut);
    write_file(t2.path() / name, tiny_png());
    // Differs from the name above only in letter case, so it makes a second file only on a
    // case-sensitive file system and when the hashes contain a letter digit.
    std::snprintf(name, sizeof name, "%08X-%08X.png", hash, clut);
    write_file(t2.path() / name, tiny_png());
    std::snprintf(name, sizeof name, "%08x-index.png", hash);
    // Loading goes by file names and does not open the images, so the pack is still created and
    // the bad content shows up only on decoding.
    write_file(t2.path() / name, "not a png");
    PackHolder p2(t2.path());
    ASSERT_NE(p2.p, nullptr) << p2.error;
    ASSERT_EQ(hd_texture_pack_track_upload(p2.p, 640, 0, 16, 64, px.data(), px.size(), nullptr), 1);
    // Ambiguity is an answer of its own and ends the search; falling back to "-index" is for an
    // exact key that is absent.
    EXPECT_EQ(hd_texture_pack_match_draw(p2.p, 10, 0, 480, 0, 63, 0, 63, vram.data(), vram.size(), &m), 2);
    EXPECT_EQ(m.path, nullptr);
    EXPECT_EQ(hd_texture_pack_decoded(p2.p, hash, 0xFFFFFFFF, &rgba, &w, &h), -1);  // not an image
    EXPECT_EQ(hd_texture_pack_decoded(p2.p, hash, clut, &rgba, &w, &h), 0);         // ambiguous
}
