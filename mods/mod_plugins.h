// Native plug-ins: the process-wide registry of plug-in ids with their callbacks and hooks, the
// loader that brings a plug-in's shared object in from its mod package, activation of the
// committed plan's plug-ins at session start and the run-time dispatch that guest execution, the
// VBlank, the sound unit and the frame loop call. Main (emulation) thread only, no locks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state_record.h"
#include "core/cpu_state.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_records.h"

extern "C" {
// The hook context: whose callback runs now, with the token a function-entry hook may finish.
typedef struct ModHookContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const void* current_plugin;
    void* token;
    int finished;
} ModHookContext;
}

namespace AmbertideV4 {

struct ModFunctionEntryHook {
    uint32_t address = 0;
    PsxModEntryFn entry = nullptr;
    PsxModFilterFn filter = nullptr;
};

struct ModInstructionHook {
    uint32_t address = 0;  // physical
    uint32_t instruction = 0;
    PsxModInstructionFn on_instruction = nullptr;
    PsxModMemoryFn on_memory = nullptr;
};

struct RegisteredPlugin {
    PsxModVoidFn savestate = nullptr;
    PsxModVoidFn activation = nullptr;
    PsxModVoidFn session_reset = nullptr;
    PsxModVoidFn vblank = nullptr;
    PsxModPcmFn pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override_marker = false;
};

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    size_t manifests = 0;
};

bool mod_register_activation_plugin(const std::string& id, PsxModVoidFn fn);
bool mod_register_session_reset_plugin(const std::string& id, PsxModVoidFn fn);
bool mod_register_vblank_plugin(const std::string& id, PsxModVoidFn fn);
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmFn fn);
bool mod_register_savestate_plugin(const std::string& id, PsxModVoidFn fn);
bool mod_register_function_override_marker(const std::string& id);
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, PsxModEntryFn entry);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, PsxModFilterFn filter);
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, PsxModEntryFn fn);
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction, PsxModMemoryFn fn);
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                     PsxModInstructionFn fn);

// 1 when the id has a callback, a hook, a guest function or the override marker.
int mod_plugin_registered(const std::string& id);
// Ids with a callback or a hook, in byte order (the override marker alone does not count).
std::vector<std::string> mod_registered_plugin_ids();
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
PsxModPcmFn mod_pcm_callback(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every registered session-reset callback, in id order, enabled or not.
void mod_reset_plugin_sessions();
void mod_clear_plugins_for_tests();

// Reads every "manifest.toml" below each root and compares the plug-in ids they declare with the
// registered ones.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots);

// The shared object a package carries for a plug-in id: "<package folder>/plugins/<id>.so".
std::filesystem::path mod_plugin_library_path(const std::filesystem::path& package_folder, const std::string& id);
// Loads the plug-in library of `id` from `package_folder` once per process and lets it register.
// True when the id is registered afterwards (also when it was already). Otherwise false with why:
// the library is missing, the loader refused it, an export is missing, it was built for another
// interface version, its registration failed or registered nothing under the id. A refusal is
// remembered and given again without a second load.
bool mod_load_plugin_library(const std::filesystem::path& package_folder, const std::string& id, std::string& why);
// Why the last load of `id` was refused; empty when it was not.
std::string mod_plugin_load_refusal(const std::string& id);
// The table handed to every plug-in library.
const PsxModHostApi* mod_plugin_host_api();
// The host fills the slots of functions it owns, once at start-up before any library loads.
void mod_plugin_host_api_attach(void (*fill)(PsxModHostApi* table));

// Activation of the committed plan's plug-ins (session start) and what it leaves behind.
void mod_runtime_activate_plugins();
// The text of the last activation failure, or null.
const char* mod_runtime_activation_error();
// Every plan plug-in's after-state-load callback, in plan order.
void mod_runtime_plugins_after_state_load();
// Empties the active tables and detaches every dispatch path.
void clear_function_entry_hooks();

// Points the interpreter's mod slots at the dispatch while anything is active there.
void mod_attach_dispatch_hooks();
// Gives interrupt delivery, the save-state poll and the cycle-scale gate the hook context.
void mod_attach_service_hooks();
// True while the plan's activation callbacks run.
bool mod_runtime_activating();
// The plan entry whose callback runs now, or null.
const ModResolution::Plugin* mod_current_plugin();

// Runs a plug-in call in `plugin`'s context: saves the context, makes the plug-in current with
// `token` and the finished flag clear, and restores everything when it ends, also by an exception.
class ModPluginScope {
public:
    ModPluginScope(const ModResolution::Plugin* plugin, void* token, bool function_entry = false);
    ~ModPluginScope();
    ModPluginScope(const ModPluginScope&) = delete;
    ModPluginScope& operator=(const ModPluginScope&) = delete;

private:
    ModHookContext saved_{};
};

}  // namespace AmbertideV4

extern "C" {

// The guest-function switch's word, for the slots generated code reads.
uint32_t* psx_mod_guest_functions_word(void);

int psx_mod_register_activation_plugin(const char* id, PsxModVoidFn fn);
int psx_mod_register_session_reset_plugin(const char* id, PsxModVoidFn fn);
int psx_mod_register_vblank_plugin(const char* id, PsxModVoidFn fn);
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmFn fn);
int psx_mod_register_savestate_plugin(const char* id, PsxModVoidFn fn);
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryFn fn);
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterFn fn);
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryFn fn);
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t instruction, PsxModInstructionFn fn);
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t instruction, PsxModMemoryFn fn);

// Function-entry hooks the game's own code registers for netplay: they run, after the plan's,
// only in a session (or offline with PSX_GAME_FILTER_OFFLINE_PROBE=1). 0 for a zero address or
// no function; 1 when registered or already present.
int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryFn fn);
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterFn fn);

// Dispatch from guest execution.
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t instruction);
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t instruction, uint32_t address);
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc);
int psx_mod_finish_function(void* token);
// 1 while a host-output hook of a netplay session runs.
int psx_mod_host_output_scope(void);
int psx_mod_game_started(void);
int psx_mod_function_entry_active(void);
void mod_runtime_function_entry_context_save(ModHookContext* out);
void mod_runtime_function_entry_context_restore(const ModHookContext* ctx);
// The guest's VBlank, and the sound unit's freshly rendered block.
void mod_runtime_on_vblank(void);
void mix_plugin_pcm(int16_t* samples, int frames);
// The guest VBlanks counted since start (the machine's reset is a start).
uint64_t mod_runtime_vblanks(void);
// The hook context and the VBlank count back to a start; the activation's error kept.
void mod_dispatch_machine_reset(void);
const PsxStateRecord* mod_dispatch_state_records(size_t* count);

// The disc-request provider's answer (psx_mod_set_disc_request_provider, mod_plugin_api.h) in its owner's hook context, or 0 with *armed 0 when there is none, the
// session is online or the game's code has not started.
int mod_runtime_disc_request(int* armed);

// What other layers reset or learn at activation: `clear_hud` removes a plug-in's HUD drawing
// before the session resets run, `reset` clears what an earlier session's plug-ins set there,
// `begin` and `end` bracket the activation callbacks. Any may be null.
typedef struct ModActivationHooks {
    void (*clear_hud)(void);
    void (*reset)(void);
    void (*begin)(void);
    void (*end)(void);
} ModActivationHooks;
void mod_set_activation_hooks(const ModActivationHooks* hooks);

// Function replacements: a host function in place of the guest function at an address.
int psx_mod_set_function_replacement(uint32_t address, PsxModFilterFn fn);
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address);
void psx_mod_clear_function_replacements(void);
int psx_mod_function_replacement_count(void);
int32_t psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int32_t depth);
}
