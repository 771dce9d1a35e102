// The demo disc's game description and our mod package "demo-caption" as the product reads them
// from beside its executable: the modding guide's examples (the mod test checks they stand there
// word for word) and the launcher's Mods-page run use the same texts. The texture-pack package
// "demo-textures" serves the launcher mod table's test and its Mods-page run alike.
#pragma once
#include <filesystem>
#include <string>

namespace psx_test {

// Where the product finds the package's manifest, relative to its folder.
inline constexpr char kDemoCaptionManifestPath[] = "mods/installed/demo-caption/1.0.0/manifest.toml";

// game.toml of one of our guest programs booted from a disc (loaded at 0x80010000).
std::string guest_game_toml(const std::string& name, const std::string& id, const std::string& exe);
// mods/state.toml with one feature of one package enabled.
std::string feature_state_toml(const std::string& package, const std::string& feature);
// game.toml of the demo disc; `widescreen` adds the modding guide's 16:9 and widescreen sections.
std::string demo_game_toml(bool widescreen);
// The package's manifest: its feature "caption" rewrites the demo's caption "cube" to "MOD!" and
// its title line to " MOD ON!" at the game's entry.
std::string demo_caption_manifest();
// Writes game.toml and the package's manifest under `dir` (folders made as needed).
void install_demo_caption(const std::filesystem::path& dir, bool widescreen);

// Writes the package "demo-textures" under `dir`'s mods/installed: its feature "hd" has a
// boolean option, a pack-folder resource for the game DEMO and the built-in HD-texture plugin.
void install_demo_textures(const std::filesystem::path& dir);

}  // namespace psx_test
