// Retail BIOS search near the game (see the header).
#include "exec/psx_bios_search.h"

#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

#include "core/crc32.h"
#include "exec/psx_bios_backend.h"

namespace fs = std::filesystem;

namespace {

// The stored spelling with ".BIN", then lower case with ".bin", for the token and then the
// model: "SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin".
std::vector<std::string> candidate_names() {
    std::vector<std::string> names;
    for (const char* base : {psx_known_bios_images[0].token, psx_known_bios_images[0].model_id}) {
        std::string lower = base;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The length test admits names of up to 27 characters: "SCPH-1001.BIN" has 13, and 13 + 5
        // is within 32. Two bases with two spellings give at most four names.
        for (const std::string& n : {std::string(base) + ".BIN", lower + ".bin"})
            if (n.size() + 5 <= 32 && names.size() < 8) names.push_back(n);
    }
    return names;
}

}  // namespace

fs::path psx_bios_search_near(const std::vector<fs::path>& starts, int max_levels,
                              const std::function<bool(const fs::path&)>& accept) {
    // The empty entry stands for the folder itself, which is therefore tried after its "bios"
    // sub-folder.
    static const char* const kSubs[] = {"bios", "", "system", "firmware", "ambertide/bios", "ambertide-v4/bios"};
    const std::vector<std::string> names = candidate_names();
    for (const fs::path& start : starts) {
        fs::path dir = start;
        for (int level = 0; !dir.empty() && (max_levels <= 0 || level < max_levels); ++level) {
            for (const char* sub : kSubs)
                for (const std::string& n : names) {
                    const fs::path c = (sub[0] ? dir / sub : dir) / n;
                    // The error_code form makes an unreadable or missing folder count as no match
                    // instead of throwing.
                    std::error_code ec;
                    if (fs::is_regular_file(c, ec) && accept(c)) return c;
                }
            // The root is its own parent and a single relative name has an empty one; both end the
            // climb. A start of "games/x" thus tries "games/x" and "games", but not the working
            // folder.
            const fs::path parent = dir.parent_path();
            if (parent.empty() || parent == dir) break;
            dir = parent;
        }
    }
    return {};
}

bool psx_bios_file_is_reference_retail(const fs::path& path) {
    const PsxKnownBiosImage& want = psx_known_bios_images[0];
    std::error_code ec;
    // The size is compared before anything is read, so a large unrelated file costs no read or
    // checksum.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != want.size || ec) return false;
    std::ifstream f(path, std::ios::binary);
    std::string data(want.size, '\0');
    if (!f.read(data.data(), static_cast<std::streamsize>(data.size()))) return false;
    return crc32_compute(data.data(), data.size()) == want.crc32;
}
