// Regional build selection. The other build is started with an argv vector through posix_spawn
// (no shell, no waiting); this process ends right after with 0. The choice is remembered before
// the other build starts, so a failure to remember never reports a failed start while the other
// build is already running.
#include "host/disc/regional_build.h"

#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "config/regional_catalog.h"
#include "config/runtime_paths.h"
#include "core/psx_sha256.h"
#include "core/state_contents.h"
#include "host/disc/disc_state.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Picks which build runs for a given disc and hands over to it. startup loads the catalog into
// g_state, takes the disc from the command line or the saved selection, and lets identify match it
// to a profile. If that profile is this executable, the process carries on; otherwise spawn runs
// the other one and waits for it. A pick made later goes through picked, which parks the profile
// and disc, and then handoff, which spawns them. load has to come before the rest, because an
// empty profile list makes picked do nothing and identify find nothing.
extern char** environ;

namespace fs = std::filesystem;

namespace AmbertideV4::regional {

static State g_state;
// The flags handed on to the other build, and the disc the launcher picked for it: this file's.
static std::vector<std::string> launch_flags;
static std::string pending_disc;

const State& state() { return g_state; }
void set_root(const fs::path& path) { g_state.root = path; }
void set_disc_selection_locked(bool locked) { g_state.disc_selection_locked = locked; }

static const char kCatalog[] = "regional-launch.toml";
static const char kSelection[] = "europe-selection.toml";

// Resolves links and dot segments in the part of the path that exists and keeps the rest as text,
// so a backend that is not installed still gets a comparable path. On an error the path comes back
// unchanged.
static fs::path weak(const fs::path& p) {
    std::error_code ec;
    fs::path w = fs::weakly_canonical(p, ec);
    return ec ? p : w;
}

// Plain equality is tried first because fs::equivalent reports an error when neither file exists;
// two identical paths to a missing backend must still count as the same.
static bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Throws when a catalog is present but invalid; finding no catalog is a normal return with an
// empty profile list. It clears the profiles, so any pointer obtained earlier from identify is
// dead after a call.
void load(const char* argv0) {
    g_state.profiles.clear();
    g_state.root.clear();
    g_state.disc_selection_locked = false;
    std::error_code ec;
    g_state.self = weak(fs::absolute(argv0 ? argv0 : "", ec));
    const fs::path module = exe_file_from_argv(argv0);
    // The path worked out from argv0 is just the fallback; when exe_file_from_argv finds the
    // executable, its answer replaces it.
    if (!module.empty()) g_state.self = weak(module);

    fs::path folder = g_state.self.parent_path(), found;
    // Looks in the executable's own folder and up to three parents. For /pkg/eu/bin/game that is
    // /pkg/eu/bin, /pkg/eu, /pkg and then /. A folder that is its own parent is the file system
    // root and ends the walk early.
    for (int i = 0; i < 4 && !folder.empty(); ++i) {
        if (fs::is_regular_file(folder / kCatalog, ec)) {
            found = folder;
            break;
        }
        const fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    if (found.empty()) return;
    // Set before the entries are read, since each backend is joined to the root and then measured
    // against it. Both go through weak, so links cannot make the two spellings differ.
    g_state.root = weak(found);

    std::vector<Profile> loaded;
    regional_catalog_read(g_state.root / kCatalog, g_state.disc_selection_locked, [&](RegionalCatalogEntry&& e) {
        Profile p;
        p.id = std::move(e.id);
        p.sha256 = std::move(e.sha256);
        p.size = e.size;
        const std::string& backend = e.backend;
        const fs::path rel = backend;
        // Joining an absolute path with the / operator would throw away the root, so such entries
        // are refused before the join.
        if (backend.empty() || (rel.has_root_name() && rel.has_root_directory()) || rel.has_root_directory())
            throw std::runtime_error("Profile backend must be relative");
        p.backend = weak(g_state.root / rel);
        // With root /pkg, the backend eu/game gives eu/game and passes, while ../other/game gives
        // a result starting with two dots and is refused. Because links were resolved first, a
        // link that leads out of the package is refused as well.
        const fs::path inside = p.backend.lexically_relative(g_state.root);
        if (inside.empty() || inside.string().rfind("..", 0) == 0)
            throw std::runtime_error("Profile backend escapes package");
        // Just the length of the digest is checked here. identify compares it as text with
        // lower-case hex, so upper-case digits would never match.
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
        // One id names one build and one build has one id; otherwise the match in identify would
        // depend on catalog order.
        for (const Profile& q : loaded)
            if (q.id == p.id || same_file(q.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
        loaded.push_back(std::move(p));
    });
    bool declared = false;
    // This executable has to be one of the backends. If it were not, no disc could ever belong to
    // the running process and every match would start another one.
    for (const Profile& p : loaded) declared = declared || same_file(p.backend, g_state.self);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    // Published only after all entries have passed, so a throw above leaves the profile list empty
    // rather than half filled.
    g_state.profiles = std::move(loaded);
}

static std::string hex_digest(const uint8_t* d) {
    char buf[65];
    // Each step writes two digits and a terminator that the next step overwrites; the last one
    // starts at 62 and puts its terminator at 64, the final byte of the buffer.
    for (int i = 0; i < 32; ++i) std::snprintf(buf + 2 * i, 3, "%02x", d[i]);
    return std::string(buf, 64);
}

// Returns a pointer into g_state.profiles, or null when the disc cannot be read or matches
// nothing. With require_backend, a profile whose executable is missing is passed over.
const Profile* identify(const fs::path& disc, bool require_backend) {
    const DiscPathResolution r = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc.string(), "", 0, false, false, nullptr);
    if (!id.opened || !id.iso_found || r.fell_back) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(r.data_file, ec);
    if (ec) return nullptr;
    std::string digest;
    for (const Profile& p : g_state.profiles) {
        // Serial and size are cheap and come first, so an unrelated disc is turned away without
        // being hashed. The sign test matters because -1 converted to the unsigned type would
        // become a huge size.
        if (p.id != id.boot_serial || p.size < 0 || static_cast<uintmax_t>(p.size) != size) continue;
        // Hashed at most once per call, on the first profile that agrees in serial and size, and
        // reused for later ones.
        if (digest.empty()) {
            uint8_t out[32];
            if (psx_sha256_file(r.data_file, out) != PSX_FILE_HASH_OK) return nullptr;
            digest = hex_digest(out);
        }
        if (digest != p.sha256) continue;
        if (require_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

static std::string toml_quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", c);
            out += b;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Through the platform's write-then-rename: a fresh temporary name, never a link followed.
static void commit_file(const fs::path& target, const std::string& bytes) {
    std::string why;
    if (psx::atomic_write_file(target, bytes, &why)) return;
    // The wording depends on how the text from atomic_write_file begins, so the two must be kept
    // in step.
    throw std::runtime_error(why.rfind("atomic replace failed", 0) == 0 ? "Cannot commit regional selection"
                                                                        : "Cannot save regional selection");
}

// Overwrites the one saved selection, which startup reads when no disc is given. Throws if it
// cannot be written.
void remember(const Profile& profile, const std::string& disc) {
    commit_file(g_state.root / kSelection, "profile = " + toml_quote(profile.id) + "\ndisc = " + toml_quote(disc) + "\n");
}

// Blocks until the other build ends and returns its exit code, or 1 when it could not be started
// or waited for.
int spawn(const Profile& profile, const std::string& disc) {
    std::vector<std::string> args = {profile.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must be complete before this loop and
    // must not change until the spawn call is done.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path sel = g_state.root / kSelection;
    std::error_code ec;
    const bool had = fs::is_regular_file(sel, ec);
    // The raw bytes are kept, not the parsed values, so a failed start can put the record back
    // exactly as it was.
    std::string previous;
    if (had) {
        std::ifstream in(sel, std::ios::binary);
        previous.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    remember(profile, disc);  // throws before anything is started
    pid_t pid = 0;
    // posix_spawn returns an error number directly, so the test is against 0 and not for a
    // negative value.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        // Nothing started: the earlier choice stands.
        try {
            if (had) commit_file(sel, previous);
            else fs::remove(sel, ec);
        } catch (const std::exception&) {
        }
        return 1;
    }
    // The hand-over's result is the other build's: a run that failed there must not read as 0.
    int status = 0;
    // A signal can interrupt the wait while the child is still running; that case just waits
    // again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    // An exit code of 3 is passed on as 3; a child ended by a signal has no exit code and gives 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The path is saved and may be read by a later run started from another folder, so it must not
// stay relative. From /games, ../eu/./a.cue becomes /eu/a.cue. Links are kept as they are.
static std::string normalise(const std::string& disc) {
    std::error_code ec;
    fs::path a = fs::absolute(disc, ec);
    if (ec) a = disc;
    return a.lexically_normal().string();
}

// Returns -1 when this process should go on starting, and otherwise the exit code to end with.
// Exceptions from the catalog, the saved record or the spawn are printed and become 1.
int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (g_state.profiles.empty()) return -1;
        std::string disc;
        bool have_disc = false, probe = false, select_only = false, exec_probe = false, route_probe = false;
        launch_flags.clear();
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            // The disc option is not forwarded, because spawn adds its own with the normalised
            // path. As the last argument, without a value, it falls through to the forwarded
            // flags.
            if (a == "--disc" && i + 1 < argc) {
                disc = argv[++i];
                have_disc = true;
            } else if (a == "--game" && i + 1 < argc) {
                ++i;
            } else if (a == "--regional-probe") {
                probe = true;
            } else if (a == "--regional-select-only") {
                select_only = true;
            } else if (a == "--regional-exec-probe") {
                // Forwarded so that the other build also prints which profile was entered and
                // stops, instead of starting the game.
                exec_probe = true;
                launch_flags.push_back(a);
            } else if (a == "--regional-ui-route-probe") {
                // Passed on as the plain exec probe: the routing is tested once, here, and the
                // second build has only to report that it was reached.
                route_probe = exec_probe = true;
                launch_flags.push_back("--regional-exec-probe");
            } else {
                launch_flags.push_back(a);
            }
        }
        // Taken before the saved record can set have_disc. A bad disc named by the user ends with
        // 1, while a stale remembered one lets this build start as usual.
        const bool from_cli = have_disc;
        if (!have_disc) {
            std::error_code ec;
            if (fs::exists(g_state.root / kSelection, ec)) {
                try {
                    disc = regional_selection_disc(g_state.root / kSelection);
                    have_disc = true;
                } catch (const std::exception&) {
                    std::fprintf(stderr, "Ignoring unreadable European selection record\n");
                }
            }
        }
        if (!have_disc) return (probe || select_only) ? 1 : -1;
        disc = normalise(disc);
        const Profile* p = identify(disc, true);
        if (!p) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            return (from_cli || probe || select_only) ? 1 : -1;
        }
        // A probe alone writes nothing; the selection is saved only if select-only was given too.
        if (probe) {
            if (select_only) remember(*p, disc);
            std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
            return 0;
        }
        if (select_only) {
            remember(*p, disc);
            std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
            return 0;
        }
        if (same_file(p->backend, g_state.self)) {
            if (exec_probe) {
                std::printf("regional entered=%s\n", p->id.c_str());
                return 0;
            }
            g_state.selected_disc = disc;
            remember(*p, disc);
            return -1;
        }
        // Takes the same two steps as a pick in the launcher. Any answer but 1 means no hand-over
        // was set up, and the probe fails.
        if (route_probe) return picked(disc.c_str()) == 1 ? handoff() : 1;
        // The child shares standard output, so text still buffered here has to go out first to
        // keep its order.
        std::fflush(stdout);
        return spawn(*p, disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

// Returns 1 when another build is waiting for handoff, 0 when this build keeps the disc or there
// is no catalog, and -1 when the disc is not accepted or the choice cannot be saved. Call handoff
// only after a 1, since the other results leave an earlier pending pick in place.
int picked(const char* disc) {
    if (g_state.profiles.empty()) return 0;
    try {
        const std::string d = normalise(disc ? disc : "");
        const Profile* p = identify(d, true);
        if (!p) return -1;
        if (same_file(p->backend, g_state.self)) {
            remember(*p, d);
            return 0;
        }
        // Points into g_state.profiles, so the list must not be reloaded or cleared between the
        // pick and the hand-over.
        g_state.pending = p;
        pending_disc = d;
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

// Returns the other build's exit code, which can be 0, or 1 when nothing is pending or the spawn
// fails.
int handoff() {
    if (!g_state.pending) return 1;
    try {
        std::fflush(stdout);
        return spawn(*g_state.pending, pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

void reset_for_tests() {
    g_state.profiles.clear();
    g_state.root.clear();
    g_state.self.clear();
    g_state.disc_selection_locked = false;
    launch_flags.clear();
    g_state.selected_disc.clear();
    g_state.pending = nullptr;
    pending_disc.clear();
}

}  // namespace AmbertideV4::regional

namespace AmbertideV4::regional {
// A new field of Profile has to be added here too, or it will be missing from the recorded
// contents.
void psx_contents(std::string& out, const Profile& p) { psx_contents_of(out, p.id, p.sha256, p.size, p.backend); }
}  // namespace AmbertideV4::regional

const PsxStateRecord* disc_regional_build_state_records(size_t* count) {
    using namespace AmbertideV4::regional;
    // The regional build this process is, and the disc it chose: start-up's.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("regional.profiles", g_state.profiles, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("regional.root", g_state.root, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("regional.self", g_state.self, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("regional.disc_selection_locked", g_state.disc_selection_locked, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("regional.launch_flags", launch_flags, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("regional.selected_disc", g_state.selected_disc, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("regional.pending", g_state.pending, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("regional.pending_disc", pending_disc, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
