// ISO 9660 access on images made by genisoimage at test time: listings agree with isoinfo and
// with the files put in, lookups are case-insensitive and one level deep, and malformed
// directory records and oversized directory extents are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "cdrom/iso_reader.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"
#include "tools/disc_image/disc_sectors.h"

using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

const std::map<std::string, std::string>& sample_files() {
    static const std::map<std::string, std::string> f = {
        {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n"},
        {"SLUS_000.01", std::string(5000, 'x') + "end"},
        {"DATA/MOVIE.STR", std::string(70000, 'm')},
        {"DATA/README.TXT", "hello"},
    };
    return f;
}

// name -> extent LBA, as isoinfo -l lists the directory `dir` ("/" or "/DATA/").
std::map<std::string, uint32_t> isoinfo_listing(const std::filesystem::path& iso, const std::string& dir) {
    // isoinfo -l prints "Directory listing of /DATA/" blocks; each line ends "[ lba flags]  NAME;1 ".
    const std::string out = psx_test::run_capture("isoinfo -l -i '" + iso.string() + "' 2>/dev/null");
    std::map<std::string, uint32_t> names;
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("Directory listing of ", 0) == 0) {
            current = line.substr(21);
            continue;
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        const size_t lb = line.find('[');
        if (current != dir || lb == std::string::npos) continue;
        const uint32_t lba = static_cast<uint32_t>(std::stoul(line.substr(lb + 1)));
        std::string name = line.substr(line.rfind(' ') + 1);
        const size_t semi = name.find(';');
        if (semi != std::string::npos) name = name.substr(0, semi);
        if (name != "." && name != "..") names[name] = lba;
    }
    return names;
}

TEST(Iso9660, ListingsLookupsAndReadsOnGeneratedImage) {
    psx_test::TempDir dir;
    const auto iso = psx_test::make_iso(dir.path(), "v.iso", sample_files(), "MY GAME");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    // The same volume as a raw Mode 2 BIN must behave identically.
    const auto cooked = psx_test::read_bytes(iso);
    psx_test::write_bytes(dir / "v.bin", disc_image::raw_from_cooked(cooked, 0, disc_image::SectorMode::Mode2Form1));
    for (const auto& image : {iso, dir / "v.bin"}) {
        SCOPED_TRACE(image.string());
        ISOReader r;
        ASSERT_TRUE(r.Open(image.string()));
        EXPECT_EQ(r.GetVolumeID(), "MYGAME");
        std::map<std::string, uint32_t> root, data;
        for (const auto& e : r.ListFiles("")) root[e.name] = e.lba;
        for (const auto& e : r.ListFiles("data")) data[e.name] = e.lba;
        EXPECT_EQ(root.size(), 3u);
        EXPECT_EQ(data.size(), 2u);
        EXPECT_EQ(root, isoinfo_listing(iso, "/"));
        EXPECT_EQ(data, isoinfo_listing(iso, "/DATA/"));

        ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("system.cnf", &e));
        EXPECT_EQ(e.name, "SYSTEM.CNF");
        EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", &e));
        EXPECT_TRUE(r.FindFile("DATA/readme.txt", &e));
        EXPECT_TRUE(r.FindFile("\\SYSTEM.CNF", &e));
        EXPECT_TRUE(r.FindFile("DATA\\README.TXT", &e));
        EXPECT_FALSE(r.FindFile("\\DATA\\README.TXT", &e));
        EXPECT_TRUE(r.FindFile("DATA", &e));
        EXPECT_TRUE(e.is_directory);

        for (const auto& [name, content] : sample_files()) {
            SCOPED_TRACE(name);
            std::vector<uint8_t> buf(content.size() + 100);
            ASSERT_EQ(r.ReadFile(name, buf.data(), buf.size()), content.size());
            EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(content.size())), content);
            EXPECT_EQ(r.GetFileSize(name), content.size());
        }
        std::vector<uint8_t> small(10);
        EXPECT_EQ(r.ReadFile("DATA/MOVIE.STR", small.data(), small.size()), 10u);
        EXPECT_EQ(r.ReadFile("NOPE", small.data(), small.size()), 0u);
        EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 10), 0u);
    }
}

TEST(Iso9660, DirectoryRecordsAreBoundsChecked) {
    uint8_t rec[64] = {0};
    rec[0] = 40;
    rec[2] = 20;         // LBA 20
    rec[10] = 0x10;      // size 16
    rec[25] = 0x02;      // directory
    rec[32] = 6;
    std::memcpy(rec + 33, "ABC;1", 5);
    rec[38] = 'x';
    ISOFileEntry e;
    ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec, &e));
    EXPECT_EQ(e.name, "ABC");
    EXPECT_EQ(e.lba, 20u);
    EXPECT_TRUE(e.is_directory);
    rec[32] = 1;
    rec[33] = 1;
    ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec, &e));
    EXPECT_EQ(e.name, "..");
    // An identifier longer than its record, a record longer than the bytes available, and a
    // record too short to hold an identifier are all refused.
    rec[32] = 200;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec, &e));
    rec[32] = 6;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecordBounded(rec, 39, &e));
    EXPECT_TRUE(ISOReader::ParseDirectoryRecordBounded(rec, 40, &e));
    rec[0] = 32;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec, &e));
    rec[0] = 40;
    rec[32] = 0;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec, &e));
}

TEST(Iso9660, HostileVolumesAreRefusedQuietly) {
    psx_test::TempDir dir;
    const auto iso = psx_test::make_iso(dir.path(), "v.iso", sample_files(), "VOL");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    auto bytes = psx_test::read_bytes(iso);
    // Root directory size of 4 GiB - 1 in the volume descriptor: larger than the image.
    auto huge = bytes;
    for (int i = 0; i < 4; ++i) huge[16 * 2048 + 166 + i] = 0xFF;
    psx_test::write_bytes(dir / "huge.iso", huge);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "huge.iso").string()));
    EXPECT_TRUE(r.ListFiles("").empty());
    EXPECT_TRUE(r.ListFilesByLBA(18, 0xFFFFFFFFu).empty());
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
    // Every root record's identifier length raised past its record: nothing is listed, no read
    // past the buffer.
    auto ids = bytes;
    const uint32_t root_lba = ISOReader::Read733(ids.data() + 16 * 2048 + 158);
    for (size_t d = size_t(root_lba) * 2048; d < size_t(root_lba + 1) * 2048 && ids[d] != 0; d += ids[d]) ids[d + 32] = 0xFF;
    psx_test::write_bytes(dir / "ids.iso", ids);
    ASSERT_TRUE(r.Open((dir / "ids.iso").string()));
    EXPECT_TRUE(r.ListFiles("").empty());
    // A directory recorded with size 0 is listed as one sector.
    auto zero = bytes;
    for (size_t d = size_t(root_lba) * 2048; d < size_t(root_lba + 1) * 2048 && zero[d] != 0; d += zero[d])
        if (zero[d + 32] == 4 && std::memcmp(&zero[d + 33], "DATA", 4) == 0) std::memset(&zero[d + 10], 0, 8);
    psx_test::write_bytes(dir / "zero.iso", zero);
    ASSERT_TRUE(r.Open((dir / "zero.iso").string()));
    EXPECT_EQ(r.ListFiles("DATA").size(), 2u);
    EXPECT_EQ(r.GetFileSize("DATA/README.TXT"), 5u);
    // An audio disc (no volume descriptor): opens, nothing to list.
    psx_test::write_bytes(dir / "audio.bin", disc_image::audio_sectors(40, 3));
    ASSERT_TRUE(r.Open((dir / "audio.bin").string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_TRUE(r.ListFiles("").empty());
}

}  // namespace
