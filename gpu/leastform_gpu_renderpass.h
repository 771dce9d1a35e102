// The render-pass flag the GPU reads; it is defined by the guest clock until the render-pass layer lands.
#pragma once
#include "core/psx_cycles.h"
