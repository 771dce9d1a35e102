// Mod runtime (see the header).
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_sha256.h"
#include "exec/exec_hooks.h"
#include "mods/mod_disc.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_host_api.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_netplay.h"
#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_rules.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_texture_packs.h"
#include "cdrom/iso_reader.h"
#include "platform/child_process.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// The calling thread's preparation progress, set for the length of a launcher commit.
thread_local const ModPrepareProgress* t_prepare_progress = nullptr;

// Start-up's hooks: the entry test chained into the execution spine, and the watchdog feed.
struct Hooks {
    // The entry check that held the slot before ours was put in; null when the slot was empty.
    // on_game_started_check calls it after the mod work.
    void (*chained_check)(CPUState*, uint32_t) = nullptr;
    bool attached = false;
    void (*progress)(void) = nullptr;
};
// One instance for the process. mod_runtime_initialize does not clear it, so the chain and the
// progress hook survive a new set-up of the catalog.
Hooks s_hooks;

// With no callback set on this thread, or an empty one, preparation goes on. A callback that
// returns false cancels: `error`, when given, gets the text, and the caller must leave without
// installing anything. On the way through with true, `error` is left as it was.
bool preparation_continues(float fraction, const std::string& text, std::string* error) {
    const ModPrepareProgress* cb = t_prepare_progress;
    if (!cb || !*cb) return true;
    const bool go_on = (*cb)(fraction, text);
    if (!go_on && error) *error = "Preparation canceled.";
    return go_on;
}

// Gives each HD texture feature of this game without a chosen pack folder the generated one,
// "texture-packs/<game id>" below the mods root, with its two sub-folders.
void default_texture_pack_folders(RuntimeMods& m) {
    std::string game = m.game_id;
    // The game id becomes one folder name, so everything but letters, digits, '_' and '-' turns
    // into '_'. For example "AB 12.3" gives "AB_12_3", and an id with separators cannot add folder
    // levels. An empty id falls back to "game".
    for (char& c : game)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    if (game.empty()) game = "game";
    for (const auto& [id, versions] : m.manager.catalog) {
        const ModPackage* p = m.manager.selected_package(id);
        if (!p) continue;
        bool for_game = false;
        for (const ModTarget& t : p->target) for_game |= t.game_id == m.game_id || t.game_id == "*";
        if (!for_game) continue;
        for (const ModPlugin& g : p->plugin) {
            // A path that is already set, chosen or generated earlier, wins; only features whose
            // "pack" resource still resolves to nothing get the default.
            if (g.id != "psx.hd-textures" || !m.manager.feature_resource_path(id, g.feature, "pack").empty()) continue;
            const ModResource* r = find_resource(*p, g.feature, "pack");
            // The default is a folder, so a pack resource declared with another format is left
            // without one.
            if (!r || (r->format != "directory" && r->format != "folder")) continue;
            std::string why;
            if (!m.manager.set_generated_feature_resource_default(id, g.feature, "pack", fs::path("texture-packs") / game,
                                                                  &why)) {
                std::fprintf(stderr, "ambertide: texture pack folder: %s\n", why.c_str());
                continue;
            }
            // The path is asked for again because the default was given as a relative path, while
            // the folders must be created at the place the manager resolves it to. A failure here
            // is only reported; start-up goes on.
            const fs::path pack = m.manager.feature_resource_path(id, g.feature, "pack");
            std::error_code ec;
            fs::create_directories(pack / "replacements", ec);
            if (!ec) fs::create_directories(pack / "dumps", ec);
            if (ec) std::fprintf(stderr, "ambertide: texture pack folder: %s\n", ec.message().c_str());
        }
    }
}

// Lowercase or not is up to hex_bytes; what matters to callers is that a failed read gives an
// empty string, which differs from every non-empty expected digest, so an unreadable file is
// refused by the same comparison as a changed one.
std::string file_sha256(const fs::path& path) {
    uint8_t d[32];
    if (psx_sha256_file(path, d) != PSX_FILE_HASH_OK) return {};
    return hex_bytes(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

// Reads the aligned word that holds the byte and shifts the byte down, lowest address first. For
// 0x80010002 it reads the word at 0x80010000 and shifts by 16. The read goes through the untraced
// peek.
uint8_t guest_byte(uint32_t addr) { return uint8_t(psx_peek_word_untraced(addr & ~3u) >> (8 * (addr & 3u))); }

// A write without fields stores its whole byte run. One with fields stores only those pieces, each
// at its own offset, and leaves the bytes between them alone. Each stored range is then marked as
// dirty executable memory by its physical address: the mask turns 0x80010000 into 0x00010000.
// Without the mark, code already prepared from the old bytes could still run.
void apply_main_write(const ModResolution::Write& w) {
    const uint32_t a = uint32_t(w.address);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.bytes.size(); i++) psx_host_write_byte(a + uint32_t(i), w.bytes[i]);
        dirty_ram_mark_executable_range(a & 0x1FFFFFFFu, uint32_t(w.bytes.size()));
        return;
    }
    for (const auto& f : w.fields) {
        const uint32_t at = a + uint32_t(f.offset);
        for (size_t i = 0; i < f.bytes.size(); i++) psx_host_write_byte(at + uint32_t(i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, uint32_t(f.bytes.size()));
    }
}

// The first guard byte of a main-executable write that memory does not hold, if any; a byte the
// plan itself writes there counts as held when `own_bytes` is given.
bool main_guard_failure(const ModResolution& plan, const std::map<uint32_t, uint8_t>* own_bytes, uint32_t& at) {
    // This only reads memory. Both callers run it over the complete plan before the first write,
    // so one failed guard means that no write of the plan is made, rather than a part of them.
    for (const auto& w : plan.writes) {
        if (w.target != MOD_TARGET_MAIN_EXE) continue;
        for (size_t i = 0; i < w.guard.size(); i++) {
            const uint32_t a = uint32_t(w.address) + uint32_t(i);
            const uint8_t b = guest_byte(a);
            if (b == w.guard[i]) continue;
            if (own_bytes) {
                auto it = own_bytes->find(a);
                if (it != own_bytes->end() && it->second == b) continue;
            }
            at = a;
            return true;
        }
    }
    return false;
}

// The mod writes come first, so the chained check, and whatever it starts, sees memory that is
// already patched.
void on_game_started_check(CPUState* cpu, uint32_t target) {
    mod_runtime_on_dispatch(target);
    if (s_hooks.chained_check) s_hooks.chained_check(cpu, target);
}

// Waits for the child up to `limit`; past it the child's group is killed. The exit code, or -2
// on the time limit.
int wait_with_limit(psx::ChildProcess& child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the finished child waitable, so that child_wait can still reap it and
        // read its exit code. Without the flag this poll would consume the status. WNOHANG gives a
        // zero pid while the child still runs, hence the test on si_pid.
        if (waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid)
            return psx::child_wait(child);
        if (std::chrono::steady_clock::now() >= end) {
            // The negative pid addresses the process group, which reaches helpers the child
            // started as well; this needs the child to lead its own group. The wait after it reaps
            // the killed child, so no zombie stays behind.
            kill(-child.pid, SIGKILL);
            psx::child_wait(child);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An explicit path in the build request wins, then a non-empty AMBERTIDE_XDELTA3, then the bare
// program name.
fs::path find_decoder(const DerivedDiscBuild& b) {
    if (!b.decoder.empty()) return b.decoder;
    if (const char* e = std::getenv("AMBERTIDE_XDELTA3"); e && *e) return e;
    return "xdelta3";
}

// The file that holds a cue sheet's sectors; the image itself for other forms.
fs::path raw_image_path(const fs::path& image, std::string& error) {
    // The extension is compared in lower case, so "GAME.CUE" is read as a sheet too.
    std::string ext = image.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".cue") return image;
    std::ifstream in(image);
    if (!in) {
        error = "cannot open disc CUE: " + image.string();
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        // Blank lines and lines with fewer than four characters after the indent cannot hold the
        // keyword. The test also keeps the four-character substr below on a complete word.
        if (i == std::string::npos || line.size() - i < 4) continue;
        std::string kw = line.substr(i, 4);
        std::transform(kw.begin(), kw.end(), kw.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (kw != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        // A quoted name runs to the next quote and may hold spaces; an unquoted one ends at the
        // first space, tab or carriage return. The line FILE "disc one.bin" BINARY gives disc
        // one.bin. A quote that is not closed skips the line.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            name = line.substr(i, line.find_first_of(" \t\r", i) - i);
        }
        // The first usable FILE line decides, and later ones are not looked at. The name is taken
        // relative to the folder of the sheet, not to the working directory.
        return (image.parent_path() / name).lexically_normal();
    }
    error = "disc CUE has no source file: " + image.string();
    return {};
}

// Turns the plan into four maps from sector number to positions in plan.writes or plan.overlays.
// The values are positions, not pointers, so the maps must be rebuilt whenever m.plan is replaced.
void build_sector_indexes(RuntimeMods& m) {
    m.raw_writes.clear(), m.user_writes.clear(), m.raw_overlays.clear(), m.user_overlays.clear();
    for (size_t i = 0; i < m.plan.writes.size(); i++) {
        const auto& w = m.plan.writes[i];
        // Main-executable writes go to memory and have no sector. An empty guard has no range to
        // index, and would make the "size - 1" below wrap around.
        if (w.guard.empty() || w.target == MOD_TARGET_MAIN_EXE) continue;
        // Under every sector the guard range touches: a write across a sector edge lands in both.
        const bool raw = w.target == MOD_TARGET_DISC_RAW;
        const uint64_t s = raw ? 2352 : 2048;
        // The last sector comes from the last byte, not from the end. A 4-byte guard at user
        // offset 2046 covers bytes 2046 to 2049, so it is listed under sectors 0 and 1; one at
        // 2044 ends at 2047 and stays in sector 0 alone.
        for (uint64_t sec = w.address / s; sec <= (w.address + w.guard.size() - 1) / s; sec++)
            (raw ? m.raw_writes : m.user_writes)[uint32_t(sec)].push_back(i);
    }
    for (size_t i = 0; i < m.plan.overlays.size(); i++) {
        const auto& o = m.plan.overlays[i];
        if (o.payload.empty()) continue;
        const bool raw = o.target == MOD_TARGET_DISC_RAW;
        const uint64_t s = raw ? 2352 : 2048;
        for (uint64_t sec = o.offset / s; sec <= (o.offset + o.payload.size() - 1) / s; sec++)
            (raw ? m.raw_overlays : m.user_overlays)[uint32_t(sec)].push_back(i);
    }
}

// The per-user folder for prepared content: $LOCALAPPDATA, else $XDG_DATA_HOME, else
// ~/.local/share, each + "ambertide/imports", created private to the user. Without any of them a
// fresh private folder from mkdtemp: a fixed name in the shared temporary folder could be taken
// over by another user.
fs::path imports_folder() {
    fs::path base;
    if (const char* e = std::getenv("LOCALAPPDATA"); e && *e) base = e;
    else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = fs::path(h) / ".local" / "share";
    if (!base.empty()) {
        const fs::path dir = base / "ambertide" / "imports";
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!ec) {
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
            return dir;
        }
    }
    return psx::temp_dir_create("ambertide-imports-");
}

// Whether the selected version of package `id` can depend on the measured digest of the disc.
bool package_needs_digest(const ModPackageManager& mgr, const std::string& id, const std::string& game) {
    // The order goes from the cheap answer to the costly one. A target of this game that names a
    // digest settles it at once, even with no feature on, because the match itself then depends on
    // the digest. Otherwise a feature must be on and some disc-related content must be in use.
    const ModPackage* p = mgr.selected_package(id);
    if (!p) return false;
    bool for_game = false;
    for (const ModTarget& t : p->target) {
        if (t.game_id != "*" && t.game_id != game) continue;
        if (!t.disc_sha256.empty()) return true;
        for_game = true;
    }
    if (!for_game) return false;
    auto on = [&](const std::string& f) { return mgr.feature_enabled(id, f) || mgr.feature_implicitly_enabled(id, f); };
    // A resolver other than "declarative", a prepare step or a derived disc counts for the whole
    // package, whichever of its features is on.
    bool any = false, content = p->resolver != "declarative" || !p->prepare.empty() || !p->derived_disc.empty();
    for (const ModFeature& f : p->feature) any |= on(f.id);
    if (!any) return false;
    for (const ModResource& r : p->resource) content |= on(r.feature) && mgr.feature_resource_active(id, r.feature, r.id);
    for (const ModOverlay& o : p->overlay) content |= on(o.feature);
    // A patch of the main executable is checked against memory at the game's entry, so it does not
    // need the digest of the disc; patches with a disc target do.
    for (const ModPatch& q : p->patch) content |= on(q.feature) && q.target != MOD_TARGET_MAIN_EXE;
    return content;
}

}  // namespace

namespace mod_runtime_detail {

// The one instance lives in a function so that it is constructed at first use.
// mod_runtime_initialize assigns over it in place, so references to it stay valid while their
// contents change.
RuntimeMods& state() {
    static RuntimeMods s;
    return s;
}

// What has been done with the plan in the current boot: whether the main writes were dealt with,
// and whether a guard refused them. It is reset by a machine reset, by a new plan and by
// initialisation.
Application s_applied;

std::string& session_plan_fp() {
    static std::string fp;
    return fp;
}

Netplay s_netplay;

bool measure_disc(RuntimeMods& m, const std::string& disc, std::string& error) {
    HostLaunchTimingScope timing(HOST_LAUNCH_DISC_HASH, nullptr, nullptr);
    // The path is stored and the old digest dropped before anything can fail. After a failure the
    // path matches but the digest is empty, and that pair is what mod_runtime_commit takes as "not
    // measured yet".
    m.measured_disc_path = disc;
    m.measured_disc_digest.clear();
    if (disc.empty()) return true;
    psx_mod_counter_add("startup.disc_hash", 1);
    // For a cue sheet the digest is that of the first file it names, not of the sheet's own text.
    // For other forms the image file itself is hashed.
    const fs::path raw = raw_image_path(disc, error);
    if (raw.empty()) return false;
    m.measured_disc_digest = file_sha256(raw);
    if (m.measured_disc_digest.empty()) {
        error = "cannot read the disc to measure it: " + raw.string();
        return false;
    }
    return timing.ok = true;
}

// `netplay`: every resource must carry its verified size and digest, so that peers compare the
// same content.
bool install_plan(RuntimeMods& m, ModResolution plan, bool persist, bool netplay, std::string& error) {
    // A replacement armed for the previous plan must not outlive it, even if this plan is refused.
    psx_mod_clear_function_replacements();
    // A copy is kept before any check, so a refused plan can still be looked at through
    // mod_runtime_last_resolution while m.plan keeps the one installed before.
    m.last_resolution = plan;
    for (const auto& f : plan.implicit_features)
        std::printf("ambertide: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    if (!plan.ok) {
        m.last_error.clear();
        // All reasons are joined, one per line, with no newline before the first.
        for (size_t i = 0; i < plan.errors.size(); i++) m.last_error += (i ? "\n" : "") + plan.errors[i];
        error = m.last_error;
        return false;
    }
    if (netplay && !mod_runtime_verify_session_plan_fp(&m.last_error)) {
        error = m.last_error;
        return false;
    }
    for (const ModResolution::Plugin& p : plan.plugins) {
        if (p.plugin_id != "psx.hd-textures") continue;
        const ModPackage* pkg = m.manager.selected_package(p.package_id);
        if (pkg && !texture_install_check(*pkg, p.feature_id, m.last_error, true)) {
            error = m.last_error;
            return false;
        }
    }
    if (netplay)
        for (const auto& r : plan.resources)
            if (r.size == 0 || r.sha256.size() != 64) {
                m.last_error = r.package_id + "/" + r.feature_id +
                               ": netplay requires a verified size and SHA-256 for resource " + r.resource_id;
                error = m.last_error;
                return false;
            }
    HostLaunchTimingScope verify(HOST_LAUNCH_OVERLAY_VERIFY, nullptr, nullptr);
    for (const auto& o : plan.overlays) {
        // An overlay without an expected digest is not compared. For the others the range about to
        // be covered is hashed on the stock disc, over as many bytes as the payload has. A failed
        // read and a wrong digest both refuse the plan; only the second gets the general text
        // below, since the read leaves its own.
        if (o.expected_sha256.empty()) continue;
        std::string hex;
        m.last_error.clear();
        if (!sha256_disc_range(m.measured_disc_path, o.target, o.offset, o.payload.size(), hex, m.last_error) ||
            hex != o.expected_sha256) {
            if (m.last_error.empty()) m.last_error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
            error = m.last_error;
            return false;
        }
    }
    verify.ok = true;
    fs::path derived;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_DERIVED_DISC, nullptr, nullptr);
        DerivedDiscBuild b;
        b.mods_root = m.manager.root;
        b.stock = m.measured_disc_path;
        // The derived image is built from the measured disc and not from an earlier derived one.
        // `derived` stays empty when the plan has no derived disc.
        if (!materialize_derived_disc(b, plan, derived, m.last_error)) {
            error = m.last_error;
            return false;
        }
        timing.ok = true;
    }
    // The last chance to cancel. It stands before the save and before m.plan changes, so a
    // canceled run leaves the installed plan and the stored selections as they were; a derived
    // image that was just built stays in the cache.
    if (!preparation_continues(1.0f, "Content ready", &m.last_error)) {
        error = m.last_error;
        return false;
    }
    if (persist) {
        HostLaunchTimingScope timing(HOST_LAUNCH_SAVE_STATE, nullptr, nullptr);
        // A folder the disk will not let us write (read-only, full) does not stop the game: the
        // selections hold for this session and the player is told once. A file that could not be
        // read still refuses, so that the selections it holds are not lost.
        std::string why;
        if (!m.manager.save_state(&why)) {
            if (!m.manager.unreadable_state.empty()) {
                error = m.last_error = why;
                return false;
            }
            std::fprintf(stderr, "ambertide: %s; the mod selections hold for this session only\n", why.c_str());
        }
        timing.ok = true;
    }
    // From here on nothing fails. Every refusal above returned before this move, so m.plan, the
    // sector maps and the effective disc path change together.
    m.plan = std::move(plan);
    m.installed = true;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_BUILD_DISC_INDEX, nullptr, nullptr);
        build_sector_indexes(m);
        timing.ok = true;
    }
    // Empty when the plan derives no disc, so callers must take an empty path as "use the chosen
    // disc".
    m.effective_disc_path = derived.string();
    // The new plan has not been written to memory yet. Clearing the record lets the next dispatch
    // at the game's entry check and apply it.
    psx_record_reset(s_applied);
    m.last_error.clear();
    return true;
}

}  // namespace mod_runtime_detail

bool materialize_derived_disc(const DerivedDiscBuild& build, const ModResolution& plan, fs::path& out,
                              std::string& error) {
    // Success with an empty `out` means that no derived disc is wanted; success with a path means
    // that the file there has the expected size and digest.
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    const std::string label = d.package_id;
    // The patch is hashed before the cache is looked at, so a changed patch file is refused even
    // when a finished image exists.
    if (file_sha256(d.patch) != d.patch_sha256) {
        error = label + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = build.mods_root / "cache";
    // The plan's fingerprint names the file, so different plans do not share an image.
    const fs::path file = cache / (plan.fingerprint + ".bin");
    std::error_code ec;
    // A cached image is trusted only when its content still has the expected digest.
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == uint64_t(d.output_size) &&
        file_sha256(file) == d.output_sha256) {
        out = file;
        return true;
    }
    fs::create_directories(cache, ec);
    if (ec) {
        error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    const fs::path source = raw_image_path(build.stock, error);
    if (source.empty()) return false;
    // The work file is in the same folder as the result, so the final rename stays on one file
    // system and puts the finished image in place in one step. The process id keeps two running
    // copies from writing the same work file; a leftover with this name is removed first.
    const fs::path tmp = cache / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
    fs::remove(tmp, ec);
    std::printf("ambertide: building derived disc for %s...\n", label.c_str());
    std::fflush(stdout);
    psx::ChildSpawn call;
    // For xdelta3, -d decodes, -s names the source the patch applies to, and -f allows overwriting
    // the output. The arguments are handed over as a list, so spaces in the paths need no quoting.
    call.argv = {find_decoder(build).string(), "-f", "-d", "-s", source.string(), d.patch.string(), tmp.string()};
    call.quiet = true;
    psx::ChildProcess child;
    int err = 0;
    if (!psx::child_spawn(call, &child, &err)) {
        error = "this mod needs the trusted xdelta3 decoder, but it cannot start: " + call.argv[0] + " (" +
                std::error_code(err, std::generic_category()).message() + ")";
        return false;
    }
    const int code = wait_with_limit(child, build.time_limit);
    if (code != 0) {
        fs::remove(tmp, ec);
        error = code == -2 ? "trusted xdelta3 decoder did not finish within the time limit"
                           : "trusted xdelta3 decoder failed with exit code " + std::to_string(code);
        return false;
    }
    // The size is compared first because it costs almost nothing next to hashing a whole image. On
    // each failure after the start of the decoder the work file is removed, so the cache does not
    // fill with partial images.
    if (!fs::is_regular_file(tmp, ec) || fs::file_size(tmp, ec) != uint64_t(d.output_size)) {
        fs::remove(tmp, ec);
        error = label + ": derived disc has the wrong output size";
        return false;
    }
    if (file_sha256(tmp) != d.output_sha256) {
        fs::remove(tmp, ec);
        error = label + ": derived disc checksum failed";
        return false;
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        error = "cannot publish derived-disc cache: " + ec.message();
        return false;
    }
    std::printf("ambertide: cached derived disc %s\n", file.string().c_str());
    out = file;
    return true;
}

bool mod_runtime_initialize(const std::string& mods_dir, const std::string& game_id, uint32_t entry_pc,
                            const std::string&, std::string& error) {
    RuntimeMods& m = state();
    // Drops the old catalog, plan, measured disc and game id at once. The calls after it clear
    // what lives outside this object: the mounted disc state, function replacements, the session
    // fingerprint and the netplay flags.
    m = RuntimeMods{};
    mod_disc_reset();
    psx_mod_clear_function_replacements();
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    mod_disc_attach_drive_hooks();
    psx_record_reset(s_applied);
    mod_runtime_set_session_plan_fp({});
    s_netplay.offline_manager_before_netplay.reset();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    m.manager.set_root(mods_dir);
    m.game_id = game_id;
    // The entry is kept as a physical address, since a dispatch may name it through another
    // segment: 0x80010000 and 0xA0010000 both become 0x00010000.
    m.main_entry = entry_pc & 0x1FFFFFFFu;
    mod_runtime_attach_entry_hook();
    mod_snapshot_attach();
    // The root must be set before this. On failure `initialised` stays false; a later commit then
    // succeeds without installing a plan, and the entry check does nothing.
    if (!m.manager.scan(&m.last_error) || !m.manager.load_state(&m.last_error)) {
        error = m.last_error;
        return false;
    }
    for (const std::string& why : m.manager.ignored)
        std::fprintf(stderr, "ambertide: mod manifest ignored: %s\n", why.c_str());
    for (const std::string& id : m.manager.dormant_selections())
        std::printf("ambertide: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    // Runs after the saved state is loaded, because it needs to know which versions are selected
    // and which pack folders the player has already chosen.
    default_texture_pack_folders(m);
    m.initialised = true;
    error.clear();
    return true;
}

ModPackageManager& mod_runtime_manager() { return state().manager; }

std::vector<std::string> mod_runtime_unidentified_selections() {
    const RuntimeMods& m = state();
    std::vector<std::string> out;
    // Gives a result only for an initialised runtime whose game has no id. With an id, the list is
    // empty whatever is selected.
    if (!m.initialised || !m.game_id.empty()) return out;
    for (const auto& [id, versions] : m.manager.catalog) {
        const ModPackage* p = m.manager.selected_package(id);
        bool on = false;
        // A package without a selected version loops over an empty list. The conditional makes a
        // temporary copy of the features, which lives until the loop ends.
        for (const ModFeature& f : p ? p->feature : std::vector<ModFeature>{}) on |= m.manager.feature_enabled(id, f.id);
        if (on) out.push_back(id);
    }
    return out;
}

bool mod_runtime_commit(const std::string& disc_path, std::string& error, bool for_session) {
    RuntimeMods& m = state();
    error.clear();
    HostLaunchTimingScope timing(HOST_LAUNCH_COMMIT, nullptr, nullptr);
    // No catalog means no mods, which is a valid way to run: the commit succeeds and `installed`
    // stays false.
    if (!m.initialised) return timing.ok = true;
    // A game without an id (no game.toml) gets the plan of an empty catalog: nothing could match
    // it, its entry is not known, and start-up has already named the selected mods that stay off
    // for that reason. The selections themselves are kept.
    if (m.game_id.empty())
        return timing.ok = install_plan(m, ModPackageManager(m.manager.root).resolve("", "", "", false), for_session,
                                           !for_session, error);
    if (!preparation_continues(-1.0f, "Checking selected content", &error)) return false;
    // The disc is measured at most once per path, and not at all when nothing selected can
    // depend on its digest (a whole-image SHA-256 costs seconds).
    bool measure = true;
    if (for_session) {
        // A match (a title profile's, or one with an agreed plan) always has the disc measured.
        bool needed = psx_mod_netplay_is_active() || !session_plan_fp().empty();
        // One selected package that depends on the digest is enough to have the disc measured.
        for (const auto& [id, versions] : m.manager.catalog) needed |= package_needs_digest(m.manager, id, m.game_id);
        if (!needed) {
            m.measured_disc_path = disc_path;
            // An old digest is dropped here, so that the resolver is not given the digest of
            // another disc together with this path.
            m.measured_disc_digest.clear();
            measure = false;
        } else if (disc_path != m.measured_disc_path.string() || m.measured_disc_digest.empty()) {
            std::string ignored;
            // The reason is ignored on purpose of the order: a failed measurement leaves the
            // digest empty, and the test in the preparation step below then measures again and
            // reports the failure through `error`.
            measure_disc(m, disc_path, ignored);
        }
    } else {
        std::string ignored;
        measure_disc(m, disc_path, ignored);
    }
    {
        HostLaunchTimingScope prep(HOST_LAUNCH_PREPARE_RESOURCES, nullptr, nullptr);
        if (measure && !disc_path.empty() &&
            (disc_path != m.measured_disc_path.string() || m.measured_disc_digest.empty()) &&
            !measure_disc(m, disc_path, error))
            return false;
        bool preparers = false;
        for (const auto& [id, versions] : m.manager.catalog)
            if (const ModPackage* p = m.manager.selected_package(id)) preparers |= !p->prepare.empty();
        // The folder is looked up, and so created, only when a selected package has something to
        // prepare. A run without such packages leaves no empty folder behind.
        const fs::path imports = preparers ? imports_folder() : fs::path();
        const ModPrepareProgress forward = [](float f, const std::string& text) {
            return preparation_continues(f, text, nullptr);
        };
        if (!m.manager.prepare_resources(m.game_id, disc_path, imports, &m.last_error, false, forward)) {
            error = m.last_error;
            return false;
        }
        prep.ok = true;
    }
    ModResolution plan;
    {
        HostLaunchTimingScope resolving(HOST_LAUNCH_RESOLVE, nullptr, nullptr);
        // Resolving comes after preparation, so that the plan is made from resources that are
        // already in place. An unsuccessful plan is still handed to install_plan, which turns its
        // errors into the message.
        plan = m.manager.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
        resolving.ok = plan.ok;
    }
    // A session commit saves the selections and skips the netplay checks; a commit that is not for
    // the session does the opposite.
    return timing.ok = install_plan(m, std::move(plan), for_session, !for_session, error);
}

bool mod_runtime_prepare_for_launcher(const std::string& disc_path, std::string& error,
                                      const ModPrepareProgress& progress) {
    // The callback is held by address, which is enough because it is used only during this call on
    // this thread. The former pointer is put back, so a call made from inside another one does not
    // end the outer one's progress reports.
    const ModPrepareProgress* saved = t_prepare_progress;
    t_prepare_progress = &progress;
    const bool ok = mod_runtime_commit(disc_path, error, true);
    t_prepare_progress = saved;
    return ok;
}

void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }
const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }

// Gives the text that separates groups of save states. An empty scope means the common group. A
// plan with an "isolated" package uses the plan's fingerprint, so its states are apart from those
// of other plans. False means that no scope could be determined, and `scope` must not be used.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error, const int* immediates) {
    RuntimeMods& m = state();
    scope.clear();
    if (error) error->clear();
    auto fail = [&](const char* why) {
        if (error && error->empty()) *error = why;
        return false;
    };
    // Without a catalog (never set up, or unreadable this run) no mod is applied: the machine is
    // the stock one, whose states every run without mods shares.
    if (!m.initialised) return true;
    if (!m.installed) return fail("Save-state content plan has not been committed");
    bool isolated = false;
    for (const ModPackage* p : m.plan.packages) isolated |= p->save_compatibility == "isolated";
    if (isolated) {
        // The fingerprint can stand for the content only if the plan is good and each resource
        // carries a size and a 64-character digest; otherwise two different contents could end up
        // under one scope.
        bool verified = m.plan.ok && is_lowercase_sha256(m.plan.fingerprint);
        for (const auto& r : m.plan.resources) verified &= r.size != 0 && r.sha256.size() == 64;
        if (!verified) return fail("Isolated save states require a verified content plan");
        scope = m.plan.fingerprint;
    }
    // `immediates` must point to 64 values. Their low bytes are written as decimals with commas
    // (0x105 becomes "5,") after a heading and the scope so far, and the digest of that text
    // replaces the scope. The result is then non-empty even when no package is isolated.
    if (immediates) {
        std::string text = "ambertide/fixed-immediates/v1\n" + scope + "\n";
        for (int j = 0; j < 64; j++) text += std::to_string(immediates[j] & 0xFF) + ",";
        uint8_t d[32];
        psx_sha256_compute(text.data(), text.size(), d);
        scope = hex_bytes(std::string_view(reinterpret_cast<const char*>(d), 32));
    }
    return true;
}

bool sha256_disc_range(const fs::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string& hex, std::string& error) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::string ext = disc.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool raw = target == MOD_TARGET_DISC_RAW;
    if (ext == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(disc.string())) {
            error = "cannot open stock CHD range: " + disc.string();
            return false;
        }
        const uint64_t s = raw ? 2352 : 2048;
        uint8_t sector[2352];
        while (length) {
            // Each pass handles the part of the range that lies in one sector. A user range of 20
            // bytes at offset 2040 takes 8 bytes from the end of sector 0 and then 12 from the
            // start of sector 1. The buffer has room for the larger, raw sector.
            const uint64_t lba = offset / s;
            if (lba >= reader.GetSectorCount()) {
                error = "overlay expected range exceeds stock CHD";
                return false;
            }
            if (!(raw ? reader.ReadRawSector(uint32_t(lba), sector) : reader.ReadSector(uint32_t(lba), sector))) {
                error = "cannot decode stock CHD overlay range";
                return false;
            }
            const uint64_t in = offset % s, n = std::min(length, s - in);
            psx_sha256_update(&ctx, sector + in, size_t(n));
            offset += n, length -= n;
        }
    } else {
        const fs::path file = raw_image_path(disc, error);
        if (file.empty()) return false;
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) {
            error = "cannot open stock image range: " + file.string();
            return false;
        }
        std::error_code ec;
        const uint64_t size = fs::file_size(file, ec);
        if (ec) {
            std::fclose(f);
            error = "cannot size stock image: " + file.string();
            return false;
        }
        bool raw_sectors = false;
        // Only user offsets depend on how the file stores its sectors. A raw target counts bytes
        // of the image file directly, so the question is not asked for it.
        if (target == MOD_TARGET_DISC_USER && !PS1::ISOReader::FirstFileIsRaw(disc.string(), &raw_sectors)) {
            std::fclose(f);
            error = "cannot determine stock image sector geometry: " + disc.string();
            return false;
        }
        uint8_t buf[2048];
        while (length) {
            uint64_t pos = offset, n = std::min<uint64_t>(length, 2048);
            if (target == MOD_TARGET_DISC_USER && raw_sectors) {
                // User data is not contiguous in a raw image, so a read stops at the end of its
                // 2048-byte block and the position is worked out per sector. Offset 2050 is byte 2
                // of sector 1, at file position 2 + 2352 + 24 = 2378. In an image with 2048-byte
                // sectors the offset is the position.
                n = std::min(length, 2048 - offset % 2048);
                pos = offset % 2048 + offset / 2048 * 2352 + 24;
            }
            // The start is compared first, so the subtraction cannot wrap; adding `pos` and `n`
            // instead could overflow for a huge offset.
            if (size < pos || size - pos < n) {
                std::fclose(f);
                error = "overlay expected range exceeds stock image";
                return false;
            }
            if (fseeko(f, off_t(pos), SEEK_SET) != 0 || std::fread(buf, 1, size_t(n), f) != n) {
                std::fclose(f);
                error = "cannot read stock image overlay range";
                return false;
            }
            psx_sha256_update(&ctx, buf, size_t(n));
            offset += n, length -= n;
        }
        std::fclose(f);
    }
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    hex = hex_bytes(std::string_view(reinterpret_cast<const char*>(d), 32));
    return true;
}

// The positions refer to plan.writes for the two write kinds and to plan.overlays for the two
// overlay kinds; null means that the sector is untouched. The pointer is good only until the next
// plan is installed or the runtime is initialised again.
const std::vector<size_t>* mod_runtime_sector_index(ModSectorIndexKind kind, uint32_t sector) {
    const RuntimeMods& m = state();
    const ModSectorIndex& idx = kind == MOD_INDEX_RAW_WRITES     ? m.raw_writes
                                : kind == MOD_INDEX_USER_WRITES  ? m.user_writes
                                : kind == MOD_INDEX_RAW_OVERLAYS ? m.raw_overlays
                                                                 : m.user_overlays;
    auto it = idx.find(sector);
    return it == idx.end() ? nullptr : &it->second;
}

std::string mod_runtime_effective_disc_path() { return state().effective_disc_path; }
const fs::path& mod_runtime_measured_disc_path() { return state().measured_disc_path; }
void mod_runtime_progress_tick() {
    if (s_hooks.progress) s_hooks.progress();
}
const std::string& mod_runtime_fingerprint() { return state().plan.fingerprint; }
const fs::path& mod_runtime_root() { return state().manager.root; }
const ModResolution& mod_runtime_plan() { return state().plan; }
bool mod_runtime_initialised() { return state().initialised; }
// Clears only the mark. The plan's contents stay, but writes are no longer repeated after a state
// load, snapshot chunks count as inactive, and an isolated save-state scope is refused.
void mod_runtime_invalidate_plan() { state().plan.ok = false; }
// An agreed session fingerprint counts as online even before the online flag is set.
bool mod_runtime_online() { return state().online || !session_plan_fp().empty(); }
ModResolution& mod_runtime_last_resolution() { return state().last_resolution; }
std::string& mod_runtime_last_error() { return state().last_error; }
const std::string& mod_runtime_game_id() { return state().game_id; }
const std::string& mod_runtime_measured_disc_digest() { return state().measured_disc_digest; }

void mod_runtime_attach_entry_hook() {
    ExecHooks hooks = *exec_hooks_get();
    // May be called repeatedly. When our check is already in the slot nothing changes; taking it
    // as its own predecessor would make it call itself without end. If something else has taken
    // the slot since, that check becomes the new predecessor.
    if (s_hooks.attached && hooks.game_started_check == on_game_started_check) return;
    s_hooks.chained_check = hooks.game_started_check == on_game_started_check ? s_hooks.chained_check
                                                                               : hooks.game_started_check;
    hooks.game_started_check = on_game_started_check;
    exec_set_hooks(&hooks);
    s_hooks.attached = true;
}

}  // namespace AmbertideV4

using AmbertideV4::s_applied;
using AmbertideV4::state;

uint32_t netplay_aspect_mode_of(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // The ratios are compared by cross-multiplying, so only exact matches count, and 64 bits keep
    // the products from overflowing. 1920x1080 gives 17280 on both sides of the 16:9 test and mode
    // 1; 1366x768 gives 12294 against 12288 and falls to mode 0. 21:9 is mode 2.
    const int64_t wide = int64_t(w) * 9;
    if (wide == int64_t(h) * 21) return 2;
    if (wide == int64_t(h) * 16) return 1;
    return 0;
}

// Start-up's netplay commit: a title profile's terms (its aspect mode from the match's picture
// first), else the own-view commit while content is not negotiated, else the LAN commit (this
// build has no lobby offer to negotiate from).
// Features seen forcing vsync off at run time, "package/feature"; kept for the process so the
// launcher shows them the next time it lists the features.
std::set<std::string>& vsync_forced_features() {
    static std::set<std::string> keys;
    return keys;
}

bool mod_runtime_vsync_forced(const std::string& package, const std::string& feature) {
    return vsync_forced_features().count(package + "/" + feature) != 0;
}

bool netplay_commit_mods(const std::string& disc_path, int aspect_w, int aspect_h, std::string& error) {
    using namespace AmbertideV4;
    if (psx_mod_netplay_profile()) {
        // If the mode is refused, mode 0 is set in its place, so an aspect from an earlier match
        // does not carry over into this commit.
        if (!psx_mod_netplay_set_aspect(netplay_aspect_mode_of(aspect_w, aspect_h))) psx_mod_netplay_set_aspect(0);
        return mod_runtime_commit_netplay(disc_path, error);
    }
    if (!mod_runtime_netplay_content_negotiation()) return mod_runtime_commit_netplay_view(disc_path, error);
    return mod_runtime_commit_for_direct_netplay(disc_path, error);
}

extern "C" {

void mod_runtime_on_dispatch(uint32_t pc) {
    auto& m = state();
    // Called for dispatch targets in general, so the usual case has to leave here quickly. Only
    // the first arrival at the game's entry goes on, when the executable is in memory but has not
    // run yet.
    if (!m.initialised || s_applied.main_writes_handled || (pc & 0x1FFFFFFFu) != m.main_entry) return;
    // Set before the guard check, so a refusal is final for this boot. Code that comes back to the
    // entry address later is not patched in the middle of a run.
    s_applied.main_writes_handled = true;
    uint32_t at = 0;
    if (AmbertideV4::main_guard_failure(m.plan, nullptr, at)) {
        s_applied.rejected = true;
        std::fprintf(stderr, "ambertide: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     m.plan.fingerprint.c_str(), at);
        return;
    }
    for (const auto& w : m.plan.writes)
        if (w.target == AmbertideV4::MOD_TARGET_MAIN_EXE) AmbertideV4::apply_main_write(w);
    if (!m.plan.writes.empty()) std::printf("ambertide: applied mod plan %s\n", m.plan.fingerprint.c_str());
}

void mod_runtime_on_savestate_loaded(void) {
    auto& m = state();
    // The plug-ins are told about each load, including those where the plan has no writes or was
    // refused.
    AmbertideV4::mod_runtime_plugins_after_state_load();
    if (!m.initialised || !m.plan.ok || s_applied.rejected || m.plan.writes.empty()) return;
    // The state was loaded before the entry was reached in this boot, so the guards have not been
    // checked. The restored memory may come from a run with the same plan and already hold its
    // bytes. With guard 0x10 and write 0x20, both values pass and 0x33 fails.
    if (!s_applied.main_writes_handled) {
        std::map<uint32_t, uint8_t> own;
        for (const auto& w : m.plan.writes) {
            if (w.target != AmbertideV4::MOD_TARGET_MAIN_EXE) continue;
            const uint32_t a = uint32_t(w.address);
            for (size_t i = 0; i < w.bytes.size(); i++) own[a + uint32_t(i)] = w.bytes[i];
            for (const auto& f : w.fields)
                for (size_t i = 0; i < f.bytes.size(); i++) own[a + uint32_t(f.offset + i)] = f.bytes[i];
        }
        uint32_t at = 0;
        if (AmbertideV4::main_guard_failure(m.plan, &own, at)) {
            std::fprintf(stderr, "ambertide: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                         m.plan.fingerprint.c_str(), at);
            return;
        }
    }
    size_t applied = 0;
    // The restored memory replaced what was patched earlier, so the main writes are made again.
    // Repeating them over bytes that are already patched changes nothing.
    for (const auto& w : m.plan.writes)
        if (w.target == AmbertideV4::MOD_TARGET_MAIN_EXE) AmbertideV4::apply_main_write(w), ++applied;
    // Also needed when the load came before the entry: the check at the entry accepts only the
    // original guard bytes, and would refuse memory that now holds the plan's own.
    s_applied.main_writes_handled = true;
    if (applied) std::printf("ambertide: reapplied mod plan %s after savestate restore\n", m.plan.fingerprint.c_str());
}

int mod_runtime_snapshot_package_active(const char* name) {
    const auto& m = state();
    // Returns 1 only for a package of a good plan outside online play; a null name counts as
    // inactive.
    if (!name || !m.initialised || !m.plan.ok || m.online) return 0;
    // A title profile's match keeps only its simulation plug-in's chunk.
    if (const DAREruNetplayProfile* profile = psx_mod_netplay_profile(); profile && psx_mod_netplay_is_active())
        return profile->name && std::strcmp(profile->name, name) == 0 ? 1 : 0;
    for (const auto* p : m.plan.packages)
        if (p->id == name) return 1;
    return 0;
}

void mod_runtime_set_progress_hook(void (*hook)(void)) { AmbertideV4::s_hooks.progress = hook; }

// Memory will hold the stock program again, so the record is cleared and the next arrival at the
// entry checks and applies the plan afresh. The plan itself is kept.
void mod_runtime_machine_reset(void) { psx_record_reset(s_applied); }

// The table is built once, at the first call, and holds the addresses of objects that live as long
// as the process. `count` must not be null.
const PsxStateRecord* mod_runtime_state_records(size_t* count) {
    // The committed plan and the catalog are chosen at start-up for the session's disc, the disc
    // changes at the session's activation (heap containers, kept by a reset); the application
    // belongs to one boot.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("mod_runtime.plan", state(), PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_runtime.session_plan_fp", AmbertideV4::session_plan_fp(), PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_runtime.hooks", AmbertideV4::s_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_runtime.disc", AmbertideV4::mod_disc_state(), PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_runtime.applied", s_applied, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void mod_runtime_note_vsync_forced_off(void) {
    using namespace AmbertideV4;
    const ModResolution::Plugin* p = mod_current_plugin();
    if (!p || p->package_id.empty() || p->feature_id.empty()) return;
    // The key is stored before the manifest is consulted, so the launcher learns of the feature
    // whether it was declared or not. A key that was already there ends the call, which keeps the
    // message below to once per feature.
    if (!vsync_forced_features().insert(p->package_id + "/" + p->feature_id).second) return;
    // A feature that declares vsync off needs no message. If the package has no selected version
    // any more, nothing can show the declaration and the message is printed.
    if (const ModPackage* package = mod_runtime_manager().selected_package(p->package_id))
        for (const ModFeature& f : package->feature)
            if (f.id == p->feature_id && f.vsync_off) return;
    std::printf("ambertide: mod %s/%s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                p->package_id.c_str(), p->feature_id.c_str());
    std::fflush(stdout);
}
}
