// The launcher model's modules in the host-side state list (machine_host_state_entries): each
// module's records and the reset that makes what it learnt fresh; the launcher's registration
// (launcher/entry/launcher_state.h) lists them.
#pragma once
#include <stddef.h>

#include "core/state_contents.h"

const PsxStateRecord* launcher_pads_state_records(size_t* count);
void launcher_pads_state_reset();
const PsxStateRecord* codegen_host_state_records(size_t* count);
const PsxStateRecord* codegen_setup_state_records(size_t* count);
const PsxStateRecord* codegen_toolchain_state_records(size_t* count);
const PsxStateRecord* launcher_debug_state_records(size_t* count);
const PsxStateRecord* launcher_launch_state_records(size_t* count);
const PsxStateRecord* launcher_platform_state_records(size_t* count);
const PsxStateRecord* launcher_prepare_state_records(size_t* count);
