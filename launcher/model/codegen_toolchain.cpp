// Portable toolchain (see the header). Every pack this cache installs carries the marker file,
// and pruning removes only folders that carry it: a cache variable that names a shared folder
// can never lose anything the cache did not put there.
#include "launcher/model/codegen_toolchain.h"
#include "launcher/model/model_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/psx_sha256.h"
#include "launcher/model/codegen_host.h"
#include "launcher/model/launcher_model.h"
#include "platform/child_process.h"
#include "platform/temp_dir.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;

// Finds a working C compiler for the rebuild and keeps the cache of portable packs it may come
// from. resolve_toolchain_bin searches the known places in a fixed order, activate_toolchain_path
// puts the hit at the front of PATH, and host_toolchain_is_ready tests it, adding a failed pack to
// tc_rejected so that the next search skips it. host_ensure_toolchain_with_progress drives this
// and, where needed, an install: unpack inside the cache folder, check, rename into place, move
// the latest link, activate, prune. The chosen folder, the rejected list and the last failed step
// live in codegen_host_state().
const char* const kToolchainAsset = "cmake-clang-v1-linux-x64.tar.gz";
const char* const kToolchainPackMarker = ".ambertide-pack";
const char* const kToolchainCurl = "/usr/bin/curl";

#ifndef AMBERTIDE_TOOLCHAIN_PACK_SHA256
#define AMBERTIDE_TOOLCHAIN_PACK_SHA256 ""
#endif

namespace {

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_exec(const fs::path& p) {
    std::error_code ec;
    // The regular-file test comes first because a folder can carry the execute bit too.
    return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

bool read_only() { return codegen_env_on("AMBERTIDE_TOOLCHAIN_READONLY"); }

void console(const std::string& line) {
    std::fprintf(stderr, "ambertide-codegen: %s\n", line.c_str());
    std::fflush(stderr);
}

void report(VantorLauncherProgressFn progress, void* user, float f, const char* text) {
    if (progress) progress(user, f, text);
}

// Compares path text, so one pack reached by two paths, such as latest and its own folder name,
// counts as two entries.
bool rejected(const fs::path& bin) {
    for (const std::string& r : codegen_host_state().tc_rejected)
        if (r == bin.string()) return true;
    return false;
}

// The compiler of a bin folder: cc, else clang.
std::string bin_compiler(const fs::path& bin) {
    for (const char* n : {"cc", "clang", "gcc"})
        if (is_exec(bin / n)) return (bin / n).string();
    return {};
}

bool bin_usable(const fs::path& bin) { return !bin_compiler(bin).empty() && !rejected(bin); }

// A pack root is a folder whose bin/ holds a compiler; here or one level down. Rejected packs
// count only when `with_rejected` (the healing looks at every pack, the searches skip them).
fs::path pack_root_in(const fs::path& dir, bool with_rejected = false) {
    auto holds = [&](const fs::path& bin) { return with_rejected ? !bin_compiler(bin).empty() : bin_usable(bin); };
    if (!is_dir(dir)) return {};
    if (holds(dir / "bin")) return dir;
    std::error_code ec;
    std::vector<fs::path> subs;
    // Names that start with a dot are passed over, which keeps set-aside packs and staging folders
    // out of a search of the cache folder.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_directory(ec) && e.path().filename().string()[0] != '.') subs.push_back(e.path());
    // Directory order is unspecified; sorting makes the choice among several packs the same on
    // each run.
    std::sort(subs.begin(), subs.end());
    for (const fs::path& s : subs)
        if (holds(s / "bin")) return s;
    return {};
}

std::string min_version() {
    const std::string v = codegen_env("SOLVANE_TOOLCHAIN_MIN_VERSION");
    return v.empty() ? "1.0.14" : v;
}

bool version_test_off() {
    const std::string v = min_version();
    return v == "0" || lps_streq_ci(v.c_str(), "off") || lps_streq_ci(v.c_str(), "none");
}

// A pack without a readable version fails, unless the minimum is "0", "off" or "none". With the
// built-in minimum 1.0.14, a pack 1.0.9 fails because 9 is below 14.
bool meets_min(const fs::path& pack) {
    if (version_test_off()) return true;
    const std::string v = read_pack_version(pack);
    return !v.empty() && version_cmp(v.c_str(), min_version().c_str()) >= 0;
}

// Moves `dir` aside within its parent as ".old-<pid>-<name>"; the new path, empty on failure.
fs::path set_aside(const fs::path& dir) {
    const std::string pid = std::to_string(static_cast<unsigned long>(getpid()));
    const fs::path parent = dir.parent_path();
    const std::string name = dir.filename().string();
    std::error_code ec;
    for (int n = 0; n < 100; ++n) {
        const fs::path to = parent / (n == 0 ? ".old-" + pid + "-" + name : ".old-" + pid + "." + std::to_string(n) + "-" + name);
        // Looks at the entry itself without following links, so a dangling link also counts as a
        // taken name.
        if (fs::exists(fs::symlink_status(to, ec))) continue;
        fs::rename(dir, to, ec);
        // Only a taken name leads to another try; a rename that fails ends the search with an
        // empty path.
        return ec ? fs::path() : to;
    }
    return {};
}

// ".old-<pid>-..." of a live process other than this one belongs to a running install.
bool aside_of_live_install(const std::string& name) {
    if (name.rfind(".old-", 0) != 0) return false;
    // Reading starts behind the five characters of ".old-" and stops at the first non-digit, so
    // ".old-4711-1.0.13" and ".old-4711.2-1.0.13" both give 4711.
    const long pid = std::strtol(name.c_str() + 5, nullptr, 10);
    if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void mark_pack(const fs::path& pack) { std::ofstream(pack / kToolchainPackMarker) << "installed by the toolchain cache\n"; }

// Replaces the cache's latest link. An old link is simply removed, but a real folder of that name
// is set aside, since it may hold a pack.
bool set_toolchain_latest_pointer(const fs::path& cache, const fs::path& pack) {
    const fs::path latest = cache / "latest";
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(latest, ec);
    if (fs::is_symlink(st)) fs::remove(latest, ec);
    else if (fs::exists(st)) set_aside(latest);
    // The link target is the bare folder name, relative to the cache, so it still holds when the
    // whole cache is moved.
    fs::create_directory_symlink(pack.filename(), latest, ec);
    return !ec;
}

void write_project_toolchain_stamp(const fs::path& bin) {
    CodegenHostState& g = codegen_host_state();
    if (g.project_root.empty()) return;
    if (read_only()) {
        console("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: write the project's toolchain stamp");
        return;
    }
    std::error_code ec;
    const fs::path link = fs::path(g.project_root) / "toolchain";
    if (!fs::exists(link, ec)) fs::create_directory_symlink(bin.parent_path(), link, ec);
    // resolve_toolchain_bin reads back the first line of this file, so the bin path must stand
    // there alone.
    std::ofstream(fs::path(g.project_root) / ".ambertide-toolchain-bin") << bin.string() << '\n';
}

}  // namespace

std::string codegen_find_on_path(const std::string& name) {
    // A name with a slash is taken as a path and tested as it stands; PATH is not searched.
    if (name.find('/') != std::string::npos) return is_exec(name) ? name : std::string();
    const std::string path = codegen_env("PATH");
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // By Unix custom an empty PATH entry means the current folder.
        if (dir.empty()) dir = ".";
        const fs::path c = fs::path(dir) / name;
        if (is_exec(c)) return c.string();
    }
    return {};
}

// Compares number by number, not as text: 1.0.14 is above 1.0.9. Null counts as empty, and a
// leading v before a digit is ignored.
int version_cmp(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    if ((*a == 'v' || *a == 'V') && std::isdigit(static_cast<unsigned char>(a[1]))) ++a;
    if ((*b == 'v' || *b == 'V') && std::isdigit(static_cast<unsigned char>(b[1]))) ++b;
    for (;;) {
        const bool ha = std::isdigit(static_cast<unsigned char>(*a)), hb = std::isdigit(static_cast<unsigned char>(*b));
        // When one side runs out of numbers the other is greater, so 1.0 is below 1.0.0. When both
        // stop, they are equal whatever follows: 1.0-a equals 1.0.
        if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
        // strtoul also moves the pointer past the digits it read, which is what makes the loop
        // advance.
        const unsigned long x = std::strtoul(a, const_cast<char**>(&a), 10);
        const unsigned long y = std::strtoul(b, const_cast<char**>(&b), 10);
        if (x != y) return x < y ? -1 : 1;
        if (*a == '.' && std::isdigit(static_cast<unsigned char>(a[1]))) ++a;
        if (*b == '.' && std::isdigit(static_cast<unsigned char>(b[1]))) ++b;
    }
}

std::string read_pack_version(const fs::path& pack_root) {
    std::ifstream f(pack_root / "solvane-toolchain.json");
    if (!f) return {};
    // Only the first 4095 bytes are looked at; a version field further back counts as missing.
    std::string text(4095, '\0');
    f.read(text.data(), 4095);
    text.resize(static_cast<size_t>(f.gcount()));
    const size_t key = text.find("\"version\"");
    if (key == std::string::npos) return {};
    // The offset 9 is the length of the quoted key, so the next quote found is the one that opens
    // the value.
    const size_t q1 = text.find('"', key + 9);
    const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
    if (q2 == std::string::npos) return {};
    return text.substr(q1 + 1, std::min<size_t>(q2 - q1 - 1, 63));
}

// Makes a folder name from a version: "1.2 beta/3" becomes "1.2_beta_3". An empty version becomes
// "offline", and so do the names that would clash with the latest link or mean a folder itself or
// its parent.
std::string toolchain_tag(const std::string& version) {
    std::string t;
    for (char c : version.substr(0, 79))
        t.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ? c : '_');
    if (t.empty() || t == "latest" || t == "." || t == "..") return "offline";
    return t;
}

// The order is the search order, and toolchain_shared_cache takes the first entry as the place to
// install to. Two variables that name the same path yield one entry; with no variable set the list
// is empty.
std::vector<fs::path> toolchain_cache_bases() {
    std::vector<fs::path> bases;
    auto add = [&](const fs::path& p) {
        for (const fs::path& b : bases)
            if (b == p) return;
        bases.push_back(p);
    };
    const std::string cache = codegen_env("SOLVANE_TOOLCHAIN_CACHE");
    if (!cache.empty()) add(cache);
    const std::string data = codegen_env("SOLVANE_DATA_HOME");
    if (!data.empty()) add(fs::path(data) / "toolchains/cmake-clang-v1");
    const std::string xdg = codegen_env("XDG_CACHE_HOME");
    const std::string home = codegen_env("HOME");
    if (!xdg.empty()) add(fs::path(xdg) / "ambertide/toolchains/cmake-clang-v1");
    else if (!home.empty()) add(fs::path(home) / ".cache/ambertide/toolchains/cmake-clang-v1");
    return bases;
}

fs::path toolchain_shared_cache() {
    const std::vector<fs::path> bases = toolchain_cache_bases();
    return bases.empty() ? fs::path() : bases.front();
}

int resolve_toolchain_bin_under(const fs::path& folder, std::string* out) {
    const fs::path root = pack_root_in(folder);
    if (root.empty()) return 0;
    *out = (root / "bin").string();
    return 1;
}

// The first usable hit wins: the bin folder chosen in this process, the environment variables, the
// project's stamp, the project's toolchain folder, then latest and offline in each cache base. On
// failure *out is left as it was.
bool resolve_toolchain_bin(std::string* out) {
    CodegenHostState& g = codegen_host_state();
    auto take = [&](const fs::path& bin) {
        if (!bin_usable(bin)) return false;
        *out = bin.string();
        return true;
    };
    if (!g.cli_toolchain_bin.empty() && take(g.cli_toolchain_bin)) return true;
    for (const char* var : {"SOLVANE_TOOLCHAIN_DIR", "AMBERTIDE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR"}) {
        const std::string v = codegen_env(var);
        if (v.empty()) continue;
        std::string bin;
        if (resolve_toolchain_bin_under(v, &bin) && take(bin)) return true;
    }
    if (!g.project_root.empty()) {
        std::ifstream stamp(fs::path(g.project_root) / ".ambertide-toolchain-bin");
        std::string line;
        // The stamp's path may be out of date, so it passes the same compiler and rejection test
        // as the other candidates.
        if (stamp && std::getline(stamp, line) && take(line)) return true;
        std::string bin;
        if (resolve_toolchain_bin_under(fs::path(g.project_root) / "toolchain", &bin) && take(bin)) return true;
    }
    for (const fs::path& base : toolchain_cache_bases())
        for (const fs::path& dir : {base / "latest", base / "offline"}) {
            std::string bin;
            if (resolve_toolchain_bin_under(dir, &bin) && take(bin)) return true;
        }
    return false;
}

// Searches afresh and makes the result the active pack. toolchain_bin is emptied first, so it
// stays empty when nothing is found; PATH is then left alone.
void activate_toolchain_path() {
    CodegenHostState& g = codegen_host_state();
    g.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&g.toolchain_bin)) return;
    const std::string bin = g.toolchain_bin;
    const std::string old = codegen_env("PATH");
    std::string fresh = bin;
    std::stringstream ss(old);
    std::string entry;
    while (std::getline(ss, entry, ':')) {
        std::string e = entry;
        while (e.size() > 1 && e.back() == '/') e.pop_back();
        // Earlier entries for the same folder are dropped, so repeated calls don't lengthen PATH.
        // With bin /tc/bin, "/a:/tc/bin/:/b" becomes "/tc/bin:/a:/b", and a second call gives the
        // same text.
        if (e != bin) fresh += ":" + entry;
    }
    if (fresh != old) setenv("PATH", fresh.c_str(), 1);
    const std::string root = fs::path(bin).parent_path().string();
    // Child processes inherit this, and the next search in this process sees it too, ahead of the
    // project's stamp and the caches.
    setenv("SOLVANE_TOOLCHAIN_DIR", root.c_str(), 1);
}

// Prefers the active pack, then CC, then cc on PATH; the result is empty when none is found. CC is
// looked up whole as one program name, so a value with arguments finds nothing and cc is tried.
std::string toolchain_compiler() {
    CodegenHostState& g = codegen_host_state();
    if (!g.toolchain_bin.empty()) {
        const std::string c = bin_compiler(g.toolchain_bin);
        if (!c.empty()) return c;
    }
    const std::string cc = codegen_env("CC");
    if (!cc.empty()) {
        const std::string p = codegen_find_on_path(cc);
        if (!p.empty()) return p;
    }
    return codegen_find_on_path("cc");
}

// Checks in rising order of cost: there is a compiler, it starts, and it builds a program. *step
// receives the first check that failed and is emptied on success; it may be null.
bool toolchain_compiler_is_healthy(const std::string& compiler, std::string* step) {
    auto failed = [&](const char* s) {
        if (step) *step = s;
        return false;
    };
    if (compiler.empty()) return failed("no C compiler was found");
    psx::ChildSpawn job;
    job.argv = {compiler, "--version"};
    job.quiet = true;
    if (psx::child_run_wait(job) != 0) return failed("the compiler does not run");
    psx::TempDir probe("ambertide-tc-probe-");
    if (!probe.ok()) return failed("a test file could not be written to the temporary folder");
    const fs::path src = probe.path() / "probe.c";
    // The unnamed stream closes at the end of this statement, so the source is written out before
    // the compiler reads it.
    std::ofstream(src) << "int main(void){return 0;}\n";
    if (!fs::exists(src)) return failed("a test file could not be written to the temporary folder");
    // Without -c this links as well, so a pack that lacks its linker or C library fails here and
    // not in the rebuild.
    job.argv = {compiler, src.string(), "-o", (probe.path() / "probe").string()};
    if (psx::child_run_wait(job) != 0) return failed("a one-line test program did not compile and link");
    if (step) step->clear();
    return true;
}

int toolchain_bin_is_healthy(const fs::path& bin) {
    // Writes the failed step straight into the shared state, where the callers pick it up for
    // their messages.
    std::string& step = codegen_host_state().tc_check_step;
    return toolchain_compiler_is_healthy(bin_compiler(bin), &step) ? 1 : 0;
}

int active_toolchain_meets_min() {
    const std::string& bin = codegen_host_state().toolchain_bin;
    return !bin.empty() && meets_min(fs::path(bin).parent_path()) ? 1 : 0;
}

// Returns 1 when the active pack passes, else when the compiler that toolchain_compiler then finds
// does. The second case can leave a repair note behind even though the answer is 1.
int host_toolchain_is_ready(void) {
    CodegenHostState& g = codegen_host_state();
    if (g.project_root.empty()) return 0;
    g.tc_repair_note.clear();
    // Each failed round rejects its pack and clears the choice, so the next round's search moves
    // on to another place. Three rounds bound the number of test builds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        activate_toolchain_path();
        if (g.toolchain_bin.empty()) break;
        if (toolchain_bin_is_healthy(g.toolchain_bin) && active_toolchain_meets_min()) return 1;
        // A passed health check empties tc_check_step, so an empty step at this point means the
        // pack works but is too old.
        const std::string step =
            g.tc_check_step.empty() ? "the pack is older than SOLVANE_TOOLCHAIN_MIN_VERSION" : g.tc_check_step;
        if (g.tc_rejected.size() < 8) g.tc_rejected.push_back(g.toolchain_bin);
        g.cli_toolchain_bin.clear();
        g.toolchain_bin.clear();
        g.tc_check_step = step;
        // Only the first failure is put into the note; later rounds leave it alone.
        if (g.tc_repair_note.empty())
            g.tc_repair_note = "The portable toolchain did not pass its check: " + step +
                               ". It was not removed. Download the latest pack to replace it.";
    }
    // No pack: the system compiler serves the rebuild.
    std::string step;
    // A local step is used so that this test doesn't overwrite the pack's failure in
    // tc_check_step.
    return toolchain_compiler_is_healthy(toolchain_compiler(), &step) ? 1 : 0;
}

// Null means there is nothing to tell. The text belongs to the shared state and lasts only until
// the note changes.
const char* host_toolchain_repair_note(void) {
    const std::string& n = codegen_host_state().tc_repair_note;
    return n.empty() ? nullptr : n.c_str();
}

// Gives packs from an interrupted install their former names again and returns how many. Folders
// that belong to a live install of another process are left alone.
int toolchain_put_back_set_aside(const fs::path& cache) {
    int put_back = 0;
    std::error_code ec;
    std::vector<fs::path> entries;
    // The names are collected first, because renaming entries while a directory iterator runs over
    // them gives unspecified results.
    for (const fs::directory_entry& e : fs::directory_iterator(cache, ec)) entries.push_back(e.path());
    for (const fs::path& p : entries) {
        const std::string name = p.filename().string();
        // The first dash after the pid ends the prefix, so ".old-4711-1.0.13" goes back to
        // "1.0.13", and dashes in the name itself are kept.
        const size_t dash = name.rfind(".old-", 0) == 0 ? name.find('-', 5) : std::string::npos;
        if (dash == std::string::npos || dash + 1 >= name.size() || aside_of_live_install(name)) continue;
        const fs::path former = cache / name.substr(dash + 1);
        // Only the last copy goes back: a place taken again means the install finished.
        if (fs::exists(fs::symlink_status(former, ec)) || pack_root_in(p, true).empty()) continue;
        if (read_only()) {
            console("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: put back a pack an interrupted "
                    "install left set aside: " + p.string());
            continue;
        }
        fs::rename(p, former, ec);
        if (ec) continue;
        console("an install was interrupted; the toolchain pack it had set aside is put back: " + former.string());
        ++put_back;
    }
    return put_back;
}

// Removes marked packs other than `keep`, latest and offline, and returns how many went. Set-aside
// packs whose place is free get their names back first and are then judged like the rest.
int toolchain_prune(const fs::path& cache, const fs::path& keep) {
    int removed = 0;
    toolchain_put_back_set_aside(cache);
    if (read_only()) {
        console("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: prune older toolchain installs");
        return 0;
    }
    std::error_code ec;
    const fs::path keep_name = keep.filename();
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(cache, ec)) entries.push_back(e.path());
    for (const fs::path& p : entries) {
        const std::string name = p.filename().string();
        const fs::file_status st = fs::symlink_status(p, ec);
        // Links are skipped by their own status, so a pack that someone linked into the cache is
        // not emptied through the link.
        if (name == keep_name || name == "latest" || name == "offline" || fs::is_symlink(st) || !fs::is_directory(st))
            continue;
        if (!fs::exists(p / kToolchainPackMarker, ec)) continue;  // not ours: never touched
        if (name[0] == '.') {
            // Leftovers of an install: set-aside packs and staging folders, unless a live install owns them.
            const bool ours = name.rfind(".old-", 0) == 0 || name.rfind(".staging-", 0) == 0;
            if (!ours || aside_of_live_install(name)) continue;
        }
        // Renaming first takes the pack out of its usual place in one step, so a search never
        // meets it half deleted.
        const fs::path aside = name[0] == '.' ? p : set_aside(p);
        if (aside.empty()) {
            console("older toolchain is in use by another program; kept: " + p.string());
            continue;
        }
        // On an error remove_all returns the largest value of its type, which is above 0, so the
        // error code must be tested as well.
        if (fs::remove_all(aside, ec) > 0 && !ec) ++removed;
    }
    return removed;
}

int activate_installed_pack_root(const fs::path& folder) {
    const fs::path root = pack_root_in(folder);
    if (root.empty()) return 0;
    CodegenHostState& g = codegen_host_state();
    // Stored as this process's own choice because the search tries it first; otherwise
    // SOLVANE_TOOLCHAIN_DIR, set by an earlier activation, would bring the old pack back.
    g.cli_toolchain_bin = (root / "bin").string();
    write_project_toolchain_stamp(root / "bin");
    activate_toolchain_path();
    // The two differ when the search passed over the new folder, for instance because its path is
    // on the rejected list.
    return g.toolchain_bin == g.cli_toolchain_bin ? 1 : 0;
}

// Installs an archive as the newest pack. Until the unpacked pack has passed its check, the
// installed packs are not touched; after that, the old pack of the same name is kept aside until
// the new one is in place.
bool host_install_toolchain_archive(const fs::path& archive, VantorLauncherProgressFn progress, void* user,
                                    std::string* err) {
    const fs::path cache = toolchain_shared_cache();
    // The comma assigns the message and then returns false; the other early exits use the same
    // form.
    if (cache.empty()) return *err = "Cannot resolve shared toolchain directory.", false;
    if (read_only()) {
        console("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: install a toolchain pack: " + archive.string());
        return *err = "The toolchain is read-only for this start (AMBERTIDE_TOOLCHAIN_READONLY). Nothing was installed.", false;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    report(progress, user, 0.45f, "Extracting portable cmake/clang…");
    if (!fs::is_regular_file(archive, ec)) return *err = "Toolchain archive not found: " + archive.string(), false;
    // Staging inside the cache keeps both folders on one file system, which the later rename into
    // place needs.
    psx::TempDir staging(".staging-", cache);
    if (!staging.ok()) return *err = "Bad extract destination.", false;
    psx::ChildSpawn job;
    job.argv = {"tar", "-xf", archive.string(), "-C", staging.path().string()};
    job.capture_output = true;
    const int tar = psx::child_run_wait(job);
    if (tar != 0) return *err = "Failed to extract toolchain archive (tar exit " + std::to_string(tar < 0 ? 1 : tar) + ").", false;
    // An archive may hold bin/ at its top or inside a single folder; both layouts are found.
    const fs::path pack = pack_root_in(staging.path());
    if (pack.empty()) return *err = "Toolchain archive missing bin/cc.", false;
    if (!toolchain_bin_is_healthy(pack / "bin"))
        return *err = "The new toolchain pack did not pass its check: " + codegen_host_state().tc_check_step +
                      ". The installed toolchain was not changed.",
               false;
    // The version names the folder, so installing the same version again replaces it, and a pack
    // without one lands in offline.
    const fs::path target = cache / toolchain_tag(read_pack_version(pack));
    report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    fs::path aside;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (fs::is_symlink(st)) fs::remove(target, ec);
    else if (fs::exists(st) && (aside = set_aside(target)).empty())
        return *err = "The installed toolchain folder could not be renamed (" + ec.message() + "). The toolchain was not changed.", false;
    // Marked before the rename, so the pack is never in place without the marker that lets a later
    // prune remove it.
    mark_pack(pack);
    fs::rename(pack, target, ec);
    if (ec || pack_root_in(target).empty()) {
        // Undo: whatever reached the target is removed, then the old pack gets its name back.
        fs::remove_all(target, ec);
        if (!aside.empty()) fs::rename(aside, target, ec);
        return *err = "Installed toolchain missing bin/cc.", false;
    }
    CodegenHostState& g = codegen_host_state();
    // The new pack may take the path of one that was rejected; with the old list kept, the search
    // would skip it.
    g.tc_rejected.clear();
    set_toolchain_latest_pointer(cache, target);
    report(progress, user, 0.85f, "Activating toolchain…");
    activate_installed_pack_root(target);
    if (!aside.empty()) fs::remove_all(aside, ec);
    report(progress, user, 0.92f, "Removing older toolchain installs…");
    toolchain_prune(cache, target);
    return true;
}

namespace {

// The release address: $AMBERTIDE_TOOLCHAIN_REPO, an https:// one only.
std::string release_repo() {
    // Only trailing slashes are taken off here. Callers test is_https themselves, which lets the
    // download tell an unset address from one of another scheme.
    std::string r = codegen_env("AMBERTIDE_TOOLCHAIN_REPO");
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

int curl_fetch(const std::string& url, const fs::path& file) {
    psx::ChildSpawn job;
    job.argv = toolchain_curl_argv(url, file);
    job.capture_output = true;
    return psx::child_run_wait(job);
}

std::string hex_digest(const uint8_t d[32]) {
    std::string s;
    text_append_hex(&s, d, 32);
    return s;
}

}  // namespace

std::string toolchain_release_address() {
    std::string r = release_repo();
    return is_https(r) ? r : std::string();
}

// Each precondition is tested before the network is used, so a build without a digest or a system
// without curl gets its own message at once.
bool host_download_and_install_toolchain(VantorLauncherProgressFn progress, void* user, std::string* err) {
    if (read_only()) {
        console(std::string("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: download a toolchain pack: ") +
                kToolchainAsset);
        return *err = "The toolchain is read-only for this start (AMBERTIDE_TOOLCHAIN_READONLY). Nothing was downloaded.", false;
    }
    const std::string repo = release_repo();
    if (repo.empty()) return *err = "No toolchain release address is set (AMBERTIDE_TOOLCHAIN_REPO).", false;
    if (!is_https(repo))
        return *err = "The toolchain release address " + repo + " is not an https:// address, so nothing was downloaded.",
               false;
    const std::string& want = toolchain_carried_digest();
    if (want.empty())
        return *err = "This build carries no SHA-256 of the toolchain pack, so nothing was downloaded. Pick a "
                      "toolchain archive instead.",
               false;
    if (!is_exec(kToolchainCurl))
        return *err = std::string("curl is not installed (") + kToolchainCurl + "), so the toolchain cannot be downloaded.",
               false;
    psx::TempDir dl("ambertide-tc-");
    if (!dl.ok()) return *err = "No temporary folder for the download.", false;
    const std::string url = repo + "/releases/latest/download/" + kToolchainAsset;
    const fs::path archive = dl.path() / kToolchainAsset;
    report(progress, user, 0.10f, "Downloading portable cmake/clang…");
    const int code = curl_fetch(url, archive);
    if (code != 0 || !fs::exists(archive))
        return *err = "Toolchain download failed (curl exit " + std::to_string(code < 0 ? 1 : code) + "). Check the network and curl.", false;
    return toolchain_install_carried(archive, progress, user, err);
}

bool toolchain_install_carried(const fs::path& archive, VantorLauncherProgressFn progress, void* user,
                               std::string* err) {
    // The address only says where to fetch from: what is installed is the pack this build knows,
    // so a digest published beside the archive would prove no more than that the download is whole.
    const std::string& want = toolchain_carried_digest();
    if (want.empty())
        return *err = "This build carries no SHA-256 of the toolchain pack, so nothing was installed.", false;
    report(progress, user, 0.40f, "Checking the download…");
    uint8_t d[32];
    if (psx_sha256_file(archive, d) != PSX_FILE_HASH_OK) return *err = "The downloaded toolchain archive could not be read.", false;
    const std::string got = hex_digest(d);
    // A plain text comparison of hex digits, so both sides must use the same letter case; the
    // build's value is lowered in carried_from_build.
    if (got != want)
        return *err = "The downloaded toolchain archive is not the pack this build knows (its SHA-256 is " + got +
                      ", this build's " + want + "). Nothing was installed.",
               false;
    return host_install_toolchain_archive(archive, progress, user, err);
}

std::vector<std::string> toolchain_curl_argv(const std::string& url, const fs::path& file) {
    // -f turns an HTTP error into a failing exit code, so an error page is not taken for the
    // archive. -L follows redirects, and --proto-redir holds those to https as well.
    return {kToolchainCurl, "-fsSL", "--proto", "=https", "--proto-redir", "=https", "--retry", "3",
            "--retry-delay", "2", "-o", file.string(), url};
}

namespace {
// The pack's digest as the build was given it (lower-case hex; empty: none).
std::string carried_from_build() {
    std::string d = AMBERTIDE_TOOLCHAIN_PACK_SHA256;
    for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Anything but 64 hex digits counts as no digest at all, which makes the download and install
    // functions refuse with a message.
    return d.size() == 64 && text_is_hex(d, true) ? d : std::string();
}
std::string s_carried = carried_from_build();
}  // namespace

const std::string& toolchain_carried_digest() { return s_carried; }
// Stores the text as given, without the length test or lower-casing applied to the build's value.
void toolchain_set_carried_digest(const std::string& hex) { s_carried = hex; }

// Tests the pack behind each cache base's latest entry and returns how many failed. Failing packs
// are rejected, not deleted; a latest link that leads to no compiler is removed.
int toolchain_heal_pointers() {
    CodegenHostState& g = codegen_host_state();
    int failed = 0;
    std::string failed_step;
    for (const fs::path& base : toolchain_cache_bases()) {
        toolchain_put_back_set_aside(base);
        const fs::path latest = base / "latest";
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(latest, ec);
        if (!fs::exists(st)) continue;
        // Rejected packs are included here, or a link to one would look dangling and be removed.
        const fs::path root = pack_root_in(latest, true);
        if (root.empty()) {
            if (!fs::is_symlink(st)) continue;
            if (read_only()) {
                console("toolchain read-only (AMBERTIDE_TOOLCHAIN_READONLY): not done: remove the dangling link " +
                        latest.string());
                continue;
            }
            fs::remove(latest, ec);
            continue;
        }
        const fs::path bin = root / "bin";
        // For a pack rejected earlier no new test runs, so the last recorded step stands in as its
        // reason.
        std::string step = g.tc_check_step;
        if (!rejected(bin)) {
            if (toolchain_compiler_is_healthy(bin_compiler(bin), &step)) continue;
            if (g.tc_rejected.size() < 8) g.tc_rejected.push_back(bin.string());
        }
        // The count is still 0 at the first failure only, so the reported step is that of the
        // first base that failed.
        if (!failed++) failed_step = step;
    }
    if (!failed) return 0;
    std::error_code ec;
    if (!g.project_root.empty()) fs::remove(fs::path(g.project_root) / ".ambertide-toolchain-bin", ec);
    g.toolchain_bin.clear();
    g.cli_toolchain_bin.clear();
    g.tc_check_step = failed_step;
    g.tc_repair_note = "The portable toolchain did not pass its check: " + failed_step +
                       ". It was not removed. Download the latest pack to replace it.";
    return failed;
}

namespace {

// The cache's pointers are healed and the project's own choice forgotten, then the active pack is
// looked for again: what a repair or an update starts from.
void heal_and_resolve_again() {
    CodegenHostState& g = codegen_host_state();
    toolchain_heal_pointers();
    std::error_code ec;
    if (!g.project_root.empty() && !read_only())
        fs::remove(fs::path(g.project_root) / ".ambertide-toolchain-bin", ec);
    g.toolchain_bin.clear();
    g.cli_toolchain_bin.clear();
    activate_toolchain_path();
}

}  // namespace

// Mode 0 never downloads, mode 2 is an update, and other values allow a download when nothing
// works. Returns 1 when a compiler is ready; otherwise 0 with the reason cut to fit `err`, which
// may be null.
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        VantorLauncherProgressFn progress, void* user) {
    std::string e;
    auto done = [&](bool ok) {
        if (!ok && err && err_size) std::snprintf(err, err_size, "%s", e.c_str());
        return ok ? 1 : 0;
    };
    CodegenHostState& g = codegen_host_state();
    // The comma matters: e is assigned before done copies it into the caller's buffer.
    if (g.project_root.empty()) return e = "Project root is not available.", done(false);
    activate_toolchain_path();
    // An update skips the readiness tests, since a pack that already works is no reason to stop.
    if (mode != 2) {
        if (host_toolchain_is_ready()) return done(true);
        report(progress, user, 0.02f, "Checking for an existing portable toolchain…");
        report(progress, user, 0.03f, "Repairing broken toolchain cache if needed…");
        heal_and_resolve_again();
        if (host_toolchain_is_ready()) return done(true);
        if (archive && *archive) {
            report(progress, user, 0.05f, "Installing toolchain from archive…");
            if (!host_install_toolchain_archive(archive, progress, user, &e)) return done(false);
            if (host_toolchain_is_ready()) return done(true);
            return e = "The toolchain archive was installed but its compiler will not run.", done(false);
        }
        if (mode == 0)
            return e = "No working C compiler or portable toolchain was found. Enable automatic download, pick a "
                       "toolchain archive, or set SOLVANE_TOOLCHAIN_DIR.",
                   done(false);
    }
    if (mode == 2) {
        report(progress, user, 0.03f, "Preparing toolchain update…");
        heal_and_resolve_again();
    }
    report(progress, user, 0.05f, mode == 2 ? "Downloading toolchain update…" : "Downloading latest portable cmake/clang…");
    // Outside mode 2 a given archive has already led to a return above, so here it can only be the
    // source of an update.
    const bool ok = archive && *archive ? host_install_toolchain_archive(archive, progress, user, &e)
                                        : host_download_and_install_toolchain(progress, user, &e);
    if (!ok) return done(false);
    if (host_toolchain_is_ready()) return done(true);
    return e = "The downloaded toolchain is present but its compiler will not run.", done(false);
}

// Returns 1 only when both versions are known and the local one is lower: 1.0.14 against a tag
// v1.0.15 gives 1. A failed fetch leaves the remote text empty and the answer 0.
int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size) {
    if (codegen_env_on("SOLVANE_TOOLCHAIN_SKIP_UPDATE") || codegen_host_state().project_root.empty()) return 0;
    const std::string repo = release_repo();
    activate_toolchain_path();
    const CodegenHostState& g = codegen_host_state();
    const std::string mine = g.toolchain_bin.empty() ? std::string() : read_pack_version(fs::path(g.toolchain_bin).parent_path());
    std::string theirs;
    if (is_https(repo) && is_exec(kToolchainCurl)) {
        psx::TempDir dir("ambertide-tc-latest-");
        const fs::path file = dir.path() / "latest.json";
        if (dir.ok() && curl_fetch(repo + "/releases/latest", file) == 0) {
            std::ifstream f(file);
            std::string text(8191, '\0');
            f.read(text.data(), 8191);
            text.resize(static_cast<size_t>(f.gcount()));
            json_get_string(text, "tag_name", &theirs, 64);
        }
    }
    // Both texts are filled in even when there is no update; a null or zero-sized buffer is
    // skipped.
    if (local && local_size) std::snprintf(local, local_size, "%s", mine.c_str());
    if (remote && remote_size) std::snprintf(remote, remote_size, "%s", theirs.c_str());
    return !mine.empty() && !theirs.empty() && version_cmp(mine.c_str(), theirs.c_str()) < 0 ? 1 : 0;
}

const PsxStateRecord* codegen_toolchain_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("codegen_toolchain.carried", s_carried, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
