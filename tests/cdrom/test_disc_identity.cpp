// Disc identity on generated discs: boot serial and region from SYSTEM.CNF, the expected-serial
// search, the whole-image CRC-32 against zlib, the TOC fingerprint against sha256sum of the
// canonical text, layout independence of the fingerprint, and the netplay rules.
#include "cdrom/disc_identity.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <sstream>

#include "cdrom/chd_reader.h"
#include "cdrom/iso_reader.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"
#include "tools/chd_writer/chd_writer.h"
#include "tools/disc_image/disc_sectors.h"

using namespace AmbertideV4;
using disc_identity_detail::region_from_serial;
using disc_identity_detail::scan_boot_serial;

namespace {

// Files of one generated disc in several layouts. data_bin and audio_bin hold the same bytes as
// t1.bin and t2.bin, so the tests can work out the expected sizes and CRCs from memory.
struct Disc {
    psx_test::TempDir dir;
    std::filesystem::path iso;
    std::vector<uint8_t> data_bin, audio_bin;
};

// A data track (raw Mode 2 BIN made from a genisoimage volume) and a 300-sector audio track.
bool make_disc(Disc& d, const std::string& boot) {
    // Only the BOOT line follows the argument; the volume holds a file SLUS_000.01 in either case.
    d.iso = psx_test::make_iso(d.dir.path(), "v.iso",
                               {{"SYSTEM.CNF", "BOOT = " + boot + "\r\nTCB = 4\r\n"}, {"SLUS_000.01", "exe"}}, "TESTDISC");
    // An empty path means that no volume could be made; callers turn the false into a skipped
    // test.
    if (d.iso.empty()) return false;
    d.data_bin = disc_image::raw_from_cooked(psx_test::read_bytes(d.iso), 0, disc_image::SectorMode::Mode2Form1);
    // The first 150 of these sectors are the pregap that both sheets mark with INDEX 00, which
    // leaves 150 from INDEX 01 on.
    d.audio_bin = disc_image::audio_sectors(300, 5);
    psx_test::write_bytes(d.dir / "t1.bin", d.data_bin);
    psx_test::write_bytes(d.dir / "t2.bin", d.audio_bin);
    // Index times count from the start of each FILE, so track 2 begins again at 00:00:00 here,
    // while in single.cue both its times are moved on by the length of the data track.
    psx_test::write_file(d.dir / "multi.cue",
                         "FILE \"t1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                         "FILE \"t2.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n");
    auto all = d.data_bin;
    all.insert(all.end(), d.audio_bin.begin(), d.audio_bin.end());
    psx_test::write_bytes(d.dir / "single.bin", all);
    // The sector count of the data track is also the LBA at which the audio sectors begin.
    const uint32_t t2 = static_cast<uint32_t>(d.data_bin.size() / 2352);
    char cue[512];
    // Turns sectors into minutes, seconds and frames, with 4500 = 60 * 75. If t2 were 200, INDEX
    // 00 would be 00:02:50 and INDEX 01, at 350, would be 00:04:50.
    std::snprintf(cue, sizeof cue,
                  "FILE \"single.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                  " TRACK 02 AUDIO\n  INDEX 00 %02u:%02u:%02u\n  INDEX 01 %02u:%02u:%02u\n",
                  t2 / 4500, (t2 / 75) % 60, t2 % 75, (t2 + 150) / 4500, ((t2 + 150) / 75) % 60, (t2 + 150) % 75);
    psx_test::write_file(d.dir / "single.cue", cue);
    return true;
}

// Hashes with the system's tool, so that the fingerprint is checked against a separate
// implementation. The first 64 characters of its output are the hex digest; the file name after
// them is cut off. Without the tool the result is no digest and the comparison fails.
std::string sha256sum_of(const std::string& text, psx_test::TempDir& dir) {
    psx_test::write_file(dir / "toc.txt", text);
    const std::string out = psx_test::run_capture("sha256sum '" + (dir / "toc.txt").string() + "'");
    return out.substr(0, 64);
}

TEST(DiscIdentity, GeneratedDiscSerialRegionCrcAndFingerprint) {
    Disc d;
    if (!make_disc(d, "cdrom:\\SLUS_000.01;1")) GTEST_SKIP() << "genisoimage not available";
    // Covers the data track alone: for multi.cue the image CRC is that of the data BIN, without
    // the audio file.
    const uint32_t zcrc = static_cast<uint32_t>(::crc32(0, d.data_bin.data(), static_cast<uInt>(d.data_bin.size())));
    const DiscIdentity id = identify_disc((d.dir / "multi.cue").string(), "slus-00001", zcrc, true, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso_found);
    EXPECT_EQ(id.volume_id, "TESTDISC");
    // The file name SLUS_000.01 becomes the usual serial form: the underscore turns into a dash
    // and the dot goes. The expected serial above is lower case and must match all the same.
    EXPECT_EQ(id.boot_serial, "SLUS-00001");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_found);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, zcrc);
    EXPECT_TRUE(id.crc_matches);
    EXPECT_TRUE(id.via_cue);
    EXPECT_TRUE(id.toc_opened);
    EXPECT_EQ(id.track_count, 2u);
    const uint32_t t2 = static_cast<uint32_t>(d.data_bin.size() / 2352);
    // The lead-out counts all 300 audio sectors, as the pregap is stored in the file.
    EXPECT_EQ(id.leadout, t2 + 300);
    EXPECT_TRUE(id.error.empty()) << id.error;
    EXPECT_TRUE(id.netplay_ok);

    // The fingerprint is the hash of exactly this text, so any change of order, spelling or line
    // ends changes it. start is the LBA of INDEX 01, and pregap is the LBA where the gap begins,
    // not its length: with t2 = 200 track 2 reads start=350,pregap=200 and the lead-out is 500.
    const std::string text = "ambertide-toc-v1\ntracks=2\nleadout=" + std::to_string(t2 + 300) +
                             "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" + std::to_string(t2 + 150) +
                             ",pregap=" + std::to_string(t2) + "\n";
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((d.dir / "multi.cue").string()));
    // Comparing the text first shows which field differs; a hash mismatch alone would not.
    EXPECT_EQ(disc_toc_text(r), text);
    EXPECT_EQ(id.toc_fingerprint, sha256sum_of(text, d.dir));

    // The same disc as one BIN, chosen by its first BIN, and as a CHD: one fingerprint.
    const DiscIdentity single = identify_disc((d.dir / "single.cue").string(), "", 0, false, false, nullptr);
    EXPECT_EQ(single.toc_fingerprint, id.toc_fingerprint);
    // t1.bin alone holds one track. The equal fingerprint shows that the sheet naming it was used
    // instead.
    const DiscIdentity by_bin = identify_disc((d.dir / "t1.bin").string(), "", 0, false, false, nullptr);
    EXPECT_TRUE(by_bin.redirected);
    EXPECT_EQ(by_bin.toc_fingerprint, id.toc_fingerprint);

    chd_writer::Track c1, c2;
    c1.type = "MODE2_RAW";
    c1.frames = t2;
    c2.type = "AUDIO";
    c2.frames = 300;
    // VAUDIO marks the gap as stored, so the 150 frames are part of the 300 above. Under plain
    // AUDIO they would be added on top, the lead-out would move to t2 + 450 and the fingerprint
    // would differ.
    c2.pregap = 150;
    c2.pgtype = "VAUDIO";
    auto all = d.data_bin;
    all.insert(all.end(), d.audio_bin.begin(), d.audio_bin.end());
    chd_writer::Options opt;
    opt.codec = CHD_CODEC_CD_ZLIB;
    std::string err;
    ASSERT_TRUE(chd_writer::write_cd((d.dir / "g.chd").string(), all, {c1, c2}, opt, &err)) << err;
    const DiscIdentity chd = identify_disc((d.dir / "g.chd").string(), "SLUS-00001", 0, false, true, nullptr);
    EXPECT_TRUE(chd.is_chd);
    EXPECT_EQ(chd.boot_serial, "SLUS-00001");
    EXPECT_TRUE(chd.serial_found);
    EXPECT_EQ(chd.toc_fingerprint, id.toc_fingerprint);
    EXPECT_TRUE(chd.crc_computed);
    // For a CHD the CRC runs over the raw sectors of both tracks, so it is not the one multi.cue
    // gives for the same disc. An expected CRC therefore belongs to one layout, while the
    // fingerprint does not.
    EXPECT_EQ(chd.crc32, static_cast<uint32_t>(::crc32(0, all.data(), static_cast<uInt>(all.size()))));
}

TEST(DiscIdentity, SingleCookedImage) {
    Disc d;
    // The volume still contains a file named SLUS_000.01, so the empty serial below also shows
    // that a file name by itself is not taken for the boot serial.
    if (!make_disc(d, "cdrom:\\MAIN.EXE;1")) GTEST_SKIP() << "genisoimage not available";
    const DiscIdentity id = identify_disc(d.iso.string(), "SCES-99999", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso_found);  // found at 32,768: sector 16 of 2048-byte sectors
    EXPECT_FALSE(id.via_cue);
    EXPECT_EQ(id.track_count, 1u);
    // MAIN.EXE names no serial; the raw scan finds none either, so the region follows the
    // expected serial.
    EXPECT_EQ(id.boot_serial, "");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_FALSE(id.serial_found);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(d.iso.string()));
    // A plain image counts as one data track that starts at 0 and runs to the last sector.
    EXPECT_EQ(disc_toc_text(r), "ambertide-toc-v1\ntracks=1\nleadout=" + std::to_string(r.GetSectorCount()) +
                                    "\nt=1,a=0,start=0,pregap=0\n");
}

TEST(DiscIdentity, SmallAndBrokenImages) {
    psx_test::TempDir dir;
    // 17 sectors of 2048 bytes are 34816, so this is one byte short of a complete sector 16, where
    // the volume descriptor would be.
    psx_test::write_bytes(dir / "tiny.iso", std::vector<uint8_t>(34815, 1));
    DiscIdentity id = identify_disc((dir / "tiny.iso").string(), "SLES-12345", 0, false, true, nullptr);
    // Tells only that the file could be opened; iso_found tells whether a disc volume is in it.
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso_found);
    // The same flags yield a CRC for a good image; without a volume none is computed.
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.region, "PAL");
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    id = identify_disc((dir / "missing.iso").string(), "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.toc_opened);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file.");

    // A BIN shorter than its cue says: judged by that, not by reading the BIN as a plain image.
    psx_test::write_bytes(dir / "short.bin", std::vector<uint8_t>(2352 * 20, 0));
    // 01:00:00 is 60 * 75 = sector 4500, far past the 20 sectors that the BIN holds.
    psx_test::write_file(dir / "short.cue", "FILE short.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                            "TRACK 02 AUDIO\nINDEX 01 01:00:00\n");
    id = identify_disc((dir / "short.cue").string(), "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_FALSE(id.toc_opened);
    EXPECT_EQ(id.error, "The disc image cannot be used: track 2 begins at 01:00:00 (sector 4500), but short.bin holds "
                        "only 20 sectors: the file is shorter than the cue sheet says.");

    psx_test::write_bytes(dir / "bad.chd", std::vector<uint8_t>(1000, 0));
    id = identify_disc((dir / "bad.chd").string(), "", 0, false, false, nullptr);
    // Set although the contents are no CHD, so it must not be read as a sign that the image
    // opened.
    EXPECT_TRUE(id.is_chd);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.error, "The disc image cannot be used: bad.chd is not a CHD image this reader can open (damaged, "
                        "or of another kind).");
}

// A stream buffer that serves `good` bytes and then reports a read error.
struct FailingBuf : std::streambuf {
    // Backs the stream's read area, which points straight into it, so it must not be resized after
    // construction.
    std::vector<char> data;
    explicit FailingBuf(size_t good) : data(good, 'a') { setg(data.data(), data.data(), data.data() + data.size()); }
    // Reached only when the read area is used up. The istream catches the exception and sets its
    // bad bit, so by default the reader sees a failed stream, not a throw.
    int_type underflow() override { throw std::ios_base::failure("read error"); }
};

TEST(DiscIdentity, CrcOnlyCountsWhenTheWholeImageWasRead) {
    // A stream that fails after 3 MiB of a 5 MiB image: no CRC is reported.
    FailingBuf fb(3u << 20);
    std::istream in(&fb);
    // A marker value: it must still be there after a failed read, since the output is written only
    // on success.
    uint32_t crc = 0x1234;
    EXPECT_FALSE(disc_identity_detail::crc_whole_stream(in, 5 << 20, &crc));
    EXPECT_EQ(crc, 0x1234u);
    // A stream that ends early (the file shrank): no CRC either; the full length gives zlib's.
    std::string bytes(3000000, 'q');
    std::istringstream shorter(bytes);
    // Asks for one byte more than the stream holds, the smallest possible shortfall.
    EXPECT_FALSE(disc_identity_detail::crc_whole_stream(shorter, 3000001, &crc));
    std::istringstream whole(bytes);
    ASSERT_TRUE(disc_identity_detail::crc_whole_stream(whole, 3000000, &crc));
    EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 3000000)));

    Disc d;
    // The stream checks above need no generated disc, so they have run even where the rest is
    // skipped.
    if (!make_disc(d, "cdrom:\\SLUS_000.01;1")) GTEST_SKIP() << "genisoimage not available";
    // The undamaged data gives a CRC, so the missing one below comes from the damage.
    const auto full = identify_disc((d.dir / "t1.bin").string(), "", 0, false, true, nullptr);
    ASSERT_TRUE(full.crc_computed);
    // A CHD whose last hunk is damaged: raw reads fail part-way.
    chd_writer::Track t;
    t.type = "MODE2_RAW";
    t.frames = static_cast<uint32_t>(d.data_bin.size() / 2352);
    chd_writer::Options opt;
    opt.codec = CHD_CODEC_CD_ZLIB;
    // With deduplication the last hunk could be a mere reference to an earlier one, and the bytes
    // before the map would then belong to some other hunk.
    opt.dedupe = false;
    std::vector<uint8_t> img;
    std::string err;
    ASSERT_TRUE(chd_writer::build_cd(&img, d.data_bin, {t}, opt, &err)) << err;
    // The map sits at the end; the byte before it belongs to the last hunk's data.
    const uint64_t map_off = (uint64_t(img[40]) << 56) | (uint64_t(img[41]) << 48) | (uint64_t(img[42]) << 40) |
                             (uint64_t(img[43]) << 32) | (uint64_t(img[44]) << 24) | (uint64_t(img[45]) << 16) |
                             (uint64_t(img[46]) << 8) | img[47];
    // Hits the end of the compressed data only. The volume descriptor at sector 16 lies in an
    // earlier hunk, so the disc is still recognised.
    img[map_off - 3] ^= 0x5A;
    psx_test::write_bytes(d.dir / "dmg.chd", img);
    const auto id = identify_disc((d.dir / "dmg.chd").string(), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.iso_found);
    EXPECT_FALSE(id.crc_computed);
    // No partial value is left behind. As 0 is also a possible CRC, crc_computed has to be checked
    // first.
    EXPECT_EQ(id.crc32, 0u);
    EXPECT_EQ(id.error, "The CHD opened, but a raw sector could not be decoded.");
}

TEST(DiscIdentity, BootSerialScanAndRegions) {
    struct Case {
        const char* text;
        // Empty when the scan must find none.
        const char* serial;
    };
    // The scan looks for cdrom: in any letter case, passes over folders, and goes on to the next
    // occurrence when no serial follows: PSX.EXE is skipped and SLUS_123.45 on the next line is
    // taken. With two serials the first wins, and a stray byte in place of the colon spoils the
    // match.
    const Case cases[] = {
        {"BOOT = cdrom:\\SLPS_987.65;1\r\n", "SLPS-98765"},
        {"BOOT=cdrom:SCES_987.65;1", "SCES-98765"},
        {"BOOT = cdrom:\\GAME\\SCES_987.65;1", "SCES-98765"},
        {"BOOT = CDROM:\\SLPM_987.65;1", "SLPM-98765"},
        {"BOOT = cdrom:\\MAIN.EXE;1", ""},
        {"BOOT = cdrom:\\PSX.EXE;1\n cdrom:\\SLUS_123.45", "SLUS-12345"},
        {"cdrom:", ""},
        {"cdrom:SLUS_123.45", "SLUS-12345"},
        {"BOOT = CdRoM:\\SLES_123.45;1", "SLES-12345"},
        {"a:b::drom:cdrom:/SCUS_123.45", "SCUS-12345"},
        {"BOOT = cdrom\x1a\\SLUS_123.45;1", ""},
        {"BOOT = cdrom:\\SLUS_123.45;1 cdrom:\\SLES_543.21", "SLUS-12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The length leaves out the closing NUL. In the row that is only cdrom: the marker ends
        // exactly at the end of the data, so the scan must not look beyond it.
        EXPECT_EQ(scan_boot_serial(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.serial);
    }
    EXPECT_EQ(region_from_serial("SLPM-98765"), "NTSC-J");
    EXPECT_EQ(region_from_serial("scus-00001"), "NTSC-U");
    // An unknown prefix, like a text too short to hold one, gives an empty region rather than a
    // default.
    EXPECT_EQ(region_from_serial("PAPX-90001"), "");
    EXPECT_EQ(region_from_serial("SLE"), "");
}

// Start-up identifies the same disc more than once and keeps the image scan; the kept result must
// follow the expected serial asked for and a rewritten image.
TEST(DiscIdentity, KeptImageScanFollowsExpectedSerialAndRewrites) {
    psx_test::TempDir dir, other;
    const auto a = psx_test::make_iso(dir.path(), "a.iso",
                                      {{"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\n"}, {"SLUS_000.01", "exe"}}, "A");
    const auto b = psx_test::make_iso(other.path(), "b.iso",
                                      {{"SYSTEM.CNF", "BOOT = cdrom:\\SCES_000.02;1\r\n"}, {"SCES_000.02", "exe"}}, "B");
    if (a.empty() || b.empty()) GTEST_SKIP() << "genisoimage not available";
    struct Ask {
        const char* expected;
        bool found;
    };
    // The third question repeats the first, so an answer kept from the second must not leak into
    // it, nor the first into the second.
    for (const Ask& q : {Ask{"SLUS-00001", true}, Ask{"SCES-00002", false}, Ask{"SLUS-00001", true}}) {
        SCOPED_TRACE(q.expected);
        const DiscIdentity id = identify_disc(a.string(), q.expected, 0, false, false, nullptr);
        // Read from the image, so it is the same for each question; only serial_found depends on
        // the serial asked for.
        EXPECT_EQ(id.boot_serial, "SLUS-00001");
        EXPECT_EQ(id.serial_found, q.found);
    }
    // Another disc written over the same path; its time is moved on so the rewrite shows even
    // where the file system's clock is coarse.
    const auto before = std::filesystem::last_write_time(a);
    psx_test::write_bytes(a, psx_test::read_bytes(b));
    std::filesystem::last_write_time(a, before + std::chrono::seconds(2));
    const DiscIdentity id = identify_disc(a.string(), "SLUS-00001", 0, false, false, nullptr);
    // The old serial here would mean that the scan of the replaced image was used again.
    EXPECT_EQ(id.boot_serial, "SCES-00002");
    EXPECT_FALSE(id.serial_found);
}

// Runs the rules on a hand-filled identity, without any file. id and req carry over from step to
// step, so each step repairs the previous mismatch before it adds the next; reordering the steps
// changes which message appears.
TEST(DiscIdentity, NetplayRules) {
    DiscIdentity id;
    id.toc_opened = true;
    id.track_count = 2;
    id.leadout = 1000;
    id.toc_fingerprint = "ab";
    NetplayDiscExpect req;
    req.require_full_cue = true;
    apply_netplay_disc_expect(id, req);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    // A CHD holds all its tracks in one file, so it meets the full-cue rule without a sheet.
    id.is_chd = true;
    apply_netplay_disc_expect(id, req);
    // Track count, lead-out and fingerprint are still unset in req, and unset requirements do not
    // count against the disc.
    EXPECT_TRUE(id.netplay_ok);
    req.track_count = 3;
    apply_netplay_disc_expect(id, req);
    EXPECT_EQ(id.netplay_message, "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump).");
    req.track_count = 2;
    // The lead-out is compared only when this flag is set.
    req.check_leadout = true;
    req.leadout = 999;
    apply_netplay_disc_expect(id, req);
    EXPECT_EQ(id.netplay_message, "Disc lead-out LBA 1000 != required 999.");
    req.leadout = 1000;
    // Differs from the disc's ab only in letter case and is still refused: a required fingerprint
    // must be written in lower case, unlike the expected serial.
    req.toc_fingerprint = "AB";
    apply_netplay_disc_expect(id, req);
    EXPECT_EQ(id.netplay_message, "Disc TOC fingerprint does not match this build's required dump.");
    // The fingerprint still does not match, yet the message is about the TOC: that check comes
    // first, since the other fields mean nothing without it.
    id.toc_opened = false;
    apply_netplay_disc_expect(id, req);
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");
}

}  // namespace
