// Demo game description and mod package fixtures (see the header).
#include "tests/support/mod_fixtures.h"

#include "tests/support/test_paths.h"

namespace psx_test {

std::string demo_game_toml(bool widescreen) {
    std::string text = R"([game]
name = "Demo cube"
id = "DEMO"
exe = "DEMO.EXE"
load_address = "0x80010000"
text_size = "0x2000"

[recompiler]
seeds = "seeds.txt"
)";
    if (widescreen) text += R"(
[video]
aspect_ratio = "16:9"

[widescreen]
gte_game_mode = true
)";
    return text;
}

std::string demo_caption_manifest() {
    return R"(format_version = 4
id = "demo-caption"
version = "1.0.0"
name = "Demo caption"

[[target]]
game_id = "DEMO"

[[feature]]
id = "caption"
name = "New caption"

[[patch]]
feature = "caption"
target = "main_exe"
address = 0x80010E1D
expected = "4d 42 45 52 54 49 44 45"
replace = "20 4d 4f 44 20 4f 4e 21"

[[patch]]
feature = "caption"
target = "main_exe"
address = 0x80010DA6
expected = "63 75 62 65"
replace = "4d 4f 44 21"
)";
}

void install_demo_caption(const std::filesystem::path& dir, bool widescreen) {
    std::filesystem::create_directories((dir / kDemoCaptionManifestPath).parent_path());
    write_file(dir / "game.toml", demo_game_toml(widescreen));
    write_file(dir / kDemoCaptionManifestPath, demo_caption_manifest());
}

}  // namespace psx_test
