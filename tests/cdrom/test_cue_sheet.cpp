// Cue sheet parser: a table of sheets covering the forgiving grammar (case, CRLF, quoting,
// REM and TITLE lines containing FILE, gaps, mode sizes), the values a CD cannot hold, and the
// FILE-name resolver.
#include "cdrom/cue_sheet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/test_paths.h"

using namespace AmbertideV4;

namespace {

// Expected fields of one parsed track. The table rows fill it by position, so the field order here
// is the order of the values in every row; a field added or moved means changing the rows too.
struct TrackWant {
    int number;
    bool audio;
    // Zero-based position in the sheet's list of FILE lines: track 2 of the first row plays from
    // b.bin, so it wants 1.
    uint64_t file;
    // Positions in frames, 75 to the second, counted from the start of the track's own file: INDEX
    // 01 00:02:00 in b.bin is 2 * 75 = 150, whatever the length of a.bin.
    uint32_t index1, index0;
    // Needed because an index0 of 0 is ambiguous: it stands both for INDEX 00 at 00:00:00 and for
    // no INDEX 00 at all.
    bool has_index0;
    // Lengths in frames from the PREGAP and POSTGAP commands only. A gap between INDEX 00 and
    // INDEX 01 is not counted here: track 2 of the first row has 150 such frames and a pregap of
    // 0.
    uint32_t pregap, postgap;
    // Bytes per sector; 0 is expected for the modes MODE2/2324 and CDG, whose tracks are still
    // listed.
    int size;
};

struct Case {
    const char* name;
    const char* text;
    size_t files;
    // In sheet order; an empty list means that the parse must yield no track.
    std::vector<TrackWant> tracks;
};

TEST(CueSheet, ParsesTableOfSheets) {
    // Times are worked out as (minutes * 60 + seconds) * 75 + frames: 00:10:00 gives 750, and the
    // largest, 99:59:74, gives 5999 * 75 + 74 = 449999.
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
        {"only a FILE command word is a FILE line: REM ending in FILE",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nREM SOME FILE\nINDEX 01 00:00:00\n", 1,
         {{1, false, 0, 0, 0, false, 0, 0, 2352}}},
        {"only a FILE command word is a FILE line: REM with a word after FILE",
         "FILE a.bin BINARY\nREM FILE other.bin\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 1,
         {{1, false, 0, 0, 0, false, 0, 0, 2352}}},
        {"only a FILE command word is a FILE line: a TITLE naming FILE keeps the track",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \"Final FILE\"\n"
         "INDEX 01 00:10:00\n",
         1, {{1, false, 0, 0, 0, false, 0, 0, 2352}, {2, true, 0, 750, 0, false, 0, 0, 2352}}},
        {"largest CD values", "FILE a.bin BINARY\nTRACK 99 AUDIO\nPREGAP 99:59:74\nINDEX 00 00:00:00\nINDEX 01 99:59:74\n",
         1, {{99, true, 0, 449999, 0, true, 449999, 0, 2352}}},
        {"TRACK without mode is ignored",
         "FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02\nINDEX 01 00:00:00\n", 1,
         {{1, true, 0, 0, 0, false, 0, 0, 2352}}},
        {"index before any FILE is dropped", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 0, {}},
        {"empty quoted name adds no file", "FILE \"\" BINARY\n", 0, {}},
        {"empty sheet", "", 0, {}},
    };
    // The BINs that the sheets name are not created here, so a missing file must still be listed
    // and must not set a problem.
    psx_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::write_file(dir / "s.cue", c.text);
        const CueSheet s = parse_cue_sheet(dir / "s.cue");
        // True for the empty sheet as well: it tells that the sheet could be read, not that it
        // holds anything.
        EXPECT_TRUE(s.opened);
        // Lines the parser ignores are not problems: a TRACK without a mode, a second INDEX 01 or
        // a late PREGAP leaves this empty.
        EXPECT_EQ(s.problem, "");
        ASSERT_EQ(s.files.size(), c.files);
        // The loop below indexes s.tracks by the expected count, so a mismatch has to end the test
        // here rather than read past the end.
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

// Each body carries a fault that must be reported with its line number and must make the sheet
// unusable, even where the tracks around it parse.
TEST(CueSheet, ValuesACdCannotHoldAreNamedAndMakeTheSheetUnusable) {
    struct Bad {
        const char* body;  // after a FILE line naming an existing a.bin
        // Only the beginning of the message is compared, so a row may leave out the tail, such as
        // the list of allowed ranges that the first row spells out.
        const char* problem;
    };
    // The minutes 4294967295 become -1 when forced into a signed 32-bit integer, so that row
    // checks that the value is refused and quoted as written. A FILE without a TRACK is reported
    // at the line of that FILE, although this is known only at the next FILE or at the end of the
    // sheet.
    const Bad cases[] = {
        {"TRACK 01 MODE1/2352\nPREGAP -1:00:00\nINDEX 01 00:00:00\n",
         "line 3: PREGAP -1:00:00 is not a CD time (minutes 0-99, seconds 0-59, frames 0-74)"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nPOSTGAP 00:60:00\n", "line 4: POSTGAP 00:60:00 is not a CD time"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:75\n", "line 3: INDEX 01 00:00:75 is not a CD time"},
        {"TRACK 01 MODE1/2352\nINDEX 01 100:00:00\n", "line 3: INDEX 01 100:00:00 is not a CD time"},
        {"TRACK 01 MODE1/2352\nINDEX 01 4294967295:00:00\n", "line 3: INDEX 01 4294967295:00:00 is not a CD time"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00\n", "line 3: INDEX 01 00:00 is not a CD time"},
        {"TRACK 01 MODE1/2352\nINDEX 100 00:00:00\n", "line 3: INDEX 100 is not an index number (0-99)"},
        {"TRACK 01 MODE1/2352\nINDEX -1 00:00:00\n", "line 3: INDEX -1 is not an index number (0-99)"},
        {"TRACK 00 MODE1/2352\nINDEX 01 00:00:00\n", "line 2: TRACK 00 is not a track number (1-99)"},
        {"TRACK 100 AUDIO\nINDEX 01 00:00:00\n", "line 2: TRACK 100 is not a track number (1-99)"},
        {"TRACK -5 AUDIO\nINDEX 01 00:00:00\n", "line 2: TRACK -5 is not a track number (1-99)"},
        // Out of order: one number twice, a track's pregap start after the track began, a
        // file that no track plays.
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n",
         "line 4: TRACK 01 is given twice; track numbers must rise through the sheet"},
        {"TRACK 02 MODE1/2352\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n",
         "line 4: TRACK 01 comes after track 2; track numbers must rise through the sheet"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:02:00\nINDEX 00 00:00:00\n",
         "line 4: INDEX 00 of track 1 comes after its INDEX 01"},
        {"FILE b.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "line 1: FILE a.bin holds no TRACK"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\n", "line 4: FILE b.bin holds no TRACK"},
    };
    psx_test::TempDir dir;
    // Four raw sectors. With the file present, rows that name only a.bin cannot be unusable merely
    // because it is missing.
    psx_test::write_file(dir / "a.bin", std::string(2352 * 4, '\0'));
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.body);
        psx_test::write_file(dir / "s.cue", std::string("FILE a.bin BINARY\n") + c.body);
        const CueSheet s = parse_cue_sheet(dir / "s.cue");
        // rfind with position 0 looks only at the start of the text, so a result of 0 means that
        // the message begins with the expected words.
        EXPECT_EQ(s.problem.rfind(c.problem, 0), 0u) << s.problem;
        EXPECT_FALSE(s.usable());
        // The faulty line is skipped: no huge gap or position reaches the reader.
        for (const CueTrack& t : s.tracks) EXPECT_LT(t.index1 + t.pregap + t.postgap, 450000u);
    }

    // More than a CD's 99 tracks.
    std::string many = "FILE a.bin BINARY\n";
    for (int i = 1; i <= 99; ++i) many += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:00\n";
    psx_test::write_file(dir / "s.cue", many + "TRACK 99 AUDIO\nINDEX 01 00:00:00\n");
    CueSheet s = parse_cue_sheet(dir / "s.cue");
    // The repeated track is dropped and the 99 before it stay, so a sheet with a problem can still
    // hold tracks; usable() is what tells them apart.
    EXPECT_EQ(s.tracks.size(), 99u);
    EXPECT_EQ(s.problem, "line 200: TRACK 99 is given twice; track numbers must rise through the sheet");

    // Something far larger than a cue sheet is not read line by line.
    psx_test::write_file(dir / "big.cue", std::string((1u << 20) + 1, 'x'));
    // One byte over 1 MiB: 1048576 + 1.
    s = parse_cue_sheet(dir / "big.cue");
    // The message has no line number because it concerns the file as a whole.
    EXPECT_EQ(s.problem, "it is 1048577 bytes, far more than any cue sheet");
    EXPECT_FALSE(s.usable());
}

// Nothing writes to either pipe, and a plain open of a FIFO for reading waits for a writer. A
// parser that opened one before checking its type would hang this test instead of failing it.
TEST(CueSheet, OnlyRegularFilesAreRead) {
    psx_test::TempDir dir;
    // A FIFO as the sheet, or as a FILE it names, must not block the parse.
    ASSERT_EQ(mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    const CueSheet fifo = parse_cue_sheet(dir / "pipe.cue");
    EXPECT_FALSE(fifo.opened);
    EXPECT_EQ(fifo.problem, "it is not a regular file");
    // The sheet itself is well formed, so the FIFO is what makes it unusable.
    psx_test::write_file(dir / "s.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    const CueSheet s = parse_cue_sheet(dir / "s.cue");
    // The entry is kept with exists false instead of being dropped, so file indexes still match
    // the FILE lines.
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_FALSE(s.files[0].exists);
    EXPECT_FALSE(s.usable());
}

TEST(CueSheet, NamesTypesAndResolution) {
    psx_test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    psx_test::write_file(dir / "sub" / "Track 1.bin", "x");
    // On a case-sensitive file system the sheet's spelling, mixedcase.bin, does not exist; it is
    // found only by comparing names without regard to case.
    psx_test::write_file(dir / "MixedCase.BIN", "x");
    psx_test::write_file(dir / "s.cue",
                         "FILE \"sub\\Track 1.bin\" BINARY\n"
                         "FILE mixedcase.bin Binary\n"
                         "FILE \"song.wav\" WAVE\n");
    const CueSheet s = parse_cue_sheet(dir / "s.cue");
    ASSERT_EQ(s.files.size(), 3u);
    // The name stays as the sheet writes it, backslash included; only the path is translated to a
    // real location.
    EXPECT_EQ(s.files[0].name, "sub\\Track 1.bin");
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[0].path, dir.path() / "sub" / "Track 1.bin");
    EXPECT_EQ(s.files[1].name, "mixedcase.bin");
    EXPECT_TRUE(s.files[1].is_binary);
    EXPECT_TRUE(s.files[1].exists);
    // The path takes the spelling found on disk, so it can be opened as it stands.
    EXPECT_EQ(s.files[1].path.filename(), "MixedCase.BIN");
    EXPECT_FALSE(s.files[2].is_binary);
    EXPECT_TRUE(s.has_non_binary_file());
    // This sheet has no TRACK and its WAVE file is not on disk either, so the WAVE type is checked
    // by the two lines above, not by this one.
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
    // Track 1 in file 0 is audio, so the answer is the file of the data track, not simply the
    // first file.
    EXPECT_EQ(s.data_file_index(), 1u);
    const CueSheet missing = parse_cue_sheet(dir / "none.cue");
    EXPECT_FALSE(missing.opened);
    // 0 is also the index of a real first file, so the result alone does not show that a data
    // track was found.
    EXPECT_EQ(missing.data_file_index(), 0u);
    EXPECT_TRUE(path_has_extension_ci("x/GAME.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("game.Chd", ".CHD"));
    // A name that is nothing but the extension counts as having none, as std::filesystem treats
    // dot files.
    EXPECT_FALSE(path_has_extension_ci(".cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cue2", ".cue"));
    // A null extension is a mistake of the caller and is thrown as one, not answered with false.
    EXPECT_THROW(path_has_extension_ci("a.cue", nullptr), std::logic_error);
}

}  // namespace
