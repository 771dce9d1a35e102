// The [widescreen] tree of game.toml: the records of its code-site lists. The readers, which
// the game.toml reader calls at step 11 of its reading order, are declared in config_read.h.
// Fields live in GameConfig (config_loader.h); the cull table (widescreen_cull.cpp) and the
// screen-XY / aspect-cone entries (widescreen_sxy_cone.cpp) are read from there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct GameConfig;

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0;
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t operand = 0;  // 0 rs, 1 rt
    int32_t half_extent = 0;
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// A run of `kind` ANDs folding vertex screen positions, then a branch on the folded value;
// entry j of the three lists belongs together.
struct WidescreenSxyCullSite {
    uint32_t kind = 0;  // 3 triangle, 4 quad
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;

    WidescreenSxyCullSite() = default;
    WidescreenSxyCullSite(const WidescreenSxyCullSite&) = default;
    WidescreenSxyCullSite(WidescreenSxyCullSite&&) = default;
    WidescreenSxyCullSite& operator=(const WidescreenSxyCullSite&) = default;
    WidescreenSxyCullSite& operator=(WidescreenSxyCullSite&&) = default;
    ~WidescreenSxyCullSite();
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

}  // namespace AmbertideV4
