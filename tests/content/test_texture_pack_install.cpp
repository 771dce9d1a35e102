// The texture-pack install check: which folder under the selection is the game's pack (by its
// folder name or its texture-pack.toml, within the search depth), and what refuses a pack
// (several candidates, bad declarations, bad or mis-scaled images, a path that does not fit).
#include <gtest/gtest.h>

#include "content/gpu_hd_textures.h"
#include "content/named_texture_key.h"
#include "content/png_writer.h"
#include "tests/support/test_paths.h"

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a file, making its folders first.
void put_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    psx_test::write_file(p, bytes);
}

// The key describes an 8 x 4 texture whose rectangle covers it whole. Image sizes in the cases are
// judged against these numbers, so changing them means changing the default image and the
// mis-scaled one too.
std::string key_name() {
    NamedTextureKey k;
    k.kind = kNamedKindUpload;
    k.mode = 2;
    k.width = k.rect_width = 8;
    k.height = k.rect_height = 4;
    k.texture_hash = 0xABCDEF;
    return named_texture_stem(k) + ".png";
}
std::string png(uint32_t w, uint32_t h) {
    // The content is a flat 200 in each channel; the cases depend on the image's size alone.
    std::vector<uint8_t> px(w * h * 4, 200);
    return png_encode_rgba(w, h, px.data());
}
// A pack folder at `at` with one image of the given size (8 x 4 texels doubled by default).
void pack(const fs::path& at, const std::string& image = png(16, 8), const std::string& name = key_name()) {
    put_file(at / "replacements" / name, image);
}

}  // namespace

TEST(TexturePackInstall, FindsTheGamesPackAndRefusesWhatWouldNotLoad) {
    // Each case builds its own tree in a fresh temporary folder. An empty select means that folder
    // itself, and a null installed_at means the status must come back empty.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* select;  // under the temporary folder
        int result;
        const char* reason;  // the reason starts with this text
        const char* installed_at;  // the status, under the temporary folder
    } cases[] = {
        {"missing", [](const fs::path&) {}, "nothing", 0, "No texture pack installed - selected folder is missing.",
         nullptr},
        {"named by the game", [](const fs::path& d) { pack(d / "SLUS_00001"); }, "", 1,
         "Installed - 1 validated images; target SLUS-00001. Asset coverage depends on the pack.", "SLUS_00001"},
        {"its replacements folder chosen", [](const fs::path& d) { pack(d / "SLUS_00001"); },
         "SLUS_00001/replacements", 1, "Installed - 1", "SLUS_00001"},
        {"declared", [](const fs::path& d) {
             pack(d / "mine");
             // The folder name "mine" identifies nothing, so the match has to come from this list.
             // The game is its second entry and in lower case, which shows that later entries
             // count and that case does not matter.
             put_file(d / "mine" / "texture-pack.toml", "game_ids = [\"scus-1\", \"slus-00001\"]\n");
         }, "", 1, "Installed - 1", "mine"},
        {"declared for another game", [](const fs::path& d) {
             pack(d / "SLUS_00001");
             // The folder name alone would match, as in the first accepted case. A declaration
             // that lists another game overrules it.
             put_file(d / "SLUS_00001" / "texture-pack.toml", "game_ids = [\"scus-1\"]\n");
         }, "", 0, "Not installed - Incompatible or unidentified pack: no target for SLUS-00001.", nullptr},
        {"bad declaration", [](const fs::path& d) {
             pack(d / "mine");
             // A number stands where a list of strings belongs. The pack is refused for it, and
             // the case fixes just the start of the reason.
             put_file(d / "mine" / "texture-pack.toml", "game_ids = 5\n");
         }, "", 0, "Not installed - ", nullptr},
        {"at depth 3", [](const fs::path& d) { pack(d / "a/b/c/SLUS_00001"); }, "", 1, "Installed - 1",
         "a/b/c/SLUS_00001"},
        {"at depth 4", [](const fs::path& d) { pack(d / "a/b/c/d/SLUS_00001"); }, "", 0,
         "Not installed - Incompatible or unidentified pack", nullptr},
        {"two packs", [](const fs::path& d) { pack(d / "x/SLUS_00001"); pack(d / "y/SLUS_00001"); }, "", 0,
         "Not installed - Several compatible packs found; select the desired pack folder.", nullptr},
        {"no images", [](const fs::path& d) { fs::create_directories(d / "SLUS_00001/replacements"); }, "", 0,
         "No texture pack installed", nullptr},
        {"mis-scaled", [](const fs::path& d) { pack(d / "SLUS_00001", png(16, 4)); }, "", 0,
         "Not installed - Replacement image has an incompatible scale: ", nullptr},
        {"undecodable", [](const fs::path& d) { pack(d / "SLUS_00001", "not a picture"); }, "", 0,
         "Not installed - Invalid image ", nullptr},
        {"empty", [](const fs::path& d) { pack(d / "SLUS_00001", ""); }, "", 0,
         "Not installed - Replacement image exceeds installer limits.", nullptr},
        {"not a key", [](const fs::path& d) { pack(d / "SLUS_00001", png(16, 8), "picture.png"); }, "", 0,
         "Not installed - ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::TempDir t;
        c.make(t.path());
        // An empty select is tested first so that the plain folder path is passed, without the
        // trailing separator that joining an empty name would add.
        const fs::path chosen = *c.select ? t / c.select : t.path();
        // The status starts as "x", so a refusal that left the buffer untouched would fail the
        // comparison below.
        char status[1024] = "x", reason[512] = "";
        EXPECT_EQ(gpu_hd_textures_validate_install(chosen.string().c_str(), "SLUS-00001", status, sizeof status,
                                                   reason, sizeof reason),
                  c.result);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Reasons may go on with details the table leaves out.
        EXPECT_EQ(std::string(reason).rfind(c.reason, 0), 0u) << reason;
        // An accepted pack reports the absolute path of its own folder, whatever was selected:
        // choosing the parent or the replacements folder inside gives the same SLUS_00001 path.
        EXPECT_EQ(std::string(status), c.installed_at ? fs::absolute(t / c.installed_at).string() : "");
    }

    // The status buffer must hold the whole path; nothing given is "No texture pack installed".
    psx_test::TempDir t;
    // This pack would be accepted as in the table, so the 8-byte status buffer is what turns the
    // result into 0. The status is then left empty instead of holding a cut path.
    pack(t / "SLUS_00001");
    char status[8], reason[256];
    EXPECT_EQ(gpu_hd_textures_validate_install(t.path().string().c_str(), "SLUS-00001", status, sizeof status, reason,
                                               sizeof reason),
              0);
    EXPECT_STREQ(reason, "Not installed - Selected path is too long.");
    EXPECT_STREQ(status, "");
    // An empty selection gets the bare message, compared whole here, whereas a folder that does
    // not exist gets a longer one that says so.
    EXPECT_EQ(gpu_hd_textures_validate_install("", "SLUS-00001", status, sizeof status, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "No texture pack installed");
}
