// The interpreter's hook settings as its files and the inline readers of interp_hooks.h reach them;
// other folders change them through the setters there.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct InterpHookSettings;

extern InterpHookSettings g_interp_hook_settings;

#ifdef __cplusplus
}
#endif
