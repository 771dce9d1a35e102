// Test backend for the GPU core: a GpuRenderBackend whose slots record each call as one text line
// ("flat_tri 0 0 4 0 0 4 7fff") and then forward to the software rasteriser, so VRAM stays exact.
#pragma once
#include <string>
#include <vector>

#include "gpu/gpu_render.h"

namespace psx_test {

// Installs the recording table as current (reporting kind), clears the log.
void gpu_recorder_install(int kind = GPU_BACKEND_SOFTWARE);
void gpu_recorder_uninstall();
std::vector<std::string>& gpu_recorder_log();
// Only the lines whose first word is one of the given names (space separated).
std::vector<std::string> gpu_recorder_calls(const std::string& names);
const GpuRenderBackend* gpu_recorder_table();

// Sends words to the GP0 port.
void gp0(std::initializer_list<uint32_t> words);

}  // namespace psx_test
