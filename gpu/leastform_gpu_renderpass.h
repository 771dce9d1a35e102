// Least form of the render-pass layer: no render pass is ever active.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_render_pass_active;

#ifdef __cplusplus
}
#endif
