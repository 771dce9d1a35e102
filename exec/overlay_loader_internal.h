// What the dispatcher reads of the loader on every dispatch: exec's run loop and the loader.
#pragma once
#include "exec/overlay_loader.h"

#ifdef __cplusplus
extern "C" {
#endif

extern OverlayLoaderState g_overlay_loader;

#ifdef __cplusplus
}
#endif
