// Decoding off the draw path: the hash-pair-style pack's requests, hand-out, budget and preload,
// the worker's queue bound and its stop, dump writing that never replaces a file, and the
// upload-tracking blob that save states carry.
#include <gtest/gtest.h>

#include "content/hd_texture_pack.h"
#include "content/png_writer.h"
#include "content/texture_decode_cache.h"
#include "tests/support/test_paths.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string solid_png(uint32_t w, uint32_t h, uint8_t red) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = red;
    return png_encode_rgba(w, h, px.data());
}

// A flat pack: images of the given sizes named 0000000<i>-00000001.png, plus one key claimed by
// two files ("-00000001" and "-1" read as the same key) and one file that is no image.
struct Pack {
    psx_test::TempDir dir;
    HdTexturePack* p = nullptr;
    explicit Pack(const std::vector<std::pair<uint32_t, uint32_t>>& sizes) {
        for (size_t i = 0; i < sizes.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "%08zx-00000001.png", i + 1);
            psx_test::write_file(dir / name, solid_png(sizes[i].first, sizes[i].second, static_cast<uint8_t>(i)));
        }
        psx_test::write_file(dir / "000000aa-00000001.png", solid_png(2, 2, 9));
        psx_test::write_file(dir / "000000aa-1.png", solid_png(2, 2, 9));
        psx_test::write_file(dir / "000000bb-00000001.png", "not an image");
        char msg[256];
        EXPECT_EQ(hd_texture_pack_create(dir.path().string().c_str(), &p, msg, sizeof msg), 1) << msg;
    }
    ~Pack() { hd_texture_pack_destroy(p); }
    int settle(uint32_t hash) {
        int r = hd_texture_pack_request_decode(p, hash, 1);
        hd_texture_pack_wait_decodes(p);
        return r == 0 ? hd_texture_pack_request_decode(p, hash, 1) : r;
    }
};

}  // namespace

TEST(HdTextureDecode, RequestsGoThroughTheWorkerAndAnswerFromTheirState) {
    Pack pack({{4, 2}, {16, 16}});
    struct Case {
        uint32_t hash, clut;
        int first;
    } cases[] = {
        {0x1, 1, 0},    // queued: the draw keeps the console texels for now
        {0x99, 1, -1},  // no entry
        {0xAA, 1, -1},  // ambiguous
        {0x1, 7, -1},   // entry of another CLUT
    };
    for (const Case& c : cases) EXPECT_EQ(hd_texture_pack_request_decode(pack.p, c.hash, c.clut), c.first) << c.hash;
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.p, 0x99, 1, &px), 0);  // no item was made for it
    hd_texture_pack_wait_decodes(pack.p);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.p, 0x1, 1), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.p, 0x1, 1, &px), 1);
    EXPECT_EQ(px.width, 4u);
    EXPECT_EQ(px.height, 2u);
    EXPECT_EQ(px.stride, 16u);
    EXPECT_EQ(px.pixels[0], 0);  // red of image 0
    EXPECT_EQ(px.pixels[3], 255);
    // An image that cannot be decoded fails for good.
    EXPECT_EQ(pack.settle(0xBB), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.p, 0xBB, 1), -1);
    HdTexturePixels failed;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.p, 0xBB, 1, &failed), -1);

    // The record outlives the pack; releasing it twice, or an empty one, is harmless.
    hd_texture_pack_destroy(pack.p);
    pack.p = nullptr;
    EXPECT_EQ(px.pixels[3], 255);
    hd_texture_pixels_release(&px);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.reference, nullptr);
    EXPECT_EQ(px.pixels, nullptr);
    hd_texture_pixels_release(nullptr);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 1, 1, &px), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.p, 1, 1, nullptr), -1);
}

TEST(HdTextureDecode, BudgetEvictsTheLeastRecentlyUsedAndZeroTurnsDecodingOff) {
    // Budget of two 16 x 16 images (1 KiB each).
    Pack pack({{16, 16}, {16, 16}, {16, 16}, {17, 16}});
    hd_texture_pack_set_decode_budget(pack.p, 2048);
    EXPECT_EQ(pack.settle(1), 1);
    EXPECT_EQ(pack.settle(2), 1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.p, 1, 1), 1);  // 1 is now the more recent
    EXPECT_EQ(pack.settle(3), 1);                                 // 2 leaves
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.p, 2, 1, &px), 0);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.p, 1, 1, &px), 1);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(hd_texture_pack_request_decode(pack.p, 2, 1), 0);  // evicted: queued again
    hd_texture_pack_wait_decodes(pack.p);
    // Larger than the whole budget: fails without evicting anything.
    hd_texture_pack_set_decode_budget(pack.p, 1024);
    EXPECT_EQ(pack.settle(4), -1);

    // A pinned image stays when the budget goes to 0; everything else leaves and new keys refuse.
    Pack pinned({{16, 16}, {16, 16}});
    HdTexturePreloadStats st;
    ASSERT_EQ(hd_texture_pack_preload(pinned.p, 1024, 1, &st), 0);  // room for one image only
    EXPECT_EQ(st.preloaded, 1u);
    EXPECT_EQ(st.over_cap, 1u);
    const uint32_t kept = hd_texture_pack_acquire_decoded(pinned.p, 1, 1, &px) == 1 ? 1 : 2;
    hd_texture_pixels_release(&px);
    const uint32_t other = 3 - kept;
    EXPECT_EQ(pinned.settle(other), 1);
    hd_texture_pack_set_decode_budget(pinned.p, 0);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pinned.p, other, 1, &px), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pinned.p, other, 1), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pinned.p, kept, 1), 1);
}

TEST(HdTextureDecode, PreloadPinsWithinTheCapAndCountsWhatItLeft) {
    Pack pack({{16, 16}, {8, 8}, {4, 4}});
    struct Case {
        uint64_t cap;
        int result;
        uint32_t preloaded, over_cap, failed;
    } cases[] = {
        // 4 unambiguous entries: three images and the broken file; the ambiguous key is left out
        {0, 0, 0, 3, 1},                          // every image over the cap, the broken one failed
        {16 * 16 * 4 - 1, 0, 2, 1, 1},            // the big one does not fit beside the others
        {1 << 20, 0, 3, 0, 1},                    // what is pinned stays; the broken one fails again
    };
    for (const Case& c : cases) {
        HdTexturePreloadStats st;
        EXPECT_EQ(hd_texture_pack_preload(pack.p, c.cap, 4, &st), c.result) << c.cap;
        EXPECT_EQ(st.total, 4u);
        EXPECT_EQ(st.preloaded, c.preloaded) << c.cap;
        EXPECT_EQ(st.over_cap, c.over_cap) << c.cap;
        EXPECT_EQ(st.failed, c.failed) << c.cap;
        EXPECT_EQ(st.worker_errors, 0u);
    }
    HdTexturePreloadStats st;
    EXPECT_EQ(hd_texture_pack_preload(pack.p, 100, 4, &st), -1);  // below what is pinned already
    EXPECT_EQ(st.bytes, (16u * 16 + 8 * 8 + 4 * 4) * 4);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 1, 1, &st), -1);
    EXPECT_EQ(st.total, 0u);

    // A complete preload, repeated, has no work and reports itself complete.
    Pack whole({{2, 2}, {3, 3}});
    std::string bad = (whole.dir / "000000bb-00000001.png").string();
    fs::remove(bad);
    hd_texture_pack_destroy(whole.p);
    char msg[256];
    ASSERT_EQ(hd_texture_pack_create(whole.dir.path().string().c_str(), &whole.p, msg, sizeof msg), 1) << msg;
    EXPECT_EQ(hd_texture_pack_preload(whole.p, 1 << 20, 8, &st), 1);
    EXPECT_EQ(hd_texture_pack_preload(whole.p, 1 << 20, 8, &st), 1);
    EXPECT_EQ(st.preloaded, 2u);
    EXPECT_EQ(st.total, 2u);
}

TEST(TextureDecodeWorker, RunnerStartsNoMoreThreadsThanJobsAndCountsThrowingJobs) {
    std::vector<int> seen(5, 0);
    const uint32_t errors = psx_texpreload::run(5, 64, [&](uint64_t i) {
        seen[i]++;
        if (i == 3) throw std::runtime_error("job failed");
    });
    EXPECT_EQ(errors, 1u);
    for (int n : seen) EXPECT_EQ(n, 1);
    EXPECT_EQ(psx_texpreload::run(0, 4, [](uint64_t) { FAIL(); }), 0u);
}

TEST(TextureDecodeWorker, QueueHoldsThirtyTwoAndAStoppedWorkerWritesItsDumpsAndKeepsNothing) {
    psx_test::TempDir dir;
    std::weak_ptr<const DecodedImage> watched;
    {
        psx_texdecode::DecodeCache cache;
        // Dumps queued before the stop are all written; decodes still waiting are dropped.
        for (int i = 0; i < 6; i++) {
            auto image = std::make_shared<DecodedImage>();
            image->width = 64, image->height = 64;
            image->pixels.assign(64 * 64 * 4, static_cast<uint8_t>(i));
            if (i == 0) watched = image;
            ASSERT_TRUE(cache.queue_dump(dir / ("d" + std::to_string(i) + ".png"), image, nullptr));
        }
        // And a decode that may be running when the stop comes: it is finished, never left half.
        psx_test::write_file(dir / "img.png", solid_png(64, 64, 3));
        cache.request(100, (dir / "img.png").string());
        cache.stop();
        EXPECT_NE(cache.state_of(100), psx_texdecode::kDecoding);
        EXPECT_TRUE(cache.wait_dumps().empty());
        for (int i = 0; i < 6; i++) EXPECT_TRUE(fs::exists(dir / ("d" + std::to_string(i) + ".png"))) << i;
        EXPECT_EQ(cache.counts().pending_dump_bytes, 0u);
        // With the worker gone the queue fills: 32 wait, the 33rd is refused and not kept.
        for (uint64_t k = 1; k <= 32; k++) EXPECT_EQ(cache.request(k, (dir / "none.png").string()), 0);
        EXPECT_EQ(cache.request(33, (dir / "none.png").string()), 0);
        EXPECT_EQ(cache.counts().queued, 32u);
        EXPECT_EQ(cache.state_of(33), -1);
        std::string error;
        EXPECT_FALSE(cache.queue_dump(dir / "late.png", std::make_shared<DecodedImage>(), &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(watched.expired());  // no image outlives the cache and its queues
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path());
    EXPECT_EQ(left.size(), 7u);  // the dumps and the image; no temporary file stays behind
}

TEST(TextureDecodeWorker, DumpNeverReplacesAFileAndReportsAFolderItCannotMake) {
    psx_test::TempDir dir;
    DecodedImage image;
    image.width = image.height = 1;
    image.pixels = {1, 2, 3, 4};
    std::string error;
    ASSERT_TRUE(psx_texdecode::write_dump_png(dir / "a" / "b.png", image, &error)) << error;
    EXPECT_EQ(fs::file_size(dir / "a" / "b.png"), 73u);  // 1 x 1: one stored block of 5 bytes
    psx_test::write_file(dir / "kept.png", "edited by hand");
    EXPECT_TRUE(psx_texdecode::write_dump_png(dir / "kept.png", image, &error));
    EXPECT_EQ(psx_test::read_file(dir / "kept.png"), "edited by hand");
    psx_test::write_file(dir / "file", "x");
    EXPECT_FALSE(psx_texdecode::write_dump_png(dir / "file" / "c.png", image, &error));
    EXPECT_EQ(error.rfind("cannot create texture dump directory: ", 0), 0u) << error;
}

// ---- the upload-tracking blob ----

namespace {

struct Tracked {
    psx_test::TempDir dir;
    HdTexturePack* p = nullptr;
    std::vector<uint16_t> vram = std::vector<uint16_t>(HD_TEXTURE_VRAM_WORDS, 0);
    std::vector<uint16_t> words = std::vector<uint16_t>(16 * 8);
    uint32_t hash = 0;
    Tracked() {
        for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(i * 7 + 1);
        hash = hd_texture_crc32_words_le(words.data(), words.size());
        char name[32];
        std::snprintf(name, sizeof name, "%08x-00000000.png", hash);
        psx_test::write_file(dir / name, solid_png(16, 8, 1));
        char msg[256];
        EXPECT_EQ(hd_texture_pack_create(dir.path().string().c_str(), &p, msg, sizeof msg), 1) << msg;
    }
    ~Tracked() { hd_texture_pack_destroy(p); }
    void upload(uint32_t x, uint32_t y) {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 16; c++) vram[((y + r) & 511) * 1024 + ((x + c) & 1023)] = words[r * 16 + c];
        hd_texture_pack_track_upload(p, x, y, 16, 8, words.data(), words.size(), nullptr);
    }
    int match(HdTexturePack* pack, uint32_t texpage, uint8_t u0, uint8_t v0, HdTextureMatch* m) {
        return hd_texture_pack_match_draw(pack, texpage, 0, 0, u0, static_cast<uint8_t>(u0 + 3), v0,
                                          static_cast<uint8_t>(v0 + 3), vram.data(), vram.size(), m);
    }
    std::vector<uint8_t> blob() {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(hd_texture_pack_tracking_state_save(p, &data, &size), 1);
        std::vector<uint8_t> out(data, data + size);
        std::free(data);
        return out;
    }
};

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(HdTextureTrackingBlob, WriteThenLoadReproducesTheUploadsAndTheirMatches) {
    Tracked t;
    const std::vector<uint8_t> empty = t.blob();
    ASSERT_EQ(empty.size(), 24u);
    EXPECT_EQ(std::memcmp(empty.data(), "HDT1\x01\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24), 0);

    t.upload(1016, 100);  // wraps: two fragments
    t.upload(320, 200);
    t.upload(324, 202);   // cuts a hole into the previous one
    const std::vector<uint8_t> b = t.blob();
    EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 1);

    HdTexturePack* fresh = nullptr;
    char msg[256];
    ASSERT_EQ(hd_texture_pack_create(t.dir.path().string().c_str(), &fresh, msg, sizeof msg), 1);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(fresh, b.data(), b.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(fresh), 3u);
    EXPECT_EQ(hd_texture_pack_next_upload_serial(fresh), 4u);
    struct Draw {
        uint32_t texpage;
        uint8_t u0, v0;
    } draws[] = {{0x100 | 0, 2, 101}, {0x100 | 15, 60, 100}, {0x100 | 5, 0, 200}, {0x100 | 5, 4, 202}};
    for (const Draw& d : draws) {
        HdTextureMatch a, c;
        EXPECT_EQ(t.match(t.p, d.texpage, d.u0, d.v0, &a), t.match(fresh, d.texpage, d.u0, d.v0, &c)) << d.u0;
        EXPECT_EQ(a.upload_serial, c.upload_serial);
        EXPECT_EQ(a.origin_x, c.origin_x);
        EXPECT_EQ(a.origin_y, c.origin_y);
    }
    HdTextureMatch m;
    EXPECT_EQ(t.match(fresh, 0x100 | 15, 60, 100, &m), 1);
    EXPECT_EQ(m.origin_x, 60 - 56);
    // Writing the loaded pack again gives the same bytes.
    uint8_t* again = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(fresh, &again, &size), 1);
    EXPECT_EQ(std::vector<uint8_t>(again, again + size), b);
    std::free(again);
    hd_texture_pack_destroy(fresh);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, b.data(), b.size()), 1);
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &out, &size), 1);  // the empty blob
    EXPECT_EQ(size, 24u);
    std::free(out);
}

TEST(HdTextureTrackingBlob, DamagedBlobsAreRefusedAndLeaveThePackAsItWas) {
    Tracked t;
    t.upload(100, 40);  // serial 1, one fragment
    t.upload(200, 40);  // serial 2
    const std::vector<uint8_t> good = t.blob();
    ASSERT_EQ(good.size(), 24u + 2 * (20 + 12));
    const size_t u1 = 24, u2 = 24 + 32;  // the uploads; a fragment starts 20 bytes in
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"one trailing byte", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"magic", [](std::vector<uint8_t>& b) { b[3] = '2'; }},
        {"version 2", [](std::vector<uint8_t>& b) { b[4] = 2; }},
        {"serial equal to the next serial", [&](std::vector<uint8_t>& b) { put64(b, u2, 3); }},
        {"serial 0", [&](std::vector<uint8_t>& b) { put64(b, u1, 0); }},
        {"two uploads with one serial", [&](std::vector<uint8_t>& b) { put64(b, u2, 1); }},
        {"upload count 8193", [](std::vector<uint8_t>& b) { put64(b, 16, 8193); }},
        {"src x + w one past the width", [&](std::vector<uint8_t>& b) { put16(b, u1 + 20 + 8, 1); }},
        {"fragment past the right edge", [&](std::vector<uint8_t>& b) { put16(b, u1 + 20, 1020); }},
        {"width 0", [&](std::vector<uint8_t>& b) { put16(b, u1 + 12, 0); }},
        {"next serial 0", [](std::vector<uint8_t>& b) { put64(b, 8, 0); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 0) << c.what;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(t.p, b.data(), b.size()), 0) << c.what;
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(t.p), 2u) << c.what;
    }
    // Two overlapping fragments in one upload are refused; across uploads they may overlap.
    std::vector<uint8_t> two(good.begin(), good.begin() + 24);
    auto add_upload = [&](uint64_t serial, std::vector<std::array<uint16_t, 6>> frags) {
        std::vector<uint8_t> u(20 + 12 * frags.size());
        put64(u, 0, serial);
        put16(u, 12, 16), put16(u, 14, 8), put16(u, 16, static_cast<uint16_t>(frags.size()));
        for (size_t i = 0; i < frags.size(); i++)
            for (int k = 0; k < 6; k++) put16(u, 20 + 12 * i + 2 * k, frags[i][k]);
        two.insert(two.end(), u.begin(), u.end());
    };
    put64(two, 16, 2);
    add_upload(1, {{0, 0, 8, 8, 0, 0}});
    add_upload(2, {{4, 0, 8, 8, 0, 0}});
    EXPECT_EQ(hd_texture_pack_tracking_state_check(two.data(), two.size()), 1);
    two.resize(24);
    put64(two, 16, 1);
    add_upload(1, {{0, 0, 8, 8, 0, 0}, {4, 0, 8, 8, 8, 0}});
    EXPECT_EQ(hd_texture_pack_tracking_state_check(two.data(), two.size()), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
}
