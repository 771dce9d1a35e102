// Demo game description and mod package fixtures (see the header).
#include "tests/support/mod_fixtures.h"

#include "tests/support/test_paths.h"

namespace psx_test {

// The three arguments go between TOML quotes unescaped, so they must hold no quote or backslash.
std::string guest_game_toml(const std::string& name, const std::string& id, const std::string& exe) {
    return "[game]\nname = \"" + name + "\"\nid = \"" + id + "\"\nexe = \"" + exe +
           "\"\nload_address = \"0x80010000\"\ntext_size = \"0x2000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n";
}

// format_version stands before the [[feature]] header because a TOML key belongs to the last table
// opened above it.
std::string feature_state_toml(const std::string& package, const std::string& feature) {
    return "format_version = 2\n\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature +
           "\"\nenabled = true\n";
}

std::string demo_game_toml(bool widescreen) {
    std::string text = guest_game_toml("Demo cube", "DEMO", "DEMO.EXE");
    // The raw string begins with a line break, which leaves a blank line after the [recompiler]
    // table. Appending whole tables at the end keeps the earlier keys in their own tables.
    if (widescreen) text += R"(
[video]
aspect_ratio = "16:9"

[widescreen]
gte_game_mode = true
)";
    return text;
}

// Each patch replaces exactly as many bytes as it expects, eight at the first address and four at
// the second, so nothing after them shifts.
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
    // The manifest lies four folders below `dir`, so creating its parent also creates `dir`
    // itself, and both writes below find their folder.
    std::filesystem::create_directories((dir / kDemoCaptionManifestPath).parent_path());
    write_file(dir / "game.toml", demo_game_toml(widescreen));
    write_file(dir / kDemoCaptionManifestPath, demo_caption_manifest());
}

// Writes only the manifest; a game.toml with the id DEMO has to be put in place separately.
void install_demo_textures(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "mods/installed/demo-textures/1.0.0/manifest.toml";
    std::filesystem::create_directories(file.parent_path());
    write_file(file, R"toml(format_version = 7
id = "demo-textures"
version = "1.0.0"
name = "Demo textures"

[[target]]
game_id = "DEMO"

[[feature]]
id = "hd"
name = "HD textures"

[[option]]
feature = "hd"
id = "replacements"
label = "Replace textures"
type = "boolean"
default = "true"

[[resource]]
feature = "hd"
id = "pack"
label = "Texture pack"
format = "folder"
file_description = "HD texture pack"
texture_game_id = "DEMO"

[[plugin]]
feature = "hd"
id = "psx.hd-textures"
)toml");
}

}  // namespace psx_test
