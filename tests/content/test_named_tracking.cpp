// Named-style VRAM source tracking (uploads, writes that split or drop them, copies, resets and
// carrying tracking over), the pack's decode requests, and dumping: recorded draw usage becomes
// PNG files that load back as a pack whose replacement the same draw then finds.
#include <gtest/gtest.h>

#include "content/named_texture_pack.h"
#include "content/png_writer.h"
#include "content/texture_image.h"
#include "tests/support/test_paths.h"

#include <vector>

namespace fs = std::filesystem;

namespace {

struct Named {
    psx_test::TempDir dir;
    NamedTexturePack* p = nullptr;
    std::vector<uint16_t> vram = std::vector<uint16_t>(kNamedVramWords, 0);
    explicit Named(const std::string& config = "") {
        if (!config.empty()) psx_test::write_file(dir / "config.yaml", config);
        open();
    }
    ~Named() { named_texture_pack_destroy(p); }
    void open() {
        named_texture_pack_destroy(p);
        char msg[256];
        EXPECT_EQ(named_texture_pack_create(dir.path().string().c_str(), &p, msg, sizeof msg), 1) << msg;
    }
    // Fills a rectangle with distinct words and tracks it as an upload.
    int upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed = 1) {
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++) vram[(y + r) * 1024 + x + c] = static_cast<uint16_t>(seed + r * 31 + c * 3);
        return named_texture_pack_track_upload(p, x, y, w, h, vram.data(), vram.size());
    }
    NamedTextureTrackingCounts counts() {
        NamedTextureTrackingCounts c;
        named_texture_pack_tracking_counts(p, &c);
        return c;
    }
};

}  // namespace

TEST(NamedTracking, WritesDropOrSplitUploadsAndOnlyAChangeRaisesTheRevision) {
    struct Case {
        const char* config;
        uint32_t x, y, w, h;  // the write, into an upload of 64 x 64 at (0, 0)
        uint64_t uploads, sources;
        bool revised;
    } cases[] = {
        {"", 10, 10, 1, 1, 0, 0, true},                         // default: an overlapped upload goes whole
        {"MaxVRAMWriteSplits: 1\n", 8, 8, 8, 8, 4, 1, true},    // four pieces around the hole, one source
        {"", 64, 0, 8, 8, 1, 1, false},                         // beside it: nothing changes
        {"", 1020, 5, 8, 1, 0, 0, true},                        // wraps to columns 0..3
        {"", 0, 0, 1025, 1, 0, 0, true},                        // wider than VRAM: everything goes
    };
    for (const Case& c : cases) {
        Named n(c.config);
        ASSERT_EQ(n.upload(0, 0, 64, 64), 1);
        const uint64_t before = named_texture_pack_revision(n.p);
        named_texture_pack_invalidate(n.p, c.x, c.y, c.w, c.h);
        EXPECT_EQ(n.counts().uploads, c.uploads) << c.x << "," << c.w;
        EXPECT_EQ(n.counts().sources, c.sources) << c.x << "," << c.w;
        EXPECT_EQ(n.counts().source_bytes, c.sources * 64 * 64 * 2);
        EXPECT_EQ(named_texture_pack_revision(n.p) != before, c.revised) << c.x << "," << c.w;
    }
    // A split piece with the split limit reached goes whole at the next write.
    Named n("MaxVRAMWriteSplits: 1\n");
    n.upload(0, 0, 64, 64);
    named_texture_pack_invalidate(n.p, 8, 8, 8, 8);
    named_texture_pack_invalidate(n.p, 0, 0, 1, 1);  // meets the top strip (0, 0, 64, 8) only
    EXPECT_EQ(n.counts().uploads, 3u);
    EXPECT_EQ(named_texture_pack_revision(nullptr), 0u);
    EXPECT_EQ(named_texture_pack_track_upload(n.p, 1000, 0, 30, 1, n.vram.data(), n.vram.size()), 0);  // past x 1024
}

TEST(NamedTracking, CoalescingCopiesResetAndCarryingOver) {
    Named n("MaxVRAMWriteCoalesceWidth: 64\nConvertCopiesToWrites: true\n");
    n.upload(64, 0, 64, 32);
    n.upload(128, 0, 64, 32, 9);  // joins the first: one upload, one source over both
    EXPECT_EQ(n.counts().uploads, 1u);
    EXPECT_EQ(n.counts().sources, 1u);
    EXPECT_EQ(n.counts().source_bytes, 128u * 32 * 2);

    // A copy inside the upload keeps it, hashed again from VRAM after the copy.
    ASSERT_EQ(named_texture_pack_begin_copy(n.p, 0, 100, 70, 4, 8, 8, n.vram.data(), n.vram.size()), 1);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) n.vram[(4 + r) * 1024 + 70 + c] = 0x7777;
    ASSERT_EQ(named_texture_pack_end_copy(n.p, n.vram.data(), n.vram.size()), 1);
    EXPECT_EQ(n.counts().uploads, 1u);
    EXPECT_EQ(n.counts().sources, 2u);  // the copy's old source retires at the next change
    EXPECT_EQ(named_texture_pack_end_copy(n.p, n.vram.data(), n.vram.size()), 0);  // nothing pending

    // Carried over to a reloaded pack of the same folder: the same uploads, sources cloned.
    NamedTexturePack* reloaded = nullptr;
    char msg[256];
    ASSERT_EQ(named_texture_pack_create(n.dir.path().string().c_str(), &reloaded, msg, sizeof msg), 1);
    const uint64_t revision = named_texture_pack_revision(reloaded);
    ASSERT_EQ(named_texture_pack_copy_tracking(reloaded, n.p), 1);
    NamedTextureTrackingCounts c;
    named_texture_pack_tracking_counts(reloaded, &c);
    EXPECT_EQ(c.uploads, 1u);
    EXPECT_EQ(c.source_bytes, 128u * 32 * 2);
    EXPECT_GT(named_texture_pack_revision(reloaded), revision);
    named_texture_pack_destroy(reloaded);
    EXPECT_EQ(named_texture_pack_copy_tracking(nullptr, n.p), 0);

    named_texture_pack_reset_tracking(n.p);
    EXPECT_EQ(n.counts().uploads, 0u);
    EXPECT_EQ(n.counts().sources, 0u);
    EXPECT_EQ(n.counts().source_bytes, 0u);

    // No capture fits a budget of 0.
    Named none("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(none.upload(0, 0, 4, 4), 0);
    NamedTexturePackInfo info;
    named_texture_pack_get_info(none.p, &info);
    EXPECT_NE(std::string(info.notes).find("upload snapshot exceeds bounded authoring budget"), std::string::npos);
}

TEST(NamedTracking, DecodeRequestsPreloadAndTheirRefusals) {
    Named n;
    std::vector<uint8_t> px(8 * 4 * 4, 200);
    NamedTextureKey k;
    k.kind = kNamedKindUpload;
    k.mode = 2;
    k.width = 8, k.height = 4, k.rect_width = 8, k.rect_height = 4;
    k.texture_hash = 0x1234;
    fs::create_directories(n.dir / "replacements");
    psx_test::write_file(n.dir / "replacements" / (named_texture_stem(k) + ".png"), png_encode_rgba(8, 4, px.data()));
    n.open();
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 0), -1);
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 2), -1);
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 1), 0);
    named_texture_pack_wait_decodes(n.p);
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 1), 1);
    NamedTexturePixels out;
    ASSERT_EQ(named_texture_pack_acquire_decoded(n.p, 1, &out), 1);
    EXPECT_EQ(out.width, 8u);
    named_texture_pixels_release(&out);
    NamedTexturePackInfo info;
    named_texture_pack_get_info(n.p, &info);
    EXPECT_EQ(info.decoded_images, 1u);
    EXPECT_EQ(info.decoded_bytes, 8u * 4 * 4);
    named_texture_pack_set_decode_budget(n.p, 0);
    named_texture_pack_get_info(n.p, &info);
    EXPECT_EQ(info.decoded_bytes, 0u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 1), -1);  // on-demand decoding off
    // Preloaded, the image stays through a budget of 0 and is not counted in it.
    named_texture_pack_set_decode_budget(n.p, 64 << 20);
    NamedTexturePreloadStats st;
    EXPECT_EQ(named_texture_pack_preload(n.p, 1 << 20, 4, &st), 1);
    EXPECT_EQ(st.bytes, 8u * 4 * 4);
    named_texture_pack_set_decode_budget(n.p, 0);
    EXPECT_EQ(named_texture_pack_request_decode(n.p, 1), 1);
    named_texture_pack_get_info(n.p, &info);
    EXPECT_EQ(info.decoded_bytes, 0u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(named_texture_pack_preload(nullptr, 1, 1, &st), -1);
    EXPECT_EQ(named_texture_pack_acquire_decoded(nullptr, 1, &out), -1);
    EXPECT_EQ(named_texture_pack_linear_filter(n.p), 0);
}

TEST(NamedDump, DumpsLoadBackAsAPackThatTheSameDrawFinds) {
    // A 4-bit 32 x 16 texel texture (8 x 16 halfwords) at page x 640 using indices 3..12, its
    // CLUT at (0, 480); the draw reads the whole of it. Dumped as the upload it came in and as
    // the texture page it lies in.
    struct Case {
        const char* config;
        uint8_t kind;
    } cases[] = {{"", kNamedKindUpload}, {"DumpTexturePages: true\n", kNamedKindPage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Named n(c.config);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++) {
                uint16_t w = 0;
                for (int k = 0; k < 4; k++) w |= static_cast<uint16_t>((3 + (x * 4 + k + y) % 10) << (4 * k));
                n.vram[y * 1024 + 640 + x] = w;
            }
        for (int i = 0; i < 16; i++)
            n.vram[480 * 1024 + i] = static_cast<uint16_t>(i == 5 ? 0 : (i * 2) | (31 - i) << 10);
        ASSERT_EQ(named_texture_pack_track_upload(n.p, 640, 0, 8, 16, n.vram.data(), n.vram.size()), 1);
        HdTextureDrawQuery q{640, 0, 0, 0, 31, 0, 15, 0, 480, n.vram.data(), n.vram.size()};
        char err[256] = "";
        EXPECT_EQ(named_texture_pack_dump_draw(n.p, &q, 0, err, sizeof err), 1) << err;
        EXPECT_EQ(named_texture_pack_dump_draw(n.p, &q, 0, err, sizeof err), 0);  // nothing new
        HdTextureDrawQuery bad_clut = q;
        bad_clut.clut_x = 8;
        EXPECT_EQ(named_texture_pack_dump_draw(n.p, &bad_clut, 0, err, sizeof err), 0);
        ASSERT_EQ(named_texture_pack_flush_dumps(n.p, err, sizeof err), 1) << err;
        NamedTexturePackInfo info;
        named_texture_pack_get_info(n.p, &info);
        EXPECT_EQ(info.dumps_queued, 1u);

        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(n.dir / "dumps")) files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        NamedTextureKey key;
        ASSERT_EQ(named_texture_parse_name(files[0].stem().string().c_str(), &key), 1) << files[0];
        EXPECT_EQ(key.kind, c.kind);
        EXPECT_EQ(key.palette_min, 3);
        EXPECT_EQ(key.palette_max, 12);
        EXPECT_EQ(key.rect_width, 32);
        EXPECT_EQ(key.rect_height, 16);
        const std::vector<uint8_t> png = psx_test::read_bytes(files[0]);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(texture_image_decode(png.data(), png.size(), 1 << 20, &image, &error)) << error;
        ASSERT_EQ(image.width, 32u);
        for (int x = 0; x < 32; x++) {
            const uint16_t colour = n.vram[480 * 1024 + 3 + x % 10];
            EXPECT_EQ(image.pixels[x * 4 + 0], ((colour & 31) * 255 + 15) / 31) << x;
            EXPECT_EQ(image.pixels[x * 4 + 3], colour == 0 ? 0 : 255) << x;
        }

        // The file moves into a pack of its own, which tracks the same upload.
        psx_test::TempDir authored;
        fs::create_directories(authored / "replacements");
        fs::copy_file(files[0], authored / "replacements" / files[0].filename());
        NamedTexturePack* pack = nullptr;
        char msg[256];
        ASSERT_EQ(named_texture_pack_create(authored.path().string().c_str(), &pack, msg, sizeof msg), 1) << msg;
        ASSERT_EQ(named_texture_pack_track_upload(pack, 640, 0, 8, 16, n.vram.data(), n.vram.size()), 1);
        NamedTextureMatch m;
        ASSERT_EQ(named_texture_pack_match_draw(pack, &q, 0, &m), 1);
        EXPECT_EQ(fs::path(m.path).filename(), files[0].filename());
        EXPECT_EQ(m.clip_width, 32);
        // The game changes a texel: no replacement any more.
        n.vram[3 * 1024 + 641] ^= 0x0100;
        named_texture_pack_track_upload(pack, 641, 3, 1, 1, n.vram.data(), n.vram.size());
        EXPECT_EQ(named_texture_pack_match_draw(pack, &q, 0, &m), 0);
        named_texture_pack_destroy(pack);
    }
}

TEST(NamedDump, UploadUsageIsDumpedWhenItsSourceRetiresAndAWriterFailureSticks) {
    Named n("DumpC16Textures: true\n");
    ASSERT_EQ(n.upload(0, 0, 32, 16), 1);
    HdTextureDrawQuery q{0, 0, 2, 0, 31, 0, 15, 0, 0, n.vram.data(), n.vram.size()};
    char err[256] = "";
    EXPECT_EQ(named_texture_pack_dump_draw(n.p, &q, 1, err, sizeof err), 1) << err;
    // Overwriting the upload retires its source: its usage is dumped then.
    named_texture_pack_invalidate(n.p, 0, 0, 32, 16);
    ASSERT_EQ(named_texture_pack_flush_dumps(n.p, err, sizeof err), 1) << err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(n.dir / "dumps")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("texupload-STC16-"), std::string::npos) << files[0];

    // A dump folder that cannot be made: the failure is reported now and by every later draw.
    Named blocked("DumpC16Textures: true\n");
    fs::remove_all(blocked.dir / "dumps");
    psx_test::write_file(blocked.dir / "dumps", "a file");
    blocked.upload(0, 0, 32, 16);
    HdTextureDrawQuery qb = q;
    qb.vram = blocked.vram.data();
    EXPECT_EQ(named_texture_pack_dump_draw(blocked.p, &qb, 0, err, sizeof err), 1);
    EXPECT_EQ(named_texture_pack_flush_dumps(blocked.p, err, sizeof err), -1);
    EXPECT_EQ(std::string(err).rfind("cannot create texture dump directory: ", 0), 0u) << err;
    EXPECT_EQ(named_texture_pack_dump_draw(blocked.p, &qb, 1, err, sizeof err), -1);
}
