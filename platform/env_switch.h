// Behaviour switches from the environment. Each variable is read once, on first use, and cached
// for the rest of the process (later setenv calls are not seen). How a value is parsed is the
// caller's choice: the helpers below name the rules the system uses.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The cached value, or null when the variable is unset. The pointer stays valid for the process.
const char* psx_env_raw(const char* name);
// Set at all, with any value (also empty).
int psx_env_present(const char* name);
// On unless unset, empty, or beginning with '0' (the common rule).
int psx_env_on(const char* name);
// On only when the first character is '1'.
int psx_env_first_is_1(const char* name);
// On unless the value begins with '0' (unset counts as on).
int psx_env_on_unless_0(const char* name);
// On only when the value is exactly `value`.
int psx_env_equals(const char* name, const char* value);
// Forgets every cached value so tests can start clean.
void psx_env_reset_cache(void);

#ifdef __cplusplus
}
#endif
