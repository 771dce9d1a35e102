// Least form of the lockstep comparison's exception-entry note (see leastform_timing_lockstep.h).
#include "core/leastform_timing_lockstep.h"

void ls_note_exception_entry(void) {}
