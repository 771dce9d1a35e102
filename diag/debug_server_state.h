// The debug server's recorders join the machine's state list (a layer above the machine), so a
// machine reset empties their rings and the state tests see their records.
#pragma once

void debug_server_state_register(void);
