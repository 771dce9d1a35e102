// Field-of-view scale from game.toml: accepted values, and the message for each rejected one.
#include <gtest/gtest.h>

#include <string>

#include "config/projection_scale.h"
#include "tests/support/test_paths.h"

namespace {

// Both ends of the range are pinned: 8 is accepted while 8.5 and 0 are refused. NaN needs its own
// row because it compares false with everything, so a test for values that are too low or too high
// would let it through.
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
        // Capture wraps only the load, so the text compared below comes from that call alone.
        testing::internal::CaptureStderr();
        const double got = psx_projection_scale_load_config(path);
        const std::string err = testing::internal::GetCapturedStderr();
        // Exact comparison is fine here, since 1.25, 2, 8 and 1 have exact binary forms.
        EXPECT_EQ(got, c.want) << c.body;
        // The message is checked in three parts, which leaves the TOML parser's own wording for
        // the malformed row free to change.
        if (*c.message) {
            EXPECT_NE(err.find("ambertide: [video] fov_scale ignored ("), std::string::npos) << c.body;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("; using 1.0 (faithful)\n"), std::string::npos) << err;
        } else {
            // A file without the key is no mistake: the [audio] row yields 1.0 and must print
            // nothing.
            EXPECT_EQ(err, "") << c.body;
        }
    }
}

}  // namespace
