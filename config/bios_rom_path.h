// BIOS image file names: the model token of a file name and the rescue of a requested BIOS file
// that is missing (a file of the same model beside it). The BIOS profile reader and start-up's
// BIOS resolution (host/disc/bios_select) both resolve through here.
#pragma once
#include <filesystem>
#include <string>

namespace AmbertideV4 {

// The upper-cased part of the file's stem after its last '-', else the whole upper-cased stem.
std::string bios_model_token(const std::filesystem::path& path);
// `path` when it is an existing non-folder; else the first ".bin"/".rom" file with the same
// model token in its folder, then in that folder's "bios" sub-folder; else `path`.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace AmbertideV4
