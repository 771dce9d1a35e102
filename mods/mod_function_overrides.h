// Host overrides: at most 128 host functions that take a guest function's place when the guest
// calls it, each optionally checked against the function's first instruction words (so it only
// fires on the code it was written for), counted, and charged a fixed number of guest cycles.
// Game support code adds plain and guarded overrides; plug-ins register theirs, and activation
// arms those whose plug-in is in the committed plan. The interpreter reaches the table through
// its override slot, which is empty while the table is. Main (emulation) thread only.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*PsxFuncOverrideFn)(CPUState* cpu);
typedef int (*PsxFuncOverrideInvoker)(CPUState* cpu, PsxFuncOverrideFn fn, const void* scope);

// 0 added; 1 the table is full; 2 an invalid argument; 3 the physical address is overridden.
int func_override_add(const char* name, uint32_t address, PsxFuncOverrideFn fn, int32_t cycles);
int func_override_add_guarded(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                              int32_t count, int32_t cycles);
int func_override_add_package(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                              uint32_t count, int32_t cycles);
int func_override_add_package_scoped(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                                     uint32_t count, int32_t cycles, PsxFuncOverrideInvoker invoker, const void* scope);
void func_override_install(void);
// Removes the package overrides (armed by activation), keeping the others in order; how many.
int func_override_reset_package_armed(void);
int func_override_active(void);
// From inside an override (or a plug-in's function replacement): runs the overridden guest
// function itself once, or calls another guest function. Outside one both do nothing.
void func_override_call_original(CPUState* cpu);
void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address);
int func_override_count(void);
int func_override_get(int index, char* name_out, int name_capacity, uint32_t* address_out, uint64_t* calls_out);
int func_override_get_ex(int index, char* name_out, int name_capacity, uint32_t* address_out, uint64_t* calls_out,
                         uint64_t* misses_out, uint32_t* kind_out, int32_t* cycles_out);
// The table's lookup (what the interpreter's slot points at while the table is not empty).
int func_override_lookup(CPUState* cpu, uint32_t physical);

// A plug-in's override, armed at the next activation whose plan holds the plug-in: name is the
// plug-in id, optionally followed by ':' and a function name.
int psx_mod_register_function_override(const char* name, uint32_t address, PsxFuncOverrideFn fn, const uint32_t* guard,
                                       uint32_t count, int32_t cycles);

#ifdef __cplusplus
}
#endif
