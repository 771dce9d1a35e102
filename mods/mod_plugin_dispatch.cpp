// Plug-in activation and run-time hook dispatch (see mod_plugins.h). Activation rebuilds the
// active tables from the registry for the committed plan's plug-ins at every session start; the
// dispatch paths (interpreter hook slots, VBlank, sound unit) search those flat sorted tables
// without locks or allocation, gated by the published counts. Every call into plug-in code runs
// in the hook context of its plan entry, which the host interface reads to know whose options,
// resources and netplay kind apply. Main (emulation) thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/game_phase.h"
#include "core/state_contents.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/netplay_probe.h"
#include "core/psx_cycle_scale.h"
#include "exec/interp_hooks.h"
#include "exec/irq_service_hooks.h"
#include "exec/overlay_loader.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_disc.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_host_api.h"
#include "mods/mod_overrides_arming.h"
#include "mods/mod_plugins.h"
#include "mods/mod_plugin_dispatch_internal.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "mods/mod_texture_packs.h"
#include "spu/spu.h"

// Number of entry hooks in use: the plan's sorted table plus the hooks the game itself registered.
// Zero makes the dispatcher return at once and leaves the interpreter's slot null, so every change
// to either list must be followed by a recount.
uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
namespace {
uint32_t g_psx_mod_guest_functions = 0;
}  // namespace

// Hands out the address of the word rather than its value, so a caller can test the current count
// without another call.
extern "C" uint32_t* psx_mod_guest_functions_word(void) { return &g_psx_mod_guest_functions; }

namespace AmbertideV4 {
namespace {

// Keeps the low 29 bits, so the segment a guest address came through does not matter: 0x80012340,
// 0xA0012340 and 0x00012340 all become 0x00012340.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
using PlanPlugin = ModResolution::Plugin;

// One record type serves three lists: plan entry hooks, guest functions (filter null) and the
// game's netplay hooks (plugin null, so they run without a plug-in scope).
struct ActiveFunctionEntryHook {
    uint32_t address;
    PsxModEntryFn entry;
    PsxModFilterFn filter;
    // Points at the plan's own entry instead of copying it, so a table must not be used after the
    // plan's plug-in list has gone.
    const PlanPlugin* plugin;
};
struct ActiveInstructionHook {
    uint32_t address;
    // The word the hook was written for. It is compared before each call, so a hook stays quiet
    // while other code occupies its address.
    uint32_t instruction;
    PsxModInstructionFn on_instruction;
    const PlanPlugin* plugin;
    PsxModMemoryFn on_memory;
};
struct PcmHook {
    PsxModPcmFn fn;
    const PlanPlugin* plugin;
};

struct Tables {
    std::vector<ActiveFunctionEntryHook> active_function_entry_hooks;
    std::vector<ActiveFunctionEntryHook> active_guest_functions;
    std::vector<ActiveInstructionHook> active_instruction_hooks;
    std::vector<PcmHook> pcm_hooks;
};
Tables& tables() {
    static Tables t;
    return t;
}

// The hook context and what the dispatch counts. Runtime of the session; the scheduler's escape
// point zeroes the context.
struct Dispatch {
    int32_t function_entry_depth = 0;
    // Not part of the saved hook context: the online branch of the entry dispatcher raises and
    // lowers it by hand around its scope.
    int32_t host_output_depth = 0;
    const PlanPlugin* current = nullptr;
    // The CPU record the running callback was given, or null. A callback has to present this same
    // pointer to finish the function.
    void* token = nullptr;
    bool finished = false;
    bool activating = false;
    uint64_t vblanks = 0;
    // How often an instruction hook sent the guest elsewhere.
    uint64_t pc_moves = 0;
};
Dispatch s_dispatch;
std::string s_activation_error;

// The provider is kept with the plug-in that installed it, because it is called outside any
// callback and needs that plug-in's context.
struct DiscRequest {
    PsxModDiscRequestFn provider = nullptr;
    const PlanPlugin* owner = nullptr;
};
DiscRequest s_disc_request;
ModActivationHooks s_activation_hooks = {};

// Finds the first entry at or after the address, so callers must still compare addresses. With
// entries at 0x100, 0x200, 0x200 and 0x300, asking for 0x200 gives index 1 and the caller's loop
// visits 1 and 2; asking for 0x180 also gives index 1, where the comparison fails at once.
template <class T>
typename std::vector<T>::const_iterator lower(const std::vector<T>& v, uint32_t phys) {
    return std::lower_bound(v.begin(), v.end(), phys, [](const T& e, uint32_t a) { return e.address < a; });
}

bool plan_live() { return mod_runtime_initialised() && mod_runtime_plan().ok; }

// Online outside a local-view pass, only host-output observers see the guest, and never change it.
bool guest_locked() { return mod_runtime_online(); }

// Register 31 holds the return address, so the guest continues in the caller as if the function
// had returned. This holds only at a function's entry, before its body has changed the register.
int finish(CPUState* cpu) {
    cpu->pc = cpu->gpr[31];
    return 1;
}

// Hooks the game's own code registers for netplay, sorted by address (stable); they outlive the
// plan's activations and resets.
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> v;
    return v;
}

void update_function_entry_count() {
    g_psx_mod_function_entry_hooks = uint32_t(tables().active_function_entry_hooks.size() + game_netplay_entry_hooks().size());
}

// Without a session the game's hooks run only when PSX_GAME_FILTER_OFFLINE_PROBE is exactly "1".
bool game_hooks_offline_probe() {
    // -1 means not read yet. The environment is read once, so a later change to the variable has
    // no effect.
    static int offline_probe = -1;
    if (offline_probe < 0) {
        const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        offline_probe = v && std::strcmp(v, "1") == 0;
    }
    return offline_probe == 1;
}

int run_game_netplay_hooks(CPUState* cpu, uint32_t address) {
    const auto& g = game_netplay_entry_hooks();
    if (g.empty() || (!psx_netplay_active() && !game_hooks_offline_probe())) return 0;
    const uint32_t phys = address & kPhys;
    // By index and copy: a hook may register another.
    for (size_t i = size_t(lower(g, phys) - g.begin()); i < g.size() && g[i].address == phys; ++i) {
        const ActiveFunctionEntryHook h = g[i];
        // The observer runs before the filter of the same record. A filter that answers non-zero
        // ends the function and keeps the remaining hooks of this address from running.
        if (h.entry) h.entry(cpu, address);
        if (h.filter && h.filter(cpu, address)) return finish(cpu);
    }
    return 0;
}

int register_game_netplay_hook(uint32_t address, PsxModEntryFn entry, PsxModFilterFn filter) {
    // Address 0 and a record with no callback are refused. Repeating an identical registration
    // succeeds below without adding a second copy, so a caller may register again freely.
    if (!address || (!entry && !filter)) return 0;
    auto& g = game_netplay_entry_hooks();
    const uint32_t phys = address & kPhys;
    for (const ActiveFunctionEntryHook& h : g)
        if (h.address == phys && h.entry == entry && h.filter == filter) return 1;
    // Inserting after the last equal address keeps hooks of one address in registration order and
    // the list sorted for the binary search.
    const auto at = std::upper_bound(g.begin(), g.end(), phys, [](uint32_t a, const ActiveFunctionEntryHook& e) { return a < e.address; });
    g.insert(at, ActiveFunctionEntryHook{phys, entry, filter, nullptr});
    // The recount must come before the attach, which decides from the count whether the
    // interpreter gets the entry callback.
    update_function_entry_count();
    mod_attach_dispatch_hooks();
    return 1;
}

}  // namespace

// Starts from the hooks already installed and replaces only the four mod slots, so other users'
// slots survive. A slot with nothing to serve becomes null. Call it again whenever a count moves
// to or from zero.
void mod_attach_dispatch_hooks() {
    InterpHooks h = interp_hooks();
    h.mod_function_entry = g_psx_mod_function_entry_hooks ? psx_mod_function_entry : nullptr;
    h.mod_function_replacement = psx_mod_function_replacement_count() ? psx_mod_try_function_replacement : nullptr;
    h.mod_instruction = g_psx_mod_instruction_hooks ? psx_mod_instruction : nullptr;
    h.mod_memory_address = nullptr;
    // Memory-address hooks live in the same table as instruction hooks, so one count decides both
    // slots.
    if (g_psx_mod_instruction_hooks)
        h.mod_memory_address = [](CPUState* c, uint32_t pc, uint32_t w, uint32_t a) { return psx_mod_memory_address(c, pc, w, a); };
    interp_set_hooks(&h);
}

// Interrupt delivery brackets a guest handler with the hook context, and neither it nor the
// save-state poll snapshots inside a hook; the cycle-scale gate ignores host-output code.
void mod_attach_service_hooks() {
    static_assert(sizeof(ModHookContext) <= sizeof(PsxModEntryContext), "the context fits the interrupt's record");
    // Compiled code asks the same plug-in hooks through its callback table.
    overlay_loader_set_callback_slot(45, reinterpret_cast<void*>(&psx_mod_function_entry));
    overlay_loader_set_callback_slot(51, reinterpret_cast<void*>(&psx_mod_instruction));
    overlay_loader_set_callback_slot(52, reinterpret_cast<void*>(&psx_mod_memory_address));
    overlay_loader_set_callback_slot(54, reinterpret_cast<void*>(&psx_mod_try_function_replacement));
    IrqServiceHooks h = *irq_service_hooks_get();
    h.mod_entry_save = [](PsxModEntryContext* ctx) {
        if (!ctx) return;
        // Cleared first because the context may be smaller than the record, and the bytes after it
        // would otherwise be left undefined.
        std::memset(ctx, 0, sizeof *ctx);
        ModHookContext c{};
        mod_runtime_function_entry_context_save(&c);
        std::memcpy(ctx->bytes, &c, sizeof c);
    };
    h.mod_entry_restore = [](const PsxModEntryContext* ctx) {
        if (!ctx) return;
        ModHookContext c;
        std::memcpy(&c, ctx->bytes, sizeof c);
        mod_runtime_function_entry_context_restore(&c);
    };
    h.mod_entry_active = psx_mod_function_entry_active;
    irq_service_set_hooks(&h);
    psx_guest_cycle_scale_set_mod_scope_probe(psx_mod_host_output_scope);
}

namespace {

// Only appends, so the tables must be empty on entry; otherwise the hooks of the last session
// would run beside the new ones.
void build_tables() {
    Tables& t = tables();
    for (const PlanPlugin& p : mod_runtime_plan().plugins) {
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.plugin_id))
            t.active_function_entry_hooks.push_back({h.address & kPhys, h.entry, h.filter, &p});
        for (const ModFunctionEntryHook& g : mod_guest_functions(p.plugin_id))
            t.active_guest_functions.push_back({g.address, g.entry, nullptr, &p});
        for (const ModInstructionHook& i : mod_instruction_hooks(p.plugin_id))
            t.active_instruction_hooks.push_back({i.address, i.instruction, i.on_instruction, &p, i.on_memory});
        if (PsxModPcmFn fn = mod_pcm_callback(p.plugin_id)) t.pcm_hooks.push_back({fn, &p});
    }
    auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    // The stable sort matters: hooks that share an address keep plan order, and within one plug-in
    // the order its registry list gives.
    std::stable_sort(t.active_function_entry_hooks.begin(), t.active_function_entry_hooks.end(), by_address);
    std::stable_sort(t.active_guest_functions.begin(), t.active_guest_functions.end(), by_address);
    std::stable_sort(t.active_instruction_hooks.begin(), t.active_instruction_hooks.end(), by_address);
    update_function_entry_count();
    g_psx_mod_guest_functions = uint32_t(t.active_guest_functions.size());
    g_psx_mod_instruction_hooks = uint32_t(t.active_instruction_hooks.size());
    if (!t.pcm_hooks.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
}

// Rounds down to the containing word and answers 0 where the peek fails, so an observer's read of
// an unreadable address does not fall back to a real read.
uint32_t peek_aligned(uint32_t address) {
    uint32_t w = 0;
    return psx_peek_word(address & ~3u, &w) ? w : 0;
}

void shadow_accessors(CPUState& c) {
    c.read_word = peek_aligned;
    // Picks the little-endian lane out of the word. If the word at 0x1000 is 0x11223344, a half
    // read at 0x1002 shifts by 16 and gives 0x1122, and a byte read at 0x1001 shifts by 8 and
    // gives 0x33.
    c.read_half = [](uint32_t a) { return (peek_aligned(a) >> ((a & 2) * 8)) & 0xFFFFu; };
    c.read_byte = [](uint32_t a) { return (peek_aligned(a) >> ((a & 3) * 8)) & 0xFFu; };
    c.write_word = c.write_half = c.write_byte = [](uint32_t, uint32_t) {};
}

// Tries the peek first and uses the ordinary read only when the peek cannot supply the word.
uint32_t guest_word(uint32_t pc) {
    uint32_t w = 0;
    return psx_peek_word(pc, &w) ? w : psx_read_word(pc);
}

}  // namespace

const ModResolution::Plugin* mod_current_plugin() { return s_dispatch.current; }

// Saves the whole context before changing it, so scopes nest: a callback that leads to another
// hook gets its own plug-in, token and finish flag back afterwards. The finish flag starts false,
// so an outer callback's request is not taken for the inner one's.
ModPluginScope::ModPluginScope(const ModResolution::Plugin* plugin, void* token, bool function_entry) {
    mod_runtime_function_entry_context_save(&saved_);
    if (function_entry) ++s_dispatch.function_entry_depth;
    s_dispatch.current = plugin;
    s_dispatch.token = token;
    s_dispatch.finished = false;
}
// The restore also undoes the depth increment, which is why nothing decrements it separately.
ModPluginScope::~ModPluginScope() { mod_runtime_function_entry_context_restore(&saved_); }
bool mod_runtime_activating() { return s_dispatch.activating; }

// Recounts entry hooks instead of writing zero, because the game's own hooks remain and still need
// their interpreter slot after the plan's are gone.
void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    tables() = Tables{};
    update_function_entry_count();
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
    mod_attach_dispatch_hooks();
}

// Order is the point here: session state is reset first, overrides are armed next, the callbacks
// then register their hooks, and only afterwards are the tables built from the registry. A missing
// plan or a failed arming stops before any callback runs.
void mod_runtime_activate_plugins() {
    HostLaunchTimingScope timing(HOST_LAUNCH_PLUGIN_ACTIVATION, nullptr, nullptr);
    mod_attach_service_hooks();
    if (s_activation_hooks.clear_hud) s_activation_hooks.clear_hud();
    mod_reset_plugin_sessions();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    mod_texture_banks_reset_session();
    mod_texture_packs_begin_activation();
    s_activation_error.clear();
    func_override_reset_package_armed();
    s_disc_request = {};
    psx_ram_reset_size_request();
    if (s_activation_hooks.reset) s_activation_hooks.reset();
    psx_mod_clear_function_replacements();
    timing.ok = true;
    if (!plan_live()) {
        clear_function_entry_hooks();
        return;
    }
    mod_disc_begin_activation();
    // Overrides are armed before any callback runs, so one registered by an activation callback
    // takes effect from the next activation.
    s_activation_error = mod_arm_function_overrides();
    if (!s_activation_error.empty()) {
        mod_runtime_invalidate_plan();
        clear_function_entry_hooks();
        return;
    }
    // Calls allowed only during activation test this flag, so it has to cover exactly the begin
    // hook, the callbacks and the end hook.
    s_dispatch.activating = true;
    if (s_activation_hooks.begin) s_activation_hooks.begin();
    for (const PlanPlugin& p : mod_runtime_plan().plugins) {
        HostLaunchTimingScope callback(HOST_LAUNCH_PLUGIN_CALLBACK, p.package_id.substr(0, 63).c_str(),
                                       p.feature_id.substr(0, 63).c_str());
        {
            // The inner block ends the plug-in's context before the timing record is marked as
            // successful.
            ModPluginScope scope(&p, nullptr, false);
            mod_invoke_activation_plugin(p.plugin_id);
        }
        callback.ok = true;
    }
    if (s_activation_hooks.end) s_activation_hooks.end();
    s_dispatch.activating = false;
    // Empties the tables after the callbacks, so that the build starts clean and picks up
    // everything they registered.
    clear_function_entry_hooks();
    // The plan is asked again because it may have been dropped since the check above; the tables
    // then stay empty.
    if (plan_live()) build_tables();
    // The clear attached the interpreter with the plan's counts at zero, so the slots must be set
    // again from the new ones.
    mod_attach_dispatch_hooks();
}

// Calls the save-state callbacks in plan order, each in its own plug-in's context, so that option
// and resource lookups resolve correctly.
void mod_runtime_plugins_after_state_load() {
    if (!plan_live()) return;
    for (const PlanPlugin& p : mod_runtime_plan().plugins) {
        ModPluginScope scope(&p, nullptr, false);
        mod_invoke_savestate_plugin(p.plugin_id);
    }
}

// Null means no error. The text belongs to this module and is valid only until the next activation
// clears it.
const char* mod_runtime_activation_error() { return s_activation_error.empty() ? nullptr : s_activation_error.c_str(); }

}  // namespace AmbertideV4

using namespace AmbertideV4;

extern "C" {

// The table is copied, so the caller need not keep it; null removes all the hooks.
void mod_set_activation_hooks(const ModActivationHooks* hooks) { s_activation_hooks = hooks ? *hooks : ModActivationHooks{}; }

void psx_mod_set_disc_request_provider(PsxModDiscRequestFn fn) {
    if (!fn) {
        s_disc_request = {};
        return;
    }
    // A refused request returns silently and leaves the current provider in place. The current
    // plug-in is required because it becomes the owner.
    if (!s_dispatch.activating || !s_dispatch.current || !plan_live() || mod_runtime_online() || psx_netplay_active())
        return;
    s_disc_request = {fn, s_dispatch.current};
}

int mod_runtime_disc_request(int* armed) {
    if (!armed) return 0;
    *armed = 0;
    // The online and started checks are repeated for each request, since a session may change
    // after the provider was installed. Both outputs are already 0 here.
    if (!s_disc_request.provider || !plan_live() || mod_runtime_online() || psx_netplay_active() ||
        !psx_mod_game_started())
        return 0;
    ModPluginScope scope(s_disc_request.owner, nullptr, false);
    return s_disc_request.provider(armed);
}


// Returns 1 when the function is to be skipped, with the PC already set to the return address, and
// 0 when its body should run. Plan hooks come first; the game's netplay hooks run only if none of
// them ended the function.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (!g_psx_mod_function_entry_hooks || !cpu) return 0;
    const auto& t = tables().active_function_entry_hooks;
    const uint32_t phys = address & kPhys;
    if (guest_locked()) {
        // Host-output observers watch a shadow record whose accessors change nothing.
        for (auto it = lower(t, phys); it != t.end() && it->address == phys; ++it) {
            // While online, filters are passed over and only entry callbacks of plug-ins marked
            // for host output run, so no plan hook can skip the guest's function.
            if (!it->plugin->netplay_host_output || !it->entry) continue;
            // A fresh copy for each hook, so register changes made by one observer reach neither
            // the next observer nor the real CPU.
            CPUState shadow = *cpu;
            shadow_accessors(shadow);
            ++s_dispatch.host_output_depth;
            {
                ModPluginScope scope(it->plugin, &shadow, true);
                it->entry(&shadow, address);
            }
            --s_dispatch.host_output_depth;
        }
        return run_game_netplay_hooks(cpu, address);
    }
    // An index checked against the current size, together with a copied record, stays valid if a
    // callback causes the table to change.
    for (size_t i = size_t(lower(t, phys) - t.begin()); i < t.size() && t[i].address == phys; ++i) {
        const ActiveFunctionEntryHook h = t[i];
        ModPluginScope scope(h.plugin, cpu, true);
        if (h.entry) {
            h.entry(cpu, address);
            // The flag has to be read while the scope is alive, because its destructor puts the
            // previous value back.
            if (s_dispatch.finished) return finish(cpu);
        } else if (h.filter && h.filter(cpu, address)) {
            return finish(cpu);
        }
    }
    return run_game_netplay_hooks(cpu, address);
}

int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryFn fn) {
    return register_game_netplay_hook(address, fn, nullptr);
}
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterFn fn) {
    return register_game_netplay_hook(address, nullptr, fn);
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t instruction) {
    // Addresses from 0xC0000000 up are rejected before masking, which would fold them onto low
    // memory: 0xC0001000 would become 0x00001000 and match a hook there.
    if (!g_psx_mod_instruction_hooks || !cpu || pc >= 0xC0000000u || guest_locked()) return;
    const auto& t = tables().active_instruction_hooks;
    const uint32_t phys = pc & kPhys;
    const uint32_t start_pc = cpu->pc;
    for (size_t i = size_t(lower(t, phys) - t.begin()); i < t.size() && t[i].address == phys; ++i) {
        const ActiveInstructionHook h = t[i];
        // Both the word being executed and the word now in guest memory must match. The second
        // test is made anew for each hook, so it also notices code that an earlier hook of this
        // address rewrote.
        if (!h.on_instruction || h.instruction != instruction || guest_word(pc) != instruction) continue;
        {
            ModPluginScope scope(h.plugin, nullptr, false);
            h.on_instruction(cpu, pc);
        }
        // A hook that moved the PC has sent the guest elsewhere: later hooks of this address
        // would look at an instruction that no longer runs.
        if (cpu->pc != start_pc) {
            ++s_dispatch.pc_moves;
            break;
        }
    }
    // Register 0 reads as zero on this CPU, so anything a hook stored there is wiped before the
    // guest goes on.
    cpu->gpr[0] = 0;
}

// Returns the address the access should use. Hooks chain: each one sees the address left by the
// one before, and with no matching hook the input comes back unchanged.
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t instruction, uint32_t address) {
    if (!g_psx_mod_instruction_hooks || !cpu || pc >= 0xC0000000u || guest_locked()) return address;
    const auto& t = tables().active_instruction_hooks;
    const uint32_t phys = pc & kPhys;
    for (size_t i = size_t(lower(t, phys) - t.begin()); i < t.size() && t[i].address == phys; ++i) {
        const ActiveInstructionHook h = t[i];
        if (!h.on_memory || h.instruction != instruction || guest_word(pc) != instruction) continue;
        uint32_t moved;
        {
            ModPluginScope scope(h.plugin, nullptr, false);
            moved = h.on_memory(cpu, pc, instruction, address);
        }
        // The low two bits must stay the same, so the access keeps its alignment. From 0x80010004,
        // a move to 0x80020008 is accepted, while 0x80020006 is ignored and counted, and the
        // previous address stands.
        if ((moved & 3) == (address & 3)) address = moved;
        else psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return address;
}

// Replaces a guest function with host code. Only the first record at the address is called, so the
// earliest plug-in in the plan wins. After the callback the guest always resumes at register 31,
// and 1 tells the caller the address was handled.
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc) {
    if (!g_psx_mod_guest_functions || !cpu || pc >= 0xC0000000u || guest_locked()) return 0;
    const auto& t = tables().active_guest_functions;
    auto it = lower(t, pc & kPhys);
    if (it == t.end() || it->address != (pc & kPhys)) return 0;
    const ActiveFunctionEntryHook h = *it;
    {
        ModPluginScope scope(h.plugin, cpu, false);
        h.entry(cpu, pc);
    }
    return finish(cpu);
}

int psx_mod_host_output_scope(void) { return s_dispatch.host_output_depth > 0 && mod_runtime_online(); }

// Only marks the request; the entry dispatcher acts on it once the callback has returned. A stale
// or foreign token is refused, as is any call from a host-output observer, which must not alter
// the guest.
int psx_mod_finish_function(void* token) {
    if (psx_mod_host_output_scope() || !token || token != s_dispatch.token || !s_dispatch.current) return 0;
    s_dispatch.finished = true;
    return 1;
}

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

// Replacements keep a depth of their own, so both must be zero before the guest counts as outside
// mod code.
int psx_mod_function_entry_active(void) {
    return s_dispatch.function_entry_depth > 0 || psx_mod_function_replacement_depth() > 0;
}

// Takes in the replacement depth held by another module, so one record restores both. The
// activation flag and the host-output depth are left out.
void mod_runtime_function_entry_context_save(ModHookContext* out) {
    if (!out) return;
    *out = {s_dispatch.function_entry_depth, psx_mod_function_replacement_depth(), s_dispatch.current, s_dispatch.token,
            s_dispatch.finished ? 1 : 0};
}

void mod_runtime_function_entry_context_restore(const ModHookContext* ctx) {
    if (!ctx) return;
    s_dispatch.function_entry_depth = ctx->function_entry_depth;
    psx_mod_function_replacement_restore_depth(ctx->replacement_depth);
    s_dispatch.current = static_cast<const PlanPlugin*>(ctx->current_plugin);
    s_dispatch.token = ctx->token;
    s_dispatch.finished = ctx->finished != 0;
}

void mod_runtime_on_vblank(void) {
    // Counted before the checks, so the number also advances without a plan and while online, when
    // no callback runs.
    ++s_dispatch.vblanks;
    if (!plan_live() || mod_runtime_online()) return;
    for (const PlanPlugin& p : mod_runtime_plan().plugins) {
        ModPluginScope scope(&p, nullptr, false);
        mod_invoke_vblank_plugin(p.plugin_id);
    }
}

// Plug-ins work on one buffer in turn, in plan order, so each receives the samples as the previous
// one left them.
void mix_plugin_pcm(int16_t* samples, int frames) {
    for (const PcmHook& h : tables().pcm_hooks) {
        ModPluginScope scope(h.plugin, nullptr, false);
        h.fn(samples, uint32_t(frames));
    }
}

uint64_t mod_runtime_vblanks(void) { return s_dispatch.vblanks; }

// Covers only the dispatch record; the hook tables, the disc request and the game's own hooks are
// not touched here.
void mod_dispatch_machine_reset(void) { psx_record_reset(s_dispatch); }

// The array is static, so the returned pointer stays valid; count must not be null.
const PsxStateRecord* mod_dispatch_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("mod_dispatch", s_dispatch, PSX_STATE_SCRATCH),
        // Why the session's activation dropped its plan: the plan's, kept with it.
        PSX_STATE_OBJECT("mod_dispatch.activation_error", s_activation_error, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
