// Launcher artwork discovery (see the header).
#include "launcher/shell/launcher_artwork.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace launcher_artwork {
namespace {

// Larger files are not artwork a panel should decode.
constexpr std::uintmax_t kMaxImageBytes = 33554432;

// Changes A to Z only, whatever the locale, so the bytes of multi-byte characters stay as they
// are.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The serial becomes a folder name: one plain component, never "..", a hidden name or a path.
bool serial_usable(const char* serial) {
    if (!serial) return false;
    const size_t n = std::strlen(serial);
    // Refusing a leading dot covers "." and ".." at once, which lets the loop accept dots further
    // on.
    if (n < 1 || n > 64 || serial[0] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = serial[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Only the last extension counts: "front.png.txt" is refused.
bool is_image_name(const fs::path& p) {
    const std::string ext = lower_ascii(p.extension().string());
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

}  // namespace

// The tests run in order and the first hit wins, so "front_back.png" ranks 0. Words also match
// inside longer ones: "background.jpg" ranks 1.
int rank(const fs::path& path) {
    const std::string name = lower_ascii(path.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

std::vector<fs::path> scan(const fs::path& root, const char* serial) {
    std::vector<fs::path> out;
    if (!serial_usable(serial)) return out;
    try {
        std::error_code ec;
        // Made absolute so that the listed paths still hold if the working folder changes later.
        fs::path folder = fs::absolute(root / serial, ec);
        if (ec) return {};
        folder = folder.lexically_normal();
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // An error midway ends the walk but keeps the images already found.
            if (ec) break;
            const fs::directory_entry& e = *it;
            std::error_code ec2;
            // Links must be refused before the next test, which would follow them to their target.
            if (e.is_symlink(ec2) || ec2) continue;
            if (!e.is_regular_file(ec2) || ec2) continue;
            if (!is_image_name(e.path())) continue;
            const std::uintmax_t size = e.file_size(ec2);
            if (ec2 || size > kMaxImageBytes) continue;
            out.push_back(e.path());
        }
        // Equal ranks fall back to the path text, because directory order is unspecified.
        std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb) return ra < rb;
            return a.string() < b.string();
        });
    } catch (...) {
        // String conversion and allocation can throw despite the error codes; the caller then gets
        // an empty list, not a partial one.
        return {};
    }
    return out;
}

}  // namespace launcher_artwork
