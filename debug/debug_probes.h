// The debug server's PC probe and probe trace (the commands are debug_probe_cmds.cpp).
#pragma once

// Server start: PSX_ND_INTRO_PROBE and PSX_PC_PROBE may arm the PC probe.
void debug_probes_server_start(void);
// Fresh-process state: the probe cleared and disarmed, the probe trace empty.
void debug_probes_reset(void);
