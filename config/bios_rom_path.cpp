// Model token and requested-file rescue of BIOS image paths (see the header).
#include "config/bios_rom_path.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// Takes the first match in the order the system lists the folder, so between two files of one
// model the choice is not fixed. Folder errors land in error codes and end the search with an
// empty path.
fs::path search_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (token.empty() || folder.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((ext == ".bin" || ext == ".rom") && bios_model_token(it->path()) == token) return it->path();
    }
    return {};
}

}  // namespace

// For example "a-b-c12.bin" gives "C12", while "x-.bin" gives an empty token, which search_folder
// refuses to look for.
std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

fs::path resolve_bios_rom(const fs::path& path) {
    std::error_code ec;
    if (path.empty()) return path;
    // A folder that bears the requested name counts as missing and goes on to the search.
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path();
    if (fs::path hit = search_folder(parent, token); !hit.empty()) return hit;
    // For a bare file name, parent / "bios" would be a folder under the current directory, so it
    // is not searched.
    if (!parent.empty())
        if (fs::path hit = search_folder(parent / "bios", token); !hit.empty()) return hit;
    return path;
}

}  // namespace AmbertideV4
