// Texture-pack install check: before the launcher lets a player switch a named-style pack on, and
// at every commit of a plan that uses one, the chosen folder must hold exactly one pack for the
// game whose every replacement image loads at a whole scale of its key. One call, no state kept,
// the running HD texture session untouched; the caller (the mod runtime) remembers verdicts.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "config/toml_file.h"
#include "content/gpu_hd_textures.h"
#include "content/named_texture_key.h"
#include "content/named_texture_pack.h"
#include "content/texture_image.h"

namespace fs = std::filesystem;

namespace {

// Counts every entry the search visits, files included: the 4096th is still looked at, the next
// one ends the check.
constexpr int kScanLimit = 4096;
// Depth 0 is a direct child of the searched folder, so folders up to four levels below it are
// tested.
constexpr int kMaxDepth = 3;
constexpr uint64_t kMaxImageBytes = 67108864;
constexpr uint64_t kMaxTotalBytes = 4294967296ull;
constexpr uint64_t kMaxImages = 65536;

// A failure of the check; its text follows "Not installed - ".
struct Refused {
    std::string text;
};

// Keeps ASCII letters and digits only, in upper case, so spellings of one id compare equal:
// "slus-012.34" and "SLUS_01234" both become "SLUS01234".
std::string normalized(const std::string& id) {
    std::string out;
    for (unsigned char c : id)
        if (std::isalnum(c) && c < 0x80) out.push_back(static_cast<char>(std::toupper(c)));
    return out;
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Whether D is a pack folder for the game; a broken "texture-pack.toml" fails the whole check.
bool pack_folder(const fs::path& d, const std::string& game) {
    // A folder without "replacements" is passed over before its TOML file is read, so a broken
    // file there does no harm to the check.
    if (!is_dir(d / "replacements")) return false;
    std::error_code ec;
    const fs::path toml = d / "texture-pack.toml";
    // When the TOML file exists its game_ids decide alone, and the folder name is not considered.
    if (fs::is_regular_file(toml, ec)) {
        toml::value root;
        try {
            root = AmbertideV4::parse_toml_file(toml);
        } catch (const std::exception& e) {
            throw Refused{e.what()};
        }
        if (!root.is_table()) throw Refused{toml.string() + ": the document is not a table"};
        const auto& tab = root.as_table();
        const auto it = tab.find("game_ids");
        if (it == tab.end()) throw Refused{toml.string() + ": game_ids is missing"};
        if (!it->second.is_array()) throw Refused{toml.string() + ": game_ids must be an array of strings"};
        bool match = false;
        for (const toml::value& v : it->second.as_array()) {
            if (!v.is_string()) throw Refused{toml.string() + ": game_ids must be an array of strings"};
            // The loop goes on after a match, so a later entry that is not a string still refuses
            // the pack.
            match |= normalized(v.as_string().str) == game;
        }
        return match;
    }
    return normalized(d.filename().string()) == game;
}

// Collects every matching folder below root instead of stopping at the first, because the caller
// has to tell one pack from several.
void search(const fs::path& root, const std::string& game, std::vector<fs::path>& found) {
    int count = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) throw Refused{ec.message()};
    for (; it != end; it.increment(ec)) {
        if (ec) throw Refused{ec.message()};
        if (++count > kScanLimit) throw Refused{"Folder scan limit reached; select the pack folder itself."};
        const fs::directory_entry& e = *it;
        std::error_code se;
        // Links are neither tested nor entered, which also keeps the walk from circling.
        if (e.is_symlink(se) || !e.is_directory(se)) {
            if (e.is_symlink(se)) it.disable_recursion_pending();
            continue;
        }
        const std::string name = e.path().filename().string();
        if (it.depth() > kMaxDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        // The walk still descends into a folder that matched, so a second pack nested inside it is
        // found and counts as another candidate.
        if (pack_folder(e.path(), game)) found.push_back(e.path());
    }
    // An iterator that fails to advance becomes the end iterator, which ends the loop before the
    // test inside it can run; the error is caught here.
    if (ec) throw Refused{ec.message()};
}

bool image_extension(const fs::path& p) {
    // The extension is compared in lower case, so "A.PNG" counts as an image.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Every replacement image: its name a key, its size within the limits, decodable, at a whole
// scale of the key. The number of images.
uint64_t check_images(const fs::path& replacements) {
    uint64_t images = 0, bytes = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(replacements, fs::directory_options::none, ec), end;
    if (ec) throw Refused{ec.message()};
    for (; it != end; it.increment(ec)) {
        if (ec) throw Refused{ec.message()};
        const fs::directory_entry& e = *it;
        std::error_code se;
        // Tested before the file type and extension, so a link of any kind refuses the pack, even
        // one that does not name an image.
        if (e.is_symlink(se)) throw Refused{"Linked replacement files are not supported."};
        if (!e.is_regular_file(se) || !image_extension(e.path())) continue;
        const std::string name = e.path().filename().string();
        NamedTextureKey key;
        if (!named_texture_parse_name(name.c_str(), &key)) throw Refused{"Invalid replacement filename: " + name};
        const uint64_t size = e.file_size(se);
        if (se) throw Refused{se.message()};
        bytes += size;
        // The total is raised before this test and includes the current file. An empty file is
        // refused too, and the image counter moves only when the size tests have passed.
        if (size == 0 || size > kMaxImageBytes || bytes > kMaxTotalBytes || ++images > kMaxImages)
            throw Refused{"Replacement image exceeds installer limits."};
        std::vector<uint8_t> data(static_cast<size_t>(size));
        std::ifstream in(e.path(), std::ios::binary);
        if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
            throw Refused{"Invalid image " + name + ": "};
        DecodedImage img;
        std::string why;
        // Decodes the whole payload and not just the header, so an image cut short after a good
        // header is found here and not while the game draws.
        if (!texture_image_decode(data.data(), data.size(), kMaxImageBytes, &img, &why))
            throw Refused{"Invalid image " + name + ": " + why};
        // Both sides must be whole multiples of the key's rectangle, by the same factor. For a 64
        // x 32 key, 256 x 128 passes (4 and 4), 128 x 128 fails (2 and 4), and 32 x 16 fails
        // because 32 % 64 is not 0.
        if (img.width % key.rect_width || img.height % key.rect_height ||
            img.width / key.rect_width != img.height / key.rect_height)
            throw Refused{"Replacement image has an incompatible scale: " + name};
    }
    if (ec) throw Refused{ec.message()};
    return images;
}

// Cuts the text to fit and always terminates it; the "%s" keeps percent signs in paths and
// messages literal.
void put(char* buffer, uint64_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

}  // namespace

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* status,
                                                uint64_t status_size, char* reason, uint64_t reason_size) {
    // Emptied first, so that status holds a path only when 1 is returned.
    if (status && status_size) status[0] = 0;
    const std::string game_text = game_id ? game_id : "";
    if (!folder || !*folder) {
        put(reason, reason_size, "No texture pack installed");
        return 0;
    }
    NamedTexturePack* pack = nullptr;
    // Holds a reference to the pointer, not a copy, so it sees the pack that is created later and
    // destroys it on every return and throw from here on.
    struct Destroy {
        NamedTexturePack*& p;
        ~Destroy() { named_texture_pack_destroy(p); }
    } destroy{pack};
    try {
        fs::path dir = fs::path(folder);
        if (!is_dir(dir)) {
            put(reason, reason_size, "No texture pack installed - selected folder is missing.");
            return 0;
        }
        // A trailing separator gives an empty filename: "packs/GAME/" is reduced to "packs/GAME",
        // whose last part the later name tests need. The root test ends the loop where a parent is
        // the path itself.
        while (!dir.empty() && dir.filename().empty() && dir.has_parent_path() && dir != dir.root_path())
            dir = dir.parent_path();
        // Lets the player pick the image folder itself; the pack is its parent.
        if (dir.filename() == "replacements") dir = dir.parent_path();
        const std::string game = normalized(game_text);
        std::vector<fs::path> candidates;
        // A chosen folder that matches is taken at once, and packs nested below it are not looked
        // for.
        if (pack_folder(dir, game)) candidates.push_back(dir);
        else search(dir, game, candidates);
        if (candidates.empty())
            throw Refused{"Incompatible or unidentified pack: no target for " + game_text +
                          ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml."};
        if (candidates.size() > 1) throw Refused{"Several compatible packs found; select the desired pack folder."};
        const fs::path chosen = candidates[0];
        std::vector<char> error(1024, 0);
        if (!named_texture_pack_create(chosen.string().c_str(), &pack, error.data(), error.size()))
            throw Refused{error.data()};
        NamedTexturePackInfo info;
        named_texture_pack_get_info(pack, &info);
        const std::string notes = info.notes ? info.notes : "";
        // Any note from the pack loader counts as a refusal, and its text becomes the reason
        // shown.
        if (info.ambiguous || !notes.empty()) throw Refused{notes.empty() ? "Ambiguous replacement names." : notes};
        const uint64_t images = check_images(chosen / "replacements");
        if (images == 0) {
            put(reason, reason_size, "No texture pack installed");
            return 0;
        }
        // The file walk and the loaded pack count separately. Agreement shows that each image
        // found on disk has its own entry in the pack.
        if (images != info.replacements) throw Refused{"Incomplete or aliased pack: replacement/image counts differ."};
        const std::string absolute = fs::absolute(chosen).string();
        // A path that does not fit with its terminator is refused, because a shortened one would
        // name another folder. A null status buffer is refused the same way.
        if (!status || status_size < absolute.size() + 1) throw Refused{"Selected path is too long."};
        put(status, status_size, absolute);
        put(reason, reason_size,
            "Installed - " + std::to_string(images) + " validated images; target " + game_text +
                ". Asset coverage depends on the pack.");
        return 1;
    } catch (const Refused& r) {
        if (status && status_size) status[0] = 0;
        put(reason, reason_size, "Not installed - " + r.text);
    } catch (const std::exception& e) {
        // Catches what the helpers do not turn into Refused, such as a filesystem error or a
        // failed allocation, so that no exception crosses the C interface.
        if (status && status_size) status[0] = 0;
        put(reason, reason_size, std::string("Not installed - ") + e.what());
    }
    return 0;
}
