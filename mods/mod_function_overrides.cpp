// Host overrides and plug-in override registrations (see mod_function_overrides.h). The lookup
// is a linear scan of at most 128 records per function entry; the interpreter skips it with one
// test while the table is empty.
#include "mods/mod_function_overrides.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/interp_hooks.h"
#include "exec/psx_bios_backend.h"
#include "mods/mod_overrides_arming.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"

namespace {

// Runs native functions in place of guest functions. Plug-ins register into a list; arming copies
// the entries whose plug-in is in the plan into a fixed table, beside host overrides added
// directly, and then sets the interpreter's hook. At a function entry the lookup finds the record
// by physical address, checks its guard words and calls the override, which may take the call or
// decline it. While it runs, active_phys names the overridden function, which lets the override
// call the original or other guest code, and bypass_phys lets one entry through to the original.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr int kMaxOverrides = 128;

// address is physical. package is 1 for plug-in records, which a reset removes, and 0 for host
// ones. calls counts entries that reached the override, even if it declined; misses counts guard
// mismatches.
struct Override {
    char name[64];
    uint32_t address;
    PsxFuncOverrideFn fn;
    PsxFuncOverrideInvoker invoker;
    const void* scope;
    uint64_t calls, misses;
    uint32_t guard[4];
    uint32_t guard_count;
    uint32_t package;
    int32_t cycles;
};

struct Table {
    Override entries[kMaxOverrides] = {};
    int count = 0;
    uint32_t active_phys = 0, bypass_phys = 0;
};
Table s_table;

// Returns 0 when added, 1 for a full table, 2 for address 0 and 3 for an address already taken.
// Callers must limit count to 4, the size of guard.
int add(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard, uint32_t count, int32_t cycles,
        uint32_t package, PsxFuncOverrideInvoker invoker, const void* scope) {
    if (s_table.count == kMaxOverrides) return 1;
    // Dropping the segment bits makes 0x80012340 and 0xA0012340 the same function, 0x00012340.
    // Zero is refused because active_phys and bypass_phys use it for "none".
    const uint32_t phys = address & kPhys;
    if (phys == 0) return 2;
    for (int i = 0; i < s_table.count; i++)
        if (s_table.entries[i].address == phys) return 3;
    Override& o = s_table.entries[s_table.count++];
    // The slot may still hold a record dropped by a reset, so everything is cleared, counters
    // included.
    o = {};
    std::snprintf(o.name, sizeof o.name, "%s", name ? name : "");
    o.address = phys;
    o.fn = fn;
    o.invoker = invoker;
    o.scope = scope;
    o.guard_count = count;
    if (count) std::memcpy(o.guard, guard, count * 4);
    o.package = package;
    o.cycles = cycles;
    return 0;
}

void charge(int32_t cycles) {
    // Both 0 and -1 charge nothing.
    if (cycles <= 0) return;
    psx_cycles_settle();
    psx_advance_cycles(uint32_t(cycles));
}

// A registration stays in the list whether or not it is armed, so arming can be repeated from it.
struct FunctionOverridePlugin {
    std::string full_name, plugin_id;
    uint32_t address;
    PsxFuncOverrideFn fn;
    uint32_t guard[4];
    uint32_t guard_count;
    int32_t cycles;
    bool armed;
};
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> r;
    return r;
}

// The scope invoker of plug-in overrides: the override runs in its plan entry's hook context.
int invoke_package_override(CPUState* cpu, PsxFuncOverrideFn fn, const void* scope) {
    // scope is the plan entry stored at arming; hold keeps its context until fn has returned.
    AmbertideV4::ModPluginScope hold(static_cast<const AmbertideV4::ModResolution::Plugin*>(scope), cpu);
    return fn(cpu) ? 1 : 0;
}

}  // namespace

namespace AmbertideV4 {

void mod_clear_function_override_registrations() { function_override_plugins().clear(); }

// Returns the previous address so that contexts can nest; the caller hands it back to
// mod_override_context_leave.
uint32_t mod_override_context_enter(uint32_t physical) {
    const uint32_t saved = s_table.active_phys;
    s_table.active_phys = physical & kPhys;
    return saved;
}

void mod_override_context_leave(uint32_t saved) { s_table.active_phys = saved; }

// Works once: the first entry at the bypassed address clears it. If the original function then
// calls itself, the inner call meets the override again.
bool mod_override_take_bypass(uint32_t physical) {
    if (!s_table.bypass_phys || (physical & kPhys) != s_table.bypass_phys) return false;
    s_table.bypass_phys = 0;
    return true;
}

// Arms all registrations of planned plug-ins or none. Returns empty text on success, else the
// message for the first failure.
std::string mod_arm_function_overrides() {
    // Records from an earlier arming must go first, or their addresses would fail as duplicates
    // with code 3.
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& r : function_override_plugins()) r.armed = false;
    for (FunctionOverridePlugin& r : function_override_plugins()) {
        const ModResolution::Plugin* owner = nullptr;
        for (const ModResolution::Plugin& p : mod_runtime_plan().plugins)
            if (!owner && p.plugin_id == r.plugin_id) owner = &p;
        if (!owner) continue;
        // Online, a registration whose plug-in is in the plan gets code 2, which fails the whole
        // arming instead of skipping that one override.
        const int code = mod_runtime_online() ? 2
                                              : func_override_add_package_scoped(r.full_name.c_str(), r.address, r.fn,
                                                                                 r.guard_count ? r.guard : nullptr,
                                                                                 r.guard_count, r.cycles,
                                                                                 invoke_package_override, owner);
        if (code == 0) {
            r.armed = true;
            continue;
        }
        // Takes back the plug-in overrides already added in this pass; host overrides stay.
        func_override_reset_package_armed();
        for (FunctionOverridePlugin& other : function_override_plugins()) other.armed = false;
        return "Cannot arm function override " + r.full_name + " (registration error " + std::to_string(code) + ")";
    }
    func_override_install();
    return {};
}

}  // namespace AmbertideV4

extern "C" {

// Adds a host record, which a package reset keeps. Code 2 also covers a null fn and cycles below
// -1.
int func_override_add(const char* name, uint32_t address, PsxFuncOverrideFn fn, int32_t cycles) {
    if (!fn || cycles < -1) return 2;
    return add(name, address, fn, nullptr, 0, cycles, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                              int32_t count, int32_t cycles) {
    if (!guard || !fn || cycles < -1 || count < 1 || count > 4) return 2;
    return add(name, address, fn, guard, uint32_t(count), cycles, 0, nullptr, nullptr);
}

int func_override_add_package(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                              uint32_t count, int32_t cycles) {
    if (count > 4 || !fn || (count && !guard) || cycles < -1) return 2;
    return add(name, address, fn, guard, count, cycles, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                                     uint32_t count, int32_t cycles, PsxFuncOverrideInvoker invoker, const void* scope) {
    if (count > 4 || !fn || (count && !guard) || cycles < -1 || !scope || !invoker) return 2;
    return add(name, address, fn, guard, count, cycles, 1, invoker, scope);
}

void func_override_install(void) {
    // Adding a record does not set the hook, so this has to run after the table gains its first
    // one.
    interp_set_func_override_hook(s_table.count > 0 ? func_override_lookup : nullptr);
}

int func_override_reset_package_armed(void) {
    int kept = 0, removed = 0;
    for (int i = 0; i < s_table.count; i++) {
        if (s_table.entries[i].package) ++removed;
        else s_table.entries[kept++] = s_table.entries[i];
    }
    s_table.count = kept;
    if (removed) {
        // Either address could belong to a record just removed.
        s_table.active_phys = s_table.bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_table.active_phys != 0; }

// Returns 1 when the override took the call and 0 when the guest code is to run. physical is
// compared as it stands, so it must come without segment bits.
int func_override_lookup(CPUState* cpu, uint32_t physical) {
    Override* o = nullptr;
    for (int i = 0; i < s_table.count && !o; i++)
        if (s_table.entries[i].address == physical) o = &s_table.entries[i];
    if (!o) return 0;
    // Tested before the guard and the counters, so a call to the original counts as neither a call
    // nor a miss.
    if (AmbertideV4::mod_override_take_bypass(physical)) return 0;
    // Compares the words at the function's start, so the override stays out when other code is
    // loaded there. For 0x00012340, guard word 2 is read at 0x80012348.
    for (uint32_t j = 0; j < o->guard_count; j++)
        if (psx_peek_word_untraced((physical | 0x80000000u) + 4 * j) != o->guard[j]) {
            ++o->misses;
            return 0;
        }
    const uint32_t saved = s_table.active_phys;
    s_table.active_phys = physical;
    ++o->calls;
    // Read before the call, because the override could change the table and shift its records.
    const int cycles = o->cycles;
    const int handled = o->invoker ? o->invoker(cpu, o->fn, o->scope) : o->fn(cpu);
    // Restored before the result is tested, so a declined call also gives an outer override its
    // address back.
    s_table.active_phys = saved;
    if (!handled) return 0;
    charge(cycles);
    return 1;
}

void func_override_call_original(CPUState* cpu) {
    if (!cpu || !s_table.active_phys) return;
    const uint32_t saved_bypass = s_table.bypass_phys, ra = cpu->gpr[31];
    // Without the bypass the dispatch would enter the same override again and recurse.
    s_table.bypass_phys = s_table.active_phys;
    psx_dispatch_call(cpu, s_table.active_phys | 0x80000000u, ra);
    cpu->gpr[31] = ra;
    // Restoring the outer value keeps a bypass that the dispatch did not use from catching a later
    // call.
    s_table.bypass_phys = saved_bypass;
}

void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address) {
    // Plug-ins reach this by name: outside an override the guest is not at a call it can take.
    if (!cpu || !s_table.active_phys) return;
    const uint32_t ra = cpu->gpr[31];
    // The override still needs its own return address, so the register is only lent to the target.
    // No bypass is set here, so an override on target can run.
    cpu->gpr[31] = return_address;
    psx_dispatch_call(cpu, target, return_address);
    cpu->gpr[31] = ra;
}

int func_override_count(void) { return s_table.count; }

// Null outputs are skipped. kind_out receives the number of guard words, 0 for an unguarded
// override.
int func_override_get_ex(int index, char* name_out, int name_capacity, uint32_t* address_out, uint64_t* calls_out,
                         uint64_t* misses_out, uint32_t* kind_out, int32_t* cycles_out) {
    if (index < 0 || index >= s_table.count) return 0;
    const Override& o = s_table.entries[index];
    if (name_out && name_capacity > 0) std::snprintf(name_out, size_t(name_capacity), "%s", o.name);
    if (address_out) *address_out = o.address;
    if (calls_out) *calls_out = o.calls;
    if (misses_out) *misses_out = o.misses;
    if (kind_out) *kind_out = o.guard_count;
    if (cycles_out) *cycles_out = o.cycles;
    return 1;
}

int func_override_get(int index, char* name_out, int name_capacity, uint32_t* address_out, uint64_t* calls_out) {
    return func_override_get_ex(index, name_out, name_capacity, address_out, calls_out, nullptr, nullptr, nullptr);
}

// Only records the request; the table stays unchanged until arming.
int psx_mod_register_function_override(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                                       uint32_t count, int32_t cycles) {
    if (!name || !*name || (address & kPhys) == 0 || (address & 3) || !fn || count > 4 || (count && !guard) ||
        cycles < -1)
        return 0;
    const std::string full = name;
    // The text before the first colon is the plug-in id: "pack:draw" belongs to "pack", and a name
    // without a colon is its own id. ":draw" and "pack:" are refused.
    const size_t colon = full.find(':');
    if (colon == 0 || (colon != std::string::npos && colon + 1 == full.size())) return 0;
    // Two names for one address pass here and clash at arming with code 3 if their plug-ins are
    // both in the plan.
    for (const FunctionOverridePlugin& r : function_override_plugins())
        if (r.full_name == full && r.address == address) return 0;
    FunctionOverridePlugin r{full, full.substr(0, colon), address, fn, {}, count, cycles, false};
    if (count) std::memcpy(r.guard, guard, count * 4);
    function_override_plugins().push_back(r);
    AmbertideV4::mod_register_function_override_marker(r.plugin_id);
    return 1;
}

}  // extern "C"
