// The debug server joins the machine (a layer above it): its recorders' and stores' records join
// the machine's state list, so a machine reset empties their rings and the state tests see their
// records, and the recorders below get their links back up to the server (DebugServerLinks).
#pragma once

void debug_server_state_register(void);
