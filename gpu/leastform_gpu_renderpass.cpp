// Least form of the render-pass layer: no render pass is ever active.
#include "gpu/leastform_gpu_renderpass.h"

int g_psx_render_pass_active = 0;
