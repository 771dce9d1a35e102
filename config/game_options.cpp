// game_options.toml reader (see game_options.h). Main thread, start-up only.
#include "config/game_options.h"

#include "config/config_loader.h"
#include "config/config_read.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {

// Fills the list in file order, one pass per [[option]] element. A throw at any element abandons
// the local list, so the caller gets every option or none.
std::vector<GameOption> load_game_options(const fs::path& path, std::vector<std::string>* warnings) {
    std::vector<GameOption> out;
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec) || ec) return out;
    const toml::value root = parse_toml_file(path);
    // Assigned before any entry is read, so the caller already holds these lines if a later entry
    // throws; the assignment replaces whatever the vector held.
    if (warnings)
        *warnings = config_unknown_keys(root, {{"", {}}, {"option", {"name", "addr", "size", "init_store_pc", "min", "max"}, true}});
    if (!cfg::has(root, "option")) return out;
    for (const toml::value& el : toml::find<toml::array>(root, "option")) {
        GameOption o;
        o.name = cfg::str(el, "name");
        // The name has to be read first, because the later messages quote it.
        o.addr = parse_hex(cfg::str(el, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
        const int64_t size = cfg::integer(el, "size");
        if (size != 1 && size != 2)
            throw std::runtime_error(
                fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        o.size = static_cast<int32_t>(size);
        if (cfg::has(el, "init_store_pc"))
            o.init_store_pc =
                parse_hex(cfg::str(el, "init_store_pc"), fmt::format("game_options '{}' init_store_pc", o.name));
        // The range hangs on max: min is read only beside it and defaults to 0. So max = 5 alone
        // gives 0 to 5, while max = -1 alone throws.
        if (cfg::has(el, "max")) {
            o.max = cfg::integer(el, "max");
            o.min = cfg::has(el, "min") ? cfg::integer(el, "min") : 0;
            if (o.max < o.min)
                throw std::runtime_error(
                    fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace AmbertideV4
