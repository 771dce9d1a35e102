// game_options.toml: option variables the game keeps in guest memory whose values persist
// across runs. Start-up reads the file beside the game.toml in use and hands the list to the
// mod runtime's persistent game options.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0;  // 1 or 2 bytes
    uint32_t init_store_pc = 0;
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] entries of `path` in file order; empty for an empty or missing path. Any other
// fault throws (the message is the text to show) and no partial list is returned. `warnings`,
// when given, receives one line per key the reader does not take (without the file's path).
std::vector<GameOption> load_game_options(const std::filesystem::path& path,
                                          std::vector<std::string>* warnings = nullptr);

}  // namespace AmbertideV4
