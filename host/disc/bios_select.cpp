// BIOS resolution and validation. A backend's generated code is only correct for the exact
// image it was made from, so an image is accepted only by size and CRC-32; a known retail image
// that no backend matches can still be built into a BIOS module where the toolchain allows.
#include "host/disc/bios_select.h"

#include "config/bios_rom_path.h"
#include "config/runtime_paths.h"
#include "core/crc32.h"
#include "core/state_contents.h"
#include "exec/psx_bios_search.h"
#include "host/disc/disc_select.h"
#include "host/disc/disc_state.h"
#include "host/disc/start_refusal.h"
#include "launcher/model/overlay_toolchain.h"
#include "platform/regular_file.h"

#include <unistd.h>

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// Folder of the executable, stored by disc_resolve_bios_for_runtime. While it is empty,
// modules_possible is false and, in a build with backends, disc_discover_retail_bios_near accepts
// only images that have one. Calls made before that point therefore see a narrower choice.
static std::string s_bios_exe_dir;
// When false, the built-in image is neither the default nor the fallback after a rejected file, so
// the player has to supply a BIOS.
static bool s_openbios_allowed = true;
// Relative to a folder that find_bundled_bios works out; an absolute path would be used as it
// stands.
static std::string s_bundled_bios_rel = "bios/openbios.bin";

bool disc_bios_select_openbios_allowed() { return s_openbios_allowed; }
void disc_bios_select_set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }
// An empty first byte means not filled yet: psx_expected_bios_label fills it on first use, and the
// test reset empties it again.
static char s_expected_label[32];

// 512 KB, the size a file must have before validate_bios_for_launch looks it up among the known
// images.
static constexpr uint64_t kRetailSize = 524288;

// The text goes to stderr in every case. The box is skipped in headless and hidden-window runs,
// where it could wait for a click that nobody can give.
static void info_box(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (!runtime_paths_headless() && !runtime_paths_hidden_window())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
}

// Falls back to the path as given when it cannot be made absolute, so the callers need no error
// handling.
static fs::path absolute_or(const fs::path& p) {
    std::error_code ec;
    fs::path a = AmbertideV4::host_absolute(p, ec);
    return ec ? p : a;
}

// A player's BIOS name is looked for in the working folder, then beside the executable, and
// nowhere else: a folder above the executable may hold a file another user planted there.
fs::path disc_resolve_bios_path(const char* requested, const char* argv0) {
    if (!requested || !requested[0]) return {};
    const fs::path p = requested;
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as found and is returned,
    // instead of the search moving on to a different file.
    if (fs::exists(fs::symlink_status(p, ec))) return absolute_or(p);
    // A path that differs from the one passed in is taken as a match found for the name; the same
    // path means there was none.
    const fs::path r = AmbertideV4::resolve_bios_rom(p);
    if (r != p) return absolute_or(r);
    // Joining an absolute path to the executable's folder would only yield that path again, so the
    // search ends here.
    if (AmbertideV4::host_path_is_absolute(p)) return p;
    const fs::path exe = exe_dir_from_argv(argv0);
    if (!exe.empty()) {
        const fs::path c = absolute_or(exe) / p;
        if (fs::exists(fs::symlink_status(c, ec))) return c;
        const fs::path rc = AmbertideV4::resolve_bios_rom(c);
        if (rc != c && fs::exists(rc, ec)) return rc;
    }
    // Nothing was found and the name goes back unchanged, so a non-empty result does not prove
    // that a file exists. disc_resolve_bios_for_runtime checks for that itself.
    return p;
}

// The build's own image, which a build tree keeps some folders above the executable; only a
// file that identifies as that image is used (bundled_image checks it).
static fs::path find_bundled_bios(const char* argv0) {
    const fs::path p = s_bundled_bios_rel;
    if (p.empty() || AmbertideV4::host_path_is_absolute(p)) return p;
    const fs::path exe = exe_dir_from_argv(argv0);
    if (exe.empty()) return disc_resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
    // The result is the folder that holds the relative path, hence the join. With the executable
    // in /a/build/bin and the image at /a/bios/openbios.bin, the climb ends at /a.
    const fs::path d = find_upward(exe, p.string());
    if (!d.empty()) return d / p;
    const fs::path v = find_upward(exe, (fs::path("ambertide-v4") / p).string());
    if (!v.empty()) return v / "ambertide-v4" / p;
    return disc_resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
}

static bool read_whole(const fs::path& path, std::vector<uint8_t>& data, uint64_t* size_out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size_out) *size_out = size < 0 ? 0 : static_cast<uint64_t>(size);
    // Catches both an empty file and the -1 that tellg gives on failure, before the size is used
    // for the allocation.
    if (size < 1) return false;
    in.seekg(0);
    data.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), size);
    // A short read fails here instead of leaving zeros at the end of the buffer to be checksummed.
    return in.gcount() == size;
}

static bool size_worth_reading(uint64_t size) {
    if (size == kRetailSize) return true;  // a known retail image may still be built into a module
    for (uint32_t i = 0; i < psx_bios_registry_count(); ++i)
        if (psx_bios_registry_at(i)->image && psx_bios_registry_at(i)->image->size == size) return true;
    return false;
}

// The outputs fill in stages: size_out once the size is known, crc_out only after a full read. A
// null result can thus still carry both, and validate_bios_for_launch uses them to look up an
// image that has no backend. Outputs that are not reached keep the caller's value, so callers
// start them at 0.
const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out) {
    std::error_code ec;
    // Opened without blocking first: a FIFO named as the BIOS must not hang the start.
    const int fd = psx_open_regular_file(path.c_str());
    if (fd < 0) return nullptr;
    ::close(fd);
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return nullptr;
    if (size_out) *size_out = size;
    // Sizes are compared first: a large wrong file is never read into memory.
    if (size < 1 || !size_worth_reading(size)) return nullptr;
    std::vector<uint8_t> data;
    // The length is compared again because the file may have changed since its size was taken.
    if (!read_whole(path, data, nullptr) || data.size() != size) return nullptr;
    const uint32_t crc = crc32_compute(data.data(), data.size());
    if (crc_out) *crc_out = crc;
    for (uint32_t i = 0; i < psx_bios_registry_count(); ++i) {
        const PsxBiosImage* im = psx_bios_registry_at(i)->image;
        // Size and checksum must both match, and the first such backend in registry order wins.
        if (im && im->size == size && im->crc32 == crc) return psx_bios_registry_at(i);
    }
    return nullptr;
}

const char* psx_expected_bios_label() {
    if (!s_expected_label[0]) std::snprintf(s_expected_label, sizeof s_expected_label, "%s", "SCPH1001.BIN");
    return s_expected_label;
}

static bool modules_possible() {
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str());
}

// Identifies candidates but activates no backend, so the result still has to pass
// validate_bios_for_launch. The path is empty when nothing fits.
fs::path disc_discover_retail_bios_near(const char* argv0) {
    const fs::path exe = exe_dir_from_argv(argv0);
    if (exe.empty()) return {};
    const fs::path found = psx_bios_search_near({absolute_or(exe)}, 0, [](const fs::path& c) {
        // Without backends (the setup host) only the image the tool translates will do.
        if (psx_bios_registry_count() == 0) return psx_bios_file_is_reference_retail(c);
        uint32_t crc = 0;
        uint64_t size = 0;
        // A matched image counts only when it is not the built-in one, which could otherwise be
        // returned as the player's retail BIOS.
        if (const PsxBiosBackend* b = bios_backend_for_file(c, &crc, &size)) return b->image && !b->image->bundled;
        // The bound comes before the narrowing cast: a size of 4295491584 would otherwise be cut
        // to 524288 and looked up as a 512 KB image.
        return !s_bios_exe_dir.empty() && size <= 0xFFFFFFFFu &&
               psx_bios_module_known_id(crc, static_cast<uint32_t>(size)) != nullptr;
    });
    if (found.empty()) return {};
    std::error_code ec;
    const fs::path w = fs::weakly_canonical(found, ec);
    return ec ? absolute_or(found) : w;
}

std::string disc_bios_accepted_images() {
    std::string out;
    for (uint32_t i = 0; i < psx_bios_registry_count(); ++i) {
        const PsxBiosImage* im = psx_bios_registry_at(i)->image;
        // The built-in image is not something the player has to supply, so it is left out. If
        // nothing else is listed, the fallback text at the end is returned.
        if (!im || im->bundled) continue;
        if (!out.empty()) out += ", ";
        out += std::string(im->image_id ? im->image_id : "") + " (" + std::to_string(im->size / 1024) + " KB)";
    }
    if (modules_possible()) {
        for (const PsxKnownBiosImage& k : psx_known_bios_images) {
            // Keeps a model already listed through its registered backend from appearing a second
            // time as one to be built.
            if (out.find(k.model_id) != std::string::npos) continue;
            if (!out.empty()) out += ", ";
            out += std::string(k.model_id) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)";
        }
    }
    return out.empty() ? "(this build ships its own BIOS)" : out;
}

// The escaped bytes are an em dash in UTF-8. A hex escape takes in every hex digit that follows
// it, so the space after the last one has to stay.
const char* disc_bios_setup_host_title(void) { return "Setup host \xE2\x80\x94 finish Generate & rebuild"; }

const char* disc_bios_setup_host_text(void) {
    return "This program is the first-run setup host: no game or BIOS code is linked into it yet.\n\nStart it "
           "without --no-launcher and press Generate & rebuild in the setup wizard. When that succeeds, start this "
           "same program again: it then starts the game it built, with its BIOS, mods and settings.";
}

bool bios_backend_image_specific(void) {
    // Only the seeded entries are examined, and a CRC-32 of 0 counts as no particular image.
    const uint32_t n = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < n; ++i)
        if (psx_bios_registry_at(i) && psx_bios_registry_at(i)->image &&
            psx_bios_registry_at(i)->image->crc32 != 0)
            return true;
    return false;
}

// True means that the backend is active, not merely that the file was recognised. A file with a
// registered backend is activated at once, and a known image without one first goes through a
// module build.
bool validate_bios_for_launch(const fs::path& path) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;
    // The lookup above filled size and crc even though it found no backend. A file whose size fits
    // no image was never read, so the mismatch notice shows its size with CRC32 00000000.
    const char* model = size == kRetailSize ? psx_bios_module_known_id(crc, static_cast<uint32_t>(size)) : nullptr;
    if (modules_possible() && model) {
        // The notice appears only when a compile lies ahead; a cached module is loaded without it.
        if (!psx_bios_module_is_cached(path.string().c_str(), s_bios_exe_dir.c_str()))
            info_box("Preparing your BIOS",
                     std::string(model) +
                         " is not part of this build, so it will be compiled from your own image now. This happens once "
                         "and can take a minute; the game starts when it finishes.");
        char err[256] = {0};
        const PsxBiosBackend* b = psx_bios_module_acquire(path.string().c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err);
        if (b) return psx_bios_activate(b) != 0;
        launcher_warning("BIOS Not Prepared", std::string("Could not build a backend for this BIOS: ") + err +
                                                  "\n\nSee the log beside the executable. Clear the BIOS field to play on "
                                                  "the bundled OpenBIOS.");
        return false;
    }
    char msg[512];
    std::snprintf(msg, sizeof msg,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, disc_bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", msg);
    return false;
}

static fs::path bundled_image(const char* argv0, const PsxBiosBackend* bundled) {
    const fs::path b = find_bundled_bios(argv0);
    std::error_code ec;
    // The order matters: activation comes last, after the file was identified as this very
    // backend, so a wrong file leaves the active backend alone. A null bundled goes straight to
    // the warning.
    if (bundled && !b.empty() && fs::exists(b, ec) && bios_backend_for_file(b, nullptr, nullptr) == bundled &&
        psx_bios_activate(bundled))
        return b;
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") +
                         (bundled && bundled->image->image_id ? bundled->image->image_id : "") +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                         (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                         "\n\nReinstall or rebuild.");
    return {};
}

// An explicit request takes the place of the cached path; the built-in image comes after either,
// and the picker last. A non-empty result has its backend already active, while an empty one means
// there is no BIOS to start with.
fs::path disc_resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_request) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    // Must be stored before modules_possible is called below, which answers false while the folder
    // is empty.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const bool use_bundled = bundled && s_openbios_allowed;
    // False only when the built-in image may be used and nothing else can be selected. A requested
    // or cached path is then not even looked at.
    const bool selection = psx_bios_has_selectable() || modules_possible() || !use_bundled;
    if (psx_bios_registry_count() == 0) {
        launcher_warning(disc_bios_setup_host_title(), disc_bios_setup_host_text());
        return {};
    }
    if (!selection) return bundled_image(argv0, bundled);

    fs::path candidate;
    std::error_code ec;
    if (explicit_request && requested && requested[0]) {
        candidate = disc_resolve_bios_path(requested, argv0);
    } else {
        // Without explicit_request the requested name is ignored, and a cached path whose file is
        // gone is treated as no path.
        const fs::path cached = read_cached_path(argv0, "bios.cfg");
        if (!cached.empty() && fs::exists(cached, ec)) candidate = cached;
    }
    if (!candidate.empty() && fs::exists(candidate, ec)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        // A file that exists but is rejected leads to the built-in image or to an empty result,
        // not to the picker. A missing file skips this block and may still reach the picker.
        if (s_openbios_allowed && bundled) return bundled_image(argv0, bundled);
        return {};
    }
    if (use_bundled) return bundled_image(argv0, bundled);

    const std::string accepted = disc_bios_accepted_images();
    const std::string label = psx_expected_bios_label();
    const std::string& game = disc_select_game_name();
    info_box(game + " \xE2\x80\x94 PlayStation BIOS needed",
             game + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                    "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                 accepted + ". Usually named " + label +
                 " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the "
                 "game disc \xE2\x80\x94 that is asked for next.)");
    const std::string title = game + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // A description and a pattern, each ended by a null byte; the literal's own terminator adds
    // the second null that closes a Windows-style filter list. A std::string built from this
    // pointer would stop at the first null.
    static const char kFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0";
    // A rejected file brings the picker up again; the loop ends with an accepted file or with a
    // cancelled or failed pick.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--bios") || picked.empty()) return {};
        if (validate_bios_for_launch(picked)) {
            // Stored only after the file was accepted, so a wrong choice is not remembered. The
            // next start validates the stored path again.
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

// These values repeat the initialisers of the variables and must change with them, or a test would
// begin from a different state than a fresh process.
void disc_bios_select_reset_for_tests() {
    s_bios_exe_dir.clear();
    s_openbios_allowed = true;
    s_bundled_bios_rel = "bios/openbios.bin";
    s_expected_label[0] = 0;
}

// The strings use the object form, since a std::string cannot be restored by copying its bytes;
// the bool and the char array are plain memory.
const PsxStateRecord* disc_bios_select_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("bios_select.exe_dir", s_bios_exe_dir, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("bios_select.openbios_allowed", s_openbios_allowed, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("bios_select.bundled", s_bundled_bios_rel, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("bios_select.expected_label", s_expected_label, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
