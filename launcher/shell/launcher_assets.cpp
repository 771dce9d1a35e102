// Launcher asset paths.
#include "launcher/shell/launcher_assets.h"

#include <SDL.h>

#include <algorithm>

namespace {

// Builds full paths for launcher files: name and base folder first get forward slashes, then an
// absolute name is returned alone and any other is appended to the base.
std::string slashes(const char* text) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Expects slashes already turned. "C:/img" is absolute, "C:img" is not.
bool absolute(const std::string& s) {
    if (s.empty()) return false;
    if (s[0] == '/') return true;
    const char c = s[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return s.size() >= 3 && letter && s[1] == ':' && s[2] == '/';
}

}  // namespace

std::string launcher_asset_in(const char* base, const char* path) {
    const std::string p = slashes(path);
    if (absolute(p)) return p;
    std::string b = slashes(base);
    // An empty base gets no slash, which would make a relative name absolute.
    if (!b.empty() && !p.empty() && b.back() != '/') b += '/';
    return b + p;
}

std::string asset(const char* path) {
    char* base = SDL_GetBasePath();
    std::string out = launcher_asset_in(base ? base : "", path);
    // SDL allocates the base path for the caller, who must free it; null is accepted.
    SDL_free(base);
    return out;
}
