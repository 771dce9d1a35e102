// SHA-256: the FIPS 180-4 examples, the padding boundaries fed in every split, and file hashing
// checked against sha256sum, including the missing-file case.
#include "core/psx_sha256.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Two digits per byte, high half first, so 0xBA gives "ba" and the 32 bytes give 64 characters.
std::string hex(const uint8_t d[32]) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string sha_hex(const std::string& data) {
    uint8_t d[32];
    psx_sha256_compute(data.data(), data.size(), d);
    return hex(d);
}

TEST(Sha256, FipsExamples) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
         "opqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The inputs are 0, 3, 56, 112 and 1000000 bytes long, so the length alone tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(sha_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PaddingBoundariesInEverySplit) {
    // The fixed seed gives the same bytes on every run, so a failing split can be repeated.
    std::mt19937 rng(5);
    // Padding adds a 0x80 byte and an 8-byte length to 64-byte blocks: 55 + 9 = 64 just fits one
    // block and 56 spills into a second; 119 + 9 = 128 just fits two and 120 needs a third.
    for (size_t len : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        std::string data(len, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        uint8_t want[32];
        psx_sha256_compute(data.data(), data.size(), want);
        for (size_t a = 0; a <= len; a++) {
            // The first cut takes every position, the second moves in steps of 7 from it. At a = 0
            // the first piece is empty and at b = a the middle one is, so zero-length updates are
            // covered too.
            for (size_t b = a; b <= len; b += 7) {
                PsxSha256Ctx ctx;
                psx_sha256_init(&ctx);
                psx_sha256_update(&ctx, data.data(), a);
                psx_sha256_update(&ctx, data.data() + a, b - a);
                psx_sha256_update(&ctx, data.data() + b, len - b);
                uint8_t got[32];
                psx_sha256_final(&ctx, got);
                ASSERT_EQ(hex(got), hex(want)) << "len " << len << " split " << a << "/" << b;
            }
        }
    }
}

TEST(Sha256, FilesMatchSha256sum) {
    psx_test::TempDir dir;
    std::mt19937 rng(9);
    // An empty file, exactly 1 MiB, and one byte more, which leaves a short tail after the last
    // power-of-two boundary.
    for (size_t size : {size_t(0), size_t(1) << 20, (size_t(1) << 20) + 1}) {
        std::string data(size, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        auto path = dir / ("f" + std::to_string(size));
        psx_test::write_file(path, data);
        uint8_t got[32];
        ASSERT_EQ(psx_sha256_file(path, got), PSX_FILE_HASH_OK);
        // The quotes keep a path with spaces as one argument. The tool prints the digest first and
        // the file name after it, hence the first 64 characters below.
        std::string ref = psx_test::run_capture("sha256sum '" + path.string() + "'");
        EXPECT_EQ(hex(got), ref.substr(0, 64)) << size << " bytes";
        EXPECT_EQ(hex(got), sha_hex(data));
    }
}

TEST(Sha256, MissingFileLeavesOutputUntouched) {
    psx_test::TempDir dir;
    uint8_t out[32];
    // A known fill makes any write to the digest show up, even a partial one.
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(psx_sha256_file(dir / "absent.bin", out), PSX_FILE_HASH_OPEN_FAILED);
    for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
}

TEST(Sha256, FolderIsAReadFailure) {
    psx_test::TempDir dir;
    uint8_t out[32];
    std::memset(out, 0x5A, sizeof out);
    PsxFileHashResult r = psx_sha256_file(dir.path(), out);
    // Only success is ruled out, since whether a folder fails on opening or on reading depends on
    // the platform.
    EXPECT_NE(r, PSX_FILE_HASH_OK);
    for (uint8_t b : out) ASSERT_EQ(b, 0x5A);
}

}  // namespace
