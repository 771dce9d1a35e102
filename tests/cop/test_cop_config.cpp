// Field-of-view scale from game.toml, and the ordering-table hints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cop/nd_intro_ot.h"
#include "cop/projection_scale_config.h"
#include "tests/support/test_paths.h"

namespace {

// Feeds sample inputs to two small pieces of configuration state and checks what they keep. The
// first test writes each body to a temporary game.toml, loads it and compares both the returned
// scale and the exact presence or absence of a warning on stderr. The second passes addresses to
// the ordering-table hints, which persist between calls, so it resets them first and its later
// steps depend on the earlier ones.
TEST(ProjectionScaleConfig, ValuesAndMessages) {
    psx_test::TempDir dir;
    struct Case {
        const char* body;
        double want;
        const char* message;  // substring expected on stderr, or "" for silence
    } cases[] = {
        {"[video]\nfov_scale = 1.25\n", 1.25, ""},
        {"[video]\nfov_scale = 2\n", 2.0, ""},
        {"[video]\nfov_scale = 8\n", 8.0, ""},
        {"[video]\nfov_scale = 8.5\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = 0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = -1.0\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = inf\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = nan\n", 1.0, "must be > 0 and <= 8"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "must be a number"},
        {"[audio]\nvolume = 3\n", 1.0, ""},
        {"this is = = not toml", 1.0, "ignored ("},
    };
    for (const auto& c : cases) {
        const auto path = dir / "game.toml";
        psx_test::write_file(path, c.body);
        testing::internal::CaptureStderr();
        const double got = psx_projection_scale_load_config(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.want) << c.body;
        // An empty message demands complete silence, which also covers a file with no [video]
        // table: it yields 1.0 without a warning.
        if (*c.message) {
            // The warning is matched in pieces, so the TOML parser's own wording for a malformed
            // file is not pinned down.
            EXPECT_NE(err.find("ambertide: [video] fov_scale ignored ("), std::string::npos) << c.body;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("; using 1.0 (faithful)\n"), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "") << c.body;
        }
    }
}

TEST(OrderingTableHints, WindowAndTags) {
    psx_nd_ot_reset();
    psx_nd_note_wood_batch_ot(0x800F7FFC);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F7FFCu);
    // One address lies above the accepted range, one below it, and 0x800F0002 is inside but not
    // word-aligned. A rejected note must leave the earlier hint in place rather than clear it.
    for (uint32_t bad : {0x800F8000u, 0x800EFFFCu, 0x800F0002u}) {
        psx_nd_note_wood_batch_ot(bad);
        psx_nd_note_sibling_ot_hint(bad);
    }
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F7FFCu);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0u);
    psx_nd_note_wood_batch_ot_tagged(0x800F1000, 0x574F4C47);  // "GLOW"
    // An untagged note cannot displace a tagged one, so 0x800F1000 stays.
    psx_nd_note_wood_batch_ot(0x800F2000);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F1000u);
    psx_nd_note_wood_batch_ot_tagged(0x800F3000, 0x45444F43);  // "CODE" outranks "GLOW"
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F3000u);
}

}  // namespace
