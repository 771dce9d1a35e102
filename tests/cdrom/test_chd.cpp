// CHD reader: images made by our fixture writer (uncompressed, each CD codec, version 4, old
// metadata, stored and unstored pregaps) must read back sector for sector like the BIN they
// were made from; damaged and truncated images are refused with a reason, never a crash.
#include "cdrom/chd_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

#include "cdrom/cd_ecc.h"
#include "cdrom/iso_reader.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"
#include "tools/chd_writer/chd_writer.h"
#include "tools/disc_image/disc_sectors.h"

namespace {

// A data track of Mode 2 Form 1 sectors (with repeats, so some hunks deduplicate) and an audio
// track; returns the BIN bytes (audio little-endian).
std::vector<uint8_t> sample_bin(uint32_t data_sectors, uint32_t audio_sectors) {
    std::vector<uint8_t> cooked(size_t(data_sectors) * 2048);
    for (size_t i = 0; i < cooked.size(); ++i) cooked[i] = static_cast<uint8_t>((i / 2048) < 16 ? 0 : (i * 7) >> 5);
    auto bin = disc_image::raw_from_cooked(cooked, 0, disc_image::SectorMode::Mode2Form1);
    const auto audio = disc_image::audio_sectors(audio_sectors, 9);
    bin.insert(bin.end(), audio.begin(), audio.end());
    return bin;
}

struct Codec {
    const char* name;
    uint32_t tag;
    int version;
};

TEST(ChdReader, EveryCodecReadsBackTheBin) {
    const uint32_t kData = 37, kAudio = 21;  // 37 is not a multiple of 4: track 2 starts padded
    const auto bin = sample_bin(kData, kAudio);
    const std::vector<Codec> codecs = {{"none", 0, 5},
                                       {"cdlz", CHD_CODEC_CD_LZMA, 5},
                                       {"cdzl", CHD_CODEC_CD_ZLIB, 5},
                                       {"cdzs", CHD_CODEC_CD_ZSTD, 5},
                                       {"cdfl", CHD_CODEC_CD_FLAC, 5},
                                       {"v4 zlib", 0, 4}};
    psx_test::TempDir dir;
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.name);
        chd_writer::Options opt;
        opt.codec = c.tag;
        opt.version = c.version;
        chd_writer::Track t1, t2;
        t1.type = "MODE2_RAW";
        t1.frames = kData;
        t2.type = "AUDIO";
        t2.frames = kAudio;
        const auto path = dir / (std::string(c.name) + ".chd");
        std::string err;
        ASSERT_TRUE(chd_writer::write_cd(path.string(), bin, {t1, t2}, opt, &err)) << err;

        if (c.tag != 0 || c.version == 4) {  // the codec really ran: the image is smaller than the BIN
            EXPECT_LT(std::filesystem::file_size(path), bin.size() * 3 / 4);
        }
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path.string()));
        ASSERT_EQ(r.TrackCount(), 2);
        EXPECT_EQ(r.GetSectorCount(), kData + kAudio);
        EXPECT_EQ(r.TrackStartLBA(2), kData);
        EXPECT_TRUE(r.TrackIsAudio(2));
        uint8_t raw[2352], user[2048];
        for (uint32_t lba = 0; lba < kData + kAudio; ++lba) {
            ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
            ASSERT_EQ(0, std::memcmp(raw, bin.data() + size_t(lba) * 2352, 2352)) << lba;
        }
        ASSERT_TRUE(r.ReadSector(20, user));
        EXPECT_EQ(0, std::memcmp(user, bin.data() + 20 * 2352 + 24, 2048));
    }
}

TEST(ChdReader, PregapKindsAndOldMetadata) {
    const auto bin = sample_bin(12, 160);
    psx_test::TempDir dir;
    chd_writer::Track t1, t2;
    t1.type = "MODE2_RAW";
    t1.frames = 12;
    t2.type = "AUDIO";
    t2.frames = 160;
    t2.pregap = 150;
    for (const char* pg : {"VAUDIO", "AUDIO"}) {
        SCOPED_TRACE(pg);
        t2.pgtype = pg;
        const auto path = dir / "p.chd";
        std::string err;
        ASSERT_TRUE(chd_writer::write_cd(path.string(), bin, {t1, t2}, {}, &err)) << err;
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path.string()));
        EXPECT_EQ(r.TrackPregapLBA(2), 12u);
        uint8_t raw[2352];
        if (pg[0] == 'V') {
            // Stored pregap: INDEX 01 lies 150 frames into the stored track.
            EXPECT_EQ(r.TrackStartLBA(2), 12u + 150);
            EXPECT_EQ(r.GetSectorCount(), 12u + 160);
            ASSERT_TRUE(r.ReadRawSector(12, raw));
            EXPECT_EQ(0, std::memcmp(raw, bin.data() + 12 * 2352, 2352));
        } else {
            EXPECT_EQ(r.TrackStartLBA(2), 12u + 150);
            EXPECT_EQ(r.GetSectorCount(), 12u + 150 + 160);
            ASSERT_TRUE(r.ReadRawSector(100, raw));
            EXPECT_EQ(std::vector<uint8_t>(raw, raw + 2352), std::vector<uint8_t>(2352, 0));
            ASSERT_TRUE(r.ReadRawSector(162, raw));
            EXPECT_EQ(0, std::memcmp(raw, bin.data() + 12 * 2352, 2352));
        }
    }
    t1.old_metadata = true;
    t2 = {};
    t2.type = "AUDIO";
    t2.frames = 160;
    t2.old_metadata = true;
    const auto path = dir / "old.chd";
    std::string err;
    ASSERT_TRUE(chd_writer::write_cd(path.string(), bin, {t1, t2}, {}, &err)) << err;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path.string()));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.TrackStartLBA(2), 12u);
}

TEST(ChdReader, StrippedParityIsRebuilt) {
    uint8_t user[2048], s[2352];
    for (int i = 0; i < 2048; ++i) user[i] = static_cast<uint8_t>(i * 13);
    disc_image::make_mode1_sector(1234, user, s);
    EXPECT_TRUE(cd_ecc_verify(s));
    s[100] ^= 1;
    EXPECT_FALSE(cd_ecc_verify(s));
    // Mode 2 parity ignores the header.
    disc_image::make_mode2_form1_sector(50, user, s);
    EXPECT_TRUE(cd_ecc_verify(s));
    s[12] ^= 0x55;
    EXPECT_TRUE(cd_ecc_verify(s));
}

TEST(ChdReader, RefusesDamagedImages) {
    const auto bin = sample_bin(40, 0);
    chd_writer::Track t;
    t.type = "MODE1_RAW";
    t.frames = 40;
    chd_writer::Options opt;
    opt.codec = CHD_CODEC_CD_ZLIB;
    std::vector<uint8_t> img;
    std::string err;
    ASSERT_TRUE(chd_writer::build_cd(&img, bin, {t}, opt, &err)) << err;

    ChdFile* f = nullptr;
    ASSERT_EQ(chd_open_memory(img.data(), img.size(), &f), CHDERR_NONE);
    chd_close(f);

    // Every truncation is refused at open or at the first read of a missing hunk.
    for (size_t cut : {size_t(0), size_t(7), size_t(100), size_t(200), img.size() / 2, img.size() - 1}) {
        SCOPED_TRACE(cut);
        f = nullptr;
        const ChdError e = chd_open_memory(img.data(), cut, &f);
        EXPECT_NE(e, CHDERR_NONE);
        EXPECT_EQ(f, nullptr);
        EXPECT_NE(std::string(chd_error_string(e)).find("CHD: "), std::string::npos);
    }
    f = nullptr;
    chd_open_memory(img.data(), 200, &f);
    EXPECT_EQ(std::string(chd_last_open_error()).rfind("CHD: ", 0), 0u);
    EXPECT_EQ(std::string(chd_last_open_error()), "CHD: read error (truncated image): truncated map header");
    // A flipped byte in hunk data fails that hunk's decompression or CRC check.
    auto bad = img;
    bad[300] ^= 0xFF;
    ASSERT_EQ(chd_open_memory(bad.data(), bad.size(), &f), CHDERR_NONE);
    std::vector<uint8_t> hunk(chd_get_header(f)->hunk_bytes);
    bool any_fail = false;
    for (uint32_t h = 0; h < chd_get_header(f)->total_hunks; ++h) any_fail |= chd_read(f, h, hunk.data()) != CHDERR_NONE;
    EXPECT_TRUE(any_fail);
    EXPECT_EQ(chd_read(f, 100000, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(f);
    // A wrong version or hunk size never opens.
    bad = img;
    bad[15] = 9;
    EXPECT_EQ(chd_open_memory(bad.data(), bad.size(), &f), CHDERR_UNSUPPORTED_VERSION);
    bad = img;
    bad[56] = 0x7F;
    EXPECT_NE(chd_open_memory(bad.data(), bad.size(), &f), CHDERR_NONE);

    // The disc reader refuses a truncated file and a hunk size that is not whole frames.
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "cut.chd", std::vector<uint8_t>(img.begin(), img.begin() + img.size() / 2));
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open((dir / "cut.chd").string()));
    bad = img;
    bad[59] = static_cast<uint8_t>(bad[59] + 1);  // hunk size 19585: not a multiple of 2448
    psx_test::write_bytes(dir / "hunk.chd", bad);
    EXPECT_FALSE(r.Open((dir / "hunk.chd").string()));
    // A FIFO or a folder under the name is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.chd").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.chd");
    for (const char* name : {"pipe.chd", "folder.chd"}) {
        f = nullptr;
        EXPECT_EQ(chd_open((dir / name).c_str(), CHD_OPEN_READ, nullptr, &f), CHDERR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(f, nullptr);
    }
}

}  // namespace
