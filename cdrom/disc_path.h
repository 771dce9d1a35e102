// Disc path resolution: turns the file a player chose (cue sheet, one of its BINs, a single
// image or a CHD) into what to mount, so multi-track discs always go through their cue sheet
// and a broken sheet still boots from its data file. Inspects files only; opens no image.
#pragma once
#include <filesystem>
#include <string>

namespace AmbertideV4 {

struct DiscPathResolution {
    std::filesystem::path chosen;
    std::filesystem::path mount;
    std::filesystem::path data_file;
    bool via_cue = false;
    bool redirected = false;
    bool fell_back = false;
    std::string message;
};

extern const char* const kImageExtensions[4];

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);
std::filesystem::path absolute_or_self(const std::filesystem::path& p);

}  // namespace AmbertideV4
