// Arming of the plug-in overrides at activation (mod_function_overrides.cpp, called by the
// activation in mod_plugin_dispatch.cpp).
#pragma once
#include <string>

namespace AmbertideV4 {
// Removes the plan-armed overrides, then arms every registration whose plug-in is in the plan.
// Empty on success; else the failure text, with nothing armed.
std::string mod_arm_function_overrides();
// Forgets every registration (tests, with the plug-in registry).
void mod_clear_function_override_registrations();
}  // namespace AmbertideV4
