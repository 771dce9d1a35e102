// Launcher disc verification and preparation. Every problem of a picked disc becomes a verdict
// and one status note; the conversion script is taken only from the install (the executable's
// folder or its ancestors) and run as an argv vector, so a dump path can never become a command.
#include "host/launcher/launcher_disc_verify.h"
#include "core/state_contents.h"

#include "cdrom/disc_identity.h"
#include "config/runtime_paths.h"
#include "core/game_phase.h"
#include "host/disc/boot_program.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_select.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/disc/regional_build.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <vector>

// Judges a picked disc image and turns a raw dump into a playable one. The entry function first
// fills one shared record with what to compare against; ae_disc_verify then identifies the image
// and lets the serial, CRC, netplay, required-disc and boot-program checks settle a verdict of 1
// (ok), 2 (warning) or 3 (refused). ae_prepare_disc runs the install's Python script as a child
// process and hands back the image it wrote. The BIOS checks read the same record for the
// executable's path.
extern char** environ;

namespace fs = std::filesystem;

static LauncherDiscCheck g_check;

const LauncherDiscCheck& launcher_disc_check() { return g_check; }
void launcher_disc_set_expected_serial(std::string serial) { g_check.expected_serial = std::move(serial); }
void launcher_disc_set_expected_crc(uint32_t crc) { g_check.expected_crc = crc; }
void launcher_disc_set_has_crc(bool has) { g_check.has_crc = has; }
// ae_fill_psx_launcher_game_info sets this to false each time it runs, so netplay has to be
// switched on after that call, not before.
void launcher_disc_set_netplay_available(bool available) { g_check.netplay_available = available; }
// Only the pointer is kept. The text must outlive every later check, as the argv of main does.
void launcher_disc_set_argv0(const char* argv0) { g_check.argv0 = argv0; }

// Longer text is cut to cap - 1 characters and terminated, so no field of the C record can
// overflow.
static void copy_cut(char* dst, size_t cap, const std::string& s) { std::snprintf(dst, cap, "%s", s.c_str()); }

// Returns 0 only when the image name or the record is missing, and 1 for every judged disc,
// refused ones included. The result is in out->verdict.
extern "C" int ae_disc_verify(const char* image, VantorLauncherCDiscVerify* out) {
    if (!image || !image[0] || !out) return 0;
    std::memset(out, 0, sizeof *out);
    // Asked only while no game has started. An answer of 1 accepts the disc for handover to a
    // regional build, 0 goes on with the checks below, and anything else refuses it. A handover
    // leaves identified at 0, because the image is not examined here.
    if (!fntrace_is_game_started()) {
        const int r = AmbertideV4::regional::picked(image);
        if (r != 0) {
            out->verdict = r == 1 ? 1 : 3;
            out->regional_handover = r == 1 ? 1 : 0;
            return 1;
        }
    }
    const fs::path path = image;
    const std::string expected = AmbertideV4::disc_roster_expected_serial(
        disc_roster().metadata_roster, disc_roster().route_serials, disc_roster().program_discs, path, g_check.expected_serial);
    const AmbertideV4::NetplayDiscExpect expect = netplay_expect_for_disc(path);
    const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(
        image, expected, g_check.expected_crc, g_check.has_crc, g_check.has_crc, g_check.netplay_available ? &expect : nullptr);

    // The disc's own boot serial is preferred; the expected one stands in until the serial checks
    // below have spoken.
    std::string serial = id.boot_serial.empty() ? expected : id.boot_serial;
    copy_cut(out->region, sizeof out->region, id.region);
    out->identified = id.iso_found ? 1 : 0;

    const bool searched = !expected.empty();
    // The judgement against the build's serial list is 1 for a match, 2 for a mismatch and 0 for
    // no opinion. An image that did not open gets 0, so it is refused for that and not for its
    // serial.
    const int judgement = id.opened ? disc_serial_list_judgement(path, id) : 0;
    if (judgement == 1 || judgement == 2) {
        out->serial_judgement = judgement;
        copy_cut(out->expected_serials, sizeof out->expected_serials,
                 AmbertideV4::disc_roster_serial_list(disc_roster().route_serials));
        if (judgement == 1 && id.boot_serial.empty()) serial = serial_for_list_judgement(path, id);
    }
    const bool missing_serial = searched && !id.serial_found;
    // Goes back to what was read from the disc, even if that is empty. Otherwise the launcher
    // would show the expected serial as though this disc carried it.
    if (missing_serial) serial = id.boot_serial;
    // A serial named for this disc outranks the list: it replaces the judgement and the serials
    // shown. A list mismatch still refuses the disc below, because the verdict reads the local
    // judgement.
    if (searched && id.opened && id.iso_found) {
        out->serial_judgement = id.serial_found ? 1 : 2;
        copy_cut(out->expected_serials, sizeof out->expected_serials, expected);
    }
    copy_cut(out->serial, sizeof out->serial, serial);

    if (g_check.netplay_available) {
        out->track_count = id.track_count;
        out->content_ok = id.netplay_ok ? 1 : 0;
        copy_cut(out->fingerprint, sizeof out->fingerprint, id.toc_fingerprint);
        copy_cut(out->detail, sizeof out->detail, id.netplay_message);
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        out->content_ok = 1;
    }

    // Refusals come first, so a wrong disc is never softened to a warning. A CRC counts only if
    // one is configured and was computed: an opened disc with the right serial and a differing CRC
    // gets 2, and one whose CRC was not computed is not marked down for it.
    if (!id.opened || !id.iso_found || missing_serial || judgement == 2) out->verdict = 3;
    else if (g_check.has_crc && id.crc_computed && !id.crc_matches) out->verdict = 2;
    else if (g_check.netplay_available && !id.netplay_ok) out->verdict = 2;
    else out->verdict = 1;

    // Nothing to compare the disc with: say so, so the launcher does not leave the player
    // wondering whether an accepted disc was checked.
    if (out->verdict == 1 && !searched && out->serial_judgement == 0 && !out->detail[0])
        copy_cut(out->detail, sizeof out->detail,
                 "No game configuration names a disc for this build, so this one is played as it is, "
                 "without a serial check.");

    std::string reason;
    if (!AmbertideV4::required_original_disc_matches(path, &reason)) {
        out->verdict = 3;
        out->content_ok = 0;
        copy_cut(out->detail, sizeof out->detail, reason);
    } else {
        reason.clear();
    }

    // The start's own check of the boot program: a disc passed here also starts.
    if (out->verdict != 3 && id.opened) {
        std::string boot_detail;
        const int boot = disc_boot_program_verdict(disc_read_boot_program(normalize_disc_path_for_launch(path).string()),
                                                   &boot_detail);
        // The boot check can only make the verdict worse. A 3 always wins, while a 2 replaces only
        // a 1, so a disc already at 2 keeps its earlier detail text.
        if (boot == 3 || (boot == 2 && out->verdict == 1)) {
            out->verdict = boot;
            if (boot == 3) out->content_ok = 0;
            copy_cut(out->detail, sizeof out->detail, boot_detail);
            reason = boot_detail;
        }
    }

    // The note gives one cause, the most decisive first: required disc or boot program, then the
    // open error, the serial, and last the netplay message.
    std::string detail = reason;
    if (detail.empty()) detail = id.error;
    if (detail.empty() && (missing_serial || judgement == 2)) detail = "the disc does not carry the expected serial";
    if (detail.empty()) detail = id.netplay_message;
    const char* verdict = out->verdict == 1 ? "ok" : out->verdict == 2 ? "warning" : "refused";
    const std::string shown_expected =
        searched ? expected : (judgement ? AmbertideV4::disc_roster_serial_list(disc_roster().route_serials) : std::string());
    // The detail goes last, so when the line exceeds 319 characters it is the detail that is cut
    // and the verdict in front survives.
    char note[320];
    std::snprintf(note, sizeof note, "verdict=%s serial=%s expected=%s tracks=%d%s%s", verdict, id.boot_serial.c_str(),
                  shown_expected.c_str(), static_cast<int>(id.track_count), detail.empty() ? "" : "; ", detail.c_str());
    psx_start_note_launcher("disc", note);
    return 1;
}

std::string launcher_disc_check_line(const std::string& expected, const VantorLauncherCDiscVerify& v, int ret,
                                     const std::string& config_path, bool* accepted) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                  expected.c_str(), v.serial, static_cast<int>(v.verdict), static_cast<int>(v.identified),
                  static_cast<int>(v.regional_handover), g_check.has_crc ? 1 : 0, config_path.c_str());
    // Stricter than the launcher's row: a warning (2) is not accepted here. A regional handover
    // has verdict 1 but is no check of this disc, so it fails too.
    if (accepted) *accepted = ret == 1 && v.verdict == 1 && v.identified && !v.regional_handover;
    return line;
}

static void set_err(char* err, size_t err_size, const char* text) {
    if (err && err_size) std::snprintf(err, err_size, "%s", text);
}

// Blocks until the script has ended, so it belongs on a worker thread and not on the one that
// draws. Missing arguments return 0 without a message; later failures fill err.
extern "C" int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size) {
    if (!source || !source[0] || !out || out_size == 0) return 0;
    out[0] = 0;
    if (err && err_size) err[0] = 0;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        set_err(err, err_size, "Source dump not found.");
        return 0;
    }
    const char* argv0 = g_check.argv0 ? g_check.argv0 : "";
    // Only the product's own folders: the script runs with the player's rights.
    const fs::path script = find_product_file(argv0, "tools/prepare_disc.py");
    if (script.empty()) {
        set_err(err, err_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    // Beside the executable, like the player's other files: an installed data folder may be
    // read-only.
    const fs::path out_dir = exe_dir_from_argv(argv0) / "emdu";
    fs::create_directories(out_dir, ec);

    // "python" as the interpreter, the dump and the folder as plain arguments: nothing passes
    // through a shell.
    std::vector<std::string> args = {"python", script.string(), source, "--out-dir", out_dir.string()};
    // These pointers lead into the strings of args, so args must be complete before the loop and
    // unchanged until the spawn. The closing null is how posix_spawnp finds the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    // 127 is the shell's code for a command not found; it stays in place when the interpreter
    // cannot be started, so the failure test below covers that case as well.
    int code = 127;
    if (posix_spawnp(&pid, "python", nullptr, nullptr, argv.data(), environ) == 0) {
        // A signal arriving in this process can interrupt the wait while the script still runs;
        // the loop then waits again.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A script ended by a signal has no exit code, so it is reported the shell's way: signal 9
        // gives 128 + 9 = 137. It can therefore never look like success.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (code != 0) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", code);
        set_err(err, err_size, msg);
        return 0;
    }
    // These two names are the contract with the script: its output is found only under them. The
    // cue is preferred because it describes the tracks, which a bare bin does not.
    fs::path result = out_dir / "Ember Duelists (USA).cue";
    if (!fs::exists(result, ec)) result = out_dir / "Ember Duelists (USA).bin";
    if (!fs::exists(result, ec)) {
        set_err(err, err_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    std::snprintf(out, out_size, "%s", normalize_disc_path_for_launch(result).string().c_str());
    return 1;
}

void launcher_disc_verify_reset_for_tests() {
    g_check.expected_serial.clear();
    g_check.expected_crc = 0;
    g_check.has_crc = false;
    g_check.netplay_available = false;
    g_check.argv0 = nullptr;
}

// The fields are listed by hand, so a new member of LauncherDiscCheck joins these contents only
// once it is named here. The same holds for the reset above.
static void psx_contents(std::string& out, const LauncherDiscCheck& c) {
    psx_contents_of(out, c.expected_serial, c.expected_crc, c.has_crc, c.netplay_available, c.argv0);
}

const PsxStateRecord* launcher_disc_verify_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_OBJECT("launcher_disc_verify", g_check, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
