/* Reads [video] fov_scale from a game configuration file; never fails, every problem ends in the
 * faithful scale 1.0 with one line on standard error. Called by start-up on the main thread. */
#include "config/projection_scale.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "config/config_read.h"

namespace {

void report(const std::string& why) {
    std::fprintf(stderr, "ambertide: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why.c_str());
}

}  // namespace

double AmbertideV4::read_projection_scale(const toml::value& root) {
    if (!root.is_table() || !root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table()) throw std::runtime_error("[video] is not a table");
    if (!cfg::has(video, "fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double s;
    if (v.is_integer()) s = double(v.as_integer());
    else if (v.is_floating()) s = v.as_floating();
    else throw std::runtime_error("must be a number");
    if (!std::isfinite(s) || !(s > 0.0) || s > 8.0) throw std::runtime_error("must be > 0 and <= 8");
    return s;
}

double psx_projection_scale_load_config(const std::filesystem::path& path) {
    try {
        return AmbertideV4::read_projection_scale(AmbertideV4::parse_toml_file(path));
    } catch (const std::exception& e) {
        report(e.what());
    }
    return 1.0;
}
