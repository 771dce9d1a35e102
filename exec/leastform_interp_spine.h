/* Forwarding header: the interpreter's view of the execution spine (scheduler state, backend
 * dispatch, system calls and traps, diagnostics entries). Kept so existing includes resolve;
 * new code includes the modules directly. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_SPINE_H
#define PSX_EXEC_LEASTFORM_INTERP_SPINE_H

#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/leastform_spine_diag.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "exec/traps.h"

#endif
