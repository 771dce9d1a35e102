// Readers of the regional catalog and the remembered choice (see the header): the TOML side only.
#include "config/regional_catalog.h"

#include "config/config_read.h"

namespace AmbertideV4 {

void regional_catalog_read(const std::filesystem::path& file, bool& disc_selection_locked,
                           const std::function<void(RegionalCatalogEntry&&)>& each) {
    const toml::value doc = parse_toml_file(file);
    const auto& table = doc.as_table();
    const auto locked = table.find("disc_selection_locked");
    // A missing key or a value of another type, such as the string "true", reads as false here
    // instead of raising a type error.
    disc_selection_locked =
        locked != table.end() && locked->second.is_boolean() && locked->second.as_boolean();
    for (const toml::value& entry : toml::find<toml::array>(doc, "profile")) {
        // The entry is complete before it is handed over: a profile without "size" throws before
        // `each` sees it, while the profiles ahead of it have already been delivered.
        RegionalCatalogEntry e;
        e.id = toml::find<std::string>(entry, "id");
        e.sha256 = toml::find<std::string>(entry, "sha256");
        e.size = toml::find<int64_t>(entry, "size");
        e.backend = toml::find<std::string>(entry, "backend");
        each(std::move(e));
    }
}

std::string regional_selection_disc(const std::filesystem::path& file) {
    const toml::value rec = parse_toml_file(file);
    return toml::find<std::string>(rec, "disc");
}

}  // namespace AmbertideV4
