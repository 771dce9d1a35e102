// Disc image reader: sector mapping of single images and cue sheets (sector-size detection,
// PREGAP across files, INDEX 00 material, POSTGAP zeros, mixed sizes), the user-data offset by
// sector mode, the synthesised subchannel Q and the drive's C interface.
#include "cdrom/iso_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "cdrom/iso_reader_c.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"
#include "tools/disc_image/disc_sectors.h"

using PS1::ISOReader;

namespace {

// Cooked image whose sector n is filled with (n & 0xFF) and carries n in its first 4 bytes.
std::vector<uint8_t> cooked(uint32_t sectors, uint8_t salt = 0) {
    std::vector<uint8_t> v(size_t(sectors) * 2048);
    for (uint32_t n = 0; n < sectors; ++n) {
        // The fill goes first because the sector number then overwrites its first 4 bytes. Sector
        // 7 with no salt is 07 00 00 00 followed by 2044 bytes of 07; a salt changes the fill but
        // not the number.
        std::memset(v.data() + size_t(n) * 2048, static_cast<uint8_t>(n + salt), 2048);
        std::memcpy(v.data() + size_t(n) * 2048, &n, 4);
    }
    return v;
}

uint32_t tag_of(const uint8_t* user) {
    uint32_t n;
    // Copied rather than read through a cast pointer, since a byte buffer promises no alignment
    // for a uint32_t. The byte order matches because cooked() stores the number the same way.
    std::memcpy(&n, user, 4);
    return n;
}

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST(IsoReader, CookedImageServesUserDataAndRefusesRaw) {
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "a.iso", cooked(20));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "a.iso").string()));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    EXPECT_EQ(r.TrackCount(), 1);
    uint8_t buf[2352];
    ASSERT_TRUE(r.ReadSector(7, buf));
    EXPECT_EQ(tag_of(buf), 7u);
    // A 2048-byte sector has no sync, header or error-correction bytes to hand out, so the raw
    // read fails although the sector exists.
    EXPECT_FALSE(r.ReadRawSector(7, buf));
    // Sectors count from 0, so 20 is the first one past the end.
    EXPECT_FALSE(r.ReadSector(20, buf));
    // Sector 16 holds only its number and fill bytes, not a volume descriptor. The image still
    // opens, with an empty volume ID and root directory 0.
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    // Starts as the opposite of the expected answer, so the check below proves that the call wrote
    // it.
    bool raw = true;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "a.iso").string(), &raw));
    EXPECT_FALSE(raw);
}

TEST(IsoReader, RawSectorsSniffedBySyncAndUserOffsetByMode) {
    psx_test::TempDir dir;
    const auto c = cooked(10);
    psx_test::write_bytes(dir / "m2.bin", disc_image::raw_from_cooked(c, 0, disc_image::SectorMode::Mode2Form1));
    psx_test::write_bytes(dir / "m1.bin", disc_image::raw_from_cooked(c, 0, disc_image::SectorMode::Mode1));
    // A multiple of 2352 bytes without a sync pattern is a cooked image.
    std::vector<uint8_t> nosync(2352 * 4, 0x11);
    psx_test::write_bytes(dir / "nosync.bin", nosync);
    for (const char* name : {"m2.bin", "m1.bin"}) {
        SCOPED_TRACE(name);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / name).string()));
        EXPECT_EQ(r.GetSectorCount(), 10u);
        uint8_t user[2048], raw[2352];
        for (uint32_t n = 0; n < 10; ++n) {
            ASSERT_TRUE(r.ReadSector(n, user));
            // User data starts at byte 16 of a Mode 1 sector and at byte 24 of a Mode 2 Form 1
            // sector. Both images are built from the same cooked bytes, so using one offset for
            // both would fail this comparison in one of them.
            EXPECT_EQ(0, std::memcmp(user, c.data() + size_t(n) * 2048, 2048));
        }
        ASSERT_TRUE(r.ReadRawSector(3, raw));
        // Byte 15 is the mode byte, after 12 sync bytes and 3 address bytes.
        EXPECT_EQ(raw[15], std::string(name) == "m1.bin" ? 1 : 2);
    }
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "nosync.bin").string()));
    // 9408 bytes make 4 whole cooked sectors; the remaining 1216 bytes are not counted.
    EXPECT_EQ(r.GetSectorCount(), 2352u * 4 / 2048);
    uint8_t raw[2352];
    EXPECT_FALSE(r.ReadRawSector(0, raw));
    bool is_raw = false;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "m2.bin").string(), &is_raw));
    EXPECT_TRUE(is_raw);
}

TEST(IsoReader, CueMappingPregapIndex0AndPostgap) {
    psx_test::TempDir dir;
    // File 0: data track, 30 raw sectors. File 1: audio, INDEX 00 at 0, INDEX 01 at 00:00:10,
    // 40 sectors, with a PREGAP of 5 that no file stores. File 2: two tracks, the first with a
    // POSTGAP of 3.
    const auto c = cooked(30);
    // The resulting disc map by LBA: 0-29 d.bin, 30-34 the unstored pregap, 35-74 a1.bin with
    // INDEX 01 at 45, 75-82 track 3, 83-85 the postgap, 86-97 track 4. That makes 98 sectors, of
    // which 90 are stored in files.
    psx_test::write_bytes(dir / "d.bin", disc_image::raw_from_cooked(c, 0, disc_image::SectorMode::Mode2Form1));
    auto a1 = disc_image::audio_sectors(40, 1);
    psx_test::write_bytes(dir / "a1.bin", a1);
    auto a2 = disc_image::audio_sectors(20, 2);
    psx_test::write_bytes(dir / "a2.bin", a2);
    psx_test::write_file(dir / "g.cue",
                         "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                         "FILE \"a1.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:00:05\n  INDEX 00 00:00:00\n  INDEX 01 00:00:10\n"
                         "FILE \"a2.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n  POSTGAP 00:00:03\n"
                         " TRACK 04 AUDIO\n  INDEX 01 00:00:08\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    ASSERT_EQ(r.TrackCount(), 4);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(2), 30u);
    // A track starts at its INDEX 01, so both the 5 unstored sectors and the 10 sectors of INDEX
    // 00 material come before it.
    EXPECT_EQ(r.TrackStartLBA(2), 30u + 5 + 10);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.TrackStartLBA(3), 75u);
    // Track 4 begins at sector 8 of a2.bin, but the 3 postgap sectors of track 3 push it to 86 on
    // the disc.
    EXPECT_EQ(r.TrackStartLBA(4), 75u + 8 + 3);
    EXPECT_EQ(r.GetSectorCount(), 30u + 5 + 40 + 20 + 3);
    // A track number the disc lacks gives 0 and false. Since 0 is also where track 1 starts, the
    // value alone does not tell the two apart.
    EXPECT_EQ(r.TrackStartLBA(9), 0u);
    EXPECT_FALSE(r.TrackIsAudio(9));
    uint8_t raw[2352];
    for (uint32_t lba = 30; lba < 35; ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        EXPECT_TRUE(all_zero(raw, 2352));
    }
    ASSERT_TRUE(r.ReadRawSector(35, raw));  // INDEX 00 material stays in the file
    EXPECT_EQ(0, std::memcmp(raw, a1.data(), 2352));
    ASSERT_TRUE(r.ReadRawSector(45, raw));
    EXPECT_EQ(0, std::memcmp(raw, a1.data() + 10 * 2352, 2352));
    ASSERT_TRUE(r.ReadRawSector(82, raw));  // track 3's last sector (file sector 7)
    EXPECT_EQ(0, std::memcmp(raw, a2.data() + 7 * 2352, 2352));
    for (uint32_t lba = 83; lba < 86; ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw));
        EXPECT_TRUE(all_zero(raw, 2352));
    }
    // From here on the file position lags the disc by the postgap as well: 86 - 75 - 3 = file
    // sector 8.
    ASSERT_TRUE(r.ReadRawSector(86, raw));
    EXPECT_EQ(0, std::memcmp(raw, a2.data() + 8 * 2352, 2352));
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), raw));
}

TEST(IsoReader, RefusesBadImagesAndSaysWhy) {
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "d.bin", std::vector<uint8_t>(2352 * 4, 0));
    psx_test::write_bytes(dir / "empty.bin", {});
    // Opening a FIFO for reading normally blocks until a writer appears. The file type therefore
    // has to be checked before the open, or this test would hang instead of failing.
    ASSERT_EQ(mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.iso");
    const struct {
        const char* name;
        const char* cue;  // written under `name` when not null
        // Only the beginning of the error text has to match this.
        const char* why;
    } cases[] = {
        {"mixed.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:02\n",
         "the cue sheet gives d.bin tracks of two sector sizes"},
        {"2336.cue", "FILE d.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n",
         "2336-byte sectors (d.bin) are not supported"},
        {"wave.cue", "FILE d.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "the cue sheet names d.wav, which is not a BINARY file"},
        {"nofile.cue", "REM nothing\n", "the cue sheet nofile.cue names no FILE"},
        {"missing.cue", "FILE gone.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "gone.bin does not exist"},
        {"pregap.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP -1:00:00\nINDEX 01 00:00:00\n",
         "the cue sheet pregap.cue cannot be used: line 3: PREGAP -1:00:00 is not a CD time"},
        // d.bin holds 4 raw sectors; the sheet puts track 2 at sector 150.
        {"short.cue", "FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
         "track 2 begins at 00:02:00 (sector 150), but d.bin holds only 4 sectors: the file is shorter than the "
         "cue sheet says"},
        {"fifo.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "pipe.bin is not a regular file"},
        {"empty.bin", nullptr, "empty.bin is empty"},
        {"absent.iso", nullptr, "absent.iso does not exist"},
        {"pipe.iso", nullptr, "pipe.iso is not a regular file"},
        {"folder.iso", nullptr, "folder.iso is not a regular file"},
    };
    // One reader serves all the cases, so each failed open must leave it closed with zero counts,
    // and each message must belong to the current file rather than the previous one.
    ISOReader r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cue) psx_test::write_file(dir / c.name, c.cue);
        EXPECT_FALSE(r.Open((dir / c.name).string()));
        // rfind with position 0 can match only at the start of the string, which makes this a
        // "begins with" test.
        EXPECT_EQ(r.OpenError().rfind(c.why, 0), 0u) << r.OpenError();
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(r.TrackCount(), 0);
    }
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadSector(0, buf));
    bool raw;
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "2336.cue").string(), &raw));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "mixed.cue").string(), &raw));
    // d.bin can be opened, as shown below, so it is the null output pointer that is refused here.
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "d.bin").string(), nullptr));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "pipe.iso").string(), &raw));
    // The same reader recovers after the failures, and a successful open clears the error text.
    // The zero-filled file has no sync pattern, so opened without a cue sheet it is taken as a
    // cooked image.
    EXPECT_TRUE(r.Open((dir / "d.bin").string()));
    EXPECT_EQ(r.OpenError(), "");
}

TEST(IsoReader, CutShortImagesOpenAndNameTheirFault) {
    psx_test::TempDir dir;
    // A volume that declares 40 sectors in an image of 20, and one that ends 100 bytes into a sector.
    std::vector<uint8_t> img = cooked(20);
    // Clears the fill bytes, then builds a minimal primary volume descriptor: type 1, "CD001",
    // version 1, and at offset 80 the little-endian half of the volume's size in sectors. The
    // big-endian half stays zero.
    std::memset(img.data() + 16 * 2048, 0, 2048);
    img[16 * 2048] = 1;
    std::memcpy(img.data() + 16 * 2048 + 1, "CD001", 5);
    img[16 * 2048 + 6] = 1;
    const uint32_t declared = 40;
    std::memcpy(img.data() + 16 * 2048 + 80, &declared, 4);
    psx_test::write_bytes(dir / "cut.iso", img);
    // The file is now 20 * 2048 + 100 = 41060 bytes long.
    img.resize(img.size() + 100);
    // The declared size becomes 20 (0x14), which agrees with the whole sectors present. Otherwise
    // this image would have two faults and the expected message would depend on which is checked
    // first.
    std::memcpy(img.data() + 16 * 2048 + 80, "\x14\0\0\0", 4);
    psx_test::write_bytes(dir / "tail.iso", img);
    const struct {
        const char* name;
        const char* problem;
    } cases[] = {
        {"cut.iso", "the image holds 20 sectors but its volume declares 40, so it is cut short"},
        {"tail.iso", "tail.iso ends 100 bytes into a sector, so it is cut short or damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISOReader r;
        // A cut-short image is not refused: Open succeeds and the fault is reported separately
        // through ImageProblem.
        ASSERT_TRUE(r.Open((dir / c.name).string()));
        EXPECT_EQ(r.ImageProblem(), c.problem);
    }
    psx_test::write_bytes(dir / "whole.iso", cooked(20));
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "whole.iso").string()));
    // Without a volume descriptor there is no declared size to compare with, so whole sectors
    // alone count as no problem.
    EXPECT_EQ(r.ImageProblem(), "");
}

TEST(SubchannelQ, SynthesisedRecords) {
    psx_test::TempDir dir;
    // Track 1 data at 0 (20000 sectors), track 2 audio: PREGAP 150 then INDEX 01.
    psx_test::write_bytes(dir / "d.bin", {});
    std::filesystem::resize_file(dir / "d.bin", size_t(20000) * 2352);  // sparse: only the map matters
    psx_test::write_bytes(dir / "a.bin", std::vector<uint8_t>(size_t(100) * 2352, 0));
    psx_test::write_file(dir / "g.cue", "FILE d.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                       "FILE a.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.cue").string()));
    ASSERT_EQ(r.TrackPregapLBA(2), 20000u);
    ASSERT_EQ(r.TrackStartLBA(2), 20150u);
    uint8_t q[12], valid = 0;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    EXPECT_EQ(valid, 1);
    // LBA 0 is absolute time 00:02:00, the same 150-sector lead that Setloc uses, while the time
    // within the track starts at zero.
    const uint8_t at0[12] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32};
    EXPECT_EQ(0, std::memcmp(q, at0, 12));
    ASSERT_TRUE(r.ReadSubChannelQ(20140, q, &valid));
    // LBA 20140 lies in track 2's pregap, so the index is 0 and the relative time counts down to
    // INDEX 01: 20150 - 20140 = 10 frames, BCD 0x10. The absolute time is 20140 + 150 = 20290
    // sectors, or 04:30:40.
    const uint8_t pregap[12] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x04, 0x30, 0x40, 0xC3, 0x16};
    EXPECT_EQ(0, std::memcmp(q, pregap, 12));
    ASSERT_TRUE(r.ReadSourceSubChannelQ(20150 + 75, q, &valid));
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[2], 0x01);
    EXPECT_EQ(q[4], 0x01);  // relative 00:01:00
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
    // After Close there is no track map to build a record from, so the request that succeeded at
    // the start now fails.
    r.Close();
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, &valid));
}

TEST(DiscInterface, CFunctions) {
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "a.iso", cooked(30));
    EXPECT_EQ(iso_open((dir / "missing.iso").c_str()), nullptr);
    IsoHandle h = iso_open((dir / "a.iso").c_str());
    ASSERT_NE(h, nullptr);
    uint8_t buf[2352];
    // A buffer one byte short of a sector is refused outright; the read is not truncated.
    EXPECT_EQ(iso_read_sector(h, 5, buf, 2047), 0);
    ASSERT_EQ(iso_read_sector(h, 5, buf, 2048), 1);
    EXPECT_EQ(tag_of(buf), 5u);
    // Both raw and CD-audio reads need 2352-byte sectors, which this cooked image does not have,
    // however large the buffer is.
    EXPECT_EQ(iso_read_raw_sector(h, 5, buf, sizeof buf), 0);
    EXPECT_EQ(iso_read_cdda_sector(h, 5, buf, sizeof buf), 0);
    EXPECT_EQ(iso_sector_count(h), 30u);
    EXPECT_EQ(iso_track_count(h), 1);
    EXPECT_EQ(iso_cdda_track_count(h), 1);
    EXPECT_EQ(iso_track_start_lba(h, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(h, 1), 0);
    uint8_t q[12], valid = 0;
    // Sector 100 is beyond the 30 in the image. With a 12-byte buffer the request still succeeds,
    // because the Q record is calculated from the track layout and not read from the file.
    EXPECT_EQ(iso_read_subq(h, 100, q, 11, &valid), 0);
    ASSERT_EQ(iso_read_subq(h, 100, q, 12, &valid), 1);
    EXPECT_EQ(q[5], 0x25);  // relative frame 100 % 75 = 25
    ASSERT_EQ(iso_read_cdda_subq(h, 100, q, 12, &valid), 1);
    const std::string p = (dir / "a.iso").string();
    std::vector<char> path(p.size() + 1);
    // p.size() leaves out the terminating zero, so this capacity is one byte too small;
    // path.size() is the exact fit.
    EXPECT_EQ(iso_source_bin_path(h, path.data(), p.size()), 0);  // no room for the terminator
    ASSERT_EQ(iso_source_bin_path(h, path.data(), path.size()), 1);
    EXPECT_EQ(std::string(path.data()), p);
    iso_close(h);
    iso_close(nullptr);
    // A null handle reports one track but no sectors, so the track count does not show whether a
    // disc is present.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
}

// The mod runtime's disc services and the timing spans arrive through iso_hooks: an extent of
// appended sectors becomes one more data track, patches see every read, and a mod CD-audio view
// replaces the disc's own tracks.
struct HookLog {
    // spans counts finished spans, as it is raised in span_end; the two last_ fields keep only the
    // most recent call's value.
    int spans, patches;
    uint32_t last_span_kind, last_patch_lba;
};
// At namespace scope so that the hook lambdas can reach it without a capture; a capturing lambda
// does not convert to a plain function pointer.
HookLog hook_log;

TEST(DiscInterface, ModServicesThroughTheHookTable) {
    psx_test::TempDir dir;
    psx_test::write_bytes(dir / "a.iso", cooked(30));
    IsoHandle h = iso_open((dir / "a.iso").c_str());
    ASSERT_NE(h, nullptr);
    // The log outlives a single run of the test, so it is cleared before anything is counted.
    hook_log = HookLog{};
    IsoHooks t{};
    // The appended extent starts at 30, directly after the image's last sector, and the count hook
    // adds 10 to the base: the disc now ends at 40.
    t.disc_extent_start = [] { return 30u; };
    t.disc_sector_count = [](uint32_t base) { return base + 10; };
    t.read_disc_extent = [](uint32_t lba, int, uint8_t* buffer, uint32_t) {
        // Returning 0 declines the sector, and the read is then served from the image; LBAs 5 and
        // 7 take that path.
        if (lba < 30) return 0;
        const uint32_t tag = 0xE0000000u | lba;
        std::memcpy(buffer, &tag, 4);
        return 1;
    };
    t.patch_disc_sector = [](uint32_t lba, int, uint8_t* buffer, uint32_t) {
        hook_log.patches++;
        hook_log.last_patch_lba = lba;
        // Runs on data already in the buffer: byte 100 of sector 7 is the fill value 07 until it
        // is replaced here. Sectors from the appended extent pass through this hook too.
        if (lba == 7) buffer[100] = 0xA5;
        return 1;
    };
    t.span_begin = [] { return uint64_t(1); };
    t.span_end = [](uint32_t kind, uint64_t, uint32_t) {
        hook_log.spans++;
        hook_log.last_span_kind = kind;
    };
    iso_set_hooks(&t);
    EXPECT_EQ(iso_sector_count(h), 40u);
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_track_start_lba(h, 2), 30u);
    uint8_t buf[2352];
    struct Case {
        uint32_t lba, tag;
        uint8_t byte100;
    } cases[] = {{5, 5u, 5}, {7, 7u, 0xA5}, {35, 0xE0000023u, 0}};
    for (const Case& c : cases) {
        // The extent hook writes only 4 bytes, so without this the 0xA5 left by sector 7 would
        // still be there when sector 35 is checked for 0.
        buf[100] = 0;
        ASSERT_EQ(iso_read_sector(h, c.lba, buf, 2048), 1) << c.lba;
        EXPECT_EQ(tag_of(buf), c.tag) << c.lba;
        EXPECT_EQ(buf[100], c.byte100) << c.lba;
        EXPECT_EQ(hook_log.last_patch_lba, c.lba);
    }
    EXPECT_EQ(hook_log.patches, 3);
    EXPECT_EQ(hook_log.spans, 3);
    EXPECT_EQ(hook_log.last_span_kind, 16u);

    IsoHooks cdda = t;  // the spans stay: CD-audio reads through the mod's view are timed too
    cdda.cdda_track_count = [] { return 3; };
    // Track 0 stands for the end of the disc, which is where the sector count of 900 below comes
    // from. Real tracks start at 300 times their number.
    cdda.cdda_track_start = [](int n) { return n == 0 ? 900u : uint32_t(n) * 300u; };
    // The result selects one of three outcomes: 1 means the buffer was filled here, 2 means the
    // disc's own sector named in *source is to be read, and 0 means there is nothing. LBA 2 is
    // filled, LBA 1 is redirected to sector 5, and LBA 3 gets nothing.
    cdda.read_cdda_sector = [](uint32_t lba, uint8_t* buffer, uint32_t, uint32_t* source) {
        if (lba == 1) *source = 5;
        if (lba != 2) return lba == 1 ? 2 : 0;
        std::memset(buffer, 0x3C, 2352);
        return 1;
    };
    iso_set_hooks(&cdda);
    EXPECT_EQ(iso_cdda_track_count(h), 3);
    EXPECT_EQ(iso_cdda_track_start_lba(h, 2), 600u);
    // The table sets no hook for the track type; track 1 comes out as data and track 2 as audio.
    EXPECT_EQ(iso_cdda_track_is_audio(h, 2), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 1), 0);
    EXPECT_EQ(iso_cdda_sector_count(h), 900u);
    ASSERT_EQ(iso_read_cdda_sector(h, 2, buf, sizeof buf), 1);
    EXPECT_EQ(buf[2351], 0x3C);
    EXPECT_EQ(iso_read_cdda_sector(h, 1, buf, sizeof buf), 0);  // the cooked image has no raw sector 5
    EXPECT_EQ(iso_read_cdda_sector(h, 3, buf, sizeof buf), 0);
    // Three more than before: the two CD-audio reads that fail are timed just like the one that
    // succeeds.
    EXPECT_EQ(hook_log.spans, 6);

    // The hooks are set without a handle, so they are not tied to this disc and must be removed
    // before the test ends. The same open handle goes back to the image's own counts at once.
    iso_set_hooks(nullptr);
    EXPECT_EQ(iso_sector_count(h), 30u);
    EXPECT_EQ(iso_track_count(h), 1);
    EXPECT_EQ(iso_cdda_track_count(h), 1);
    iso_close(h);
}

}  // namespace
