// Disc digests for replay and route identity: the cache trusts a remembered digest only while
// the image keeps its size, modification time, quick key and path; cue sheets hash their sheet
// and every BINARY track.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/psx_sha256.h"
#include "host/replay/replay_host.h"
#include "state/disc_digest_cache.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

void put(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
void set_mtime(const std::filesystem::path& p, time_t t) {
    struct utimbuf u{t, t};
    ASSERT_EQ(utime(p.c_str(), &u), 0);
}
std::string digest_of(const std::string& path) {
    uint8_t d[32];
    return disc_digest_cache_sha256(path.c_str(), d) ? sha256_hex(d) : "(failed)";
}
std::string real_digest(const std::string& s) {
    uint8_t d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    return sha256_hex(d);
}
int lines(const std::filesystem::path& p) {
    std::ifstream f(p);
    int n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
}

class DiscDigest : public ::testing::Test {
protected:
    psx_test::TempDir tmp;
    std::filesystem::path cache = tmp / "disc_digests.tsv", image = tmp / "game.bin";
    std::string body = std::string(300000, 'a');
    void SetUp() override {
        disc_digest_cache_set_path(cache.c_str());
        disc_digest_cache_cancel(0);
        put(image, body);
        set_mtime(image, 1700000000);
    }
    void TearDown() override {
        disc_digest_cache_set_path(nullptr);
        disc_digest_cache_cancel(0);
    }
};

// A change in the middle of the image that keeps size, time and both 64 KiB ends is not seen
// (that is what the key promises); a change of time or size is, and adds a line that wins.
TEST_F(DiscDigest, CacheTrustedOnlyWhileTheKeyHolds) {
    const std::string first = digest_of(image.string());
    EXPECT_EQ(first, real_digest(body));
    EXPECT_EQ(lines(cache), 1);
    std::string middle = body;
    middle[150000] = 'b';
    put(image, middle);
    set_mtime(image, 1700000000);
    EXPECT_EQ(digest_of(image.string()), first) << "hit: only 128 KiB and the cache are read";
    EXPECT_EQ(lines(cache), 1);
    struct Case {
        const char* name;
        std::string contents;
        time_t mtime;
    };
    std::string tail = middle;
    tail.back() = 'z';
    const Case cases[] = {
        {"touched", middle, 1700000100},
        {"grown", middle + "x", 1700000100},
        {"last 64 KiB changed", tail, 1700000100},
    };
    int expected_lines = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(image, c.contents);
        set_mtime(image, c.mtime);
        EXPECT_EQ(digest_of(image.string()), real_digest(c.contents));
        EXPECT_EQ(lines(cache), ++expected_lines);
        EXPECT_EQ(digest_of(image.string()), real_digest(c.contents)) << "the newer line wins";
        EXPECT_EQ(lines(cache), expected_lines);
    }
    std::string back = image.string();
    for (char& ch : back)
        if (ch == '/') ch = '\\';
    std::ofstream(cache, std::ios::app) << "1\t2\t0123456789abcdef\t" << std::string(64, 'f') << "\t" << back << "\n";
    EXPECT_EQ(digest_of(image.string()), real_digest(tail)) << "a line of another size never matches";
}

TEST_F(DiscDigest, BackslashPathAndCancel) {
    const std::string want = digest_of(image.string());
    std::string text;
    {
        std::ifstream f(cache);
        std::getline(f, text);
    }
    // The same line written with backslashes (and a digest we can tell apart) is the same file.
    for (char& ch : text)
        if (ch == '/') ch = '\\';
    std::string rewritten = text;
    rewritten.replace(rewritten.find(want), 64, std::string(64, 'e'));
    put(cache, rewritten + "\n");
    EXPECT_EQ(digest_of(image.string()), std::string(64, 'e'));
    disc_digest_cache_cancel(1);
    set_mtime(image, 1700000999);
    EXPECT_EQ(digest_of(image.string()), "(failed)");
    EXPECT_EQ(lines(cache), 1) << "a cancelled digest writes no line";
}

// Quick key: 65,536 bytes are hashed once; 65,537 feed the first and the last 65,536 bytes.
TEST_F(DiscDigest, QuickKeyEnds) {
    for (size_t size : {65536u, 65537u}) {
        std::string s(size, 0);
        for (size_t i = 0; i < size; ++i) s[i] = (char)(i * 7);
        put(image, s);
        std::string key;
        ASSERT_TRUE(disc_digest_quick_key(image.c_str(), &key));
        const std::string fed = size == 65536 ? s : s.substr(0, 65536) + s.substr(size - 65536);
        EXPECT_EQ(key, real_digest(fed).substr(0, 16)) << size;
    }
}

// kind 1 = SHA-256 of the sheet's hex digest, "\n" and each track's hex digest.
TEST_F(DiscDigest, CueSheets) {
    std::filesystem::create_directory(tmp / "tracks");
    put(tmp / "tracks" / "t1.bin", "track one");
    struct Case {
        const char* name;
        const char* file;
        std::string sheet;
        const char* error;
    };
    const Case cases[] = {
        {"quoted binary, CRLF, sub-folder", "game.CUE", "FILE \"tracks/t1.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n", nullptr},
        {"not quoted", "a.cue", "FILE tracks/t1.bin BINARY\n", "cue FILE line is not a quoted BINARY track"},
        {"another type", "b.cue", "FILE \"tracks/t1.bin\" WAVE\n", "cue FILE line is not a quoted BINARY track"},
        {"missing track", "c.cue", "FILE \"tracks/none.bin\" BINARY\n", "cannot read a cue track"},
        {"no tracks", "d.cue", "REM nothing\n", "cue sheet has no tracks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(tmp / c.file, c.sheet);
        int kind = 0;
        uint8_t d[32];
        const char* err = disc_digest_path((tmp / c.file).string(), &kind, d, false);
        EXPECT_STREQ(err ? err : "(ok)", c.error ? c.error : "(ok)");
        if (c.error) continue;
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(sha256_hex(d), real_digest(real_digest(c.sheet) + "\n" + real_digest("track one")));
    }
    put(tmp / "x.cue.bin", "plain");
    int kind = 0;
    uint8_t d[32];
    EXPECT_EQ(disc_digest_path((tmp / "x.cue.bin").string(), &kind, d, true), nullptr);
    EXPECT_EQ(kind, 2);
    EXPECT_STREQ(disc_digest_path("", &kind, d, true), "no disc is mounted");
}

}  // namespace

namespace {

// The prefetch thread hashes the mounted disc ahead of a recording; a disc swap (or a new cache
// path) cancels it and joins it before the disc changes, and whatever the cache holds afterwards
// is a whole, correct digest: a cancelled hash writes nothing.
TEST(DiscDigestPrefetch, ADiscSwapCancelsCleanlyAndTheNewDiscIsHashed) {
    psx_test::TempDir tmp;
    const std::filesystem::path big = tmp / "big.bin", small = tmp / "small.bin", cache = tmp / "disc_digests.tsv";
    std::ofstream(big, std::ios::binary) << "start";
    std::filesystem::resize_file(big, 48u << 20);
    std::ofstream(small, std::ios::binary) << std::string(70000, 's');
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(cache);
        replay_host_start(nullptr, big.string(), "BIG_000.01", "");
        replay_host_set_digest_cache(cache.string());
        replay_identity_follow_disc("SML_000.01", small.string());
        ASSERT_TRUE(replay_host_prefetch_wait()) << "the new disc's digest is held";
        std::string path, serial;
        replay_host_disc(&path, &serial);
        EXPECT_EQ(path, small.string());
        EXPECT_EQ(serial, "SML_000.01");
        uint8_t want_big[32], want_small[32];
        ASSERT_TRUE(disc_digest_full_sha256(big.c_str(), want_big));
        ASSERT_TRUE(disc_digest_full_sha256(small.c_str(), want_small));
        std::ifstream in(cache);
        int small_lines = 0;
        for (std::string line; std::getline(in, line);) {
            const bool is_big = line.find(big.string()) != std::string::npos;
            EXPECT_NE(line.find(sha256_hex(is_big ? want_big : want_small)), std::string::npos) << line;
            small_lines += !is_big;
        }
        EXPECT_EQ(small_lines, 1);
    }
    replay_digest_thread_join();
}

}  // namespace
