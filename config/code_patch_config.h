// Draw-distance clamp sites and immediate-operand sites of game.toml: single guest instructions
// whose register or 16-bit immediate the code-patch runtime may change. The game.toml reader
// calls both readers (config_read.h) late in its order; start-up hands the lists to the
// code-patch runtime.
#pragma once
#include <cstdint>
#include <string>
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
    std::vector<uint16_t> values;  // low 16 bits as written: -1 and 65535 are one value
};

// Whether `word` is an ALU instruction reading general register `reg` (1..31).
bool draw_distance_clamp_reads(uint32_t word, int32_t reg);

// Why `site` is unusable, or "" when it is usable.
std::string mod_immediate_site_error(const ModImmediateSite& site);

}  // namespace AmbertideV4
