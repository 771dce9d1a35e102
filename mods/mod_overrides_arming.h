// Arming of the plug-in overrides at activation (mod_function_overrides.cpp, called by the
// activation in mod_plugin_dispatch.cpp), and the override context function replacements
// (mod_function_replacements.cpp) share, so a replacement can call the function it replaces.
#pragma once
#include <stdint.h>

#include <string>

namespace AmbertideV4 {
// Removes the plan-armed overrides, then arms every registration whose plug-in is in the plan.
// Empty on success; else the failure text, with nothing armed.
std::string mod_arm_function_overrides();
// Forgets every registration (tests, with the plug-in registry).
void mod_clear_function_override_registrations();
// A replacement of the guest function at `physical` runs between these: the override calls see it
// as the active override. Enter returns what leave restores.
uint32_t mod_override_context_enter(uint32_t physical);
void mod_override_context_leave(uint32_t saved);
// True once, and clears it, when `physical` is the function an override asked to run itself.
bool mod_override_take_bypass(uint32_t physical);
}  // namespace AmbertideV4
