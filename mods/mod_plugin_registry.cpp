// Native plug-in registry, start-up audit and library loader (see mod_plugins.h). The registry is
// an ordered map created on first use, so registrations from any translation unit's static
// initialisers find it ready; entries are never removed (the test eraser aside). Every refusal is
// silent: the caller gets false and the registry keeps what it had.
#include "mods/mod_plugins.h"

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

#include "mods/mod_overrides_arming.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "platform/regular_file.h"
#include "platform/shared_library.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;

std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> m;
    return m;
}

// The entry of a valid id, created empty when missing; null for an id that breaks the rule.
RegisteredPlugin* entry_for(const std::string& id) {
    if (!valid_id(id)) return nullptr;
    return &registered_plugins()[id];
}

const RegisteredPlugin* find(const std::string& id) {
    auto& m = registered_plugins();
    auto it = m.find(id);
    return it == m.end() ? nullptr : &it->second;
}

template <class Fn>
bool fill_slot(const std::string& id, Fn RegisteredPlugin::*slot, Fn fn) {
    if (!fn || !valid_id(id)) return false;
    RegisteredPlugin* p = entry_for(id);
    if (p->*slot) return false;
    p->*slot = fn;
    return true;
}

bool has_callbacks(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

bool function_entry(const std::string& id, uint32_t address, PsxModEntryFn entry, PsxModFilterFn filter) {
    if (!valid_id(id) || address == 0 || (!entry && !filter)) return false;
    RegisteredPlugin* p = entry_for(id);
    for (const ModFunctionEntryHook& h : p->function_entry_hooks)
        if ((h.address & kPhys) == (address & kPhys)) return false;
    p->function_entry_hooks.push_back({address, entry, filter});
    return true;
}

bool is_load_or_store(uint32_t instruction) {
    const uint32_t op = instruction >> 26;
    return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// Instruction and memory-address hooks share the address rule: word-aligned below 8 MiB of RAM.
bool hook_address_ok(const std::string& id, uint32_t address, bool has_fn) {
    return valid_id(id) && has_fn && address <= 0xBFFFFFFFu && (address & 0x1F800003u) == 0;
}

// A plug-in library is kept loaded for the life of the process: its callbacks stay registered.
struct LoadedLibrary {
    void* handle = nullptr;
    std::string refusal;
};
std::map<std::string, LoadedLibrary>& libraries() {
    static std::map<std::string, LoadedLibrary> m;
    return m;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, PsxModVoidFn fn) {
    return fill_slot(id, &RegisteredPlugin::activation, fn);
}
bool mod_register_session_reset_plugin(const std::string& id, PsxModVoidFn fn) {
    return fill_slot(id, &RegisteredPlugin::session_reset, fn);
}
bool mod_register_vblank_plugin(const std::string& id, PsxModVoidFn fn) {
    return fill_slot(id, &RegisteredPlugin::vblank, fn);
}
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmFn fn) { return fill_slot(id, &RegisteredPlugin::pcm, fn); }
bool mod_register_savestate_plugin(const std::string& id, PsxModVoidFn fn) {
    return fill_slot(id, &RegisteredPlugin::savestate, fn);
}

bool mod_register_function_override_marker(const std::string& id) {
    RegisteredPlugin* p = entry_for(id);
    if (!p || p->function_override_marker) return false;
    p->function_override_marker = true;
    return true;
}

bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, PsxModEntryFn entry) {
    return entry && function_entry(id, address, entry, nullptr);
}
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, PsxModFilterFn filter) {
    return filter && function_entry(id, address, nullptr, filter);
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, PsxModEntryFn fn) {
    if (!valid_id(id) || !fn || (address & 3) || address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & kPhys;
    if (phys < 0x0F000000u || phys > 0x0FFFFFFFu) return false;
    for (const auto& [other, p] : registered_plugins())
        for (const ModFunctionEntryHook& g : p.guest_functions)
            if (g.address == phys) return false;
    entry_for(id)->guest_functions.push_back({phys, fn, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction, PsxModMemoryFn fn) {
    if (!is_load_or_store(instruction) || !hook_address_ok(id, address, fn != nullptr)) return false;
    const uint32_t phys = address & kPhys;
    RegisteredPlugin* p = entry_for(id);
    for (const ModInstructionHook& h : p->instruction_hooks)
        if (h.on_memory && h.address == phys && h.instruction == instruction) return false;
    p->instruction_hooks.push_back({phys, instruction, nullptr, fn});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                     PsxModInstructionFn fn) {
    if (!hook_address_ok(id, address, fn != nullptr)) return false;
    const uint32_t phys = address & kPhys;
    RegisteredPlugin* p = entry_for(id);
    for (const ModInstructionHook& h : p->instruction_hooks)
        if (h.address == phys) return false;
    p->instruction_hooks.push_back({phys, instruction, fn, nullptr});
    return true;
}

int mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find(id);
    return p && (has_callbacks(*p) || p->function_override_marker) ? 1 : 0;
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> out;
    for (const auto& [id, p] : registered_plugins())
        if (has_callbacks(p)) out.push_back(id);
    return out;
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}
PsxModPcmFn mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* p = find(id);
    return p ? p->pcm : nullptr;
}

void mod_invoke_activation_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find(id); p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find(id); p && p->savestate) p->savestate();
}

void mod_reset_plugin_sessions() {
    for (const auto& [id, p] : registered_plugins())
        if (p.session_reset) p.session_reset();
}

// Everything a plug-in registered, and which libraries were loaded, so a later load registers
// again. The libraries stay open: callbacks kept elsewhere may still point into them.
void mod_clear_plugins_for_tests() {
    registered_plugins().clear();
    libraries().clear();
    mod_clear_function_override_registrations();
}

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& roots) {
    ModPluginAudit a;
    std::set<std::string> declared;
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            a.errors.push_back(root.string() + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename() != "manifest.toml" || !fs::is_regular_file(it->path(), kind)) continue;
            ModPackage package;
            std::string why;
            if (!ModPackageManager::read_manifest(it->path(), package, &why)) {
                // The reader's messages already begin with the file's path.
                const std::string where = it->path().string();
                a.errors.push_back(why.rfind(where, 0) == 0 ? why : where + ": " + why);
                continue;
            }
            ++a.manifests;
            for (const ModPlugin& g : package.plugin) declared.insert(g.id);
        }
        if (ec) a.errors.push_back(root.string() + ": " + ec.message());
    }
    a.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) a.undeclared.push_back(id);
    return a;
}

fs::path mod_plugin_library_path(const fs::path& package_folder, const std::string& id) {
    return package_folder / "plugins" / (id + ".so");
}

bool mod_load_plugin_library(const fs::path& package_folder, const std::string& id, std::string& why) {
    why.clear();
    if (mod_plugin_registered(id)) return true;
    if (!valid_id(id)) return why = "invalid plug-in id", false;
    auto known = libraries().find(id);
    if (known != libraries().end()) {
        why = known->second.refusal;
        return why.empty();
    }
    LoadedLibrary& lib = libraries()[id];
    const fs::path path = mod_plugin_library_path(package_folder, id);
    auto refuse = [&](const std::string& text) {
        lib.refusal = "plug-in " + id + " (" + path.string() + ") " + text;
        why = lib.refusal;
        psx_library_close(lib.handle);
        lib.handle = nullptr;
        return false;
    };
    // Only a regular file reaches the loader: a folder or a pipe named by a package never does.
    std::string kind;
    const int fd = psx_open_regular_file(path.c_str(), &kind);
    if (fd < 0) return refuse("cannot be loaded: " + kind);
    // Loading runs the library's constructors: its exports are read from the file first. (The
    // loader is handed the name, not the descriptor's /proc path: it tells libraries apart by
    // name, and a later plug-in opened on the same descriptor number would get this one.)
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::string> exports;
    if (!psx_library_exports(opened, "psx_plugin_", &exports)) {
        close(fd);
        return refuse("cannot be loaded: not a readable 64-bit ELF shared object");
    }
    for (const char* needed : {"psx_plugin_api_version", "psx_plugin_register"}) {
        if (std::find(exports.begin(), exports.end(), needed) == exports.end()) {
            close(fd);
            return refuse(std::string("does not export ") + needed);
        }
    }
    char err[512];
    lib.handle = psx_library_open(path.c_str(), err, sizeof err);
    close(fd);
    if (!lib.handle) return refuse(std::string("cannot be loaded: ") + err);
    auto version = reinterpret_cast<uint32_t (*)(void)>(psx_library_symbol(lib.handle, "psx_plugin_api_version"));
    if (!version) return refuse("does not export psx_plugin_api_version");
    auto enter = reinterpret_cast<int (*)(const PsxModHostApi*, const char*)>(
        psx_library_symbol(lib.handle, "psx_plugin_register"));
    if (!enter) return refuse("does not export psx_plugin_register");
    const uint32_t built_for = version();
    if (built_for != PSX_PLUGIN_API_VERSION)
        return refuse("was built for plug-in interface version " + std::to_string(built_for) + "; this build offers " +
                      std::to_string(PSX_PLUGIN_API_VERSION));
    // A library that registered something before it failed stays loaded: its callbacks are in
    // the registry, which never forgets an entry.
    if (!enter(mod_plugin_host_api(), id.c_str())) {
        lib.refusal = "plug-in " + id + " (" + path.string() + ") refused to register";
        return why = lib.refusal, false;
    }
    if (!mod_plugin_registered(id)) {
        lib.refusal = "plug-in " + id + " (" + path.string() + ") registered nothing under its id";
        return why = lib.refusal, false;
    }
    return true;
}

std::string mod_plugin_load_refusal(const std::string& id) {
    auto it = libraries().find(id);
    return it == libraries().end() ? std::string() : it->second.refusal;
}

}  // namespace AmbertideV4

using namespace AmbertideV4;

extern "C" {

int psx_mod_register_activation_plugin(const char* id, PsxModVoidFn fn) {
    return id && mod_register_activation_plugin(id, fn);
}
int psx_mod_register_session_reset_plugin(const char* id, PsxModVoidFn fn) {
    return id && mod_register_session_reset_plugin(id, fn);
}
int psx_mod_register_vblank_plugin(const char* id, PsxModVoidFn fn) { return id && mod_register_vblank_plugin(id, fn); }
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmFn fn) { return id && mod_register_pcm_plugin(id, fn); }
int psx_mod_register_savestate_plugin(const char* id, PsxModVoidFn fn) {
    return id && mod_register_savestate_plugin(id, fn);
}
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryFn fn) {
    return id && address && fn && mod_register_function_entry_plugin(id, address, fn);
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn) {
    return id && address && fn && mod_register_function_filter_plugin(id, address, fn);
}
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryFn fn) {
    return id && mod_register_guest_function_plugin(id, address, fn);
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t instruction, PsxModInstructionFn fn) {
    return id && mod_register_instruction_plugin(id, address, instruction, fn);
}
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t instruction, PsxModMemoryFn fn) {
    return id && mod_register_memory_address_plugin(id, address, instruction, fn);
}

}  // extern "C"
