// Least form of the draw-distance clamp and immediate-operand site readers: the records and
// readers exist, and every game.toml reads as if it listed no such sites.
#pragma once
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace AmbertideV4 {

struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t reg = 0;
    int32_t max = 0;
};

struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t group = 0;
    std::vector<uint16_t> values;
};

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root,
                                                              const std::filesystem::path& path);
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& path);

}  // namespace AmbertideV4
