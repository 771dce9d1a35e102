// The launcher services' modules in the host-side state list (machine_host_state_entries): the
// binding stores and files, as loaded and edited; the launcher's registration
// (launcher/entry/launcher_state.h) lists them.
#pragma once
#include <stddef.h>

#include "core/state_contents.h"
const PsxStateRecord* launcher_bindings_state_records(size_t* count);
const PsxStateRecord* launcher_keybinds_state_records(size_t* count);
const PsxStateRecord* launcher_pad_binds_state_records(size_t* count);
const PsxStateRecord* launcher_psx_binds_state_records(size_t* count);
const PsxStateRecord* psx_start_from_state_records(size_t* count);
