// The regional builds' two files at a package root: the catalog ("regional-launch.toml"), one
// [[profile]] per regional build, and the remembered disc choice. host/disc/regional_build reads them
// through here and checks the entries itself; toml11's parse and type errors pass through.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace AmbertideV4 {

// One [[profile]] as written: `backend` is the build's path relative to the package root.
struct RegionalCatalogEntry {
    std::string id;
    std::string sha256;
    int64_t size = 0;
    std::string backend;
};

// Reads the catalog at `file`: sets `disc_selection_locked` (false unless a true boolean) first,
// then hands each profile to `each` in file order, so a check that throws stops the reading
// at that entry with the switch already set.
void regional_catalog_read(const std::filesystem::path& file, bool& disc_selection_locked,
                           const std::function<void(RegionalCatalogEntry&&)>& each);

// The "disc" string of a remembered choice.
std::string regional_selection_disc(const std::filesystem::path& file);

}  // namespace AmbertideV4
