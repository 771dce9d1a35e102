// The search for a player's retail BIOS image near the game: the file names (from the first row
// of the known-images table), the sub-folders tried at each folder, and the climb towards the
// root. Both the runtime's start-up and the setup host look this way; each decides what a found
// file must be. Main thread (or the setup host's worker), files only.
#pragma once
#include <filesystem>
#include <functional>
#include <vector>

// The first file, in search order, that `accept` takes: from each start folder in turn, that
// folder and its ancestors nearest first (at most `max_levels` of them; 0 climbs to the root),
// and in each every sub-folder and candidate name in order. Empty when none is taken.
std::filesystem::path psx_bios_search_near(const std::vector<std::filesystem::path>& starts, int max_levels,
                                           const std::function<bool(const std::filesystem::path&)>& accept);

// A regular file of exactly the reference retail image's size whose CRC-32 is that image's: the
// one BIOS the outside tool translates.
bool psx_bios_file_is_reference_retail(const std::filesystem::path& path);
