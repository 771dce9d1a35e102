// Adds the host-side command families to the debug server's table (see the header).
#include "host/debug/debug_host_commands.h"

void debug_host_commands_install(void) {
    debug_command_add_family(debug_video_commands);
    debug_command_add_family(debug_openxr_commands);
    debug_command_add_family(debug_ws_commands);
    debug_command_add_family(debug_present_commands);
}
