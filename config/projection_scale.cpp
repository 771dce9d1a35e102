/* Reads [video] fov_scale from a game configuration file; never fails, every problem ends in the
 * faithful scale 1.0 with one line on standard error. Called by start-up on the main thread. */
#include "config/projection_scale.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "config/config_read.h"

namespace {

struct ScaleError {
    std::string text;
};

double read_scale(const std::filesystem::path& path) {
    const toml::value root = AmbertideV4::parse_toml_file(path);
    if (!root.is_table() || !root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table()) throw ScaleError{"[video] is not a table"};
    if (!video.contains("fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double s;
    if (v.is_integer()) s = double(v.as_integer());
    else if (v.is_floating()) s = v.as_floating();
    else throw ScaleError{"must be a number"};
    if (!std::isfinite(s) || !(s > 0.0) || s > 8.0) throw ScaleError{"must be > 0 and <= 8"};
    return s;
}

void report(const std::string& why) {
    std::fprintf(stderr, "ambertide: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why.c_str());
}

}  // namespace

double psx_projection_scale_load_config(const std::filesystem::path& path) {
    try {
        return read_scale(path);
    } catch (const ScaleError& e) {
        report(e.text);
    } catch (const std::exception& e) {
        report(e.what());
    }
    return 1.0;
}
