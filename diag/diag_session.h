// The diagnostics' two meeting points with a game session: start-up registers the CPU record and
// starts the watchdog, profiler and trace rings once the devices exist; the host frame body calls
// the per-frame step on the emulation thread.
#pragma once

struct CPUState;

// Registers the CPU record for the reports, installs the guest cycle profile and the event-ring
// and GPU-timeline hooks and the card read summary, and starts the freeze watchdog ("psx-runtime").
void diag_session_start(CPUState* cpu);
// Once per host frame: a pending soft exit is taken, then the heartbeat's published sample, the frame stamp, a new latency record.
void diag_host_frame(void);
