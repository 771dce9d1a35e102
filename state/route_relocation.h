// Disc relocation for a resumed tool-assisted run: a text document ("PSX-ROSTER-RELOCATION-1")
// maps each disc of the recorded roster to its new absolute path, bound to the run's game.toml
// and input route by their SHA-256 and to each disc by its digest. Outside input: every line is
// checked, and any fault refuses the whole document.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace psx {

constexpr size_t kRelocationMaxBytes = 67200;

// True when every rule holds; `relocated` then holds the new paths in roster order (left as it
// was on false). `digest` names a disc image by its digest text (empty never matches).
bool tas_disc_relocation_load(const std::filesystem::path& document, const std::string& config_sha256,
                              const std::string& route_sha256, const std::vector<std::filesystem::path>& roster,
                              const std::filesystem::path& source_disc,
                              const std::function<std::string(const std::filesystem::path&)>& digest,
                              std::vector<std::filesystem::path>* relocated);

}  // namespace psx
