// Project root search, output-stem derivation and folder-relative paths (see project_paths.h).
// Called by the game.toml reader, the settings writer and the sidecar writer on the main thread;
// no state is kept, so any thread may call them.
#include "config/project_paths.h"

#include "config/runtime_paths.h"

#include <cctype>

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

bool entry_exists(const fs::path& p) {
    fs::file_status st = fs::status(p);  // throwing form: real I/O errors end the load
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// weakly_canonical keeps a trailing separator; drop it so parent comparisons hold.
fs::path without_trailing_separator(fs::path p) {
    if (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// The first element of a relative path, or an empty path.
fs::path first_element(const fs::path& p) {
    auto it = p.begin();
    return it == p.end() ? fs::path() : *it;
}

}  // namespace

fs::path find_project_root(const fs::path& config_path) {
    fs::path abs = host_path_is_absolute(config_path) ? config_path : fs::absolute(config_path);
    const fs::path start = abs.parent_path();
    if (entry_exists(start / "licenses" / "ambertide-LICENSE")) return start;

    static const char* const kMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
    fs::path folder = start;
    for (int depth = 0; depth < 8; depth++) {
        for (const char* marker : kMarkers) {
            if (entry_exists(folder / marker)) return folder;
        }
        fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return start;
}

std::string derive_out_stem(const std::string& name) {
    if (name.size() < 4) return name;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
    return name;
}

fs::path relative_to_folder(const fs::path& path, const fs::path& folder, const fs::path& outer) {
    if (path.empty() || folder.empty() || !host_path_is_absolute(path)) return path;
    std::error_code ec;
    const fs::path c = without_trailing_separator(fs::weakly_canonical(folder, ec));
    if (ec) return path;
    const fs::path d = fs::weakly_canonical(path, ec);
    if (ec) return path;

    const fs::path e = d.lexically_relative(c);
    if (e.empty() || e.is_absolute()) return path;
    if (first_element(e) != "..") return e;
    if (outer.empty()) return path;

    const fs::path f = without_trailing_separator(fs::weakly_canonical(outer, ec));
    if (ec) return path;
    if (c.parent_path() != f) return path;
    const fs::path g = d.lexically_relative(f);
    if (!g.empty() && !g.is_absolute() && first_element(g) != "..") return e;
    return path;
}

}  // namespace AmbertideV4
