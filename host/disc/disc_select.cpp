// Disc resolution and validation. The first failing layer decides the outcome and its words; a
// missing ISO header only warns, because some working dumps lack it at the usual place.
#include "host/disc/disc_select.h"

#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "config/runtime_paths.h"
#include "core/state_contents.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_state.h"
#include "mods/mod_runtime.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"

#include <SDL.h>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

// Turns a command-line, configured, remembered or picked path into an image to launch, or into an
// empty path when none is accepted. Each candidate is first normalised to the path to mount and
// then put to validate_disc_for_launch, which adds messages and dialogs to the plain findings of
// validate_disc_image. The sentence kept here outlives the empty path, so the caller can tell a
// wrong disc from no disc. Each validation clears it first.
static std::string s_wrong_disc_sentence;
static std::string s_picker_game_name = "Ambertide";

const std::string& disc_select_wrong_disc_sentence() { return s_wrong_disc_sentence; }
const std::string& disc_select_game_name() { return s_picker_game_name; }
void disc_select_set_game_name(const std::string& name) { s_picker_game_name = name; }

// The error_code form keeps an unreadable path from throwing; such a path counts as absent.
static bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// A command-line disc is final: if it fails, the result is empty and no other source is tried. A
// configured disc that fails falls through to the remembered one and then to the picker.
fs::path resolve_disc_for_runtime(const fs::path& configured, const char* cli_disc, const std::string& expected_serial,
                                  const char* argv0) {
    if (cli_disc && cli_disc[0]) {
        const fs::path p = normalize_disc_path_for_launch(cli_disc);
        return validate_disc_for_launch(p, expected_serial) ? p : fs::path();
    }
    if (!configured.empty()) {
        fs::path p = configured;
        // A relative path is looked up as a runtime file; without a hit it stays as it was
        // written.
        if (!AmbertideV4::host_path_is_absolute(p)) {
            const fs::path hit = resolve_existing_runtime_path(p.string().c_str(), argv0);
            if (!hit.empty()) p = hit;
        }
        p = normalize_disc_path_for_launch(p);
        // Existence is tested before validation, so a configured file that has gone leads on to
        // the next source without a "not found" dialog.
        if (exists_quiet(p) && validate_disc_for_launch(p, expected_serial)) return p;
    }
    const fs::path cached = resolve_persisted_disc_path(read_cached_path(argv0, "disc.cfg"), exe_dir_from_argv(argv0));
    if (exists_quiet(cached) && validate_disc_for_launch(cached, expected_serial)) return cached;

    const std::string title = "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    // Label and pattern alternate, each ended by a NUL. The list ends with an empty string, for
    // which the literal's own terminator supplies the last NUL.
    static const char kFilter[] =
        "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
        "All Files (*.*)\0*.*\0";
    // A refused choice brings the picker back; cancelling it ends the loop with an empty path.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--disc") || picked.empty()) return {};
        const fs::path p = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(p, expected_serial)) {
            // Written after validation, so a refused choice does not replace the remembered disc.
            write_cached_path(argv0, "disc.cfg", p);
            return p;
        }
    }
}

// True means the launch may go on, possibly after a warning. The checks run from the required
// original disc through readability and serial to the ISO header, and the first failure ends them.
bool validate_disc_for_launch(const fs::path& path, const std::string& expected_serial) {
    s_wrong_disc_sentence.clear();
    std::string reason;
    if (!AmbertideV4::required_original_disc_matches(path, &reason)) {
        std::fprintf(stderr, "ambertide: %s\n", reason.c_str());
        // Kept as the refusal sentence so the start ends as a wrong disc with this reason, not as
        // "no disc selected".
        s_wrong_disc_sentence = reason;
        return false;
    }
    const DiscValidation v = validate_disc_image(path, expected_serial);
    if (!v.opened) {
        // The reader's own words fit a damaged image; for a path that names nothing the player
        // needs to hear that, and what to do.
        const bool there = exists_quiet(path);
        const std::string what =
            there ? v.message
                  : "There is no file at this path. Check its spelling, or choose the disc image in the "
                    "launcher or with --disc FILE (.cue, .iso, .bin, .img, .chd).";
        launcher_warning(there ? "Disc Image Cannot Be Used" : "Disc Image Not Found",
                         what + "\n\nSelected path:\n" + path.string());
        return false;
    }
    // A refusal is kept for the caller, noted for the player and logged in each case; the message
    // box needs an interactive start that is not headless.
    if (!v.refusal.empty()) {
        s_wrong_disc_sentence = v.refusal;
        disc_player_message_note("Disc verification failed", v.refusal);
        std::fprintf(stderr, "Disc verification failed: %s\n", v.refusal.c_str());
        if (disc_start_interactive() && !runtime_paths_headless())
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Disc verification failed", v.refusal.c_str(), nullptr);
        return false;
    }
    if (!v.iso_header)
        launcher_warning("Disc Image Warning",
                         v.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
    return true;
}

// Reports findings without any dialog. The expected serial comes from the roster first; if that
// leaves none, the image is judged against the serials of the whole set.
DiscValidation validate_disc_image(const fs::path& path, const std::string& expected_serial) {
    const std::string serial = AmbertideV4::disc_roster_expected_serial(disc_roster().metadata_roster, disc_roster().route_serials,
                                                                        disc_roster().program_discs, path, expected_serial);
    const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(path.string(), serial, 0, false, false, nullptr);
    const int judgement = serial.empty() ? disc_serial_list_judgement(path, id) : 0;
    DiscValidation v;
    v.opened = id.opened;
    v.iso_header = id.iso_found;
    // Without one expected serial, a judgement of 0 (not applicable) passes just as 1 does, and
    // only 2 fails.
    v.serial_ok = serial.empty() ? judgement != 2 : id.serial_found;
    v.message = id.error;
    // A refusal needs a readable ISO header. Without one, serial_ok may be false while `refusal`
    // stays empty, and the launch goes on with the header warning.
    if (v.opened && v.iso_header && !v.serial_ok) {
        const std::string up = uppercase_ascii(serial);
        // The reader's own error text takes precedence over this one.
        if (v.message.empty() && !serial.empty())
            v.message = "The disc header is readable, but it does not contain the expected game ID " + up +
                        " in the early disc metadata.";
        const std::string needed = serial.empty() ? AmbertideV4::disc_roster_serial_list(disc_roster().route_serials)
                                                  : AmbertideV4::disc_roster_serial_list({up});
        // Names the serial the image carries when there is one: for an expected "SLUS_904.17" the
        // sentence ends "This build needs SLUS-90417."
        if (!id.boot_serial.empty())
            v.refusal = "This disc is " + id.boot_serial +
                        (needed.empty() ? ". This build is made for another disc." : ". This build needs " + needed + ".");
        else if (!needed.empty())
            v.refusal = "No serial was found on this disc. This build needs " + needed + ".";
    }
    return v;
}

// The result is the path to mount, which may differ from the path named.
fs::path normalize_disc_path_for_launch(const fs::path& path) {
    const AmbertideV4::DiscPathResolution r = AmbertideV4::resolve_disc_path(path);
    // Another image than the one named is mounted: the player is told, once per sheet (start-up
    // resolves the same disc several times).
    if (r.fell_back) {
        static std::mutex told_mutex;
        static std::set<std::string> told;
        std::lock_guard<std::mutex> hold(told_mutex);
        // insert reports true only the first time a chosen path is added, so later calls stay
        // quiet; the lock covers both the set and the printing.
        if (told.insert(r.chosen.string()).second) {
            std::printf("ambertide: %s\n", r.message.c_str());
            std::fflush(stdout);
        }
    }
    return r.mount;
}

// An empty stored path stays empty and is not combined with exe_dir; exists_quiet then turns it
// down and the picker gets its turn.
fs::path resolve_persisted_disc_path(const fs::path& stored, const fs::path& exe_dir) {
    if (stored.empty()) return {};
    return normalize_disc_path_for_launch(AmbertideV4::host_resolve(exe_dir, stored));
}

// A path from the mod runtime replaces the stock image for this session; the stock path then
// appears in the log line alone.
std::string session_disc_path(const fs::path& path) {
    const std::string priv = AmbertideV4::mod_runtime_effective_disc_path();
    if (!priv.empty()) {
        std::printf("ambertide: stock disc remains %s; mounting private mod cache %s\n", path.string().c_str(),
                    priv.c_str());
        return priv;
    }
    return path.string();
}

// Compares the prefix without regard to case: "sles-01234" gives "(Europe)". "LSP" is tested on
// three letters, the others on four, so shorter text is turned away at once. An unknown prefix
// gives an empty label.
std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() <= 2) return {};
    const std::string s = uppercase_ascii(serial);
    const std::string p4 = s.substr(0, 4);
    if (p4 == "SCUS" || p4 == "SLUS") return "(USA)";
    if (s.compare(0, 3, "LSP") == 0) return "(USA)";
    if (p4 == "SCES" || p4 == "SLES") return "(Europe)";
    if (p4 == "SCPS" || p4 == "SLPS" || p4 == "SLPM") return "(Japan)";
    return {};
}

// The default name is also the initial value of s_picker_game_name; the two have to change
// together.
void disc_select_reset_for_tests() {
    s_wrong_disc_sentence.clear();
    s_picker_game_name = "Ambertide";
}

const PsxStateRecord* disc_select_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("disc_select.wrong_disc", s_wrong_disc_sentence, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("disc_select.game_name", s_picker_game_name, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
