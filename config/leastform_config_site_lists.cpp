// Least form of the draw-distance clamp and immediate-operand site readers: no sites.
#include "config/leastform_config_site_lists.h"

namespace AmbertideV4 {

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value&,
                                                              const std::filesystem::path&) {
    return {};
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value&,
                                                        const std::filesystem::path&) {
    return {};
}

}  // namespace AmbertideV4
