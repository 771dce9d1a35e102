// Debug-server command families whose handlers call the renderer, the presenter and the host's
// video settings directly, so they live here rather than in the server's own folder. Start-up adds
// them to the server's command table (debug_command_add_family) before the server starts.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "debug/debug_commands.h"

extern const DebugCommand debug_video_commands[];
extern const DebugCommand debug_openxr_commands[];
extern const DebugCommand debug_ws_commands[];
extern const DebugCommand debug_present_commands[];
extern const DebugCommand debug_render_pass_commands[];
extern const DebugCommand debug_device_commands[];

// Adds every family above; start-up, before the server starts. Adding again changes nothing.
void debug_host_commands_install(void);

// The emulation-side VRAM's 64-bit FNV-1a hash (low byte, then high byte of each halfword, rows
// top first) from the basis dynres_check compares against.
uint64_t debug_vram_hash(void);

// The widescreen margin a debug client set (-1 none), which the mode keeps no getter for.
const struct PsxStateRecord* debug_ws_state_records(size_t* count);

#ifdef __cplusplus
#include <string>
// A folder named `name` inside the server's output folder, made when missing: false for a name
// that would leave it (absolute, "..", a link out). The folder's canonical path goes to *dir.
bool debug_output_subfolder(const char* name, std::string* dir);
#endif
