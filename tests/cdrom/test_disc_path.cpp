// Disc path resolution: what gets mounted for a chosen CHD, cue sheet, BIN of a cue, or broken
// cue sheet, and the exact sentences the player sees.
#include "cdrom/disc_path.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

using namespace AmbertideV4;
namespace fs = std::filesystem;

namespace {

// Sheet shared by several tests: a data track in t1.bin and an audio track in t2.bin, each INDEX
// counted from the start of its own file. Whether it is usable depends on which of the two files a
// test creates beside it.
const char* kTwoTrack =
    "FILE \"t1.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
    "FILE \"t2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";

TEST(DiscPath, ChdAndUsableCue) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "g.CHD", "x");
    // The file holds a single byte, so the expected result rests on the name, with its extension
    // in upper case, and not on valid CHD contents.
    auto r = resolve_disc_path(dir / "g.CHD");
    EXPECT_EQ(r.mount, dir / "g.CHD");
    EXPECT_FALSE(r.via_cue || r.redirected || r.fell_back);
    EXPECT_TRUE(r.message.empty());

    psx_test::write_file(dir / "t1.bin", "x");
    psx_test::write_file(dir / "t2.bin", "x");
    psx_test::write_file(dir / "g.CUE", kTwoTrack);
    r = resolve_disc_path(dir / "g.CUE");
    EXPECT_TRUE(r.via_cue);
    EXPECT_EQ(r.mount, dir / "g.CUE");
    // The sheet is what gets mounted, while data_file names the BIN behind its data track.
    EXPECT_EQ(r.data_file, dir / "t1.bin");
    EXPECT_TRUE(r.message.empty());
}

TEST(DiscPath, BinRedirectsToOwningCue) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "t1.bin", "x");
    psx_test::write_file(dir / "t2.bin", "x");
    // The sheet's stem has nothing in common with t1.bin, so a search by stem alone would miss it;
    // its FILE lines make the link.
    psx_test::write_file(dir / "other name.cue", kTwoTrack);
    auto r = resolve_disc_path(dir / "t1.bin");
    EXPECT_TRUE(r.redirected);
    EXPECT_TRUE(r.via_cue);
    EXPECT_EQ(r.mount, dir / "other name.cue");
    EXPECT_EQ(r.message,
              "Mounting \"other name.cue\" instead of \"t1.bin\" so the disc's 2 tracks (including CD audio) are available.");
    // One-track sheet of the same stem: redirected silently.
    psx_test::write_file(dir / "SOLO.BIN", "x");
    psx_test::write_file(dir / "SOLO.cue", "FILE SOLO.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    // The folder now holds two sheets and "other name.cue" does not name SOLO.BIN, so taking the
    // first sheet found would not be enough.
    r = resolve_disc_path(dir / "SOLO.BIN");
    EXPECT_TRUE(r.redirected);
    EXPECT_EQ(r.mount, dir / "SOLO.cue");
    EXPECT_TRUE(r.message.empty());
    // A BIN no sheet names stays as chosen.
    psx_test::write_file(dir / "lone.img", "x");
    r = resolve_disc_path(dir / "lone.img");
    EXPECT_FALSE(r.redirected);
    EXPECT_EQ(r.mount, dir / "lone.img");
}

TEST(DiscPath, BrokenCueFallsBackOrExplains) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "t1.bin", "x");
    psx_test::write_file(dir / "g.cue", kTwoTrack);  // t2.bin missing
    auto r = resolve_disc_path(dir / "g.cue");
    EXPECT_TRUE(r.fell_back);
    EXPECT_EQ(r.mount, dir / "t1.bin");
    // After a fallback both fields name the BIN, unlike the usable sheet above, where they differ.
    EXPECT_EQ(r.data_file, r.mount);
    EXPECT_EQ(r.message,
              "The cue sheet \"g.cue\" does not resolve to a usable BINARY payload; falling back to \"t1.bin\". CD audio "
              "tracks described by the cue will not be available.");

    psx_test::write_file(dir / "h.cue", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                        "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    // Neither named file exists and nothing shares the stem "h", so the mount stays on the sheet
    // and the message lists the missing names in sheet order. t1.bin lies in the folder but does
    // not belong to h.cue, so it is not taken.
    r = resolve_disc_path(dir / "h.cue");
    EXPECT_FALSE(r.fell_back);
    EXPECT_EQ(r.mount, dir / "h.cue");
    EXPECT_EQ(r.message, "The cue sheet \"h.cue\" references files that are not next to it: \"a.bin\", \"b.bin\".");
    psx_test::write_file(dir / "h.img", "x");
    // The sheet does not name h.img; the shared stem makes it the fallback. The same call gave
    // another answer before the file existed, so the result follows the folder's present contents.
    r = resolve_disc_path(dir / "h.cue");
    EXPECT_TRUE(r.fell_back);
    EXPECT_EQ(r.mount, dir / "h.img");

    psx_test::write_file(dir / "w.cue", "FILE s.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // s.wav does not exist either, yet the payload type is what gets reported, not the missing
    // file.
    r = resolve_disc_path(dir / "w.cue");
    EXPECT_EQ(r.message, "The cue sheet \"w.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
                         "sector geometry and cannot be mounted.");
    psx_test::write_file(dir / "e.cue", "");
    EXPECT_EQ(resolve_disc_path(dir / "e.cue").message, "The cue sheet \"e.cue\" names no FILE.");
    EXPECT_EQ(resolve_disc_path(dir / "gone.cue").message, "The cue sheet \"gone.cue\" could not be read.");

    // A sheet with a value no CD holds is refused as it is, though its BIN is there to fall back to.
    psx_test::write_file(dir / "p.cue", "FILE t1.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP -1:00:00\nINDEX 01 00:00:00\n");
    r = resolve_disc_path(dir / "p.cue");
    EXPECT_FALSE(r.fell_back);
    EXPECT_EQ(r.mount, dir / "p.cue");
    // PREGAP stands on the sheet's third line, so the message counts lines from 1 and quotes the
    // value as written.
    EXPECT_EQ(r.message, "The cue sheet \"p.cue\" cannot be used: line 3: PREGAP -1:00:00 is not a CD time (minutes "
                         "0-99, seconds 0-59, frames 0-74).");
}

TEST(DiscPath, RelativePathBecomesAbsolute) {
    const auto r = resolve_disc_path("some/relative.iso");
    EXPECT_TRUE(r.chosen.is_absolute());
    EXPECT_EQ(r.chosen, fs::current_path() / "some/relative.iso");
}

}  // namespace
