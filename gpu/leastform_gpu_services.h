// Least forms of the GPU's not-yet-built neighbours, one file pair per module they stand in for;
// this header only gathers them for the GPU's own sources.
#pragma once
#include "gpu/leastform_gpu_diag.h"
#include "gpu/leastform_gpu_core.h"
#include "gpu/leastform_gpu_content.h"
#include "gpu/leastform_gpu_renderers.h"
#include "gpu/leastform_gpu_pgxp.h"
#include "gpu/leastform_gpu_renderpass.h"
#include "gpu/leastform_gpu_host.h"
