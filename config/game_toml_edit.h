// In-place editing of one [controller] switch of game.toml, as text, so the author's comments,
// order and spacing survive. Start-up stores the launcher's multitap-analog choice with it.
#pragma once
#include <filesystem>

namespace AmbertideV4 {

// Sets `key = true|false` in [controller] of `path` (creating the table, or the file, when
// missing). True when the file now holds the new text; false for a null or empty key, an
// unreadable file or a failed write (the old file then stays whole). The file is written only
// when its text changes.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace AmbertideV4
