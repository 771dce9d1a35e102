// The launcher model's ROM patch and the MSU-1 patch of the game file (see the header).
#include "launcher/services/launcher_rom_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "core/crc32.h"
#include "launcher/services/ips_patch.h"
#include "launcher/services/launcher_bind_files.h"
#include "launcher/model/launcher_digest.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

// Tolerates a null model or one without a game. Choosing, toggling and preparing go through this
// test; clearing does not, so stored patch settings can be dropped whatever the game offers.
bool offered(const LauncherModel* m) { return m && m->game && m->game->offers_rom_patch; }

// The image path and its hash describe one image, so they are emptied together. Call this whenever
// the patch choice changes, or an image built from the earlier choice would still be recorded as
// ready.
void forget_prepared(LauncherModel* m) { m->rom_patch_prepared[0] = m->rom_patch_prepared_sha1[0] = '\0'; }

// Stores the reason for the page and returns false, so a caller can refuse in a single return
// statement. The other patch fields stay as they are.
bool fail(LauncherModel* m, const char* why) {
    bind_copy(m->rom_patch_status, sizeof m->rom_patch_status, why);
    return false;
}

bool read_whole(const char* path, std::string* out) {
    // The player names the file: a FIFO or a folder there is refused rather than waited on.
    return psx_read_regular_file(path, *out, nullptr, std::numeric_limits<size_t>::max());
}

// Twenty digest bytes become 40 hex digits, and the 41st byte holds the terminator.
std::string sha1_hex(const std::string& bytes) {
    uint8_t d[20];
    char hex[41];
    vantorui_sha1_compute(bytes.data(), bytes.size(), d);
    vantorui_sha1_hex(d, hex);
    return hex;
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!offered(m)) return;
    bind_copy(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path ? path : "");
    // Choosing a file also switches the patch on; a null or empty path switches it off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0';
    forget_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!offered(m)) return;
    // The switch flips only while a path is stored. Without one it is forced off and the status
    // asks for a file.
    if (m->settings.rom_patch_path[0]) {
        m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
        forget_prepared(m);
        return;
    }
    m->settings.rom_patch_enabled = 0;
    fail(m, "Select a patch file first.");
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    VantorLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_output[0] = s.rom_patch_sha1[0] = s.rom_patch_kind[0] = '\0';
    forget_prepared(m);
    m->rom_patch_status[0] = '\0';
}

bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return false;
    VantorLauncherCSettings& s = m->settings;
    const char* rom = launcher_model_rom_path(m);
    // Having no patch to apply counts as success: the output is the game file itself, and the hash
    // and kind are emptied so they cannot describe an earlier patched image.
    if (!offered(m) || !s.rom_patch_enabled) {
        forget_prepared(m);
        bind_copy(s.rom_patch_output, sizeof s.rom_patch_output, rom ? rom : "");
        s.rom_patch_sha1[0] = s.rom_patch_kind[0] = '\0';
        return true;
    }
    if (!launcher_model_rom_verified(m) || !rom || !*rom)
        return fail(m, "The source ROM must verify before applying a patch.");
    const char* cache = m->game->rom_patch_cache_dir;
    if (!s.rom_patch_path[0] || !cache || !*cache) return fail(m, "Patch file or cache directory is unavailable.");
    std::string source, patch;
    if (!read_whole(rom, &source) || !read_whole(s.rom_patch_path, &patch))
        return fail(m, "Could not read the source ROM or patch file.");
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!rom_patch_apply((const uint8_t*)source.data(), source.size(), (const uint8_t*)patch.data(), patch.size(),
                         &out, &out_size))
        return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    // The length is passed explicitly because an image may contain zero bytes. Copying lets the C
    // buffer be freed at once, so the returns below have nothing to release.
    const std::string image((const char*)out, out_size);
    std::free(out);
    const std::string image_sha1 = sha1_hex(image);
    const char* expected = m->game->rom_patch_expected_sha1;
    // The expected hash is optional: null or empty accepts whatever image the patch produced.
    // Letter case does not matter in the comparison.
    if (expected && *expected && !bind_ieq(expected, image_sha1))
        return fail(m, "This executable was built for a different patch release.");
    // The kind field receives the CRC-32 of the patched image as eight lowercase hex digits.
    std::snprintf(s.rom_patch_kind, sizeof s.rom_patch_kind, "%08x", crc32_compute(image.data(), image.size()));
    // The cache name joins the source's and the patch's SHA-1, so a new source or patch makes a new image.
    const std::string name = std::string(rom);
    // A dot counts as the start of an extension only after the last separator. In "roms/v1.2/game"
    // the last dot is at 7 and the last slash at 9, so there is no extension and ".rom" is used.
    // An extension of 13 or more characters, dot included, is replaced too.
    const size_t slash = name.find_last_of("/\\"), dot = name.rfind('.');
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(dot) : "";
    if (ext.empty() || ext.size() >= 13) ext = ".rom";
    const std::string dir = cache;
    const char last = dir.back();
    // The two hashes and the dash take 81 characters. With the folder "cache" and ".sfc" the whole
    // path is 5 + 1 + 81 + 4 = 91 long. The separator is added only when the folder does not end
    // in one.
    const std::string path = dir + (last == '/' || last == '\\' ? "" : "/") + sha1_hex(source) + "-" + sha1_hex(patch) + ext;
    // 511 characters still pass; a longer path is refused before anything is written.
    if (path.size() >= 512) return fail(m, "The patched-ROM cache path is too long.");
    std::string err;
    if (!psx::atomic_write_file(path, image, &err))
        return fail(m, err.rfind("atomic replace failed", 0) == 0 ? "Could not publish the patched-ROM cache."
                                                                  : "Could not write the patched-ROM cache.");
    // Recorded only after the write succeeded, so a refused write does not register an image that
    // is not on disk.
    bind_copy(m->rom_patch_prepared, sizeof m->rom_patch_prepared, path);
    bind_copy(m->rom_patch_prepared_sha1, sizeof m->rom_patch_prepared_sha1, image_sha1);
    bind_copy(s.rom_patch_output, sizeof s.rom_patch_output, rom);
    bind_copy(s.rom_patch_sha1, sizeof s.rom_patch_sha1, image_sha1);
    bind_copy(m->rom_patch_status, sizeof m->rom_patch_status, "Patch prepared and checksum-verified.");
    return true;
}

bool launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_pending || !m->rom_selected || !m->game || !m->game->msu1_patch_path ||
        !*m->game->msu1_patch_path)
        return false;
    std::string rom, patch, why;
    // The second read runs only when the first succeeded, so the logged reason belongs to the file
    // that failed.
    if (!psx_read_regular_file(m->rom_path, rom, &why, std::numeric_limits<size_t>::max()) ||
        !psx_read_regular_file(m->game->msu1_patch_path, patch, &why, std::numeric_limits<size_t>::max())) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", why.c_str());
        return false;
    }
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!ips_apply(reinterpret_cast<const uint8_t*>(rom.data()), rom.size(),
                   reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &out_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", "the patch does not apply to this file");
        return false;
    }
    const std::string data(reinterpret_cast<const char*>(out), out_size);
    std::free(out);
    const std::filesystem::path src(m->rom_path);
    // "games/foo.sfc" becomes "games/foo.msu1.sfc", so the player's own file is left unchanged.
    const std::string target = (src.parent_path() / (src.stem().string() + ".msu1" + src.extension().string())).string();
    if (!psx::atomic_write_file(target, data, &why)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return false;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
    // The pending flag drops only here, after the copy is on disk; each failure above leaves it
    // set, and a later call can try again.
    m->msu1_patch_done = 1;
    m->msu1_patch_pending = 0;
    launcher_model_set_rom(m, target.c_str());
    return true;
}
