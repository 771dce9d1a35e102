// Mod runtime (see the header).
#include "mods/mod_runtime.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_sha256.h"
#include "exec/exec_hooks.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

struct RuntimeMods {
    ModPackageManager manager;
    ModResolution plan;
    ModResolution last_resolution;
    std::string game_id;
    std::string last_error;
    std::string measured_disc_digest;
    fs::path measured_disc_path;
    std::string effective_disc_path;
    uint32_t main_entry = 0;
    bool initialised = false;
    bool installed = false;
    bool main_writes_handled = false;
    // Set when this boot's entry refused the writes: a state load must not apply them later.
    bool rejected = false;
};

RuntimeMods& state() {
    static RuntimeMods s;
    return s;
}

std::string file_sha256(const fs::path& path) {
    uint8_t d[32];
    if (psx_sha256_file(path, d) != PSX_FILE_HASH_OK) return {};
    return hex_bytes(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

uint8_t guest_byte(uint32_t addr) { return uint8_t(psx_peek_word_untraced(addr & ~3u) >> (8 * (addr & 3u))); }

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

void on_game_started_check(CPUState* cpu, uint32_t target);
void (*s_chained_check)(CPUState*, uint32_t) = nullptr;
bool s_attached = false;

void on_game_started_check(CPUState* cpu, uint32_t target) {
    mod_runtime_on_dispatch(target);
    if (s_chained_check) s_chained_check(cpu, target);
}

// Waits for the child up to `limit`; past it the child's group is killed. The exit code, or -2
// on the time limit.
int wait_with_limit(psx::ChildProcess& child, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid)
            return psx::child_wait(child);
        if (std::chrono::steady_clock::now() >= end) {
            kill(-child.pid, SIGKILL);
            psx::child_wait(child);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

fs::path find_decoder(const DerivedDiscBuild& b) {
    if (!b.decoder.empty()) return b.decoder;
    if (const char* e = std::getenv("AMBERTIDE_XDELTA3"); e && *e) return e;
    return "xdelta3";
}

// The file that holds a cue sheet's sectors; the image itself for other forms.
fs::path raw_image_path(const fs::path& image, std::string& error) {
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
        if (i == std::string::npos || line.size() - i < 4) continue;
        std::string kw = line.substr(i, 4);
        std::transform(kw.begin(), kw.end(), kw.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        if (kw != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            name = line.substr(i, line.find_first_of(" \t\r", i) - i);
        }
        return (image.parent_path() / name).lexically_normal();
    }
    error = "disc CUE has no source file: " + image.string();
    return {};
}

bool install_plan(RuntimeMods& m, ModResolution plan, bool persist, std::string& error) {
    m.last_resolution = plan;
    for (const auto& f : plan.implicit_features)
        std::printf("ambertide: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package_id.c_str(),
                    f.feature_id.c_str(), f.required_by_package_id.c_str(), f.required_by_feature_id.c_str());
    if (!plan.ok) {
        m.last_error.clear();
        for (size_t i = 0; i < plan.errors.size(); i++) m.last_error += (i ? "\n" : "") + plan.errors[i];
        error = m.last_error;
        return false;
    }
    fs::path derived;
    DerivedDiscBuild b;
    b.mods_root = m.manager.root;
    b.stock = m.measured_disc_path;
    if (!materialize_derived_disc(b, plan, derived, m.last_error)) {
        error = m.last_error;
        return false;
    }
    if (persist && !m.manager.save_state(&m.last_error)) {
        error = m.last_error;
        return false;
    }
    m.plan = std::move(plan);
    m.installed = true;
    m.effective_disc_path = derived.string();
    m.main_writes_handled = false;
    m.rejected = false;
    m.last_error.clear();
    return true;
}

}  // namespace

bool materialize_derived_disc(const DerivedDiscBuild& build, const ModResolution& plan, fs::path& out,
                              std::string& error) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    const std::string label = d.package_id;
    if (file_sha256(d.patch) != d.patch_sha256) {
        error = label + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = build.mods_root / "cache";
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
    const fs::path tmp = cache / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
    fs::remove(tmp, ec);
    std::printf("ambertide: building derived disc for %s...\n", label.c_str());
    std::fflush(stdout);
    psx::ChildSpawn call;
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
    m = RuntimeMods{};
    m.manager.set_root(mods_dir);
    m.game_id = game_id;
    m.main_entry = entry_pc & 0x1FFFFFFFu;
    mod_runtime_attach_entry_hook();
    if (!m.manager.scan(&m.last_error) || !m.manager.load_state(&m.last_error)) {
        error = m.last_error;
        return false;
    }
    for (const std::string& why : m.manager.ignored)
        std::fprintf(stderr, "ambertide: mod manifest ignored: %s\n", why.c_str());
    for (const std::string& id : m.manager.dormant_selections())
        std::printf("ambertide: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    m.initialised = true;
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::string& disc_path, std::string& error, bool for_session) {
    RuntimeMods& m = state();
    error.clear();
    if (!m.initialised) return true;
    for (const auto& [id, versions] : m.manager.catalog) {
        const ModPackage* p = m.manager.selected_package(id);
        if (p && !p->prepare.empty() && m.manager.feature_enabled(id, p->feature.empty() ? "" : p->feature[0].id)) {
            error = p->name + ": media preparer is not installed";
            return false;
        }
    }
    // The stock disc is measured only when it changed; the digest takes part in target matching.
    if (disc_path != m.measured_disc_path.string() || m.measured_disc_digest.empty()) {
        m.measured_disc_path = disc_path;
        std::string why;
        const fs::path raw = disc_path.empty() ? fs::path() : raw_image_path(disc_path, why);
        m.measured_disc_digest = raw.empty() ? std::string() : file_sha256(raw);
    }
    ModResolution plan = m.manager.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
    return install_plan(m, std::move(plan), for_session, error);
}

std::string mod_runtime_effective_disc_path() { return state().effective_disc_path; }
const std::string& mod_runtime_fingerprint() { return state().plan.fingerprint; }
const fs::path& mod_runtime_root() { return state().manager.root; }
const ModResolution& mod_runtime_plan() { return state().plan; }

void mod_runtime_attach_entry_hook() {
    if (s_attached && g_exec_hooks.game_started_check == on_game_started_check) return;
    s_chained_check = g_exec_hooks.game_started_check == on_game_started_check ? s_chained_check
                                                                               : g_exec_hooks.game_started_check;
    g_exec_hooks.game_started_check = on_game_started_check;
    s_attached = true;
}

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths) {
    ModPluginAudit a;
    for (const std::string& p : manifest_paths) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) ++a.manifests_read;
    }
    return a;
}

std::vector<std::string> mod_registered_plugin_ids() { return {}; }

}  // namespace AmbertideV4

using AmbertideV4::state;

bool netplay_commit_mods(const std::string&, std::string& error) {
    error.clear();
    return true;
}

extern "C" {

void mod_runtime_on_dispatch(uint32_t pc) {
    auto& m = state();
    if (!m.initialised || m.main_writes_handled || (pc & 0x1FFFFFFFu) != m.main_entry) return;
    m.main_writes_handled = true;
    uint32_t at = 0;
    if (AmbertideV4::main_guard_failure(m.plan, nullptr, at)) {
        m.rejected = true;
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
    if (!m.initialised || !m.plan.ok || m.rejected || m.plan.writes.empty()) return;
    if (!m.main_writes_handled) {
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
    for (const auto& w : m.plan.writes)
        if (w.target == AmbertideV4::MOD_TARGET_MAIN_EXE) AmbertideV4::apply_main_write(w), ++applied;
    m.main_writes_handled = true;
    if (applied) std::printf("ambertide: reapplied mod plan %s after savestate restore\n", m.plan.fingerprint.c_str());
}

int mod_runtime_snapshot_package_active(const char* name) {
    const auto& m = state();
    if (!name || !m.initialised || !m.plan.ok) return 0;
    for (const auto* p : m.plan.packages)
        if (p->id == name) return 1;
    return 0;
}

int mod_controller_source_present(int) { return 0; }
int mod_pad_transform_initial_type(int) { return -1; }
}
