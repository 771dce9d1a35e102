// Cue sheet parser: a table of sheets covering the forgiving grammar (case, CRLF, quoting,
// REM lines containing FILE, gaps, mode sizes) and the FILE-name resolver.
#include "cdrom/cue_sheet.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

using namespace AmbertideV4;

namespace {

struct TrackWant {
    int number;
    bool audio;
    uint64_t file;
    uint32_t index1, index0;
    bool has_index0;
    uint32_t pregap, postgap;
    int size;
};

struct Case {
    const char* name;
    const char* text;
    size_t files;
    std::vector<TrackWant> tracks;
};

TEST(CueSheet, ParsesTableOfSheets) {
    const std::vector<Case> cases = {
        {"two files, data and audio",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n"
         "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         2,
         {{1, false, 0, 0, 0, false, 0, 0, 2352}, {2, true, 1, 150, 0, true, 0, 0, 2352}}},
        {"lower case and CRLF",
         "file \"a.bin\" binary\r\n  track 01 mode1/2048\r\n    index 01 00:00:00\r\n", 1,
         {{1, false, 0, 0, 0, false, 0, 0, 2048}}},
        {"pregap before index 1 counts, after is ignored",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:00:00\nPREGAP 00:05:00\n", 1,
         {{1, false, 0, 0, 0, false, 150, 0, 2352}}},
        {"postgap after index 1, ignored after next TRACK",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\nTRACK 02 AUDIO\n"
         "POSTGAP 00:01:00\nINDEX 01 00:10:00\n",
         1,
         {{1, false, 0, 0, 0, false, 0, 150, 2352}, {2, true, 0, 750, 0, false, 0, 0, 2352}}},
        {"index 2 and second index 1 ignored",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\nINDEX 02 00:00:20\nINDEX 01 00:00:30\n", 1,
         {{1, false, 0, 10, 0, false, 0, 0, 2352}}},
        {"mode sizes", "FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\nTRACK 02 CDI/2352\nINDEX 01 00:01:00\n"
                       "TRACK 03 MODE2/2324\nINDEX 01 00:02:00\nTRACK 04 CDG\nINDEX 01 00:03:00\n",
         1,
         {{1, false, 0, 0, 0, false, 0, 0, 2336}, {2, false, 0, 75, 0, false, 0, 0, 2352},
          {3, false, 0, 150, 0, false, 0, 0, 0}, {4, false, 0, 225, 0, false, 0, 0, 0}}},
        {"REM ending in FILE cancels the pending track",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nREM SOME FILE\nINDEX 01 00:00:00\n", 1, {}},
        {"REM with a word after FILE adds a file",
         "FILE a.bin BINARY\nREM FILE other.bin\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 2,
         {{1, false, 1, 0, 0, false, 0, 0, 2352}}},
        {"TRACK without mode is ignored",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02\nINDEX 01 00:00:00\n", 1,
         {{1, true, 0, 0, 0, false, 0, 0, 2352}}},
        {"index before any FILE is dropped", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 0, {}},
        {"empty quoted name adds no file", "FILE \"\" BINARY\n", 0, {}},
        {"empty sheet", "", 0, {}},
    };
    psx_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::write_file(dir / "s.cue", c.text);
        const CueSheet s = parse_cue_sheet(dir / "s.cue");
        EXPECT_TRUE(s.opened);
        ASSERT_EQ(s.files.size(), c.files);
        ASSERT_EQ(s.tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const auto& w = c.tracks[i];
            const auto& t = s.tracks[i];
            EXPECT_EQ(t.number, w.number);
            EXPECT_EQ(t.audio, w.audio);
            EXPECT_EQ(t.file_index, w.file);
            EXPECT_EQ(t.index1, w.index1);
            EXPECT_EQ(t.index0, w.index0);
            EXPECT_EQ(t.has_index0, w.has_index0);
            EXPECT_EQ(t.pregap, w.pregap);
            EXPECT_EQ(t.postgap, w.postgap);
            EXPECT_EQ(t.sector_size, w.size);
        }
    }
}

TEST(CueSheet, NamesTypesAndResolution) {
    psx_test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    psx_test::write_file(dir / "sub" / "Track 1.bin", "x");
    psx_test::write_file(dir / "MixedCase.BIN", "x");
    psx_test::write_file(dir / "s.cue",
                         "FILE \"sub\\Track 1.bin\" BINARY\n"
                         "FILE mixedcase.bin Binary\n"
                         "FILE \"song.wav\" WAVE\n");
    const CueSheet s = parse_cue_sheet(dir / "s.cue");
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].name, "sub\\Track 1.bin");
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, dir.path() / "sub" / "Track 1.bin");
    EXPECT_EQ(s.files[1].name, "mixedcase.bin");
    EXPECT_TRUE(s.files[1].is_binary);
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_EQ(s.files[1].path.filename(), "MixedCase.BIN");
    EXPECT_FALSE(s.files[2].is_binary);
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
}

TEST(CueSheet, QueriesAndExtensions) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "a.bin", "x");
    psx_test::write_file(dir / "b.bin", "x");
    psx_test::write_file(dir / "s.cue",
                         "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                         "FILE b.bin BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n");
    const CueSheet s = parse_cue_sheet(dir / "s.cue");
    EXPECT_TRUE(s.usable());
    EXPECT_EQ(s.data_file_index(), 1u);
    const CueSheet missing = parse_cue_sheet(dir / "none.cue");
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.data_file_index(), 0u);
    EXPECT_TRUE(path_has_extension_ci("x/GAME.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("game.Chd", ".CHD"));
    EXPECT_FALSE(path_has_extension_ci(".cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cue2", ".cue"));
    EXPECT_THROW(path_has_extension_ci("a.cue", nullptr), std::logic_error);
}

}  // namespace
