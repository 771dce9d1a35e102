// The module cache: name grammar, path rules, the full scan with its interface sweep and the
// hash-mismatch warning, and the compiler backend choice. Scans run on the thread that calls
// them (start-up's worker once, then the main thread); nothing here deletes or moves a file.
#include "exec/overlay_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "exec/overlay_internal.h"
#include "platform/shared_library.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;
using namespace ovl;

namespace {

// Finds compiled overlay modules on disk and chooses the compiler that makes them. A scan visits
// the gcc folders and then the tcc ones, adds well-named files to the index in the shared Loader,
// and drops those whose interface tag differs from this build's. It then refreshes the resident
// marks, rebuilds the lazy index and, if that is empty, looks for modules stored under another
// hash. The path helpers compare text without regard to case or slash direction, while
// canonicalising asks the file system. The backend choice is separate from the scan and keeps its
// result and message here.
int s_backend_active = 0;
char s_backend_msg[256];

bool hex8(const char* p) {
    for (int i = 0; i < 8; ++i)
        if (text_hex_digit(p[i]) < 0) return false;
    return true;
}
// Callers check the eight digits with hex8 first, as a failed scan is not reported here.
uint32_t hexval(const char* p) { return uint32_t(text_scan_hex(std::string_view(p, 8)).value); }
bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string parent_name(const std::string& path) {
    const size_t e = path.find_last_of("/\\");
    if (e == std::string::npos || e == 0) return "";
    // The search starts before the last separator, which is why a separator at position 0 was
    // turned away above. For "/c/seg-kuseg/a.so" the result is "seg-kuseg".
    const size_t b = path.find_last_of("/\\", e - 1);
    return path.substr(b == std::string::npos ? 0 : b + 1, e - (b == std::string::npos ? 0 : b + 1));
}

uint64_t write_time(const fs::path& p) {
    struct stat st;
    // A file that cannot be examined gets time 0; otherwise the value is in nanoseconds, so 5 s
    // and 7 ns give 5000000007.
    if (stat(p.c_str(), &st) != 0) return 0;
    return uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
}

// Module file names in the folder, in name order (the order a scan indexes them).
std::vector<std::string> module_names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error-code forms make a missing folder yield an empty list instead of an exception.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (psx_overlay_cache_name_parse(n.c_str(), nullptr, nullptr)) names.push_back(n);
    }
    // Directory order is unspecified, so sorting keeps the index order the same from one run to
    // the next.
    std::sort(names.begin(), names.end());
    return names;
}

void scan_one_cache_dir(const std::string& dir, uint8_t tier) {
    Loader& g = L();
    for (const std::string& n : module_names(dir)) {
        if (int(g.cache.size()) >= kCacheCap) {
            log("*** CACHE INDEX FULL (%d): further modules in %s are being IGNORED — their regions will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                kCacheCap, dir.c_str());
            return;
        }
        const std::string path = dir + "/" + n;
        bool known = false;
        // Files already indexed are passed over, so a repeated scan adds new modules and leaves
        // existing entries in place. The comparison ignores case and slash direction.
        for (const OverlayCacheEntry& e : g.cache) known = known || cache_path_equal(e.path.c_str(), path.c_str());
        if (known) continue;
        OverlayCacheEntry e;
        psx_overlay_cache_name_parse(n.c_str(), &e.region, &e.region_crc);
        e.segment = cache_seg_from_path(path.c_str());
        e.write_time = write_time(path);
        e.tier = tier;
        e.bios_resident = bios_resident_marker(path);
        e.path = path.size() > 767 ? path.substr(0, 767) : path;
        g.cache.push_back(std::move(e));
    }
}

void abi_preflight_sweep(const std::string& dir) {
    Loader& g = L();
    char marker[1100];
    // The tag is part of the marker's name, so a build with another tag does not find it and
    // examines the folder afresh.
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir.c_str(), kAbiTag);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (stat(marker, &st) == 0) return;
    int rejected = 0, kept = 0;
    for (const std::string& n : module_names(dir)) {
        const std::string path = dir + "/" + n;
        void* h = psx_library_open(path.c_str(), nullptr, 0);
        uint32_t tag = 0;
        bool ok = false;
        if (h) {
            // A module without this symbol gets tag 0 and is rejected. The function has to be
            // called before the library is closed, which may unmap its code.
            auto abi = reinterpret_cast<uint32_t (*)(void)>(psx_library_symbol(h, "overlay_abi"));
            tag = abi ? abi() : 0;
            ok = abi && tag == kAbiTag;
            psx_library_close(h);
            // Only a module that opened but has the wrong tag is logged and counted for the
            // loader. One that would not open still counts in the local total, which withholds the
            // marker.
            if (!ok) {
                log("ABI/flavor mismatch: runtime=0x%X module=0x%X; ABI tag 0x%X only; without pathname deletion: %s", kAbiTag,
                    tag, kAbiTag, path.c_str());
                ++g.abi_rejected;
                // Keeps the first stale message of the run; it is copied from last_msg straight
                // after the log call.
                if (!g.stale_msg[0]) std::snprintf(g.stale_msg, sizeof g.stale_msg, "%s", g.last_msg);
            }
        }
        if (ok) {
            ++kept;
            continue;
        }
        ++rejected;
        for (size_t i = 0; i < g.cache.size(); ++i) {
            if (!cache_path_equal(g.cache[i].path.c_str(), path.c_str())) continue;
            // If the match is itself the last entry, its value no longer matters because the pop
            // removes it. The index loses its name order here.
            g.cache[i] = std::move(g.cache.back());  // the last entry moves into its place
            g.cache.pop_back();
            break;
        }
    }
    // With a rejected module present no marker is written, so the next scan opens the whole folder
    // again.
    if (rejected) {
        log("abi preflight: rejected %d stale module(s), kept %d in %s", rejected, kept, dir.c_str());
        return;
    }
    // The marker's existence is its whole meaning, so it stays empty. Failing to create it costs
    // just another sweep next time.
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void warn_on_cgtag_mismatch(const char* tier) {
    Loader& g = L();
    const std::string arch = g.cache_root + "/" + g.game_id + "/" + tier + "/" + kArch;
    const std::string mine = fs::path(tier_folder(tier)).filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(arch, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Looks at sibling folders whose name starts with cg, other than the one this build reads.
        if (n.rfind("cg", 0) != 0 || n == mine || !it->is_directory()) continue;
        // A folder left without modules is no sign of a mismatch, so it raises no warning.
        if (module_names(it->path().string()).empty()) continue;
        log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The autocompile is "
            "writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run INTERPRETED (slow). "
            "Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS build's framework.",
            arch.c_str(), mine.c_str(), arch.c_str(), n.c_str());
        if (!g.stale_msg[0]) std::snprintf(g.stale_msg, sizeof g.stale_msg, "%s", g.last_msg);
    }
}

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    // Only the first character counts: "01" is off, "yes" is on, and an empty value is off.
    return v && *v && *v != '0';
}

}  // namespace

namespace ovl {

std::string tier_folder(const char* tier) {
    const Loader& g = L();
    char tail[64];
    // The version and hashes form the folder name, so changing any of them points the scan at
    // another folder. Version 3 with hash 0xab starts as cg3_000000ab.
    std::snprintf(tail, sizeof tail, "cg%d_%08x_gc%08x_f%u", kCodegenVer, kCodegenHash, g.config_hash, 0u);
    return g.cache_root + "/" + g.game_id + "/" + tier + "/" + kArch + "/" + tail;
}

std::string sibling_path(const std::string& module_path, const char* ext) {
    const size_t n = std::strlen(kModuleExt);
    // The path must be longer than the extension and end with it; otherwise the empty result tells
    // callers there is no sibling.
    if (module_path.size() <= n || module_path.compare(module_path.size() - n, n, kModuleExt) != 0) return "";
    return module_path.substr(0, module_path.size() - n) + ext;
}

int bios_resident_marker(const std::string& module_path) {
    const std::string m = sibling_path(module_path, ".resident");
    if (m.empty() || m.size() > 800) return 0;
    FILE* f = std::fopen(m.c_str(), "rbe");
    if (!f) return 0;
    char buf[256];
    // At most 255 bytes are read, leaving room for the terminator, so the text has to appear near
    // the start of the file.
    const size_t n = std::fread(buf, 1, 255, f);
    std::fclose(f);
    buf[n] = 0;
    static const char kText[] = "ambertide bios resident shard v1";
    // A byte search, unlike a string search, is not cut short by a zero earlier in the file. The
    // length leaves out the terminator of the text sought.
    return std::search(buf, buf + n, kText, kText + sizeof kText - 1) != buf + n ? 1 : 0;
}

void scan_cache_dir() {
    Loader& g = L();
    static const struct {
        const char* name;
        uint8_t rank;
    } kTiers[] = {{"gcc", 2}, {"tcc", 1}};
    // gcc comes first and ranks higher, so if the index fills up its modules have already taken
    // their places.
    for (const auto& t : kTiers) {
        const std::string base = tier_folder(t.name);
        for (const char* sub : {"", "/seg-kuseg", "/seg-kseg1"}) {
            scan_one_cache_dir(base + sub, t.rank);
            // The sweep must follow the scan of the same folder, since it works by removing
            // entries the scan has just added.
            abi_preflight_sweep(base + sub);
        }
    }
    // Entries known from an earlier scan were passed over above, so their marks are read again in
    // case a marker file has come or gone.
    for (OverlayCacheEntry& e : g.cache) e.bios_resident = bios_resident_marker(e.path);
    rebuild_lazy_manifest_index();
    if (g.lazy.empty()) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (env_on("PSX_OVERLAY_CACHE_INVENTORY")) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", int(g.cache.size()), kArch);
        for (size_t i = 0; i < g.cache.size(); ++i) {
            const OverlayCacheEntry& e = g.cache[i];
            const size_t s = e.path.find_last_of('/');
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", int(i),
                         e.path.c_str() + (s == std::string::npos ? 0 : s + 1), e.region, e.indexed_records,
                         e.bios_resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
}

}  // namespace ovl

extern "C" {

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    // Two hex fields, an underscore and the extension make 8 + 1 + 8 + 3 = 20 characters; a third
    // field with its underscore adds 9. Fixing the length first keeps the offsets below inside the
    // string.
    if (n != 20 && n != 29) return 0;
    if (!hex8(name) || name[8] != '_' || !hex8(name + 9)) return 0;
    if (n == 29 && (name[17] != '_' || !hex8(name + 18))) return 0;
    if (std::strcmp(name + n - 3, ".so") != 0) return 0;
    // "80010000_1234abcd.so" gives region 0x80010000 and crc 0x1234ABCD. A third field is checked
    // but not returned, and a rejected name leaves both outputs untouched.
    if (region) *region = hexval(name);
    if (crc) *crc = hexval(name + 9);
    return 1;
}

int cache_path_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; ++a, ++b) {
        const char x = *a, y = *b;
        if (is_sep(x) && is_sep(y)) continue;
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return 0;
        if (!x) return 1;
    }
}

int path_component_eq(const char* path, const char* name) {
    if (!path || !name) return 0;
    const size_t n = std::strlen(name);
    for (const char* p = path; *p;) {
        while (is_sep(*p)) ++p;
        const char* e = p;
        while (*e && !is_sep(*e)) ++e;
        // Whole components must match, so "seg" is not found in "/c/seg-kuseg/a.so". Repeated
        // separators are skipped, and the file name counts as a component too.
        if (e > p && size_t(e - p) == n && strncasecmp(p, name, n) == 0) return 1;
        p = e;
    }
    return 0;
}

uint32_t cache_seg_from_path(const char* path) {
    const std::string d = parent_name(path ? path : "");
    if (strcasecmp(d.c_str(), "seg-kuseg") == 0) return 0;
    if (strcasecmp(d.c_str(), "seg-kseg1") == 0) return 0xA0000000u;
    // Modules outside the two named subfolders, and a null path, belong to the default segment.
    return 0x80000000u;
}

int cache_path_has_root(const char* path) {
    Loader& g = L();
    // The acquire load orders the read of canonical_root after the flag, so a caller that sees it
    // set also sees the text stored before it.
    if (!path || !g.root_canonicalised.load(std::memory_order_acquire)) return 0;
    std::string root = g.canonical_root;
    while (!root.empty() && is_sep(root.back())) root.pop_back();
    // A root made only of separators strips down to nothing, and then a path that begins with a
    // separator is inside it.
    if (root.empty()) return is_sep(path[0]) ? 1 : 0;
    const size_t n = root.size();
    // The root itself does not count as being inside the root.
    if (std::strlen(path) <= n) return 0;
    for (size_t i = 0; i < n; ++i) {
        const char x = root[i], y = path[i];
        if (is_sep(x) && is_sep(y)) continue;
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return 0;
    }
    // The next character must be a separator, otherwise "/cache2/a" would pass as being under
    // "/cache".
    return is_sep(path[n]) ? 1 : 0;
}

int overlay_path_canonicalize(const char* path, char* out, size_t cap) {
    if (!path || !*path || !out || cap < 2) return 0;
    char buf[PATH_MAX];
    // realpath resolves links and needs the file to exist, so a path not yet created gives 0.
    if (!realpath(path, buf)) return 0;
    const size_t n = std::strlen(buf);
    if (n + 1 > cap) return 0;
    std::memcpy(out, buf, n + 1);
    return 1;
}

int overlay_path_canonicalize_fd(int fd, char* out, size_t cap) {
    if (fd < 0 || !out || cap < 2) return 0;
    char link[64];
    // Asks the kernel which path an open descriptor refers to, so the answer concerns the opened
    // file and not whatever now bears the name it was opened by.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[1024];
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0 || size_t(n) > 1023 || size_t(n) + 1 > cap) return 0;
    std::memcpy(out, buf, size_t(n));
    // readlink does not terminate its result, which is why the capacity test above counts one more
    // byte.
    out[n] = 0;
    return 1;
}

const char* overlay_loader_stale_cache_msg(void) { return L().stale_msg; }
int overlay_loader_abi_rejected(void) { return L().abi_rejected; }

int overlay_backend_resolve(const char* wanted, int gcc_toolchain_present) {
    auto kind_of = [](const char* t) {
        if (!t) return 0;
        if (!std::strcmp(t, "gcc")) return 1;
        if (!std::strcmp(t, "tcc")) return 3;
        if (!std::strcmp(t, "auto-no-gcc")) return 4;
        if (!std::strcmp(t, "auto")) return 0;
        return -1;
    };
    int want = kind_of(wanted);
    // An unknown word counts as auto, while an unknown value in the environment is ignored and
    // leaves the caller's wish in force.
    if (want < 0) want = 0;
    const char* env = std::getenv("PSX_OVERLAY_BACKEND");
    if (env && *env && kind_of(env) >= 0) want = kind_of(env);
    // The toolchain flag decides only for auto: present gives 1 and absent gives 3. An explicit
    // gcc stays 1 without a toolchain, and auto-no-gcc becomes 3 even with one.
    const int result = want == 1 ? 1 : want == 3 || want == 4 ? 3 : gcc_toolchain_present ? 1 : 3;
    s_backend_active = result;
    std::snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                  overlay_backend_name(want), result == 1 ? "gcc" : "tcc", gcc_toolchain_present ? 1 : 0);
    return result;
}

int overlay_backend_active(void) { return s_backend_active; }
const char* overlay_backend_name(int kind) {
    switch (kind) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    // Numbers without a name of their own, including the 0 held before the first resolve, read as
    // auto.
    default: return "auto";
    }
}
const char* overlay_backend_last_msg(void) { return s_backend_msg; }

}  // extern "C"
