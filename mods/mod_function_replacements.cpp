// Function replacements: the light plug-in form of taking a guest function's place. The
// interpreter asks at every function entry that no entry hook ended; the table is a flat array of
// at most 64 records scanned in order, and the slot is detached while it is empty, so a session
// without replacements pays nothing. Main (emulation) thread only.
#include "mods/mod_overrides_arming.h"
#include "mods/mod_plugins.h"

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr int kMaxReplacements = 64;

struct Replacement {
    uint32_t address;  // physical
    PsxModFilterFn fn;
};

struct Replacements {
    Replacement records[kMaxReplacements] = {};
    int count = 0;
    int32_t depth = 0;
};
Replacements s_repl;

}  // namespace

extern "C" {

int psx_mod_set_function_replacement(uint32_t address, PsxModFilterFn fn) {
    if (address == 0 || (address & 3)) return 0;
    const uint32_t phys = address & kPhys;
    for (int i = 0; i < s_repl.count; i++) {
        if (s_repl.records[i].address != phys) continue;
        if (fn) s_repl.records[i].fn = fn;
        else s_repl.records[i] = s_repl.records[--s_repl.count];
        AmbertideV4::mod_attach_dispatch_hooks();
        return 1;
    }
    if (!fn) return 1;
    if (s_repl.count == kMaxReplacements) return 0;
    s_repl.records[s_repl.count++] = {phys, fn};
    AmbertideV4::mod_attach_dispatch_hooks();
    return 1;
}

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    if (!cpu || s_repl.count == 0) return 0;
    const uint32_t phys = address & kPhys;
    for (int i = 0; i < s_repl.count; i++) {
        if (s_repl.records[i].address != phys) continue;
        // The replacement asked for the function itself (func_override_call_original).
        if (AmbertideV4::mod_override_take_bypass(phys)) return 0;
        const uint32_t ra = cpu->gpr[31];
        ++s_repl.depth;
        const uint32_t context = AmbertideV4::mod_override_context_enter(phys);
        const int handled = s_repl.records[i].fn(cpu, address);
        AmbertideV4::mod_override_context_leave(context);
        --s_repl.depth;
        if (!handled) return 0;
        cpu->pc = ra;
        return 1;
    }
    return 0;
}

void psx_mod_clear_function_replacements(void) {
    s_repl.count = 0;
    AmbertideV4::mod_attach_dispatch_hooks();
}

int psx_mod_function_replacement_count(void) { return s_repl.count; }
int32_t psx_mod_function_replacement_depth(void) { return s_repl.depth; }
void psx_mod_function_replacement_restore_depth(int32_t depth) { s_repl.depth = depth; }

}  // extern "C"
